// The document: frames, header, settings, palette, save and load.
#include "gif/GIFImage.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "gif/DecodeFrame.h"
#include "gif/Palettes.h"
#include "gif/codec/CodedImage.h"
#include "platform/FileUtils.h"
#include "platform/JobPool.h"

TGIFImage::TGIFImage()
    : FImages(std::make_unique<TGIFImageList>(this)),
      FHeader(std::make_unique<TGIFHeader>(this)),
      FDrawOptions(GIFImageDefaults.DrawOptions),
      FColorReduction(GIFImageDefaults.ColorReduction),
      FReductionBits(GIFImageDefaults.ReductionBits),
      FDitherMode(GIFImageDefaults.DitherMode),
      FCompression(GIFImageDefaults.Compression),
      FThreadPriority(GIFImageDefaults.ThreadPriority),
      FAnimationSpeed(GIFImageDefaults.AnimationSpeed),
      FBackgroundColor(GIFImageDefaults.BackgroundColor) {
  Clear();
}

TGIFImage::~TGIFImage() {
  StopDraw();
  FBitmap.reset();
  // Frames first, while the lists they detach from are whole.
  FImages->Clear();
}

void TGIFImage::Clear() {
  StopDraw();
  FreeBitmap();
  FImages->Clear();
  FHeader->ColorMap().Clear();
  FHeader->SetColorResolutionField(-1);
  FHeader->SetWidth(0);
  FHeader->SetHeight(0);
  FHeader->Prepare();
  FPalette.reset();
}

int TGIFImage::Add(std::unique_ptr<TGIFSubImage> Source) {
  if (!Source) Error(gifmsg::UnsupportedClass);
  const int index = FImages->Add(std::move(Source));
  FreeBitmap();
  Changed();
  return index;
}

void TGIFImage::SetWidth(int Value) {
  for (int i = 0; i < FImages->Count(); ++i) {
    TGIFSubImage* frame = FImages->Items(i);
    if (Value < frame->Left() + frame->Width()) Error(gifmsg::BadWidth);
  }
  if (Value == FHeader->Width()) return;
  FHeader->SetWidth(Value);
  FreeBitmap();
  Changed();
}

void TGIFImage::SetHeight(int Value) {
  for (int i = 0; i < FImages->Count(); ++i) {
    TGIFSubImage* frame = FImages->Items(i);
    if (Value < frame->Top() + frame->Height()) Error(gifmsg::BadHeight);
  }
  if (Value == FHeader->Height()) return;
  FHeader->SetHeight(Value);
  FreeBitmap();
  Changed();
}

int TGIFImage::Version() const {
  int version = 0;
  for (int i = 0; i < FImages->Count() && version < 2; ++i) version = std::max(version, FImages->Items(i)->Version());
  return version;
}

int TGIFImage::BitsPerPixel() const {
  // Every frame without a local table asks while it is written: one walk per save.
  if (FSavingBitsPerPixel >= 0) return FSavingBitsPerPixel;
  int bpp = FHeader->BitsPerPixel();
  // A frame without pixels writes no colour table, so its table must not set
  // the depth: the document would code at another depth once reloaded.
  for (int i = 0; i < FImages->Count(); ++i)
    if (!FImages->Items(i)->Empty()) bpp = std::max(bpp, FImages->Items(i)->BitsPerPixel());
  return bpp;
}

int TGIFImage::ColorResolution() const {
  int resolution = FHeader->ColorResolution();
  for (int i = 0; i < FImages->Count(); ++i)
    if (!FImages->Items(i)->Empty()) resolution = std::max(resolution, FImages->Items(i)->ColorResolution());
  return resolution;
}

bool TGIFImage::UsesFixedPalette() const {
  return (FDrawOptions & doFixedPalette) != 0 && ((FDrawOptions & doPaletteDeviceOnly) == 0 || PaletteDevice);
}

const TPalette* TGIFImage::Palette() {
  // A document without any colours comes back here through frame 0.
  if (FResolvingPalette) Error(gifmsg::NoColorTable);
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(FResolvingPalette);

  if (FBitmap && !FBitmap->Palette().empty()) {
    FBitmapPalette = std::make_unique<TPalette>(FBitmap->Palette());
    return FBitmapPalette.get();
  }
  if (FPalette) return FPalette.get();
  if (UsesFixedPalette()) {
    FPalette = NetscapePalette();
    return FPalette.get();
  }
  if (FHeader->ColorMap().Count() > 0) {
    FPalette = FHeader->ColorMap().ExportPalette();
    return FPalette.get();
  }
  if (FImages->Count() > 0) return FImages->Items(0)->Palette();
  return nullptr;
}

