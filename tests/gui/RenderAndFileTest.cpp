// Rendering from the window (the GIF decoded by giflib), cancelling it with the
// real Cancel button, and flip files reaching every widget.
#include <gif_lib.h>
#ifdef KLAPTOR_HAVE_WEBPDEMUX
#include <webp/demux.h>
#endif

#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "GuiFixture.h"
#include "gui/DisplayWidget.h"

namespace {

// Frame count of a GIF as giflib reads it; -1 when it cannot.
int GiflibFrames(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return -1;
  const int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
  DGifCloseFile(gif, &error);
  return frames;
}

// The colour (red << 16 | green << 8 | blue) of the first frame's top-left pixel.
int GiflibFirstPixel(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return -1;
  int rgb = -1;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& im = gif->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    const GifColorType c = map->Colors[im.RasterBits[0]];
    rgb = c.Red << 16 | c.Green << 8 | c.Blue;
  }
  DGifCloseFile(gif, &error);
  return rgb;
}

// Each frame's delay as giflib reads it.
std::vector<int> GiflibDelays(const std::string& path) {
  std::vector<int> delays;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return delays;
  if (DGifSlurp(gif) == GIF_OK) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      gcb.DelayTime = -1;
      DGifSavedExtensionToGCB(gif, i, &gcb);
      delays.push_back(gcb.DelayTime);
    }
  }
  DGifCloseFile(gif, &error);
  return delays;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Text(const QString& s) { return s.toStdString(); }

// What a tooltip request over the widget shows ("" for none).
std::string ToolTipShown(QWidget* w) {
  QToolTip::hideText();
  const QPoint at(4, 4);
  QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &help);
  const std::string shown = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  QToolTip::hideText();
  return shown;
}

}  // namespace

