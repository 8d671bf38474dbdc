// TForm1's GIF rendering: step the display through every frame of every fold,
// capture each frame, add it to GIFDocument with its delay, shrink the result
// and save it where the user says.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>

#include "app/main.h"
#include "gif/color/AnimationColors.h"
#include "gif/color/ColorLookup.h"
#include "gif/optimize/SizeOptimizer.h"
#include "gif/optimize/StreamColorPlan.h"
#include "platform/FileUtils.h"
#include "platform/Pipe.h"
#include "platform/SysUtils.h"


void TForm1::CancelRenderClick(void*) { Rendering = false; }

int TForm1::TransparentIndex(TGIFSubImage& Frame) { return Frame.Pixels(0, Frame.Height() - 1); }

void TForm1::AddBitmap(TGIFImage& GIF, const TBitmap& Bitmap, bool Transparent) {
  const int index = GIF.Add(Bitmap);
  AddFrameExtensions(GIF, index, FrameDelay(), Transparent);
}

uint16_t TForm1::FrameDelay() { return DelayOfStep(Display->CurrentFrame(), Display->FoldSteps()); }

uint16_t TForm1::DelayOfStep(int Step, int steps) {
  // Delays are in hundredths of a second.
  int64_t delay = Display->Interval() / 10;
  // The last frame of a line (for the line fold the step Frames) holds it for
  // the rest of the time per line.
  if (Step == steps) {
    const int64_t rest =
        int64_t{StrToInt(TimePerLineEdit.Text())} - int64_t{Display->Interval()} * int64_t{steps};
    delay = rest / 10;
    if (cbContinuous.Checked()) delay = 0;
  }
  // A time per line shorter than the fold itself leaves no rest: no delay.
  return static_cast<uint16_t>(std::clamp<int64_t>(delay, 0, 65535));
}

void TForm1::AddFrameExtensions(TGIFImage& GIF, int Index, uint16_t Delay, bool Transparent) {
  AddExtensionsTo(*GIF.Images()[Index], Index == 0, Delay, Transparent);
}

