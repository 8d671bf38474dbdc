// A render too long to hold is composed again and written frame by frame:
// its file must be byte for byte the one the held render saves, for the
// window's usual settings, and with one coder thread or several.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "AppFixture.h"
#include "gif/GIFMessages.h"

namespace {

using M = TForm1::TColorMode;

struct Settings {
  const char* Name;
  bool Merge, Crop, Palette;
  M Colors;
  bool Characters, Continuous;
  const char* FlipFile = nullptr;  // from examples/, loaded first
};

class StreamedRenderTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ApplyFields();  // Interval 50, Frames 14, HingeSize 2
  }
  void Apply(const Settings& s) {
    if (s.FlipFile != nullptr) Form->LoadFlipFile(std::string(KLAPTOR_SOURCE_DIR) + "/examples/" + s.FlipFile);
    else Form->TextArea.SetLines({"One", "Two", "Two", "Three 3"});
    Form->CheckBoxMerge.SetChecked(s.Merge);
    Form->CheckBoxCrop.SetChecked(s.Crop);
    Form->CheckBoxPalette.SetChecked(s.Palette);
    Form->ExactColorsCheckBox.SetChecked(s.Colors == M::Exact);
    Form->CubeColorsCheckBox.SetChecked(s.Colors == M::Cube);
    Form->cbCharacterFlaps.SetChecked(s.Characters);
    Form->cbContinuous.SetChecked(s.Continuous);
  }
  // The render's file, held (the whole document) or streamed.
  std::string RenderFile(bool streamed, const std::string& name) {
    Form->RenderHeldLimit = streamed ? 0 : std::numeric_limits<int64_t>::max();
    const std::string out = Dir.File(name);
    Host.FileAnswers.push_back(out);
    EXPECT_TRUE(Form->Perform([this] { Form->tbRenderClick(nullptr); }));
    EXPECT_EQ(Form->StatusBar.PanelText(0), "Done");
    EXPECT_EQ(Form->RenderedGIF.Empty(), !streamed);
    return ReadAll(out);
  }
};

const Settings kSettings[] = {
    {"all three optimisations", true, true, true, M::Ramps, false, false},
    {"none", false, false, false, M::Ramps, false, false},
    {"the cube, none", false, false, false, M::Cube, false, false},
    {"shared table only", false, false, true, M::Ramps, false, false},
    {"merge without the shared table", true, false, false, M::Ramps, false, false},
    {"the cube, crop with the shared table", false, true, true, M::Cube, false, false},
    {"exact colours, all on", true, true, true, M::Exact, false, false},
    {"exact colours, none", false, false, false, M::Exact, false, false},
    {"exact colours, merge without the table", true, true, false, M::Exact, false, false},
    {"character flaps", true, true, true, M::Ramps, true, false},
    {"character flaps, exact, no optimisation", false, false, false, M::Exact, true, false},
    {"continuous", true, true, true, M::Ramps, false, true},
    {"continuous character flaps on the cube, shared table only", false, false, true, M::Cube, true, true},
    {"a picture, exact and dithered, full table", true, true, true, M::Exact, false, false, "departures.Flp"},
    {"a picture on the cube, all on", true, true, true, M::Cube, false, false, "departures.Flp"},
    {"a picture on ramps, all on", true, true, true, M::Ramps, false, false, "departures.Flp"},
    {"a picture, exact, shared table only", false, false, true, M::Exact, false, false, "departures.Flp"},
};

// Held on one thread (the plain path), held with its frames optimised on
// three threads, and streamed.
TEST_F(StreamedRenderTest, WritesTheHeldRendersBytesOnOneThreadOrMore) {
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.Name);
    Apply(s);
    ::setenv("KLAPTOR_THREADS", "1", 1);
    const std::string held = RenderFile(false, "held.gif");
    const int frames = Form->GIFDocument->Images().Count();
    ::setenv("KLAPTOR_THREADS", "3", 1);
    const std::string threads = RenderFile(false, "threads.gif");
    ::unsetenv("KLAPTOR_THREADS");
    const std::string streamed = RenderFile(true, "streamed.gif");
    ASSERT_GT(held.size(), 100u);
    EXPECT_TRUE(held == threads) << held.size() << " bytes on one thread, " << threads.size() << " on three";
    EXPECT_TRUE(held == streamed) << held.size() << " bytes held, " << streamed.size() << " streamed";
    EXPECT_EQ(Form->RenderedFrames, frames);
    // Nothing held until the document is looked at; then it has every frame.
    EXPECT_TRUE(Form->GIFDocument.Pending());
    EXPECT_EQ(Form->GIFDocument->Images().Count(), frames);
  }
}

// Every frame's colours, whole frames (no optimisation).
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