class GuiRenderTest : public GuiTest {
 protected:
  // Three short lines and 4 frames per fold: 3 x (4 + 1) = 15 frames.
  void SmallAnimation() {
    QPlainTextEdit* memo = Find<QPlainTextEdit>("TextArea");
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("AB"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("CD"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("EF"));
    Type(Find<QLineEdit>("FramesPerLineEdit"), QStringLiteral("4"));
    Type(Find<QLineEdit>("WidthEdit"), QStringLiteral("120"));
    Type(Find<QLineEdit>("HeightEdit"), QStringLiteral("40"));
    ASSERT_EQ(Form().TextArea.LineCount(), 3);
  }
};

TEST_F(GuiRenderTest, RenderWritesAGifThatGiflibDecodes) {
  Open();
  SmallAnimation();
  TForm1& f = Form();
  QProgressBar* progress = Find<QProgressBar>("ProgressBar");
  QLabel* panel0 = Find<QLabel>("StatusPanel0");
  int highest = 0;
  int displayPaints = 0, composing = 0;
  std::string toolTipDuringRun = "(not asked)";
  std::vector<std::string> panels;
  QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) {
    if (v == 0) return;  // the bar emptied at the end
    highest = std::max(highest, v);
    panels.push_back(Text(panel0->text()));
    if (f.RenderStep != "composing") return;
    ++composing;
    // Each captured frame is what the display widget shows, in the file's colours.
    if (BitmapToImage(f.ShownSurface()) == Window->Display()->grab().toImage().convertToFormat(QImage::Format_RGB32))
      ++displayPaints;
    // Hints are off while it runs: the button shows no tooltip.
    EXPECT_FALSE(f.tbRender.ShowHint());
    if (v == 1) toolTipDuringRun = ToolTipShown(ToolButton(f.tbRender));
  });
  // Without the size optimisations every captured frame stays a frame.
  for (const char* box : {"CheckBoxMerge", "CheckBoxCrop", "CheckBoxPalette"})
    Click(Find<QCheckBox>(box));
  const std::string out = File("out.gif");
  Host.FileAnswers.push_back(out);
  QTest::mouseClick(ToolButton(f.tbRender), Qt::LeftButton);

  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
  EXPECT_EQ(Host.DialogsShown, std::vector<std::string>{"SaveGifDialog"});
  EXPECT_EQ(GiflibFrames(out), 15);
  EXPECT_EQ(highest, 15);
  EXPECT_EQ(progress->maximum(), 15);
  // Composing fills the first half of the bar; writing the rest.
  EXPECT_GE(composing, 7);
  EXPECT_EQ(displayPaints, composing);
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.front(), "Rendering GIF");
  // After the run: done, bar empty, hints back, live display stopped.
  EXPECT_EQ(Text(panel0->text()), "Done");
  EXPECT_EQ(progress->value(), 0);
  EXPECT_TRUE(f.tbRender.ShowHint());
  EXPECT_EQ(toolTipDuringRun, "");
  EXPECT_EQ(ToolTipShown(ToolButton(f.tbRender)), "Render Animated GIF");
  EXPECT_FALSE(Window->ToolAction(f.tbAnimate)->isChecked());
  EXPECT_EQ(Loop.QtTimer(&f.LineTimer), nullptr);

  // The menu item renders too, optimised: merging drops repeated frames,
  // and giflib still reads the result.
  for (const char* box : {"CheckBoxMerge", "CheckBoxCrop", "CheckBoxPalette"})
    Click(Find<QCheckBox>(box));
  const std::string optimised = File("optimised.gif");
  Host.FileAnswers.push_back(optimised);
  Find<QAction>("RenderGifItem")->trigger();
  const int frames = GiflibFrames(optimised);
  EXPECT_GT(frames, 0);
  EXPECT_LE(frames, 15);
  EXPECT_LT(std::filesystem::file_size(optimised), std::filesystem::file_size(out));

  // The colour boxes: a navy background comes out as chosen by default and
  // with Exact Colors; Web Cube Colors makes it #003366. Checking one box
  // clears the other.
  f.Display->SetColor(RGBColor(0x0c, 0x28, 0x50));
  const std::string ramps = File("ramps.gif");
  Host.FileAnswers.push_back(ramps);
  Find<QAction>("RenderGifItem")->trigger();
  EXPECT_EQ(GiflibFirstPixel(ramps), 0x0c2850);
  Click(Find<QCheckBox>("CubeColorsCheckBox"));
  const std::string cube = File("cube.gif");
  Host.FileAnswers.push_back(cube);
  Find<QAction>("RenderGifItem")->trigger();
  EXPECT_EQ(GiflibFirstPixel(cube), 0x003366);
  Click(Find<QCheckBox>("ExactColorsCheckBox"));
  EXPECT_TRUE(f.ExactColorsCheckBox.Checked());
  EXPECT_FALSE(Find<QCheckBox>("CubeColorsCheckBox")->isChecked());
  const std::string exact = File("exact.gif");
  Host.FileAnswers.push_back(exact);
  Find<QAction>("RenderGifItem")->trigger();
  EXPECT_EQ(GiflibFirstPixel(exact), 0x0c2850);

  // Cancelling the save dialog writes nothing.
  Find<QAction>("RenderGifItem")->trigger();
  EXPECT_EQ(Host.DialogsShown.size(), 6u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 5);
}

#ifdef KLAPTOR_HAVE_WEBPDEMUX
// A GIF's frames composed by giflib as RGB, each frame whole (no size
// optimisation), with its delay in hundredths.
std::vector<std::pair<std::string, int>> GiflibRgbFrames(const std::string& path) {
  std::vector<std::pair<std::string, int>> frames;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return frames;
  if (DGifSlurp(gif) == GIF_OK)
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& im = gif->SavedImages[i];
      const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
      if (im.ImageDesc.Width != gif->SWidth || im.ImageDesc.Height != gif->SHeight) break;
      std::string rgb;
      for (int p = 0; p < gif->SWidth * gif->SHeight; ++p) {
        const GifColorType c = map->Colors[im.RasterBits[p]];
        rgb += {static_cast<char>(c.Red), static_cast<char>(c.Green), static_cast<char>(c.Blue)};
      }
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(gif, i, &gcb);
      frames.emplace_back(rgb, gcb.DelayTime);
    }
  DGifCloseFile(gif, &error);
  return frames;
}