void TForm1::AddExtensionsTo(TGIFSubImage& Frame, bool First, uint16_t Delay, bool Transparent) {
  TGIFSubImage* frame = &Frame;
  if (First && GifLoops != 1) {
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
  std::vector<TColor> colors = {ColorToRGB(Display->Color()), ColorToRGB(Display->Font().Color()),
                                ColorToRGB(Display->HingeColor())};
  // Cards and tiles are the board's own colours too.
  if (Display->Look() == lkCards) colors.push_back(CardColorFor(Display->CardColor(), Display->Color()));
  if (Display->Flaps() == fmCharacters) {
    std::string text;
    for (const std::string& line : TextArea.Lines()) text += line + '\n';
    for (const TCellRow& row : SplitCells(text))
      for (const std::string& cell : row) {
        TColor tile;
        if (TileColor(cell, tile) && std::find(colors.begin(), colors.end(), tile) == colors.end())
          colors.push_back(tile);
      }
  }
  return colors;
}

TForm1::TColorMode TForm1::ColorMode() const {
  if (ExactColorsCheckBox.Checked()) return TColorMode::Exact;
  if (CubeColorsCheckBox.Checked()) return TColorMode::Cube;
  return TColorMode::Ramps;
}

std::unique_ptr<TRampColors> TForm1::MakeRampColors() const {
  // 254 entries: the merge adds one transparent entry for the first frame it
  // merges and lets the others share it only while the table still has room.
  auto ramps = std::make_unique<TRampColors>(254);
  // The board's chosen colours (cards and tiles included), then the shades
  // its flaps paint with.
  for (TColor c : BoardColors()) ramps->Keep(GetRValue(c), GetGValue(c), GetBValue(c));
  for (TColor c : Display->PaintColors()) ramps->Keep(GetRValue(c), GetGValue(c), GetBValue(c));
  for (const TBitmap& picture : Display->PaintPictures()) ramps->AddPicture(picture);
  ramps->Finish();
  return ramps;
}

const TBitmap& TForm1::ShownSurface() {
  const TBitmap& surface = Display->Surface();
  const TColorMode mode = ColorMode();
  if (mode == TColorMode::Exact || surface.Width() <= 0 || surface.Height() <= 0) return surface;
  if (!FShown) FShown = std::make_unique<TBitmap>();
  FShown->Assign(surface);
  if (mode == TColorMode::Cube) {
    // What the document's conversion does: the nearest cube level per channel.
    const int bytes = BitsPerPixel(FShown->PixelFormat()) / 8;
    if (bytes < 3) return surface;
    for (int y = 0; y < FShown->Height(); ++y) {
      uint8_t* p = FShown->ScanLine(y);
      for (int x = 0; x < FShown->Width(); ++x, p += bytes)
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(51 * CubeLevel(p[c]));
    }
    return *FShown;
  }
  // The Ramps table depends on the colours and the picture as drawn; a key
  // of those (the picture by its size and a sample of its pixels) says when
  // to build it again.
  std::string key;
  for (TColor c : BoardColors()) key += IntToStr(static_cast<int>(c)) + ",";
  for (TColor c : Display->PaintColors()) key += IntToStr(static_cast<int>(c)) + ",";
  const TBitmap& picture = Display->picture();
  key += IntToStr(picture.Width()) + "x" + IntToStr(picture.Height()) + (Display->Stretch() ? "s" : "") + ":" +
         IntToStr(Display->Width()) + "x" + IntToStr(Display->Height()) + ":" + IntToStr(int(Display->Flaps()));
  if (picture.Width() > 0 && picture.Height() > 0) {
    uint32_t hash = 2166136261u;
    const size_t rowBytes = (static_cast<size_t>(picture.Width()) * BitsPerPixel(picture.PixelFormat()) + 7) / 8;
    for (int i = 0; i < 32; ++i) {
      const uint8_t* row = picture.ScanLine(static_cast<int>(int64_t{i} * picture.Height() / 32));
      for (size_t k = 0; k < rowBytes; ++k) hash = (hash ^ row[k]) * 16777619u;
    }
    key += ":" + IntToStr(static_cast<int64_t>(hash));
  }
  if (!FShownRamps || key != FShownRampsKey) {
    FShownRamps = MakeRampColors();
    FShownRampsKey = key;
  }
  FShownRamps->ShowFrame(*FShown);
  return *FShown;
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

// What one captured frame holds until the file is written: its pixel indices
// and about 4 KiB of tables and objects (the colour-reduced bitmap it was
// made from is freed as soon as the frame has its pixels).
double FrameCost(int Width, int Height) { return static_cast<double>(Width) * Height + 4096; }

// What one frame of a streamed render keeps in memory until the colour
// table is chosen: a count of each colour it uses (at most a table's worth;
// its coded bytes go to a temporary file).
double StreamedFrameCost(int Width, int Height) {
  return 8.0 * static_cast<double>(std::min<int64_t>(int64_t{Width} * Height, 256)) + 64;
}

// The queues between a streamed render's threads hold up to 16 frames, but
// no more than this many bytes of them (two frames at the least): at
// 8192 x 4096 sixteen pictures would be 2 GiB.
constexpr double kQueueBytes = 64.0 * (1 << 20);
size_t QueueCapacity(double ItemBytes) {
  return static_cast<size_t>(std::clamp(kQueueBytes / std::max(ItemBytes, 1.0), 2.0, 16.0));
}

// What a streamed render holds at once, however many frames it has, as
// measured (peak resident memory over frame sizes from 1 to 33 million
// pixels): the board and its captured picture, the size optimiser's model
// of the screen with its copy and tries, about 40 bytes a pixel in all;
// with two threads also the queues: copies of the picture (4 bytes a
// pixel) to the colour counter, made only while none comes back spare, so
// no more than the queue holds and two more; frames (a byte a pixel) to the
// writer, one more being worked on.
double StreamedWorkingSet(int Width, int Height, bool Threaded) {
  const double pixels = static_cast<double>(Width) * Height;
  double bytes = 40.0 * pixels + (64 << 20);
  if (Threaded) {
    const double picture = 4.0 * pixels;
    bytes += (static_cast<double>(QueueCapacity(picture)) + 2.0) * picture;
    bytes += (static_cast<double>(QueueCapacity(pixels)) + 1.0) * pixels;
  }
  return bytes;
}

// Listens to the document's progress for one render: `follow` gets the
// percent of each running step.
class TDocumentProgress {
 public:
  TDocumentProgress(TGIFImage& doc, std::function<void(int)> follow)
      : FListening(doc.Listen([follow = std::move(follow)](void*, TProgressStage stage, uint8_t percent, bool,
                                                           const TRect&, const std::string&) {
          if (stage == psRunning) follow(percent);
        })) {}

 private:
  TGIFImage::TListening FListening;
};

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


// The largest of what a header takes from its frames, over the frames
// written: a frame that raises one stays in the document so that the header,
// written last, is the one a save of every frame writes.
struct THeaderMarks {
  int Version = 0, Bits = 0, Resolution = 0, IndexBits = 0;
  bool Raises(const TGIFSubImage& f) {
    bool raised = false;
    auto up = [&raised](int& mark, int value) {
      if (value > mark) {
        mark = value;
        raised = true;
      }
    };
    up(Version, f.Version());
    if (!f.Empty()) {
      up(Bits, f.BitsPerPixel());
      up(Resolution, f.ColorResolution());
      if (f.ColorMap().Count() == 0) up(IndexBits, f.IndexBits());
    }
    return raised;
  }
};


}  // namespace

void TForm1::SaveRenderTo(TStream& Stream) {
  if (RenderedMedia)
    RenderedMedia->SaveToStream(Stream);
  else if (RenderedGIF.Empty())
    GIFDocument->SaveToStream(Stream);
  else
    RenderedGIF.SaveToStream(Stream);
}

bool TForm1::PlayRenderFrames(const std::vector<std::string>& lines, TBitmap& capture,
                              const std::function<void(const TBitmap&)>& take, int64_t limit) {
  int64_t played = 0;
  const int width = capture.Width(), height = capture.Height();
  // Prime the fold with the last line as both old and new text, so that the
  // first fold starts from it and the loop closes without a jump.
  Display->SetCaption(lines.empty() ? std::string() : lines.back());
  Display->SetCurrentFrame(Display->FoldSteps());
  Display->Invalidate();
  FHost.ProcessMessages();

  const bool board = Display->Flaps() == fmCharacters;
  for (const std::string& line : lines) {
    // A line equal to the one shown changes no caption, so the board would
    // keep the timetable of the fold before it: clear the caption first, as
    // an edit of the text does.
    if (board && Display->Caption() == line) Display->SetCaption(std::string());
    Display->SetCaption(line);
    // Every step up to the last, in continuous mode too: the last step is
    // where the display takes the arriving line as the picture the next
    // fold starts from (it gets no delay there, so it shows for no time).
    const int steps = Display->FoldSteps();
    for (int64_t f = 0; f <= steps; ++f) {
      if (limit >= 0 && played == limit) return true;
      if (!Rendering && limit < 0) return false;
      ++played;
      Display->StepTo(static_cast<int>(f));
      FHost.ProcessMessages();  // the display shows frame f (repainted first when a paint is due)
      // FrameDelay() gives its delay. The display's own pixels when they are
      // the picture as it stands (they stay until the next frame is shown).
      const TBitmap& surface = Display->Surface();
      const bool direct =
          surface.Width() == width && surface.Height() == height && surface.PixelFormat() == capture.PixelFormat();
      if (!direct) BitBlt(capture, 0, 0, width, height, surface, 0, 0);
      if (OnRenderFrame) OnRenderFrame(direct ? surface : capture);
      take(direct ? surface : capture);
    }
  }
  return true;
}

bool TForm1::RenderStreamed(const std::vector<std::string>& lines, int64_t total, TColorMode mode) {
  const bool exact = mode == TColorMode::Exact;
  TGIFImage& doc = GIFDocument.Raw();
  const bool palette = CheckBoxPalette.Checked();
  const bool sizeOptimised = CheckBoxMerge.Checked() || CheckBoxCrop.Checked();
  auto capture = std::make_unique<TBitmap>(Display->Width(), Display->Height(), Display->Surface().PixelFormat());

  // Passes over the frames: the colours (exact colours), the shared table
  // (Palette), then the writing. The bar fills once over all of them.
  const int passes = (exact ? 1 : 0) + (palette ? 1 : 0) + 1;
  int pass = 0;
  int64_t counter = 0;
  auto played = [&] {
    ++counter;
    ProgressBar.SetPosition(static_cast<int>((pass * total + counter) / passes));
  };
  // A cancel keeps the frames it had reached: the passes after it play
  // just those (and cannot be cancelled again), and the file is finished
  // with them. False when there is nothing to keep.
  int64_t limit = -1;
  auto play = [&](const std::function<void(const TBitmap&)>& take) {
    counter = 0;
    RenderStep = pass + 1 == passes ? "composing and writing" : "counting colours";
    const bool done = PlayRenderFrames(
        lines, *capture,
        [&](const TBitmap& c) {
          take(c);
          played();
        },
        limit);
    ++pass;
    if (!done) limit = counter;
    return limit != 0;
  };

  std::unique_ptr<TAnimationColors> colors;
  if (exact) {
    colors = std::make_unique<TAnimationColors>(254);
    for (TColor c : BoardColors()) colors->Keep(GetRValue(c), GetGValue(c), GetBValue(c));
    if (!play([&](const TBitmap& c) { colors->CountFrame(c); })) return false;
    colors->Finish();
  }
  std::unique_ptr<TRampColors> ramps;
  if (mode == TColorMode::Ramps) ramps = MakeRampColors();
  bool first = true;  // the first frame written carries the loop

  const bool threaded = GIFCoderThreads() > 1;
  TStreamColorPlan plan;
  if (palette) {
    // The colours are counted on another thread while this one composes the
    // next frame: each picture goes over in a copy, and the copies come back
    // to be used again.
    auto count = [&](const TBitmap& picture) {
      TGIFSubImage frame(&doc);
      if (colors)
        frame.Assign(*colors->MapFrame(picture));
      else if (ramps)
        frame.Assign(*ramps->MapFrame(picture));
      else
        frame.Assign(picture);
      plan.CountFrame(frame);
    };
    std::mutex spareLock;
    std::vector<std::unique_ptr<TBitmap>> spare;
    const double pictureBytes = 4.0 * Display->Width() * Display->Height();
    TPipe<std::unique_ptr<TBitmap>> counting(threaded, QueueCapacity(pictureBytes), [&](std::unique_ptr<TBitmap> picture) {
      count(*picture);
      std::lock_guard<std::mutex> lock(spareLock);
      spare.push_back(std::move(picture));
    });
    if (!play([&](const TBitmap& c) {
          if (!threaded) {
            count(c);
            return;
          }
          std::unique_ptr<TBitmap> copy;
          {
            std::lock_guard<std::mutex> lock(spareLock);
            if (!spare.empty()) {
              copy = std::move(spare.back());
              spare.pop_back();
            }
          }
          if (!copy) copy = std::make_unique<TBitmap>(c.Width(), c.Height(), c.PixelFormat());
          BitBlt(*copy, 0, 0, c.Width(), c.Height(), c, 0, 0);
          counting.Push(std::move(copy));
        }))
      return false;
    counting.Finish();
    plan.Finish(sizeOptimised);
    if (colors) colors->RestartFrames();
    first = true;
    doc.GlobalColorMap().ImportColors(plan.Colors().data(), static_cast<int>(plan.Colors().size()));
    doc.GlobalColorMap().SetOptimized(true);
  }

  // Frames are optimised, coded and written on a thread of their own while
  // this one composes the next (with one core, here, frame by frame). That
  // thread owns them from then on; the frames that raise the header's marks
  // join the document at the end, so the header written last is the one a
  // save of every frame writes.
  TStream& body = RenderedGIF.StartBody();
  THeaderMarks marks;
  int written = 0;
  int64_t length = 0;
  std::vector<std::unique_ptr<TGIFSubImage>> marking;
  auto write = [&](std::unique_ptr<TGIFSubImage> frame) {
    frame->SaveToStream(body);
    ++written;
    length += frame->Delay();
    if (marks.Raises(*frame)) marking.push_back(std::move(frame));
  };
  TSizeOptimizer optimizer(Display->Width(), Display->Height(), 2);
  optimizer.SetParts(CheckBoxCrop.Checked(), CheckBoxMerge.Checked());
  std::unique_ptr<TGIFSubImage> pending;  // written once the frame after it has been optimised
  const double frameBytes = static_cast<double>(Display->Width()) * Display->Height();
  TPipe<std::unique_ptr<TGIFSubImage>> writer(threaded, QueueCapacity(frameBytes), [&](std::unique_ptr<TGIFSubImage> frame) {
    if (!sizeOptimised) {
      write(std::move(frame));
      return;
    }
    if (!palette && frame->ColorMap().Count() > 0) frame->ColorMap().Optimize();
    if (!optimizer.Step(*frame, pending.get())) return;  // it showed nothing new: its time went to pending
    if (pending) write(std::move(pending));
    pending = std::move(frame);
  });
  if (!play([&](const TBitmap& c) {
        auto frame = std::make_unique<TGIFSubImage>(&doc);
        if (colors)
          frame->Assign(*colors->MapFrame(c));
        else if (ramps)
          frame->Assign(*ramps->MapFrame(c));
        else
          frame->Assign(c);
        AddExtensionsTo(*frame, first, FrameDelay(), false);
        first = false;
        if (palette) plan.Remap(*frame);
        writer.Push(std::move(frame));
      }))
    return false;
  writer.Finish();
  if (pending) write(std::move(pending));
  for (std::unique_ptr<TGIFSubImage>& f : marking) doc.Add(std::move(f));
  const bool cancelled = limit >= 0;

  // The header last, when every frame has had its say in it.
  TMemoryStream head;
  doc.Header().SaveToStream(head);
  RenderedGIF.Finish(head);
  RenderedFrames = written;
  RenderedLength = length;
  return !cancelled;
}

void TForm1::tbRenderClick(void*) {
  // One rendering at a time: the message processing between frames must not
  // start a second one inside the first.
  if (Rendering) return;
  // A field the user is still typing would render the old value unseen.
  if (const std::string blocking = BlockingField(); !blocking.empty())
    throw Exception("Render needs every setting in its range: " + blocking);
  SetToolbarHints(false);
  Rendering = true;
  TRenderEnd end([this](bool failed) {
    // An error leaves no "Rendering GIF" behind; the error box tells the rest.
    if (failed) {
      StatusBar.SetPanelText(0, "");
      RenderedGIF.Clear();  // a file half written is no file
      RenderedMedia.reset();
      if (GIFDocument.Pending()) GIFDocument.Clear();
    }
    SetToolbarHints(true);
    ProgressBar.SetPosition(0);
    if (FGrownFrom > 0) Display->SetWidth(FGrownFrom);
    FGrownFrom = 0;
    Display->SetAutoAnimate(true);
    Rendering = false;
  });
  StatusBar.SetPanelText(0, formtext::RenderingGIF);

  // The lines as they are now: edits during the run do not change this one.
  const std::vector<std::string> lines = ShowsPages() ? BoardLines() : TextArea.Lines();
  StatusBar.SetPanelText(3, "");
  for (const std::string& w : FontWarnings(lines)) Warn(w);
  // A character board shows every character of its lines: it grows for the
  // render to the widest line (a cut would lose text without a word).
  // (At most the largest width the Width field takes.)
  if (const int grown = std::min(BoardWidthForText(lines), 8192); grown > Display->Width()) {
    const int asked = Display->Width();
    int widest = 0, widestLine = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (const int cells = LineCells(lines[i]); cells > widest) {
        widest = cells;
        widestLine = static_cast<int>(i);
      }
    Warn("the board is " + IntToStr(grown) + " px wide instead of " + IntToStr(asked) + " so that line " +
                      IntToStr(widestLine + 1) + " fits its " + IntToStr(widest) +
                      " characters (Wrap to Fit or --wrap wraps the lines into the cells instead)");
    Display->SetWidth(grown);
    FGrownFrom = asked;
  }
  const int width = Display->Width();
  const int height = Display->Height();
  const TColorMode mode = ColorMode();
  const bool exact = mode == TColorMode::Exact;
  // Frames of each line: Frames + 1 for the line fold; on the character board
  // as many as its changes take. The first line folds from the last.
  int64_t total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& from = i == 0 ? lines.back() : lines[i - 1];
    total += int64_t{std::max(Display->FoldStepsBetween(from, lines[i]), 0)} + 1;
  }
  // Held, every frame stays in memory until the file is written (with exact
  // colours also its three bytes per pixel until the colour table is chosen).
  // Past RenderHeldLimit the frames are composed again and written as they
  // come, which keeps only their coded bytes. Refuse, before any work, an
  // animation that could never fit rather than run out of memory half way
  // (or, with a huge frame count, never end).
  const double frameCount = static_cast<double>(total);
  const double held =
      frameCount * (FrameCost(width, height) + (exact ? 3.0 * static_cast<double>(width) * height : 0.0));
  const bool streamed = held > static_cast<double>(RenderHeldLimit);
  // Held, the size optimisation steps the frames in runs on the threads
  // (one run per 16 frames, at most two per thread), each run with its own
  // model of the screen and tries: about 40 bytes a pixel.
  const double optimiserRuns =
      std::max(1.0, std::min(2.0 * GIFCoderThreads(), std::floor(frameCount / 16)));
  const double needed = streamed ? frameCount * StreamedFrameCost(width, height) +
                                       StreamedWorkingSet(width, height, GIFCoderThreads() > 1)
                                 : held + optimiserRuns * 40.0 * static_cast<double>(width) * height;
  const int64_t limit = RenderMemoryLimit();
  if (needed > static_cast<double>(limit))
    throw EOutOfResources("The animation would need " + Whole(needed / (1 << 20)) + " MiB of memory for " +
                          Whole(frameCount) + " frames of " + IntToStr(width) + " x " + IntToStr(height) +
                          " (at most " + IntToStr(limit >> 20) +
                          " MiB here): use fewer lines, fewer frames per line or a smaller display");
  auto capture = std::make_unique<TBitmap>(width, height, Display->Surface().PixelFormat());
  GIFDocument.Clear();
  RenderedGIF.Clear();
  RenderedMedia.reset();
  RenderedFrames = 0;
  RenderedLength = 0;

  // Stop the live display.
  LineTimer.SetEnabled(false);
  tbAnimate.SetDown(false);
  LineIndex = 0;
  Display->SetAutoAnimate(false);
  RenderStep = "composing";
  ProgressBar.SetMax(static_cast<int>(std::clamp<int64_t>(total, 0, std::numeric_limits<int>::max())));
  // The bar runs once from 0 to the frame count over every pass of the
  // render: pass p of n fills its n-th of it. The document reports the
  // optimising and the writing (from this thread; workers report nothing).
  int pass = 0, passes = 1;
  auto passAt = [&](int64_t done, int64_t of) {
    if (of <= 0 || total <= 0) return;
    ProgressBar.SetPosition(static_cast<int>((pass * total + std::clamp<int64_t>(done, 0, of) * total / of) / passes));
  };
  // Only the passes after composing (a frame's colour reduction reports too).
  TDocumentProgress follow(*GIFDocument, [&](int percent) {
    if (pass > 0) passAt(percent, 100);
  });

  if (RenderFormat != TMediaFormat::Gif) {
    // Full colour, coded as the frames come: nothing to hold, nothing to
    // optimise afterwards.
    capture.reset();
    if (!lines.empty() && !RenderMedia(RenderFormat, lines, total)) {
      RenderedMedia.reset();
      StatusBar.SetPanelText(0, formtext::Cancelled);
      return;
    }
  } else if (streamed && !lines.empty()) {
    const bool done = RenderStreamed(lines, total, mode);
    // The document holds the frames the render wrote (all of them, or as
    // far as a cancel let it come), read back from the file when first
    // looked at: the render itself keeps only the file.
    GIFDocument.Clear();
    if (!RenderedGIF.Empty())
      GIFDocument.LoadLater([this](TGIFImage& doc) {
        TMemoryStream bytes;
        RenderedGIF.SaveToStream(bytes);
        bytes.SetPosition(0);
        doc.LoadFromStream(bytes);
      });
    if (!done) {
      StatusBar.SetPanelText(0, formtext::Cancelled);
      return;  // no save
    }
  } else {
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
    // The board's colours and their ramps: a table known before the first
    // frame, so each frame goes in as it comes.
    std::unique_ptr<TRampColors> ramps;
    if (mode == TColorMode::Ramps) ramps = MakeRampColors();
    auto addKeptFrames = [&] {
      if (!colors) return;
      colors->Finish();
      size_t k = 0;
      while (std::unique_ptr<TBitmap> frame = colors->NextFrame()) {
        const int index = GIFDocument->Add(*frame);
        GIFDocument->Images()[index]->FreeBitmap();  // as below
        AddFrameExtensions(*GIFDocument, index, delays[k++], false);
      }
      colors.reset();
    };

    // One bar over the passes: composing, optimising (when asked), writing.
    const TGIFOptimizeOptions parts =
        (CheckBoxMerge.Checked() ? foMerge : 0) | (CheckBoxCrop.Checked() ? foCrop : 0);
    passes = parts != 0 ? 3 : 2;
    int counter = 0;
    const bool done = PlayRenderFrames(lines, *capture, [&](const TBitmap& c) {
      if (colors) {
        colors->AddFrame(c);
        delays.push_back(FrameDelay());
      } else {
        const int index = ramps ? GIFDocument->Add(*ramps->MapFrame(c)) : GIFDocument->Add(c);
        // The reduced picture the frame was made from is not needed again
        // (it is remade from the pixels if asked for): held, it would double
        // the memory of every frame.
        GIFDocument->Images()[index]->FreeBitmap();
        AddFrameExtensions(*GIFDocument, index, FrameDelay(), false);
      }
      ++counter;
      passAt(counter, total);
    });
    if (!done) {
      addKeptFrames();
      StatusBar.SetPanelText(0, formtext::Cancelled);
      return;  // the frames so far stay in the document; no optimisation, no save
    }

    addKeptFrames();

    StatusBar.SetPanelText(0, formtext::OptimizingGIF);
    // The shared colour map comes first: the frame optimisation then works on it.
    // The size optimiser does what the boxes ask: Crop cuts each frame to
    // the rectangle it changes, Merge lets the pixels the screen already
    // shows be transparent (per pixel as the coder likes best), with or
    // without the shared table.
    if (CheckBoxPalette.Checked()) GIFDocument->OptimizeColorMaps();
    if (parts != 0) {
      pass = 1;
      RenderStep = "optimising";
      passAt(0, 1);
    }
    if (parts != 0) OptimizeForSizeOnThreads(*GIFDocument, CheckBoxPalette.Checked(), GIFCoderThreads(), parts);
  }

  capture.reset();
  Display->SetAutoAnimate(true);
  StatusBar.SetPanelText(0, formtext::Done);

  if (RenderedGIF.Empty() && !RenderedMedia) {  // held: the save is the last pass (a streamed file is written already)
    pass = passes - 1;
    RenderStep = "writing";
    passAt(0, 1);
  }
  if (FHost.Execute(SaveGifDialog)) {
    WriteRender(SaveGifDialog.FileName, lines, total);
    // What was written, where the user sees it.
    const bool wasHeld = RenderedGIF.Empty() && !RenderedMedia;
    const int64_t length = wasHeld ? GIFDocument->AnimationLength() : RenderedLength;
    const int frames = wasHeld ? GIFDocument->Images().Count() : RenderedFrames;
    const int64_t bytes = FileSizeOf(SaveGifDialog.FileName);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%02lld s", static_cast<long long>(length / 100),
                  static_cast<long long>(length % 100));
    StatusBar.SetPanelText(3, "Saved " + SaveGifDialog.FileName + ": " + IntToStr(frames) + " frames, " +
                                  (bytes >= 0 ? std::to_string(bytes) + " bytes, " : std::string()) + seconds);
  }
}