// After a render the document holds its frames, streamed or held; after a
// cancel, the frames captured so far - also when the cancel came in the
// streamed render's first pass, before any frame was written.
TEST_F(StreamedRenderTest, TheDocumentHoldsTheFramesAfterARenderAndAfterACancel) {
  Apply(kSettings[3]);  // the shared table only: two passes, every frame kept
  RenderFile(false, "held.gif");
  const auto held = Pictures(*Form->GIFDocument);
  const int total = Form->ProgressBar.Max();
  ASSERT_EQ(static_cast<int>(held.size()), total);
  RenderFile(true, "streamed.gif");
  EXPECT_TRUE(Pictures(*Form->GIFDocument) == held);

  // Call 1 primes the display, call f + 2 shows frame f: a click there
  // keeps frames 0 to f. The second pass starts at call total + 2.
  for (const int click : {12, total + 2 + 20}) {
    SCOPED_TRACE(click);
    int calls = 0;
    Host.OnProcessMessages = [&] {
      if (++calls == click) Form->CancelRenderButton.Click();
    };
    Form->RenderHeldLimit = 0;
    ASSERT_TRUE(Form->Perform([this] { Form->tbRenderClick(nullptr); }));
    Host.OnProcessMessages = nullptr;
    EXPECT_EQ(Form->StatusBar.PanelText(0), "Cancelled");
    const auto kept = Pictures(*Form->GIFDocument);
    const size_t want = click < total + 2 ? static_cast<size_t>(click - 1) : static_cast<size_t>(click - total - 2);
    ASSERT_EQ(kept.size(), want);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), held.begin()));
  }
}

TEST_F(StreamedRenderTest, OneCoderThreadOrTwoWriteTheSameBytes) {
  Apply(kSettings[0]);
  std::string files[2];
  for (int threads : {1, 2}) {
    ::setenv("KLAPTOR_THREADS", std::to_string(threads).c_str(), 1);
    files[threads - 1] = RenderFile(true, "t.gif");
  }
  ::unsetenv("KLAPTOR_THREADS");
  EXPECT_TRUE(files[0] == files[1]);
  EXPECT_EQ(files[0], RenderFile(false, "held.gif"));
}

// The frames wait in a temporary file that has no name: nothing is left in
// the temporary folder, and where no such file can be made they wait in
// memory; the file is the same either way.
TEST_F(StreamedRenderTest, FramesWaitInANamelessFileOrInMemory) {
  Apply(kSettings[0]);
  const std::string held = RenderFile(false, "held.gif");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ScratchDir tmp{"klaptor-tmp-"};
  for (const std::string& dir : {tmp.File(""), tmp.File("missing")}) {
    SCOPED_TRACE(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    const std::string streamed = RenderFile(true, "streamed.gif");
    EXPECT_TRUE(streamed == held);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.File("")));
    // Saved twice (the window's Save As after a render) gives the same file.
    TMemoryStream again;
    Form->SaveRenderTo(again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Memory()), static_cast<size_t>(again.Size())), held);
  }
  if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST_F(StreamedRenderTest, ProgressFillsOnceOverThePassesAndCancelSavesNothing) {
  Apply(kSettings[6]);  // exact colours and the shared table: three passes
  ASSERT_EQ(std::string(kSettings[6].Name), "exact colours, all on");
  Form->RenderHeldLimit = 0;
  std::vector<int> positions;
  Form->ProgressBar.OnUpdate = [&] { positions.push_back(Form->ProgressBar.Position()); };
  const std::string out = Dir.File("p.gif");
  Host.FileAnswers.push_back(out);
  ASSERT_TRUE(Form->Perform([this] { Form->tbRenderClick(nullptr); }));
  const int total = Form->ProgressBar.Max();
  ASSERT_GT(total, 0);
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1));  // the last one empties the bar
  EXPECT_EQ(*std::max_element(positions.begin(), positions.end()), total);
  EXPECT_EQ(positions.back(), 0);

  // Cancelled in the last pass: no save, the window as usual.
  Form->ProgressBar.OnUpdate = nullptr;
  int calls = 0;
  Host.OnProcessMessages = [&] {
    if (++calls == 2 * total + 10) Form->CancelRenderButton.Click();
  };
  Host.DialogsShown.clear();
  ASSERT_TRUE(Form->Perform([this] { Form->tbRenderClick(nullptr); }));
  EXPECT_EQ(Form->StatusBar.PanelText(0), "Cancelled");
  EXPECT_TRUE(Host.DialogsShown.empty());
  EXPECT_FALSE(Form->Rendering);
  EXPECT_TRUE(Form->Display->AutoAnimate());
}

}  // namespace
