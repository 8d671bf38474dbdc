// The document: frames, header, settings, palette, save and load.
#include "gif/GIFImage.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "gif/DecodeFrame.h"
#include "gif/Palettes.h"
#include "gif/codec/CodedImage.h"
#include "platform/FileUtils.h"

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

void TGIFImage::Warning(void* Sender, int Severity, const std::string& Message) {
  if (OnWarning) OnWarning(Sender, Severity, Message);
}

void TGIFImage::Changed() {
  if (OnChange) OnChange(this);
}

void TGIFImage::Progress(void* Sender, TProgressStage Stage, int PercentDone, bool RedrawNow,
                         const std::string& Msg) {
  if (OnProgress) OnProgress(Sender, Stage, static_cast<uint8_t>(PercentDone), RedrawNow, Rect(0, 0, 0, 0), Msg);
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

// Helper threads that wait on Changed under Lock until Stop: however the
// caller's scope ends (an error included), they are told to stop and joined.
struct TStoppedThreads {
  std::vector<std::thread> Threads;
  std::mutex& Lock;
  std::condition_variable& Changed;
  bool& Stop;
  ~TStoppedThreads() {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Stop = true;
    }
    Changed.notify_all();
    for (std::thread& t : Threads) t.join();
  }
};

// One frame's coded image data, made on a coder thread.
struct TCodedFrame {
  TMemoryStream Data;
  std::exception_ptr Error;  // the coder's error; Data holds what it wrote before
  bool Done = false;
};

}  // namespace

void TGIFImage::SaveFramesAhead(TStream& Stream, int Threads) {
  // Each frame's image data depends on that frame alone, so coder threads
  // code frames ahead while this thread writes them in order. The look-ahead
  // is bounded, so coded data waiting to be written stays small.
  const int count = FImages->Count();
  const int window = Threads * 4;
  std::vector<TCodedFrame> coded(static_cast<size_t>(count));
  std::mutex lock;
  std::condition_variable changed;
  int next = 0;     // the next frame to code
  int written = 0;  // frames written so far
  bool stop = false;

  auto coder = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stop || next >= count || next < written + window; });
      if (stop || next >= count) return;
      const int i = next++;
      guard.unlock();
      TCodedFrame& frame = coded[static_cast<size_t>(i)];
      TGIFSubImage* item = FImages->Items(i);
      if (!item->Empty()) {
        try {
          item->Prepare();
          item->WriteImageData(frame.Data);
        } catch (...) {
          frame.Error = std::current_exception();
        }
      }
      guard.lock();
      frame.Done = true;
      changed.notify_all();
    }
  };

  TStoppedThreads coders{{}, lock, changed, stop};
  for (int t = 0; t < Threads; ++t) coders.Threads.emplace_back(coder);

  for (int i = 0; i < count; ++i) {
    TCodedFrame& frame = coded[static_cast<size_t>(i)];
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return frame.Done; });
    }
    // The coder thread is done with this frame: its descriptor is ours now.
    if (FImages->Items(i)->WriteHead(Stream, true)) {
      Stream.WriteBuffer(frame.Data.Memory(), frame.Data.Size());
      if (frame.Error) std::rethrow_exception(frame.Error);
    }
    frame.Data.Clear();
    {
      std::lock_guard<std::mutex> guard(lock);
      written = i + 1;
    }
    changed.notify_all();
    Progress(FImages.get(), psRunning, MulDiv(i + 1, 100, count), false, gifmsg::ProgressSaving);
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
// decoded on any thread, then added in order.
struct TLoadJob {
  std::unique_ptr<TGIFSubImage> Frame;
  TCodedImage Coded;          // image data to decode
  TLoadJob* Next = nullptr;   // the next and the previous frame of its batch
  TLoadJob* Prev = nullptr;
  int64_t Bytes = 0;          // size of the image data
  int Index = 0;              // the frame's number in the list
  int Percent = 0;            // progress once it is added
  std::vector<THeldWarning> ReadWarnings, DecodeWarnings;
  std::exception_ptr ReadError, DecodeError;
  enum TState { Waiting, Decoding, Done } State = Waiting;  // under the lock once queued
};

// Consecutive frames decoded by one thread in one go, so that small frames
// do not cost more in hand-offs between threads than in decoding.
struct TLoadBatch {
  TLoadJob* First = nullptr;
  TLoadJob* Last = nullptr;
  int64_t Bytes = 0;   // image data
  int64_t Pixels = 0;
};