void TGIFImage::SetPalette(std::unique_ptr<TPalette> Value) {
  if (Value.get() == FPalette.get()) return;
  const bool bitmapDiffers = BitmapPaletteDiffers(FBitmap.get(), Value.get());
  FPalette = std::move(Value);
  if (bitmapDiffers) {
    FreeBitmap();
    FPaletteModified = true;
    Changed();
  }
}

void TGIFImage::FreeBitmap() {
  FBitmap.reset();
  FBitmapPalette.reset();
}

struct TGIFImage::TListeners {
  struct TOne {
    uint64_t Id;
    TProgressEvent Progress;
    TGIFWarning Warning;
  };
  std::vector<TOne> Items;
  uint64_t LastId = 0;
};

void TGIFImage::Warning(void* Sender, int Severity, const std::string& Message) {
  if (FHeldWarnings) {
    FHeldWarnings(Sender, Severity, Message);
    return;
  }
  const TGIFImage& to = FReportTo != nullptr ? *FReportTo : *this;
  if (to.OnWarning) to.OnWarning(Sender, Severity, Message);
  if (to.FListeners == nullptr) return;
  const std::vector<TListeners::TOne> listeners = to.FListeners->Items;  // one may leave while told
  for (const TListeners::TOne& l : listeners)
    if (l.Warning) l.Warning(Sender, Severity, Message);
}

void TGIFImage::Changed() {
  if (OnChange) OnChange(this);
}

void TGIFImage::Progress(void* Sender, TProgressStage Stage, int PercentDone, bool RedrawNow,
                         const std::string& Msg) {
  const TGIFImage& to = FReportTo != nullptr ? *FReportTo : *this;
  const uint8_t percent = static_cast<uint8_t>(PercentDone);
  if (to.OnProgress) to.OnProgress(Sender, Stage, percent, RedrawNow, Rect(0, 0, 0, 0), Msg);
  if (to.FListeners == nullptr) return;
  const std::vector<TListeners::TOne> listeners = to.FListeners->Items;  // one may leave while told
  for (const TListeners::TOne& l : listeners)
    if (l.Progress) l.Progress(Sender, Stage, percent, RedrawNow, Rect(0, 0, 0, 0), Msg);
}

TGIFImage::TListening TGIFImage::Listen(TProgressEvent OnProgressToo, TGIFWarning OnWarningToo) {
  if (FListeners == nullptr) FListeners = std::make_shared<TListeners>();
  TListening listening;
  listening.FListeners = FListeners;
  listening.FId = ++FListeners->LastId;
  FListeners->Items.push_back(TListeners::TOne{listening.FId, std::move(OnProgressToo), std::move(OnWarningToo)});
  return listening;
}

TGIFImage::TListening::~TListening() {
  if (std::shared_ptr<TListeners> listeners = FListeners.lock()) {
    auto& items = listeners->Items;
    items.erase(std::remove_if(items.begin(), items.end(), [this](const TListeners::TOne& l) { return l.Id == FId; }),
                items.end());
  }
}

