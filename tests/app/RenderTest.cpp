// The GIF rendering: frames per line, delays, the looping block, cancel,
// errors, the window's state after every kind of end, and the saved file as
// giflib reads it.
#include <gif_lib.h>

#include <random>
#include <set>

#include "AppFixture.h"
#include "gif/color/AnimationColors.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/RampColors.h"

namespace {

struct Decoded {
  int frames = -1;
  std::vector<int> delays;
  int loopBlocks = 0;
  int width = 0, height = 0;
};

// Reads a GIF with giflib: frame count, each frame's delay, looping blocks.
Decoded DecodeWithGiflib(const std::string& path) {
  Decoded d;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    ADD_FAILURE() << "giflib cannot open " << path << ": " << GifErrorString(error);
    return d;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot read " << path << ": " << GifErrorString(gif->Error);
  } else {
    d.frames = gif->ImageCount;
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      gcb.DelayTime = -1;
      DGifSavedExtensionToGCB(gif, i, &gcb);
      d.delays.push_back(gcb.DelayTime);
      const SavedImage& im = gif->SavedImages[i];
      for (int e = 0; e < im.ExtensionBlockCount; ++e)
        if (im.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
            im.ExtensionBlocks[e].ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(im.ExtensionBlocks[e].Bytes), 11) == "NETSCAPE2.0")
          ++d.loopBlocks;
    }
  }
  DGifCloseFile(gif, &error);
  return d;
}

// Frames (as giflib decodes the file) whose bottom row holds a pure black
// pixel: the colour of rows nothing was composed into.
int FramesWithABlackBottomRow(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot read " << path;
    if (gif) DGifCloseFile(gif, &error);
    return -1;
  }
  int black = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    if (im.ImageDesc.Top + im.ImageDesc.Height != gif->SHeight || map == nullptr) continue;
    const GifByteType* row = im.RasterBits + static_cast<size_t>(im.ImageDesc.Height - 1) * im.ImageDesc.Width;
    bool found = false;
    for (int x = 0; x < im.ImageDesc.Width && !found; ++x) {
      const GifColorType& c = map->Colors[row[x]];
      found = c.Red == 0 && c.Green == 0 && c.Blue == 0;
    }
    black += found;
  }
  DGifCloseFile(gif, &error);
  return black;
}

std::vector<int> Delays(TGIFImage& doc) {
  std::vector<int> delays;
  for (int i = 0; i < doc.Images().Count(); ++i) {
    TGIFSubImage* f = doc.Images()[i];
    const TGIFGraphicControlExtension* gce = nullptr;
    for (int e = 0; e < f->Extensions().Count(); ++e)
      if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(f->Extensions()[e])) gce = g;
    delays.push_back(gce ? gce->Delay() : -1);
  }
  return delays;
}

// Count of pixels in which two frames differ (all of them when the sizes do).
int Differ(TGIFImage& doc, int a, int b) {
  TGIFSubImage* fa = doc.Images()[a];
  TGIFSubImage* fb = doc.Images()[b];
  if (fa->DataSize() != fb->DataSize()) return std::max(fa->DataSize(), fb->DataSize());
  int n = 0;
  for (int i = 0; i < fa->DataSize(); ++i) n += fa->Data()[i] != fb->Data()[i];
  return n;
}

}  // namespace

class RenderTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ApplyFields();  // Interval 50, Frames 14, HingeSize 2
    Form->TextArea.SetLines({"One", "Two", "Three"});
    // The size optimisations change the frames; these tests look at them raw.
    Form->CheckBoxMerge.SetChecked(false);
    Form->CheckBoxCrop.SetChecked(false);
    Form->CheckBoxPalette.SetChecked(false);
    Form->ProgressBar.OnUpdate = [this] {
      MaxProgress = std::max(MaxProgress, Form->ProgressBar.Position());
    };
  }
  // Renders; true when no error was shown.
  bool Render() { return Form->Perform([this] { Form->tbRenderClick(nullptr); }); }
  // The window is back in its usual state after a rendering of any end.
  void ExpectRestored() {
    EXPECT_FALSE(Form->Rendering);
    EXPECT_EQ(Form->ProgressBar.Position(), 0);
    EXPECT_TRUE(Form->Display->AutoAnimate());
    for (TToolbarButton* b : Form->tbKlaptor.Buttons()) EXPECT_TRUE(b->ShowHint()) << b->Name();
  }
  int MaxProgress = 0;
};