// Save as WebP from the window: the Save dialog's name picks the format; the
// file shows the GIF's frames at the GIF's times in full colour (the WebP
// coder joins a frame equal to the one before into it), and the status line
// names it.
TEST_F(GuiRenderTest, SavingAsWebPWritesTheGifsFramesAsWebP) {
  Open();
  SmallAnimation();
  TForm1& f = Form();
  for (const char* box : {"CheckBoxMerge", "CheckBoxCrop", "CheckBoxPalette"})
    Click(Find<QCheckBox>(box));
  Click(Find<QCheckBox>("ExactColorsCheckBox"));  // the GIF near the full-colour frames
  const std::string gifPath = File("out.gif"), webpPath = File("out.webp");
  Host.FileAnswers.push_back(gifPath);
  Find<QAction>("RenderGifItem")->trigger();
  Host.FileAnswers.push_back(webpPath);
  QTest::mouseClick(ToolButton(f.tbRender), Qt::LeftButton);
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
  const std::string saved = Text(Find<QLabel>("StatusPanel3")->text());
  EXPECT_EQ(saved.rfind("Saved " + webpPath + ": ", 0), 0u) << saved;

  const auto gif = GiflibRgbFrames(gifPath);
  ASSERT_EQ(gif.size(), 15u);
  std::string bytes;
  {
    std::ifstream in(webpPath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions opts;
  WebPAnimDecoderOptionsInit(&opts);
  opts.color_mode = MODE_RGBA;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opts);
  ASSERT_NE(dec, nullptr);
  WebPAnimInfo info;
  ASSERT_TRUE(WebPAnimDecoderGetInfo(dec, &info));
  EXPECT_EQ(info.canvas_width, 120u);
  EXPECT_EQ(info.canvas_height, 40u);
  EXPECT_EQ(info.loop_count, 0u);
  EXPECT_LE(info.frame_count, gif.size());
  // Each WebP frame with the time it ends at.
  std::vector<std::pair<std::vector<uint8_t>, int>> webp;
  while (WebPAnimDecoderHasMoreFrames(dec)) {
    uint8_t* rgba;
    int timestamp;
    ASSERT_TRUE(WebPAnimDecoderGetNext(dec, &rgba, &timestamp));
    webp.emplace_back(std::vector<uint8_t>(rgba, rgba + 120 * 40 * 4), timestamp);
  }
  WebPAnimDecoderDelete(dec);
  ASSERT_FALSE(webp.empty());
  // At the time each GIF frame starts, the WebP frame shown is that frame.
  int startMs = 0;
  size_t shown = 0;
  for (size_t i = 0; i < gif.size(); startMs += gif[i].second * 10, ++i) {
    while (shown < webp.size() && webp[shown].second <= startMs) ++shown;
    ASSERT_LT(shown, webp.size()) << "frame " << i;
    const std::vector<uint8_t>& rgba = webp[shown].first;
    double se = 0;
    for (size_t p = 0; p < gif[i].first.size() / 3; ++p)
      for (int c = 0; c < 3; ++c) {
        const double d = rgba[p * 4 + c] - static_cast<uint8_t>(gif[i].first[p * 3 + c]);
        se += d * d;
      }
    const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(gif[i].first.size()) / se);
    EXPECT_GT(psnr, 30) << "frame " << i;
  }
  EXPECT_EQ(webp.back().second, startMs) << "the whole animation's time";
  // Only the two files: nothing temporary left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 2);
}
#endif

