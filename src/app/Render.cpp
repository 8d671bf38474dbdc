// TForm1's GIF rendering: step the display through every frame of every fold,
// capture each frame, add it to GIFDocument with its delay, shrink the result
// and save it where the user says.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "app/main.h"
#include "gif/color/AnimationColors.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"


void TForm1::CancelRenderClick(void*) { Rendering = false; }

int TForm1::TransparentIndex(TGIFSubImage& Frame) { return Frame.Pixels(0, Frame.Height() - 1); }

void TForm1::AddBitmap(TGIFImage& GIF, const TBitmap& Bitmap, bool Transparent) {
  const int index = GIF.Add(Bitmap);
  AddFrameExtensions(GIF, index, FrameDelay(), Transparent);
}

uint16_t TForm1::FrameDelay() {
  // Delays are in hundredths of a second.
  int64_t delay = Display->Interval() / 10;
  // The last frame of a line (for the line fold the step Frames) holds it for
  // the rest of the time per line.
  const int steps = Display->FoldSteps();
  if (Display->CurrentFrame() == steps) {
    const int64_t rest =
        int64_t{StrToInt(TimePerLineEdit.Text())} - int64_t{Display->Interval()} * int64_t{steps};
    delay = rest / 10;
    if (cbContinuous.Checked()) delay = 0;
  }
  // A time per line shorter than the fold itself leaves no rest: no delay.
  return static_cast<uint16_t>(std::clamp<int64_t>(delay, 0, 65535));
}

void TForm1::AddFrameExtensions(TGIFImage& GIF, int Index, uint16_t Delay, bool Transparent) {
  TGIFSubImage* frame = GIF.Images()[Index];
  if (Index == 0 && GifLoops != 1) {
    // Loop for ever (0), or play GifLoops times: viewers play the animation
    // once and then repeat it as often as the block says, so it holds one
    // less; played once needs no block at all. The block goes before the
    // first frame's delay.
    auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
    loop->SetLoops(GifLoops == 0 ? 0 : static_cast<uint16_t>(GifLoops - 1));
    frame->Extensions().Add(std::move(loop));
  }
  auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
  control->SetDelay(Delay);
  if (Transparent) {
    control->SetTransparent(true);
    control->SetTransparentColorIndex(TransparentIndex(*frame));
  }
  frame->Extensions().Add(std::move(control));
}

std::vector<TColor> TForm1::BoardColors() const {
  return {ColorToRGB(Display->Color()), ColorToRGB(Display->Font().Color()), ColorToRGB(Display->HingeColor())};
}

void TForm1::SetToolbarHints(bool show) {
  for (TToolbarButton* b : tbKlaptor.Buttons()) b->SetShowHint(show);
}

namespace {

// Memory a rendering may take at most: what the machine has, less a quarter
// for everything else, and never more than the process is allowed.
int64_t RenderMemoryLimit() {
  int64_t limit = int64_t{1} << 40;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) limit = int64_t{pages} * pageSize / 4 * 3;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit rl {};
    if (::getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      limit = std::min(limit, static_cast<int64_t>(rl.rlim_cur) / 4 * 3);
  }
  return limit;
}

std::string Whole(double Value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", Value);
  return buf;
}

// What one captured frame holds until the file is written: its pixel indices,
// the colour-reduced bitmap it was made from (rows padded to 4 bytes), and
// about 4 KiB of tables and objects (measured: 80 x 20 frames take 6.7 KB,
// 757 x 90 ones 140 KB).
double FrameCost(int Width, int Height) {
  const double stride = (static_cast<double>(Width) + 3) / 4 * 4;
  return static_cast<double>(Width) * Height + stride * Height + 4096;
}

// Puts the window back into its usual state however a rendering ends: hints
// on, the display animating again, the progress bar empty.
class TRenderEnd {
 public:
  explicit TRenderEnd(std::function<void(bool failed)> restore)
      : FRestore(std::move(restore)), FExceptions(std::uncaught_exceptions()) {}
  ~TRenderEnd() { FRestore(std::uncaught_exceptions() > FExceptions); }
  TRenderEnd(const TRenderEnd&) = delete;
  TRenderEnd& operator=(const TRenderEnd&) = delete;

 private:
  std::function<void(bool)> FRestore;
  int FExceptions;
};

}  // namespace