TEST_F(RenderTest, ThreeLinesGiveFramesPlusOneFramesEachWithTheirDelays) {
  Host.FileAnswers.push_back(Dir.File("three.gif"));
  ASSERT_TRUE(Render());
  TGIFImage& doc = *Form->GIFDocument;
  ASSERT_EQ(doc.Images().Count(), 45);
  EXPECT_EQ(Form->ProgressBar.Max(), 45);
  EXPECT_EQ(MaxProgress, 45);
  EXPECT_EQ(Form->StatusBar.PanelText(0), "Done");
  EXPECT_EQ(Host.DialogsShown, std::vector<std::string>{"SaveGifDialog"});

  // Frame 0 is the last line in full (the loop closes), frames 14 and 15 the
  // first line in full, 29 and 30 the second.
  EXPECT_EQ(Differ(doc, 0, 44), 0);
  EXPECT_EQ(Differ(doc, 14, 15), 0);
  EXPECT_EQ(Differ(doc, 29, 30), 0);
  EXPECT_GT(Differ(doc, 0, 14), 0);
  EXPECT_GT(Differ(doc, 14, 29), 0);
  EXPECT_GT(Differ(doc, 14, 7), 0);  // mid-fold differs from both ends
  EXPECT_GT(Differ(doc, 0, 7), 0);
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(doc.Images()[i]->Width(), 757);
    EXPECT_EQ(doc.Images()[i]->Height(), 90);
  }

  std::vector<int> want(45, 5);  // Interval 50 -> 5/100 s
  for (int end : {14, 29, 44}) want[static_cast<size_t>(end)] = 80;  // (1500 - 700) / 10
  EXPECT_EQ(Delays(doc), want);

  // Only frame 0 carries the looping block, before its delay.
  TGIFExtensionList& ext0 = doc.Images()[0]->Extensions();
  ASSERT_EQ(ext0.Count(), 2);
  auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext0[0]);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Loops(), 0);
  EXPECT_NE(dynamic_cast<TGIFGraphicControlExtension*>(ext0[1]), nullptr);
  for (int i = 1; i < 45; ++i) EXPECT_EQ(doc.Images()[i]->Extensions().Count(), 1) << i;

  // After the run the display shows the last line and waits.
  EXPECT_FALSE(Form->LineTimer.Enabled());
  EXPECT_FALSE(Form->tbAnimate.Down());
  EXPECT_EQ(Form->Display->Caption(), "Three");
  EXPECT_EQ(Form->Display->CurrentFrame(), 14);
  ExpectRestored();
}

TEST_F(RenderTest, DelaysFollowIntervalTimePerLineAndContinuous) {
  struct Case {
    const char* name;
    std::string interval, timePerLine;
    bool continuous;
    int frameDelay, lastDelay;
  };
  const std::vector<Case> cases = {
      {"defaults", "50", "1500", false, 5, 80},
      {"continuous", "50", "1500", true, 5, 0},
      {"interval truncates", "55", "1500", false, 5, 73},  // (1500 - 770) / 10
      {"time per line truncates", "50", "1504", false, 5, 80},
      {"time shorter than the fold", "50", "100", false, 5, 0},
      {"delay past 16 bits", "50", "6553500", false, 5, 65535},
  };
  Form->TextArea.SetLines({"Solo"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form->IntervalEdit.SetText(c.interval);
    Form->TimePerLineEdit.SetText(c.timePerLine);
    Form->cbContinuous.SetChecked(c.continuous);
    ASSERT_TRUE(Render());
    std::vector<int> want(15, c.frameDelay);
    want[14] = c.lastDelay;
    EXPECT_EQ(Delays(*Form->GIFDocument), want);
  }
}

// Every frame's colours, whole frames (the optimisations off).
std::vector<std::vector<TColor>> Pictures(TGIFImage& doc) {
  std::vector<std::vector<TColor>> all;
  for (int i = 0; i < doc.Images().Count(); ++i) {
    TGIFSubImage* f = doc.Images()[i];
    std::vector<TColor>& px = all.emplace_back();
    for (int y = 0; y < f->Height(); ++y)
      for (int x = 0; x < f->Width(); ++x) px.push_back(f->ActiveColorMap().Colors(f->Pixels(x, y)));
  }
  return all;
}

// Continuous mode changes the delays only: every fold starts from the line
// before it (the first from the last), picture for picture as in the normal
// render, and a line's last frame is still there, with no delay.
TEST_F(RenderTest, ContinuousFoldsFromTheLineBeforeFrameForFrame) {
  Form->TextArea.SetLines({"AAA", "BBB", "CCC"});
  Form->FramesPerLineEdit.SetText("4");
  ApplyFields();
  for (const bool characters : {false, true}) {
    SCOPED_TRACE(characters ? "character flaps" : "line fold");
    Form->cbCharacterFlaps.SetChecked(characters);
    Form->cbContinuous.SetChecked(false);
    ASSERT_TRUE(Render());
    const auto normal = Pictures(*Form->GIFDocument);
    const std::vector<int> normalDelays = Delays(*Form->GIFDocument);
    Form->cbContinuous.SetChecked(true);
    ASSERT_TRUE(Render());
    const auto continuous = Pictures(*Form->GIFDocument);
    ASSERT_EQ(continuous.size(), normal.size());
    ASSERT_EQ(normal.size() % 3, 0u);
    const size_t perLine = normal.size() / 3;
    if (!characters) {
      EXPECT_EQ(perLine, 5u);
    }
    for (size_t i = 0; i < normal.size(); ++i) EXPECT_TRUE(continuous[i] == normal[i]) << "frame " << i;
    std::vector<int> want = normalDelays;
    for (size_t line = 1; line <= 3; ++line) want[line * perLine - 1] = 0;
    EXPECT_EQ(Delays(*Form->GIFDocument), want);
    // Each fold starts from the line before, in full: three different pictures.
    for (size_t line = 0; line < 3; ++line) {
      SCOPED_TRACE(line);
      EXPECT_TRUE(continuous[line * perLine] == continuous[(line + 2) % 3 * perLine + perLine - 1]);
      EXPECT_FALSE(continuous[line * perLine] == continuous[(line + 1) % 3 * perLine]);
    }
  }
}

// A line's last frame shows the same picture as the next line's first (and
// the last line's the first line's, so the loop closes too).
TEST_F(RenderTest, ALinesLastFrameLooksLikeTheNextFoldsFirst) {
  Form->TextArea.SetLines({"One", "Two", "Three"});
  Form->CheckBoxMerge.SetChecked(false);
  Form->CheckBoxCrop.SetChecked(false);
  Form->CheckBoxPalette.SetChecked(false);
  ASSERT_TRUE(Render());
  TGIFImage& doc = *Form->GIFDocument;
  ASSERT_EQ(doc.Images().Count(), 45);
  auto pixels = [&](int i) {
    TGIFSubImage* f = doc.Images()[i];
    std::vector<TColor> px;
    for (int y = 0; y < f->Height(); ++y)
      for (int x = 0; x < f->Width(); ++x) px.push_back(f->ActiveColorMap().Colors(f->Pixels(x, y)));
    return px;
  };
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(pixels(line * 15 + 14), pixels((line + 1) % 3 * 15));
    EXPECT_NE(pixels(line * 15 + 13), pixels(line * 15 + 14)) << "the fold itself moves";
  }
}