// Render from a window whose fields nobody touched: the GIF uses what the
// fields show (50 ms, 14 frames, hinge 2, 1500 ms per line) and is the very
// file `klaptor --render` makes from the same flip file.
TEST_F(GuiRenderTest, ARenderWithUntouchedFieldsEqualsTheCommandLineRender) {
  Open();
  TForm1& f = Form();
  const std::string flip = File("shown.Flp");
  f.SaveData(flip);
  const std::string fromWindow = File("window.gif");
  Host.FileAnswers.push_back(fromWindow);
  QTest::mouseClick(ToolButton(f.tbRender), Qt::LeftButton);
  ASSERT_TRUE(Host.Errors.empty()) << Host.Errors.front();

  const std::string fromCommand = File("command.gif");
  const std::string command = "'" + std::string(KLAPTOR_BINARY_DIR) + "/klaptor' --render '" + fromCommand +
                              "' '" + flip + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::vector<int> delays = GiflibDelays(fromWindow);
  EXPECT_EQ(delays, GiflibDelays(fromCommand));
  // Merging may fold repeated frames together, but the line still lasts
  // 1500 ms and a fold step 50 ms.
  ASSERT_FALSE(delays.empty());
  EXPECT_EQ(delays.front(), 5);
  int total = 0;
  for (int d : delays) total += d;
  EXPECT_EQ(total, 5 * 150);
  EXPECT_TRUE(ReadBytes(fromWindow) == ReadBytes(fromCommand)) << "the window's GIF differs from the command's";
}

// Cancel is the real toolbar button, clicked while the render yields to Qt.
TEST_F(GuiRenderTest, CancelDuringARenderStopsIt) {
  Open();
  SmallAnimation();
  TForm1& f = Form();
  QProgressBar* progress = Find<QProgressBar>("ProgressBar");
  QToolButton* cancel = ToolButton(f.CancelRenderButton);
  ASSERT_NE(cancel, nullptr);
  bool clicked = false;
  int framesAtClick = -1;
  QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) {
    if (v == 3 && !clicked) {
      clicked = true;
      framesAtClick = f.GIFDocument->Images().Count();
      // Queued: the click arrives in the render's next message processing.
      QMetaObject::invokeMethod(
          cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); }, Qt::QueuedConnection);
    }
  });
  Host.FileAnswers.push_back(File("never.gif"));
  Window->ToolAction(f.tbRender)->trigger();

  EXPECT_TRUE(clicked);
  EXPECT_EQ(Text(Find<QLabel>("StatusPanel0")->text()), "Cancelled");
  EXPECT_EQ(progress->value(), 0);
  // The frame being captured when Cancel came still went in; no save asked.
  EXPECT_EQ(f.GIFDocument->Images().Count(), framesAtClick + 1);
  EXPECT_TRUE(Host.DialogsShown.empty());
  EXPECT_FALSE(std::filesystem::exists(File("never.gif")));
  EXPECT_TRUE(f.tbRender.ShowHint());
  EXPECT_TRUE(Host.Errors.empty());
}

// Closing the window while it renders cancels the run, then closes.
TEST_F(GuiRenderTest, ClosingDuringARenderCancelsFirst) {
  Open();
  SmallAnimation();
  TForm1& f = Form();
  bool closedEarly = false;
  QObject::connect(Find<QProgressBar>("ProgressBar"), &QProgressBar::valueChanged, [&](int v) {
    if (v == 2) {
      Window->close();
      closedEarly = !Window->isVisible();
    }
  });
  Window->ToolAction(f.tbRender)->trigger();
  EXPECT_FALSE(closedEarly) << "the window went while the render still ran";
  EXPECT_EQ(f.StatusBar.PanelText(0), "Cancelled");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 5000));
}

class GuiFlipFileTest : public GuiTest {
 protected:
  std::string WriteSample() {
    const std::string path = File("sample.Flp");
    WriteText(path,
              "Alignment=Right\r\nInterval=40\r\nFramesPerLine=12\r\nHingeSize=3\r\nTimePerLine=2000\r\n"
              "Width=640\r\nHeight=80\r\nBitmap=\r\nStretch=True\r\nMerge=False\r\nCrop=True\r\n"
              "Pallete=False\r\nBackColor=1052688\r\nHingeColor=3947580\r\nFontColor=45311\r\n"
              "FontName=DejaVu Sans Mono\r\nFontSize=40\r\nBold=True\r\nItalic=False\r\nUnderline=False\r\n"
              "StrikeOut=False\r\nLine0=DEPARTURES\r\nLine1=08:15  BERLIN\r\nLine2=EndOfText\r\n"
              "Colors=Exact\r\n");
    return path;
  }