int LineCells(const std::string& line) {
  int widest = 0;
  for (const TCellRow& row : SplitCells(line)) widest = std::max(widest, static_cast<int>(row.size()));
  return widest;
}

int TForm1::BoardWidthForText(const std::vector<std::string>& lines) {
  if (Display->Flaps() != fmCharacters) return Display->Width();
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, LineCells(line));
  if (widest <= Display->BoardColumns()) return Display->Width();
  return std::max(Display->Width(), Display->BoardWidthFor(widest));
}

std::vector<std::string> TForm1::FontWarnings(const std::vector<std::string>& lines) {
  std::vector<std::string> warnings;
  const TFont& font = Display->Font();
  if (const std::string used = SubstituteFamily(font); !used.empty())
    warnings.push_back("the font '" + font.Name() + "' is not installed: the board is drawn in '" + used + "'");
  std::vector<std::string> missing;
  for (const std::string& line : lines)
    for (std::string& c : CharactersNoFontDraws(font, line))
      if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(std::move(c));
  if (!missing.empty()) {
    // A whole script may be missing: the first few say which.
    constexpr size_t kShown = 12;
    std::string list;
    for (size_t i = 0; i < missing.size() && i < kShown; ++i) list += (i ? " " : "") + missing[i];
    if (missing.size() > kShown) list += " ...";
    warnings.push_back(IntToStr(static_cast<int>(missing.size())) + " character" + (missing.size() == 1 ? "" : "s") +
                       " of the text no installed font draws (shown as boxes): " + list +
                       " (install a font that has them)");
  }
  return warnings;
}

void TForm1::Warn(const std::string& message) {
  FHost.ShowWarning(message);
  StatusBar.SetPanelText(3, "Warning: " + message);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