TEST_F(RenderTest, OneLineFoldsOntoItself) {
  Form->TextArea.SetLines({"Same"});
  ASSERT_TRUE(Render());
  TGIFImage& doc = *Form->GIFDocument;
  ASSERT_EQ(doc.Images().Count(), 15);
  // Both ends show the line in full; between them the flap turns over the
  // same picture (squeezed, so not pixel-equal), and the half-way frame shows
  // the upper half unchanged over the old lower half: the line itself again.
  EXPECT_EQ(Differ(doc, 0, 14), 0);
  EXPECT_EQ(Differ(doc, 0, 7), 0);
}

TEST_F(RenderTest, CancelDuringFrameKKeepsFrameKAndStopsBeforeTheNext) {
  const int k = 20;
  int calls = 0;
  Host.OnProcessMessages = [&] {
    // Call 1 primes the display; call f + 2 repaints frame f of the document.
    if (++calls == k + 2) Form->CancelRenderButton.Click();
    if (Form->Rendering) {
      EXPECT_EQ(Form->StatusBar.PanelText(0), "Rendering GIF");
      for (TToolbarButton* b : Form->tbKlaptor.Buttons()) EXPECT_FALSE(b->ShowHint()) << b->Name();
    }
  };
  ASSERT_TRUE(Render());
  EXPECT_EQ(Form->GIFDocument->Images().Count(), k + 1);
  // The bar stopped in its first pass (composing), which fills half of it.
  EXPECT_GT(MaxProgress, 0);
  EXPECT_LE(MaxProgress, (k + 1) / 2);
  EXPECT_EQ(Form->StatusBar.PanelText(0), "Cancelled");
  EXPECT_TRUE(Host.DialogsShown.empty());  // no save
  EXPECT_FALSE(Form->LineTimer.Enabled());
  ExpectRestored();
}

TEST_F(RenderTest, RenderPressedDuringARenderingStartsNothing) {
  int calls = 0;
  Host.OnProcessMessages = [&] {
    if (++calls == 5) Form->tbRender.Click();
  };
  ASSERT_TRUE(Render());
  EXPECT_EQ(Form->GIFDocument->Images().Count(), 45);
  EXPECT_EQ(Host.DialogsShown.size(), 1u);
}

// A time per line that is no number stops the render before it starts,
// naming the field (it would otherwise fail half way, or render an old value).
TEST_F(RenderTest, ANonNumericTimePerLineIsRefusedBeforeTheRun) {
  Form->TimePerLineEdit.SetText("soon");
  EXPECT_FALSE(Render());
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0],
            "Render needs every setting in its range: Time per line (ms): milliseconds from 0 to 6553500 (not 'soon')");
  EXPECT_EQ(Form->GIFDocument->Images().Count(), 0);
  EXPECT_TRUE(Host.DialogsShown.empty());
  ExpectRestored();
}