// A batch is closed once it holds this much; about a tenth of a millisecond
// of decoding.
constexpr int64_t kBatchBytes = 32 << 10;
constexpr int64_t kBatchPixels = 256 << 10;

}  // namespace

void TGIFImageList::LoadFramesAhead(TStream& Stream, TGIFImage* Parent, int Threads) {
  // The frames' image data is independent, so it is decoded on several
  // threads while this one reads the next frames. Everything the caller sees
  // (frames added, warnings, progress, errors) happens in the plain reader's
  // order, on this thread: warnings are held back and reported as each frame
  // is added.
  auto readBlockStart = [&Stream](uint8_t& b) {
    do {
      if (!TryReadByte(Stream, b)) return false;
    } while (b == 0);
    return true;
  };
  enum class TEnd { StreamEnd, Trailer, UnknownBlock, FrameError };
  // Frames read ahead hold only their image data (none from a memory stream)
  // besides the pixel buffers they keep anyway. A wide look-ahead lets this
  // thread go on decoding while a decoder thread waits for a core that other
  // work holds: at least so many frames, and so much image data (many
  // batches of small frames).
  const size_t frameWindow = static_cast<size_t>(Threads) * 16;
  const int64_t byteWindow = int64_t{Threads} * 8 * kBatchBytes;
  const int base = Count();

  std::vector<std::unique_ptr<TLoadJob>> jobs;
  std::deque<TLoadBatch> queue;
  std::mutex lock;
  std::condition_variable work;  // decoder threads wait for batches
  std::condition_variable done;  // this thread waits for a frame to be decoded
  bool stop = false;
  int idle = 0;                  // decoder threads waiting for work
  bool waiting = false;          // this thread waits on done

  auto decode = [](TLoadJob& job) {
    try {
      TByteSource source(job.Coded.Data, job.Coded.Size);
      TGIFItem* sender = job.Frame.get();
      DecodeFramePixels(*job.Frame, source, job.Index, [&job, sender](const char* Message) {
        job.DecodeWarnings.push_back(THeldWarning{sender, 1, Message});
      });
    } catch (...) {
      job.DecodeError = std::current_exception();
    }
    job.Coded = TCodedImage{};
  };
  // Decodes one frame that nobody has taken yet; the lock is held on entry
  // and exit.
  auto decodeOne = [&](TLoadJob& Job, std::unique_lock<std::mutex>& Guard) {
    Job.State = TLoadJob::Decoding;
    Guard.unlock();
    decode(Job);
    Guard.lock();
    Job.State = TLoadJob::Done;
  };
  auto worker = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      ++idle;
      work.wait(guard, [&] { return stop || !queue.empty(); });
      --idle;
      if (stop) return;
      // The newest batch, from its last frame: this thread adds frames from
      // the oldest, and takes the frame it needs next itself when a decoder
      // thread has not got to it, so it seldom waits for one that other work
      // keeps from its core.
      const TLoadBatch batch = queue.back();
      queue.pop_back();
      for (TLoadJob* j = batch.Last; !stop; j = j->Prev) {
        if (j->State == TLoadJob::Waiting) {
          decodeOne(*j, guard);
          if (waiting) done.notify_one();
        }
        if (j == batch.First) break;
      }
    }
  };
  TStoppedThreads workers{{}, lock, work, stop};

  // Frames read but not yet queued for decoding.
  TLoadBatch pending;
  auto queuePending = [&] {
    if (pending.First == nullptr) return;
    std::lock_guard<std::mutex> guard(lock);
    queue.push_back(pending);
    pending = TLoadBatch{};
    // Decoder threads only once there is a second batch to decode.
    if (queue.size() >= 2 && workers.Threads.empty())
      for (int t = 1; t < Threads; ++t) workers.Threads.emplace_back(worker);
    else if (idle > 0)
      work.notify_one();
  };

  // Reading: one frame, with its warnings held back.
  TEnd end = TEnd::StreamEnd;
  bool ended = false;
  uint8_t b;
  if (!readBlockStart(b)) {
    ended = true;
  } else if (b == 0x3B) {
    end = TEnd::Trailer;
    ended = true;
  }
  int64_t bytesAhead = 0;  // image data of the frames read and not yet added
  auto readOne = [&] {
    Stream.Seek(-1, soCurrent);
    if (b != 0x21 && b != 0x2C) {
      end = TEnd::UnknownBlock;
      ended = true;
      return;
    }
    auto job = std::make_unique<TLoadJob>();
    TLoadJob& j = *job;
    j.Index = base + static_cast<int>(jobs.size());
    j.Frame = std::make_unique<TGIFSubImage>(Parent);
    TGIFWarning saved = std::move(Parent->OnWarning);
    Parent->OnWarning = [&j](void* Sender, int Severity, const std::string& Message) {
      j.ReadWarnings.push_back(THeldWarning{Sender, Severity, Message});
    };
    bool image = false;
    try {
      image = j.Frame->LoadDeferred(Stream, j.Coded);
    } catch (...) {
      j.ReadError = std::current_exception();
    }
    Parent->OnWarning = std::move(saved);
    jobs.push_back(std::move(job));
    if (j.ReadError) {
      end = TEnd::FrameError;
      ended = true;
      j.State = TLoadJob::Done;
      return;
    }
    const int64_t size = Stream.Size();
    // Rounded, as MulDiv would, but on 64-bit positions.
    j.Percent = size > 0 ? static_cast<int>((Stream.Position() * 200 + size) / (2 * size)) : 100;
    if (image) {
      j.Bytes = j.Coded.Size;
      bytesAhead += j.Bytes;
      if (pending.First == nullptr) {
        pending.First = &j;
      } else {
        pending.Last->Next = &j;
        j.Prev = pending.Last;
      }
      pending.Last = &j;
      pending.Bytes += j.Bytes;
      pending.Pixels += j.Frame->DataSize();
      if (pending.Bytes >= kBatchBytes || pending.Pixels >= kBatchPixels) queuePending();
    } else {
      j.State = TLoadJob::Done;
    }
    if (!readBlockStart(b)) {
      ended = true;
    } else if (b == 0x3B) {
      end = TEnd::Trailer;
      ended = true;
    }
  };

  size_t added = 0;
  for (;;) {
    // Once half the look-ahead is used up, it is filled again.
    const size_t framesAhead = jobs.size() - added;
    if (!ended && (framesAhead <= frameWindow / 2 || bytesAhead <= byteWindow / 2)) {
      while (!ended && (jobs.size() - added < frameWindow || bytesAhead < byteWindow)) readOne();
      queuePending();
    }
    if (added == jobs.size()) break;
    TLoadJob& j = *jobs[added];
    {
      // This frame, unless a decoder thread has it; then, while it is not
      // done, the oldest batch that waits.
      std::unique_lock<std::mutex> guard(lock);
      while (j.State != TLoadJob::Done) {
        if (j.State == TLoadJob::Waiting) {
          decodeOne(j, guard);
        } else if (!queue.empty()) {
          const TLoadBatch batch = queue.front();
          queue.pop_front();
          for (TLoadJob* k = batch.First;; k = k->Next) {
            if (k->State == TLoadJob::Waiting) decodeOne(*k, guard);
            if (k == batch.Last) break;
          }
        } else {
          waiting = true;
          done.wait(guard, [&] { return j.State == TLoadJob::Done || !queue.empty(); });
          waiting = false;
        }
      }
    }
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
    bytesAhead -= j.Bytes;
    Add(std::move(j.Frame));
    ++added;
    Parent->Progress(this, psRunning, j.Percent, RenderOnLoad, gifmsg::ProgressLoading);
    j.ReadWarnings.clear();
    j.DecodeWarnings.clear();
  }
  switch (end) {
    case TEnd::UnknownBlock:
      Warning(1, gifmsg::UnknownBlockType);
      return;
    case TEnd::Trailer:
      // The trailer is read next.
      Stream.Seek(-1, soCurrent);
      return;
    default:
      return;
  }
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

  // The source's handlers report the copy; ours come back afterwards.
  TProgressEvent savedProgress = std::move(OnProgress);
  TGIFWarning savedWarning = std::move(OnWarning);
  OnProgress = Source->OnProgress;
  OnWarning = Source->OnWarning;
  auto restore = [&] {
    OnProgress = std::move(savedProgress);
    OnWarning = std::move(savedWarning);
  };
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
    restore();
    throw;
  }
  Progress(this, psEnding, 100, false, gifmsg::ProgressCopying);
  restore();
}