void TForm1::tbRenderClick(void*) {
  // One rendering at a time: the message processing between frames must not
  // start a second one inside the first.
  if (Rendering) return;
  SetToolbarHints(false);
  Rendering = true;
  TRenderEnd end([this](bool failed) {
    // An error leaves no "Rendering GIF" behind; the error box tells the rest.
    if (failed) StatusBar.SetPanelText(0, "");
    SetToolbarHints(true);
    ProgressBar.SetPosition(0);
    Display->SetAutoAnimate(true);
    Rendering = false;
  });
  StatusBar.SetPanelText(0, formtext::RenderingGIF);

  const int width = Display->Width();
  const int height = Display->Height();
  const bool exact = ExactColorsCheckBox.Checked();
  // The lines as they are now: edits during the run do not change this one.
  const std::vector<std::string> lines = TextArea.Lines();
  // Frames of each line: Frames + 1 for the line fold; on the character board
  // as many as its changes take. The first line folds from the last.
  // Continuous: a line's last frame would get no delay and the next fold's
  // first frame shows the same picture; browsers show a zero delay as 100 ms,
  // so that frame is left out and the fold plays on as in the window.
  const bool continuous = cbContinuous.Checked();
  int64_t total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& from = i == 0 ? lines.back() : lines[i - 1];
    const int64_t steps = std::max(Display->FoldStepsBetween(from, lines[i]), 0);
    total += continuous && steps > 0 ? steps : steps + 1;
  }
  // Every frame stays in memory until the file is written (with exact colours
  // also its three bytes per pixel until the colour table is chosen): refuse,
  // before any work, an animation that could never fit rather than run out of
  // memory half way (or, with a huge frame count, never end).
  const double frameCount = static_cast<double>(total);
  const double needed =
      frameCount * (FrameCost(width, height) + (exact ? 3.0 * static_cast<double>(width) * height : 0.0));
  const int64_t limit = RenderMemoryLimit();
  if (needed > static_cast<double>(limit))
    throw EOutOfResources("The animation would need " + Whole(needed / (1 << 20)) + " MiB of memory for " +
                          Whole(frameCount) + " frames of " + IntToStr(width) + " x " + IntToStr(height) +
                          " (at most " + IntToStr(limit >> 20) +
                          " MiB here): use fewer lines, fewer frames per line or a smaller display");
  auto capture = std::make_unique<TBitmap>(width, height, Display->Surface().PixelFormat());
  GIFDocument->Clear();

  // Stop the live display.
  LineTimer.SetEnabled(false);
  tbAnimate.SetDown(false);
  LineIndex = 0;
  Display->SetAutoAnimate(false);

  // Prime the fold with the last line as both old and new text, so that the
  // first fold starts from it and the loop closes without a jump.
  Display->SetCaption(lines.empty() ? std::string() : lines.back());
  Display->SetCurrentFrame(Display->FoldSteps());
  Display->Invalidate();
  FHost.ProcessMessages();

  // Exact colours: the frames wait in full colour for one table that fits
  // them all; the board's own colours stay exact even when a picture needs
  // quantizing. 254 entries: the merge adds one transparent entry for the
  // first frame it merges and lets the others share it only while the table
  // still has room for one more.
  std::unique_ptr<TAnimationColors> colors;
  std::vector<uint16_t> delays;
  if (exact) {
    colors = std::make_unique<TAnimationColors>(254);
    for (TColor c : BoardColors()) colors->Keep(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  auto addKeptFrames = [&] {
    if (!colors) return;
    colors->Finish();
    size_t k = 0;
    while (std::unique_ptr<TBitmap> frame = colors->NextFrame())
      AddFrameExtensions(*GIFDocument, GIFDocument->Add(*frame), delays[k++], false);
    colors.reset();
  };

  ProgressBar.SetMax(static_cast<int>(std::clamp<int64_t>(total, 0, std::numeric_limits<int>::max())));
  int counter = 0;

  const bool board = Display->Flaps() == fmCharacters;
  for (const std::string& line : lines) {
    // A line equal to the one shown changes no caption, so the board would
    // keep the timetable of the fold before it: clear the caption first, as
    // an edit of the text does.
    if (board && Display->Caption() == line) Display->SetCaption(std::string());
    Display->SetCaption(line);
    const int steps = Display->FoldSteps();
    const int64_t last = continuous && steps > 0 ? steps - 1 : steps;
    for (int64_t f = 0; f <= last; ++f) {
      if (!Rendering) {
        addKeptFrames();
        StatusBar.SetPanelText(0, formtext::Cancelled);
        return;  // the frames so far stay in the document; no optimisation, no save
      }
      Display->SetCurrentFrame(static_cast<int>(f));
      FHost.ProcessMessages();  // the display repaints frame f
      BitBlt(*capture, 0, 0, width, height, Display->Surface(), 0, 0);
      if (colors) {
        colors->AddFrame(*capture);
        delays.push_back(FrameDelay());
      } else {
        AddBitmap(*GIFDocument, *capture, false);
      }
      ++counter;
      ProgressBar.SetPosition(counter);
    }
  }

  addKeptFrames();

  StatusBar.SetPanelText(0, formtext::OptimizingGIF);
  // The shared colour map comes first: the frame optimisation then works on it.
  // Merge and Crop both ask for the frames to be cut to what they change;
  // the size optimiser does that, choosing per pixel between transparency
  // and the pixel's own colour as the coder likes best, with or without the
  // shared table.
  if (CheckBoxPalette.Checked()) GIFDocument->OptimizeColorMaps();
  if (CheckBoxMerge.Checked() || CheckBoxCrop.Checked())
    GIFDocument->OptimizeForSize(2, CheckBoxPalette.Checked());

  capture.reset();
  Display->SetAutoAnimate(true);
  StatusBar.SetPanelText(0, formtext::Done);

  if (FHost.Execute(SaveGifDialog)) {
    WriteFileAtomically(
        SaveGifDialog.FileName, [this](TStream& s) { GIFDocument->SaveToStream(s); },
        [this] { return ConfirmWrite(); });
  }
}