TEST_F(RenderTest, AnAnimationTooLargeForMemoryIsRefusedBeforeItStarts) {
  // A huge display, and a frame count no field takes (set on the display
  // itself; its loop could never end): refused at once, saying how much
  // memory it would need.
  struct Case {
    const char* Frames;
    const char* Width;
  };
  // (Written frame by frame, a frame keeps only its coded bytes: far more
  // frames fit than held ones, but not these.)
  for (const Case& c : {Case{"100000000", "8192"}, Case{"2147483647", "80"}}) {
    SCOPED_TRACE(c.Frames);
    Host.Errors.clear();
    Form->Display->SetFrames(std::stoi(c.Frames));
    Form->WidthEdit.SetText(c.Width);
    const int lines = Form->TextArea.LineCount();
    const std::string frames = std::to_string(int64_t{lines} * (std::stoll(c.Frames) + 1));
    EXPECT_FALSE(Render());
    ASSERT_EQ(Host.Errors.size(), 1u);
    const std::string& e = Host.Errors[0];
    EXPECT_EQ(e.rfind("The animation would need ", 0), 0u) << e;
    EXPECT_NE(e.find(" MiB of memory for " + frames + " frames of " + c.Width + " x "), std::string::npos) << e;
    EXPECT_EQ(Form->GIFDocument->Images().Count(), 0);
    EXPECT_TRUE(Host.DialogsShown.empty());
    ExpectRestored();
  }
}

TEST_F(RenderTest, AnEmptyTextAddsNoFrameAndCannotBeSaved) {
  Form->TextArea.Clear();
  const std::string out = Dir.File("empty.gif");
  WriteAll(out, "GIF89a old");
  Host.FileAnswers.push_back(out);
  EXPECT_FALSE(Render());
  EXPECT_EQ(Form->GIFDocument->Images().Count(), 0);
  EXPECT_EQ(Form->ProgressBar.Max(), 0);
  EXPECT_EQ(Host.DialogsShown, std::vector<std::string>{"SaveGifDialog"});
  // A document without frames has no GIF version to write; the file that was
  // there is left as it was.
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Host.Errors[0], gifmsg::BadVersion);
  EXPECT_EQ(ReadAll(out), "GIF89a old");
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"empty.gif"});
  ExpectRestored();
}

TEST_F(RenderTest, TheSavedFileDecodesWithGiflib) {
  const std::string out = Dir.File("three.gif");
  Host.FileAnswers.push_back(out);
  ASSERT_TRUE(Render());
  const Decoded d = DecodeWithGiflib(out);
  EXPECT_EQ(d.frames, 45);
  EXPECT_EQ(d.width, 757);
  EXPECT_EQ(d.height, 90);
  EXPECT_EQ(d.loopBlocks, 1);
  std::vector<int> want(45, 5);
  for (int end : {14, 29, 44}) want[static_cast<size_t>(end)] = 80;
  EXPECT_EQ(d.delays, want);
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"three.gif"});  // no temporary left
}

TEST_F(RenderTest, ASaveThatFailsIsReportedAndKeepsTheFrames) {
  const std::string out = Dir.File("missing/dir/x.gif");
  Host.FileAnswers.push_back(out);
  EXPECT_FALSE(Render());
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find(out), std::string::npos) << Host.Errors[0];
  EXPECT_EQ(Form->GIFDocument->Images().Count(), 45);
  ExpectRestored();
}

TEST_F(RenderTest, AbandonedSaveLeavesTheOldFileWhole) {
  struct RefusingHost : TScriptedHost {
    bool KeepWrittenFile() override { return false; }
  } refusing;
  Form.reset();
  Form = std::make_unique<TForm1>(refusing);
  Form->TextArea.SetLines({"x"});
  const std::string out = Dir.File("old.gif");
  WriteAll(out, "GIF89a old");
  refusing.FileAnswers.push_back(out);
  Form->tbRenderClick(nullptr);
  EXPECT_EQ(ReadAll(out), "GIF89a old");
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"old.gif"});
  Form.reset();  // before the host it refers to
}

TEST_F(RenderTest, AddBitmapWithTransparencyTakesTheBottomLeftPixel) {
  TBitmap bmp(4, 3, pf24bit);
  bmp.Canvas().Brush().SetColor(clWhite);
  bmp.Canvas().FillRect(Rect(0, 0, 4, 3));
  bmp.Canvas().SetPixel(0, 2, clRed);
  TGIFImage doc;
  Form->AddBitmap(doc, bmp, true);
  TGIFSubImage* f = doc.Images()[0];
  const int index = Form->TransparentIndex(*f);
  EXPECT_EQ(index, f->Pixels(0, 2));
  EXPECT_NE(index, f->Pixels(1, 2));
  auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(f->Extensions()[1]);
  ASSERT_NE(gce, nullptr);
  EXPECT_TRUE(gce->Transparent());
  EXPECT_EQ(gce->TransparentColorIndex(), index);
}