int GIFCoderThreads() {
  if (const char* env = std::getenv("KLAPTOR_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1) return static_cast<int>(std::min(n, 64L));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

namespace {

// One frame's coded image data, made on any thread of the pool.
struct TCodedFrame {
  TMemoryStream Data;
  std::exception_ptr Error;  // the coder's error; Data holds what it wrote before
};

}  // namespace

void TGIFImage::SaveFramesAhead(TStream& Stream, int Threads) {
  // Each frame's image data depends on that frame alone: the frames of a
  // window are coded on the pool (this thread among its threads), then
  // written in order on this thread, which alone touches the stream and
  // reports progress. The window is bounded, so coded data waiting to be
  // written stays small: some frames per thread, fewer of large ones.
  const int count = FImages->Count();
  const int windowFrames = Threads * 16;
  const int64_t windowPixels = int64_t{Threads} * (4 << 20);
  TJobPool pool(Threads);
  std::vector<TCodedFrame> coded;
  for (int first = 0; first < count;) {
    int end = first;
    for (int64_t pixels = 0; end < count && end - first < windowFrames && pixels < windowPixels; ++end)
      pixels += FImages->Items(end)->DataSize();
    coded.clear();
    coded.resize(static_cast<size_t>(end - first));
    pool.Run(coded.size(), [&](size_t k) {
      TGIFSubImage* item = FImages->Items(first + static_cast<int>(k));
      if (item->Empty()) return;
      try {
        item->Prepare();
        item->WriteImageData(coded[k].Data);
      } catch (...) {
        coded[k].Error = std::current_exception();
      }
    });
    for (int i = first; i < end; ++i) {
      TCodedFrame& frame = coded[static_cast<size_t>(i - first)];
      if (FImages->Items(i)->WriteHead(Stream, true)) {
        Stream.WriteBuffer(frame.Data.Memory(), frame.Data.Size());
        if (frame.Error) std::rethrow_exception(frame.Error);
      }
      frame.Data.Clear();
      Progress(FImages.get(), psRunning, MulDiv(i + 1, 100, count), false, gifmsg::ProgressSaving);
    }
    first = end;
  }
}

TGIFImage::TBackground TGIFImage::BackgroundEntry() const {
  TBackground b;
  const TGIFGlobalColorMap& global = FHeader->ColorMap();
  const int index = FHeader->BackgroundColorIndex();
  if (index >= global.Count()) return b;
  b.Has = true;
  b.Colour = global.Entry(index);
  const int count = FImages->Count();
  for (int i = 0; i < count && !b.Shown; ++i) {
    const TGIFSubImage* f = FImages->Items(i);
    const TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
    b.Shown = gce != nullptr && gce->Disposal() == dmBackground;
  }
  const TGIFSubImage* first = count > 0 ? FImages->Items(0) : nullptr;
  if (first != nullptr && !b.Shown)
    b.Shown = first->Empty() || first->Transparent() || first->Left() > 0 || first->Top() > 0 ||
              first->Left() + first->Width() < Width() || first->Top() + first->Height() < Height();
  return b;
}

void TGIFImage::KeepBackground(const TBackground& Was) {
  if (!Was.Has) return;
  TGIFGlobalColorMap& global = FHeader->ColorMap();
  int nearest = -1, best = 1 << 30;
  for (int i = 0; i < global.Count(); ++i) {
    const TGIFColor& c = global.Entry(i);
    if (c == Was.Colour) {
      FHeader->SetBackgroundColorIndex(static_cast<uint8_t>(i));
      return;
    }
    const int d = std::abs(c.Red - Was.Colour.Red) + std::abs(c.Green - Was.Colour.Green) +
                  std::abs(c.Blue - Was.Colour.Blue);
    if (d < best) best = d, nearest = i;
  }
  if (!Was.Shown) return;
  if (global.Count() < 256) {
    const TColor colour = TColor(Was.Colour.Red) | (TColor(Was.Colour.Green) << 8) | (TColor(Was.Colour.Blue) << 16);
    // Least used of all, it stays in a table sorted by use.
    const bool sorted = global.Optimized();
    FHeader->SetBackgroundColorIndex(static_cast<uint8_t>(global.Add(colour)));
    global.SetOptimized(sorted);
  } else if (nearest >= 0) {
    FHeader->SetBackgroundColorIndex(static_cast<uint8_t>(nearest));
  }
}

int64_t TGIFImage::AnimationLength() const {
  int64_t total = 0;
  for (int i = 0; i < FImages->Count(); ++i) total += FImages->Items(i)->Delay();
  return total;
}

bool TGIFImage::WritesNoFrame() const {
  for (int i = 0; i < FImages->Count(); ++i) {
    const TGIFSubImage* f = FImages->Items(i);
    if (!f->Empty()) return false;
    for (int e = 0; e < f->Extensions().Count(); ++e)
      if (!f->Extensions()[e]->NoData()) return false;
  }
  return true;
}

void TGIFImage::SaveScreenOnly(TStream& Stream) {
  struct SavingDepth {
    int& Value;
    ~SavingDepth() { Value = -1; }
  } depth{FSavingBitsPerPixel};
  depth.Value = BitsPerPixel();
  FHeader->SaveToStream(Stream, 2);
  TGIFTrailer trailer(this);
  trailer.SaveToStream(Stream);
}

void TGIFImage::SaveToStream(TStream& Stream) {
  // Frames with neither pixels nor extensions (that hold data) write
  // nothing; when that is all there is, the saved file would load with no
  // frames at all.
  if (FImages->Count() > 0 && WritesNoFrame()) Error(gifmsg::EmptyImage);
  Progress(this, psStarting, 0, false, gifmsg::ProgressSaving);
  struct SavingDepth {
    int& Value;
    ~SavingDepth() { Value = -1; }
  } depth{FSavingBitsPerPixel};
  depth.Value = BitsPerPixel();
  try {
    FHeader->SaveToStream(Stream);
    const int count = FImages->Count();
    const int threads = std::min(GIFCoderThreads(), count);
    if (threads >= 2) {
      SaveFramesAhead(Stream, threads);
    } else {
      for (int i = 0; i < count; ++i) {
        FImages->Items(i)->SaveToStream(Stream);
        Progress(FImages.get(), psRunning, MulDiv(i + 1, 100, count), false, gifmsg::ProgressSaving);
      }
    }
    TGIFTrailer trailer(this);
    trailer.SaveToStream(Stream);
  } catch (...) {
    Progress(this, psEnding, 0, true, gifmsg::ProgressSaving);
    throw;
  }
  Progress(this, psEnding, 100, true, gifmsg::ProgressSaving);
}

void TGIFImage::LoadFromStream(TStream& Stream) {
  Progress(this, psStarting, 0, false, gifmsg::ProgressLoading);
  int64_t start = 0;
  try {
    Clear();
    start = Stream.Position();
    FHeader->LoadFromStream(Stream);
    FImages->LoadFromStream(Stream, this);
    TGIFTrailer trailer(this);
    trailer.LoadFromStream(Stream);
  } catch (...) {
    try {
      Stream.SetPosition(start);
    } catch (...) {
    }
    Progress(this, psEnding, 0, true, gifmsg::ProgressLoading);
    throw;
  }
  Progress(this, psEnding, 100, true, gifmsg::ProgressLoading);
  Changed();
}

void TGIFImage::LoadStructureFromStream(TStream& Stream) {
  FSkipImageData = true;
  FSkippedPixelBytes = 0;
  struct TReset {
    TGIFImage& Image;
    ~TReset() {
      Image.FSkipImageData = false;
      Image.FSkippedPixelBytes = 0;
    }
  } reset{*this};
  LoadFromStream(Stream);
}

namespace {

// A warning held back to be reported in the order the plain reader would.
struct THeldWarning {
  void* Sender;
  int Severity;
  std::string Message;
};

// One frame of the reading ahead: read on the reading thread, its image data
// decoded on any thread of the pool, then added in order.
struct TLoadJob {
  std::unique_ptr<TGIFSubImage> Frame;
  TCodedImage Coded;          // image data to decode
  bool Image = false;         // it has image data to decode
  int64_t Bytes = 0;          // size of the image data
  int Index = 0;              // the frame's number in the list
  int Percent = 0;            // progress once it is added
  std::vector<THeldWarning> ReadWarnings, DecodeWarnings;
  std::exception_ptr ReadError, DecodeError;
};

// Consecutive frames decoded by one thread in one go, so that small frames
// do not cost more in hand-offs between threads than in decoding.
struct TLoadBatch {
  size_t First = 0, End = 0;  // jobs of the window (those without image data skipped)
  int64_t Bytes = 0;          // image data
  int64_t Pixels = 0;
};

// A batch is closed once it holds this much; about a tenth of a millisecond
// of decoding.
constexpr int64_t kBatchBytes = 32 << 10;
constexpr int64_t kBatchPixels = 256 << 10;

void DecodeJob(TLoadJob& Job) {
  try {
    TByteSource source(Job.Coded.Data, Job.Coded.Size);
    TGIFItem* sender = Job.Frame.get();
    DecodeFramePixels(*Job.Frame, source, Job.Index, [&Job, sender](const char* Message) {
      Job.DecodeWarnings.push_back(THeldWarning{sender, 1, Message});
    });
  } catch (...) {
    Job.DecodeError = std::current_exception();
  }
  Job.Coded = TCodedImage{};
}

// How the frames of a file end: at the end of the stream, at the trailer, at
// a block of no known kind, or at a frame that could not be read.
enum class TFramesEnd { StreamEnd, Trailer, UnknownBlock, FrameError };

// Reads one frame for the reading ahead: its blocks and its image data set
// aside, the warnings held back. Returns false when the frames end (End says
// how); a frame that could not be read is still given, with its error.
bool ReadAhead(TStream& Stream, TGIFImage* Parent, TLoadJob& Job, TFramesEnd& End) {
  // Zero bytes between blocks are skipped silently.
  uint8_t b;
  do {
    if (!TryReadByte(Stream, b)) {
      End = TFramesEnd::StreamEnd;
      return false;
    }
  } while (b == 0);
  if (b == 0x3B) {
    Stream.Seek(-1, soCurrent);  // the trailer is read next
    End = TFramesEnd::Trailer;
    return false;
  }
  Stream.Seek(-1, soCurrent);
  if (b != 0x21 && b != 0x2C) {
    End = TFramesEnd::UnknownBlock;
    return false;
  }
  Job.Frame = std::make_unique<TGIFSubImage>(Parent);
  TGIFWarning outer = Parent->HoldWarnings([&Job](void* Sender, int Severity, const std::string& Message) {
    Job.ReadWarnings.push_back(THeldWarning{Sender, Severity, Message});
  });
  bool image = false;
  try {
    image = Job.Frame->LoadDeferred(Stream, Job.Coded);
  } catch (...) {
    Job.ReadError = std::current_exception();
  }
  Parent->HoldWarnings(std::move(outer));
  if (Job.ReadError) {
    End = TFramesEnd::FrameError;
    return true;
  }
  const int64_t size = Stream.Size();
  // Rounded, as MulDiv would, but on 64-bit positions.
  Job.Percent = size > 0 ? static_cast<int>((Stream.Position() * 200 + size) / (2 * size)) : 100;
  Job.Image = image;
  if (image) Job.Bytes = Job.Coded.Size;
  return true;
}

}  // namespace

void TGIFImageList::LoadFramesAhead(TStream& Stream, TGIFImage* Parent, int Threads) {
  // The frames' image data is independent. A window of frames is read on
  // this thread, their image data decoded on the pool (this thread among
  // its threads), then the frames are added in order. Everything the caller
  // sees (frames added, warnings, progress, errors) happens in the plain
  // reader's order, on this thread: warnings are held back and reported as
  // each frame is added.
  //
  // Frames read ahead hold only their image data (none from a memory
  // stream) besides the pixel buffers they keep anyway. The window holds
  // at least so many frames, and so much image data, that the batches
  // share out evenly among the threads.
  const size_t frameWindow = static_cast<size_t>(Threads) * 16;
  const int64_t byteWindow = int64_t{Threads} * 8 * kBatchBytes;
  std::unique_ptr<TJobPool> pool;  // made for the first window of two batches or more
  TFramesEnd end = TFramesEnd::StreamEnd;
  bool ended = false;
  std::vector<TLoadJob> jobs;
  std::vector<TLoadBatch> batches;
  while (!ended) {
    // Reading: a window of frames, batched for decoding as they come.
    jobs.clear();
    batches.clear();
    int64_t bytes = 0;
    TLoadBatch pending;
    while (!ended && (jobs.size() < frameWindow || bytes < byteWindow)) {
      TLoadJob job;
      job.Index = Count() + static_cast<int>(jobs.size());
      if (!ReadAhead(Stream, Parent, job, end)) {
        ended = true;
        break;
      }
      ended = end == TFramesEnd::FrameError;
      bytes += job.Bytes;
      jobs.push_back(std::move(job));
      const TLoadJob& j = jobs.back();
      if (!j.Image) continue;
      if (pending.End == pending.First) pending.First = jobs.size() - 1;
      pending.End = jobs.size();
      pending.Bytes += j.Bytes;
      pending.Pixels += j.Frame->DataSize();
      if (pending.Bytes >= kBatchBytes || pending.Pixels >= kBatchPixels) {
        batches.push_back(pending);
        pending = TLoadBatch{};
      }
    }
    if (pending.End > pending.First) batches.push_back(pending);

    // Decoding: each batch on one thread.
    auto decodeBatch = [&](size_t k) {
      for (size_t i = batches[k].First; i < batches[k].End; ++i)
        if (jobs[i].Image) DecodeJob(jobs[i]);
    };
    if (batches.size() >= 2 && pool == nullptr) pool = std::make_unique<TJobPool>(Threads);
    if (pool != nullptr) {
      pool->Run(batches.size(), decodeBatch);
    } else {
      for (size_t k = 0; k < batches.size(); ++k) decodeBatch(k);
    }

    // Adding, in order.
    for (TLoadJob& j : jobs) {
      for (const THeldWarning& w : j.ReadWarnings) Parent->Warning(w.Sender, w.Severity, w.Message);
      std::exception_ptr error = j.ReadError;
      if (!error) {
        for (const THeldWarning& w : j.DecodeWarnings) Parent->Warning(w.Sender, w.Severity, w.Message);
        error = j.DecodeError;
      }
      if (error) {
        try {
          std::rethrow_exception(error);
        } catch (const GIFException& e) {
          EndAtCut(Stream, e);  // as the plain reader
          return;
        }
      }
      Add(std::move(j.Frame));
      Parent->Progress(this, psRunning, j.Percent, RenderOnLoad, gifmsg::ProgressLoading);
    }
  }
  if (end == TFramesEnd::UnknownBlock) Warning(1, gifmsg::UnknownBlockType);
}

// A file cut short inside a frame keeps the complete frames before it, as
// other readers do (a warning, the stream left at its end); with none, or
// for any other error, the file is refused: the error being handled goes on.
void TGIFImageList::EndAtCut(TStream& Stream, const GIFException& E) {
  bool haveImage = false;
  for (int i = 0; i < Count() && !haveImage; ++i) haveImage = !Items(i)->Empty() || Items(i)->ImageDataSkipped();
  if (E.Message() != gifmsg::OutOfData || !haveImage) throw;
  Warning(1, gifmsg::OutOfData);
  Stream.Seek(0, soEnd);
}

void TGIFImageList::LoadFromStream(TStream& Stream, TGIFImage* Parent) {
  // Frames are decoded ahead on other threads unless every frame must be
  // rendered as it is read.
  if (Parent != nullptr && !RenderOnLoad && !Parent->SkipsImageData()) {
    const int threads = GIFCoderThreads();
    if (threads >= 2) {
      LoadFramesAhead(Stream, Parent, threads);
      return;
    }
  }
  // Zero bytes between blocks are skipped silently.
  auto readBlockStart = [&Stream](uint8_t& b) {
    do {
      if (!TryReadByte(Stream, b)) return false;
    } while (b == 0);
    return true;
  };
  uint8_t b;
  if (!readBlockStart(b)) return;
  while (b != 0x3B) {
    Stream.Seek(-1, soCurrent);
    if (b != 0x21 && b != 0x2C) {
      Warning(1, gifmsg::UnknownBlockType);
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(Parent);
    try {
      frame->LoadFromStream(Stream);
    } catch (const GIFException& e) {
      EndAtCut(Stream, e);
      return;
    }
    Add(std::move(frame));
    if (Parent != nullptr) {
      const int64_t size = Stream.Size();
      // Rounded, as MulDiv would, but on 64-bit positions.
      const int percent = size > 0 ? static_cast<int>((Stream.Position() * 200 + size) / (2 * size)) : 100;
      Parent->Progress(this, psRunning, percent, RenderOnLoad, gifmsg::ProgressLoading);
    }
    if (!readBlockStart(b)) return;
  }
  // The trailer is read next.
  Stream.Seek(-1, soCurrent);
}

void TGIFImage::SaveToFile(const std::string& FileName) {
  WriteFileAtomically(FileName, [this](TStream& s) { SaveToStream(s); });
}

void TGIFImage::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGIFImage::Assign(const TGIFImage* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  FHeader->Assign(Source->Header());
  FThreadPriority = Source->FThreadPriority;
  FBackgroundColor = Source->FBackgroundColor;
  FDrawOptions = Source->FDrawOptions;
  FColorReduction = Source->FColorReduction;
  FDitherMode = Source->FDitherMode;

  // The source's handlers report the copy.
  struct TReportTo {
    const TGIFImage*& To;
    ~TReportTo() { To = nullptr; }
  } reportTo{FReportTo};
  FReportTo = Source;
  Progress(this, psStarting, 0, false, gifmsg::ProgressCopying);
  try {
    const int count = Source->Images().Count();
    for (int i = 0; i < count; ++i) {
      auto frame = std::make_unique<TGIFSubImage>(this);
      frame->Assign(Source->Images().Items(i));
      Add(std::move(frame));
      Progress(this, psRunning, MulDiv(i + 1, 100, count), false, gifmsg::ProgressCopying);
    }
  } catch (...) {
    Progress(this, psEnding, 0, false, gifmsg::ProgressCopying);
    throw;
  }
  Progress(this, psEnding, 100, false, gifmsg::ProgressCopying);
}