  void ExpectLoaded(const std::string& path) {
    TForm1& f = Form();
    EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
    EXPECT_EQ(Text(Window->windowTitle()), path + " - Klaptor");
    EXPECT_EQ(Text(Find<QLabel>("StatusPanel2")->text()), path);
    struct Field {
      const char* name;
      const char* text;
    };
    for (const Field& c : {Field{"IntervalEdit", "40"}, Field{"FramesPerLineEdit", "12"}, Field{"HingeSizeEdit", "3"}, Field{"TimePerLineEdit", "2000"},
                           Field{"WidthEdit", "640"}, Field{"HeightEdit", "80"}}) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Text(Find<QLineEdit>(c.name)->text()), c.text);
    }
    struct Box {
      const char* name;
      bool checked;
    };
    for (const Box& c : {Box{"cbStretch", true}, Box{"CheckBoxMerge", false}, Box{"CheckBoxCrop", true},
                         Box{"CheckBoxPalette", false}, Box{"cbContinuous", false},
                         Box{"ExactColorsCheckBox", true}}) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Find<QCheckBox>(c.name)->isChecked(), c.checked);
    }
    EXPECT_TRUE(Window->ToolAction(f.tbRight)->isChecked());
    EXPECT_FALSE(Window->ToolAction(f.tbLeft)->isChecked());
    EXPECT_FALSE(Window->ToolAction(f.tbCenter)->isChecked());
    EXPECT_EQ(Text(Find<QPlainTextEdit>("TextArea")->toPlainText()), "DEPARTURES\n08:15  BERLIN");
    Loop.ProcessMessages();
    EXPECT_EQ(Window->Display()->size(), QSize(640, 80));
    EXPECT_DOUBLE_EQ(f.WidthTape.Start(), 64.0);
    EXPECT_DOUBLE_EQ(f.HeightTape.Start(), 8.0);
    EXPECT_EQ(f.Display->Color(), 1052688);
    EXPECT_EQ(f.Display->Font().Name(), "DejaVu Sans Mono");
    EXPECT_EQ(Loop.QtTimer(&f.LineTimer)->interval(), 2000);
  }
};

TEST_F(GuiFlipFileTest, OpeningAFileUpdatesEveryWidgetAndTheCaption) {
  Open();
  const std::string path = WriteSample();
  Host.FileAnswers.push_back(path);
  QTest::keyClick(Window.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Host.DialogsShown, std::vector<std::string>{"OpenFlipDialog"});
  ExpectLoaded(path);

  // Ctrl+S now saves straight back to it, and what it writes loads again.
  QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Host.DialogsShown.size(), 1u);
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved.rfind("Alignment=Right\r\n", 0), 0u) << saved;
  EXPECT_EQ(saved.substr(saved.size() - 14), "Colors=Exact\r\n") << saved;
}

TEST_F(GuiFlipFileTest, AFileNamedAtStartLoads) {
  const std::string path = WriteSample();
  Open({path});
  ExpectLoaded(path);
}

TEST_F(GuiFlipFileTest, ADroppedFileLoads) {
  Open();
  const std::string path = WriteSample();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &drop);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form().FlipFileName == path; }, 5000));
  ExpectLoaded(path);
}

// A file that cannot be read: one error box, the window goes on.
TEST_F(GuiFlipFileTest, AMissingFileShowsTheErrorBox) {
  Open();
  Host.FileAnswers.push_back(File("missing.Flp"));
  Find<QAction>("OpenItem")->trigger();
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find("missing.Flp"), std::string::npos) << Host.Errors[0];
  EXPECT_EQ(Text(Window->windowTitle()), "Klaptor");
  EXPECT_TRUE(Window->isVisible());
}