namespace {

// What a viewer shows: each frame composed over the previous picture with
// GIF transparency and disposal, as (picture, delay) with runs of the same
// picture joined and their delays added.
struct Timeline {
  std::vector<std::pair<std::vector<uint8_t>, int>> shots;
  int frames = 0;
  bool globalMap = false;
  int localMaps = 0;
  int transparentFrames = 0;
  int smallerFrames = 0;
};

Timeline Play(const std::string& path) {
  Timeline t;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot read " << path;
    if (gif) DGifCloseFile(gif, &error);
    return t;
  }
  const int w = gif->SWidth, h = gif->SHeight;
  std::vector<uint8_t> screen(static_cast<size_t>(w * h * 3), 0);
  t.frames = gif->ImageCount;
  t.globalMap = gif->SColorMap != nullptr;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    t.localMaps += im.ImageDesc.ColorMap != nullptr;
    t.transparentFrames += gcb.TransparentColor != NO_TRANSPARENT_COLOR;
    t.smallerFrames += im.ImageDesc.Width < w || im.ImageDesc.Height < h;
    const std::vector<uint8_t> before = screen;
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const int index = im.RasterBits[y * im.ImageDesc.Width + x];
        if (index == gcb.TransparentColor) continue;
        const GifColorType c = map->Colors[index];
        uint8_t* p = &screen[static_cast<size_t>(((im.ImageDesc.Top + y) * w + im.ImageDesc.Left + x) * 3)];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
      }
    if (!t.shots.empty() && t.shots.back().first == screen)
      t.shots.back().second += gcb.DelayTime;
    else
      t.shots.emplace_back(screen, gcb.DelayTime);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) screen = before;
    if (gcb.DisposalMode == DISPOSE_BACKGROUND)
      for (int y = 0; y < im.ImageDesc.Height; ++y)
        for (int x = 0; x < im.ImageDesc.Width; ++x)
          std::fill_n(&screen[static_cast<size_t>(((im.ImageDesc.Top + y) * w + im.ImageDesc.Left + x) * 3)], 3, 0);
  }
  DGifCloseFile(gif, &error);
  return t;
}

}  // namespace

TEST_F(RenderTest, OptimisationsShrinkTheFileAndShowTheSameAnimation) {
  for (const int mode : {0, 1, 2}) {
    const bool exact = mode == 2;
    SCOPED_TRACE(mode == 0 ? "Colors=Ramps" : mode == 1 ? "Colors=Cube" : "Colors=Exact");
    Form->ExactColorsCheckBox.SetChecked(exact);
    Form->CubeColorsCheckBox.SetChecked(mode == 1);
    Form->CheckBoxPalette.SetChecked(false);
    Form->CheckBoxMerge.SetChecked(false);
    Form->CheckBoxCrop.SetChecked(false);
    const std::string suffix = "-" + std::to_string(mode) + ".gif";
    const std::string raw = Dir.File("raw" + suffix);
    Host.FileAnswers.push_back(raw);
    ASSERT_TRUE(Render());
    const Timeline reference = Play(raw);
    ASSERT_EQ(reference.frames, 45);
    EXPECT_EQ(reference.localMaps, 45);
    EXPECT_FALSE(reference.globalMap);
    EXPECT_EQ(reference.transparentFrames, 0);
    EXPECT_EQ(reference.smallerFrames, 0);

    struct Case {
      const char* name;
      bool palette, merge, crop;
    };
    for (const Case& c : {Case{"palette", true, false, false}, Case{"merge", false, true, false},
                          Case{"crop", false, false, true}, Case{"merge and crop", false, true, true},
                          Case{"palette and merge", true, true, false},
                          Case{"palette and crop", true, false, true}, Case{"all three", true, true, true}}) {
      SCOPED_TRACE(c.name);
      Form->CheckBoxPalette.SetChecked(c.palette);
      Form->CheckBoxMerge.SetChecked(c.merge);
      Form->CheckBoxCrop.SetChecked(c.crop);
      const std::string out = Dir.File(std::string(c.name) + suffix);
      Host.FileAnswers.push_back(out);
      ASSERT_TRUE(Render()) << (Host.Errors.empty() ? "" : Host.Errors.back());
      const Timeline t = Play(out);
      EXPECT_TRUE(t.shots == reference.shots) << "the optimised file shows another animation";
      EXPECT_EQ(t.globalMap, c.palette);
      EXPECT_EQ(t.localMaps == 0, c.palette);
      // Crop cuts every frame to what it changes on the screen; Merge makes
      // what does not change transparent (frame tables are cut to the colours
      // used, which frees an index for it), with or without the shared map.
      EXPECT_EQ(t.transparentFrames > 0, c.merge);
      EXPECT_EQ(t.smallerFrames > 0, c.crop);
      EXPECT_LE(std::filesystem::file_size(out), std::filesystem::file_size(raw));
    }
  }
}

namespace {

// The frames a rendering captures, stepped through the display as the
// renderer steps it, as 24-bit pictures.
std::vector<TBitmap> CaptureAsRendered(TForm1& form, TFormHost& host) {
  std::vector<TBitmap> frames;
  const std::vector<std::string> lines = form.TextArea.Lines();
  TFlipLabel& d = *form.Display;
  d.SetAutoAnimate(false);
  d.SetCaption(lines.back());
  d.SetCurrentFrame(d.Frames());
  d.Invalidate();
  host.ProcessMessages();
  for (const std::string& line : lines) {
    d.SetCaption(line);
    for (int f = 0; f <= d.Frames(); ++f) {
      d.SetCurrentFrame(f);
      host.ProcessMessages();
      frames.push_back(d.Surface());
      frames.back().SetPixelFormat(pf24bit);
    }
  }
  return frames;
}

// Each frame of an unoptimised GIF (full-size frames) as 24-bit pictures.
std::vector<TBitmap> DecodeFrames(const std::string& path) {
  std::vector<TBitmap> frames;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot read " << path;
    if (gif) DGifCloseFile(gif, &error);
    return frames;
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    TBitmap b(im.ImageDesc.Width, im.ImageDesc.Height, pf24bit);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const GifColorType c = map->Colors[im.RasterBits[y * b.Width() + x]];
        uint8_t* p = b.ScanLine(y) + 3 * x;
        p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
      }
    frames.push_back(std::move(b));
  }
  DGifCloseFile(gif, &error);
  return frames;
}

uint32_t RgbAt(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

uint32_t Rgb(TColor c) { return uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c); }

}  // namespace

namespace {

using M = TForm1::TColorMode;

void SetColorMode(TForm1& form, M mode) {
  form.ExactColorsCheckBox.SetChecked(mode == M::Exact);
  form.CubeColorsCheckBox.SetChecked(mode == M::Cube);
  ASSERT_EQ(form.ColorMode(), mode);
}

double DeltaE(uint32_t a, uint32_t b) {
  auto e = [](uint32_t c) {
    return TPaletteEntry{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
  };
  return TRampColors::DeltaE(e(a), e(b));
}

// Whether every frame's colour table (its own or the global one) holds `rgb`.
bool EveryTableHolds(const std::string& path, uint32_t rgb) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot read " << path;
    if (gif) DGifCloseFile(gif, &error);
    return false;
  }
  bool all = gif->ImageCount > 0;
  for (int i = 0; i < gif->ImageCount && all; ++i) {
    const ColorMapObject* map = gif->SavedImages[i].ImageDesc.ColorMap ? gif->SavedImages[i].ImageDesc.ColorMap : gif->SColorMap;
    bool found = false;
    for (int k = 0; map && k < map->ColorCount && !found; ++k)
      found = (uint32_t{map->Colors[k].Red} << 16 | uint32_t{map->Colors[k].Green} << 8 | map->Colors[k].Blue) == rgb;
    all = found;
  }
  DGifCloseFile(gif, &error);
  return all;
}

}  // namespace

// Each colour mode against the frames as captured: Exact shows them, the
// cube its nearest levels, Ramps the board's own colours exactly and every
// edge within a colour difference no eye sees.
TEST_F(RenderTest, EachColourModeShowsTheCapturedFramesAsItPromises) {
  // Colours far from the cube: navy, amber and a pale blue hinge.
  const TColor navy = RGBColor(0x0c, 0x28, 0x50), amber = RGBColor(0xff, 0xb0, 0x00),
               pale = RGBColor(0xf0, 0xf0, 0xff);
  Form->Display->SetColor(navy);
  Form->Display->Font().SetColor(amber);
  Form->Display->SetHingeColor(pale);
  Form->CheckBoxPalette.SetChecked(true);
  Form->CheckBoxMerge.SetChecked(false);
  Form->CheckBoxCrop.SetChecked(false);
  const std::set<uint32_t> chosen = {Rgb(navy), Rgb(amber), Rgb(pale)};
  for (const M mode : {M::Exact, M::Cube, M::Ramps}) {
    const char* name = mode == M::Exact ? "Exact" : mode == M::Cube ? "Cube" : "Ramps";
    SCOPED_TRACE(name);
    SetColorMode(*Form, mode);
    const std::string out = Dir.File(std::string(name) + ".gif");
    Host.FileAnswers.push_back(out);
    // What the window shows of each frame as the render captures it.
    std::vector<TBitmap> previews;
    Form->OnRenderFrame = [&](const TBitmap&) {
      previews.push_back(Form->ShownSurface());
      previews.back().SetPixelFormat(pf24bit);
    };
    ASSERT_TRUE(Render()) << (Host.Errors.empty() ? "" : Host.Errors.back());
    Form->OnRenderFrame = nullptr;
    const std::vector<TBitmap> shown = DecodeFrames(out);
    ASSERT_EQ(previews.size(), shown.size());
    const std::vector<TBitmap> captured = CaptureAsRendered(*Form, Host);
    ASSERT_EQ(shown.size(), 45u);
    ASSERT_EQ(captured.size(), 45u);
    std::set<uint32_t> colours;
    double edgeError = 0, worst = 0;
    int64_t edges = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      ASSERT_EQ(shown[i].Width(), captured[i].Width());
      for (int y = 0; y < shown[i].Height(); ++y)
        for (int x = 0; x < shown[i].Width(); ++x) {
          const uint32_t want = RgbAt(captured[i], x, y), have = RgbAt(shown[i], x, y);
          colours.insert(have);
          ASSERT_EQ(RgbAt(previews[i], x, y), have) << "the window showed frame " << i << " otherwise at " << x << "," << y;
          if (mode == M::Exact) {
            ASSERT_EQ(have, want) << "frame " << i << " at " << x << "," << y;
          } else if (mode == M::Cube) {
            uint32_t cube = 0;
            for (int shift : {16, 8, 0}) cube |= uint32_t(51 * CubeLevel(int(want >> shift & 0xFF))) << shift;
            ASSERT_EQ(have, cube) << "frame " << i << " at " << x << "," << y;
          } else if (chosen.count(want)) {
            ASSERT_EQ(have, want) << "frame " << i << " at " << x << "," << y;
          } else {
            const double d = DeltaE(have, want);
            edgeError += d;
            worst = std::max(worst, d);
            ++edges;
          }
        }
    }
    for (uint32_t c : chosen) EXPECT_EQ(colours.count(c), mode == M::Cube ? 0u : 1u) << std::hex << c;
    if (mode == M::Ramps) {
      ASSERT_GT(edges, 10000);
      EXPECT_LT(edgeError / double(edges), 1.0) << "mean over " << edges << " edge pixels";
      EXPECT_LT(worst, 3.0);
      for (uint32_t c : chosen) EXPECT_TRUE(EveryTableHolds(out, c)) << std::hex << c;
    }
  }
  // Merged, cropped and without the shared table, every frame's table still
  // holds the chosen colours.
  SetColorMode(*Form, M::Ramps);
  Form->CheckBoxPalette.SetChecked(false);
  Form->CheckBoxMerge.SetChecked(true);
  Form->CheckBoxCrop.SetChecked(true);
  const std::string optimised = Dir.File("optimised.gif");
  Host.FileAnswers.push_back(optimised);
  ASSERT_TRUE(Render());
  for (uint32_t c : chosen) EXPECT_TRUE(EveryTableHolds(optimised, c)) << std::hex << c;
}

TEST_F(RenderTest, ExactAndRampColoursOverAPictureKeepInkAndHingeAndComeCloseToIt) {
  // Smooth gradients with grain: far more colours than a table holds.
  TBitmap picture(757, 90, pf24bit);
  std::mt19937 rng(7);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 757; ++x) {
      uint8_t* p = picture.ScanLine(y) + 3 * x;
      p[2] = uint8_t(std::clamp(30 + 200 * x / 757 + int(rng() % 7) - 3, 0, 255));
      p[1] = uint8_t(std::clamp(60 + 150 * y / 90 + int(rng() % 7) - 3, 0, 255));
      p[0] = uint8_t(std::clamp(200 - 120 * x / 757 + int(rng() % 7) - 3, 0, 255));
    }
  Form->Display->Setpicture(&picture);
  const TColor amber = RGBColor(0xff, 0xb0, 0x00), pale = RGBColor(0xf0, 0xf0, 0xff);
  Form->Display->Font().SetColor(amber);
  Form->Display->SetHingeColor(pale);
  Form->TextArea.SetLines({"One"});
  Form->CheckBoxPalette.SetChecked(true);  // one table: the quantized one
  double psnr[3] = {0, 0, 0};  // cube, exact, ramps
  for (const M mode : {M::Exact, M::Cube, M::Ramps}) {
    const bool exact = mode == M::Exact;
    SCOPED_TRACE(exact ? "Colors=Exact" : mode == M::Cube ? "Colors=Cube" : "Colors=Ramps");
    SetColorMode(*Form, mode);
    const std::string out = Dir.File(exact ? "exact.gif" : mode == M::Cube ? "cube.gif" : "ramps.gif");
    Host.FileAnswers.push_back(out);
    ASSERT_TRUE(Render()) << (Host.Errors.empty() ? "" : Host.Errors.back());
    const std::vector<TBitmap> shown = DecodeFrames(out);
    const std::vector<TBitmap> captured = CaptureAsRendered(*Form, Host);
    ASSERT_EQ(shown.size(), 15u);
    const TBitmap& full = captured.back();  // the line in full
    psnr[exact ? 1 : mode == M::Cube ? 0 : 2] = ColorPSNR(full, shown.back());
    if (mode == M::Cube) continue;
    int ink = 0, hinge = 0;
    for (size_t i = 0; i < shown.size(); ++i)
      for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 757; ++x) {
          const uint32_t want = RgbAt(captured[i], x, y);
          if (want != Rgb(amber) && want != Rgb(pale)) continue;
          (want == Rgb(amber) ? ink : hinge) += 1;
          ASSERT_EQ(RgbAt(shown[i], x, y), want) << "frame " << i << " at " << x << "," << y;
        }
    EXPECT_GT(ink, 1000);
    EXPECT_GT(hinge, 1000);
  }
  EXPECT_GT(psnr[1], 34.0) << "exact colours over the picture";
  EXPECT_GT(psnr[1], psnr[0] + 5) << "exact " << psnr[1] << " dB, cube " << psnr[0] << " dB";
  EXPECT_GT(psnr[2], psnr[0] + 3) << "ramps " << psnr[2] << " dB, cube " << psnr[0] << " dB";
}

// A render right after a size change is the render of a window that had that
// size from the start: no picture of the old size is left in any frame.
TEST_F(RenderTest, ARenderRightAfterASizeChangeUsesTheNewSizeThroughout) {
  Form->LoadFlipFile(std::string(KLAPTOR_SOURCE_DIR) + "/examples/countdown.Flp");
  Host.FileAnswers.push_back(Dir.File("before.gif"));
  ASSERT_TRUE(Render());  // leaves the display on the last line
  Form->WidthEdit.SetText("400");
  Form->HeightEdit.SetText("200");
  const std::string resized = Dir.File("resized.gif");
  Host.FileAnswers.push_back(resized);
  ASSERT_TRUE(Render());

  const std::string flip = Dir.File("resized.Flp");
  Form->SaveData(flip);
  Recreate({flip});
  const std::string fresh = Dir.File("fresh.gif");
  Host.FileAnswers.push_back(fresh);
  ASSERT_TRUE(Render());
  const Decoded d = DecodeWithGiflib(resized);
  EXPECT_EQ(d.width, 400);
  EXPECT_EQ(d.height, 200);
  EXPECT_TRUE(ReadAll(resized) == ReadAll(fresh)) << "the resized render differs from a fresh one";
}

// Typing while the render runs changes the text area, not the GIF.
TEST_F(RenderTest, TypingDuringARenderLeavesTheGifAsTheTextWasAtRender) {
  const std::string quiet = Dir.File("quiet.gif");
  Host.FileAnswers.push_back(quiet);
  ASSERT_TRUE(Render());

  int yields = 0;
  Host.OnProcessMessages = [&] {
    // During line 0's fold, with the caret in line 0.
    if (++yields == 5) Form->TextArea.UserEdit("Typed\r\nTwo\r\nThree", 5);
  };
  const std::string typed = Dir.File("typed.gif");
  Host.FileAnswers.push_back(typed);
  ASSERT_TRUE(Render());
  Host.OnProcessMessages = nullptr;
  EXPECT_EQ(Form->TextArea.Line(0), "Typed");
  EXPECT_TRUE(ReadAll(typed) == ReadAll(quiet)) << "the typed text reached the GIF";
}

// With an odd height the bottom row shows the board like the rows above it
// (nothing in this animation is black but the hinge, far from the bottom).
TEST_F(RenderTest, OddHeightsComposeTheBottomRowOfEveryFrame) {
  for (const char* height : {"91", "61"}) {
    SCOPED_TRACE(height);
    Form->HeightEdit.SetText(height);
    const std::string out = Dir.File(std::string("h") + height + ".gif");
    Host.FileAnswers.push_back(out);
    ASSERT_TRUE(Render());
    EXPECT_EQ(DecodeWithGiflib(out).frames, 45);
    EXPECT_EQ(FramesWithABlackBottomRow(out), 0);
  }
}

TEST_F(RenderTest, ExactColoursLeaveTheMergeRoomInEveryFrame) {
  // The departures board has more colours than a table holds, so its table
  // is full: every frame must still be able to mark repeated pixels.
  Form->LoadFlipFile(std::string(KLAPTOR_SOURCE_DIR) + "/examples/departures.Flp");
  Form->ExactColorsCheckBox.SetChecked(true);
  Form->CheckBoxPalette.SetChecked(true);
  Form->CheckBoxMerge.SetChecked(false);  // merged below, to look at every frame
  Form->CheckBoxCrop.SetChecked(false);
  const std::string out = Dir.File("d.gif");
  Host.FileAnswers.push_back(out);
  ASSERT_TRUE(Render());
  TGIFImage& doc = *Form->GIFDocument;
  ASSERT_EQ(doc.Images().Count(), 5 * 13);
  EXPECT_EQ(doc.GlobalColorMap().Count(), 254);
  doc.Optimize(foMerge, ReduceNone, DitherNone, 0);
  EXPECT_EQ(doc.GlobalColorMap().Count(), 255);  // one transparent entry, shared
  int transparent = 0;
  for (int i = 1; i < doc.Images().Count(); ++i) transparent += doc.Images()[i]->Transparent();
  EXPECT_EQ(transparent, doc.Images().Count() - 1);
}

// One bar over the whole render: it never goes back, composing the frames
// fills only its share, the optimising and the writing move it on, and it
// reaches the frame count only when the file is written.
TEST_F(RenderTest, ProgressRunsOnceOverComposingOptimisingAndWriting) {
  for (TCheckBox* b : {&Form->CheckBoxMerge, &Form->CheckBoxCrop, &Form->CheckBoxPalette}) b->SetChecked(true);
  std::vector<std::pair<int, std::string>> seen;
  Form->ProgressBar.OnUpdate = [&] { seen.emplace_back(Form->ProgressBar.Position(), Form->RenderStep); };
  Host.FileAnswers.push_back(Dir.File("bar.gif"));
  ASSERT_TRUE(Render());
  const int total = Form->ProgressBar.Max();
  ASSERT_EQ(total, 45);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back().first, 0) << "emptied at the end";
  seen.pop_back();
  std::vector<std::string> steps;
  int last = 0, composed = 0;
  for (const auto& [position, step] : seen) {
    EXPECT_GE(position, last) << step;
    EXPECT_LE(position, total);
    last = position;
    if (steps.empty() || steps.back() != step) steps.push_back(step);
    if (step == "composing") composed = position;
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"composing", "optimising", "writing"}));
  EXPECT_EQ(composed, total / 3) << "composing is the first of three passes";
  EXPECT_EQ(last, total);
  EXPECT_LT(Form->GIFDocument->Images().Count(), total) << "frames that changed nothing were dropped";
}
