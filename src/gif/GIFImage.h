// The in-memory GIF document: a header (logical screen and global colour map),
// an ordered list of frames, each with its descriptor, local colour map,
// extension blocks and one colour index byte per pixel. Load and save go
// through SaveToStream/LoadFromStream (GIF87a/GIF89a byte layout).
//
//   TGIFImage doc;
//   int i = doc.Add(bitmap);                       // bitmap import, gif/color
//   auto* gce = new TGIFGraphicControlExtension(doc.Images()[i]);
//   doc.Images()[i]->Extensions().Add(gce);        // the list owns it
//   doc.SaveToFile("out.gif");
//
// Ownership is a tree: the document owns its frames and header, a frame owns
// its colour map, extensions and pixels, a list owns its items. Deleting an
// item that sits in a list takes it out of the list first, so `delete frame`
// and `Images().Delete(i)` are both safe.
//
// The model's classes sit in one header per family, all included here:
// gif/GIFUnit.h (settings, events, unit routines), gif/ColorMap.h,
// gif/GIFList.h (items and lists), gif/Header.h, gif/SubImage.h (frames),
// gif/Extensions.h.
#pragma once

#include "gif/Extensions.h"

// ---------------------------------------------------------------------------
// The document

// The one thread count of the GIF work, whatever uses it (the save's coders,
// the load's decoders, the size optimiser's tries and runs, a streamed
// render's two pipes): the KLAPTOR_THREADS environment variable when it holds
// a number (1: everything on the calling thread), else the processors there
// are; at most 64. The bytes written never depend on it.
int GIFCoderThreads();

class TGIFImage {
 public:
  TGIFImage();
  virtual ~TGIFImage();
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  // Frees frames and caches, empties the global map, screen size 0. The
  // background colour index and aspect ratio stay.
  void Clear();
  // A new frame converted from the bitmap (defined with the bitmap import);
  // returns its index. On a conversion error the frame is freed.
  int Add(const TBitmap& Source);
  // Takes the frame over unchanged; returns its index.
  int Add(std::unique_ptr<TGIFSubImage> Source);
  int Add(TGIFSubImage* Source) { return Add(std::unique_ptr<TGIFSubImage>(Source)); }

  TGIFImageList& Images() { return *FImages; }
  const TGIFImageList& Images() const { return *FImages; }
  TGIFHeader& Header() { return *FHeader; }
  const TGIFHeader& Header() const { return *FHeader; }
  TGIFGlobalColorMap& GlobalColorMap() { return FHeader->ColorMap(); }

  // Logical screen size. The setters refuse a size smaller than a frame's extent.
  int Width() const { return FHeader->Width(); }
  void SetWidth(int Value);
  int Height() const { return FHeader->Height(); }
  void SetHeight(int Value);

  bool Empty() const { return FImages->Count() == 0; }
  bool Equals(const TGIFImage* Other) const { return Other == this; }
  // Highest version of the frames; 0 without frames.
  int Version() const;
  int BitsPerPixel() const;
  int ColorResolution() const;
  // Bytes of the pixel buffers of every frame made for this document, kept
  // as they change so that the reader's limit check costs nothing per frame.
  int64_t PixelBytes() const { return FPixelBytes; }

  // Document palette (cached; owned by the document). Raises "No global or
  // local color table defined" for a document without any colours.
  const TPalette* Palette();
  void SetPalette(std::unique_ptr<TPalette> Value);
  bool UsesFixedPalette() const;
  bool PaletteModified() const { return FPaletteModified; }
  void SetPaletteModified(bool Value) { FPaletteModified = Value; }

  // With two or more coder threads (GIFCoderThreads) the frames' image data
  // is coded on them ahead of the writing; the bytes are the same either way.
  void SaveToStream(TStream& Stream);
  // The background entry's colour, for keeping it when the global table is
  // cut or sorted. Shown: some viewers paint it (part of the screen is
  // ever uncovered: the first frame leaves some of it or has transparency,
  // or a frame restores to background).
  struct TBackground {
    bool Has = false;  // the global table holds the entry
    bool Shown = false;
    TGIFColor Colour{0, 0, 0};
  };
  TBackground BackgroundEntry() const;
  // Points the background index at Was's colour in the global table as it
  // is now: its first entry of that colour; when none has it and it is
  // shown, one added (the nearest colour when the table is full).
  void KeepBackground(const TBackground& Was);
  // True when saving would write no frame (there is none, or none with
  // pixels or data): SaveToStream refuses such a document.
  bool WritesNoFrame() const;
  // One play of the animation: the frames' delays, in hundredths of a second.
  int64_t AnimationLength() const;
  // A file that shows nothing: the screen, the global table and the
  // trailer, as a document without frames was read (for tools that pass
  // files on unchanged in meaning; frames that write nothing are left out).
  void SaveScreenOnly(TStream& Stream);
  // Starts with Clear; on an error the stream goes back to where it was.
  void LoadFromStream(TStream& Stream);
  // LoadFromStream for a look at the file's blocks: every frame's image data
  // is skipped by its sub-blocks' lengths, not decoded, and no pixel buffer
  // is made (frames report ImageDataSkipped instead). The pixel limits are
  // checked as a full read would, and the warnings are those of a full read
  // except the ones only decoding finds (damaged image data).
  void LoadStructureFromStream(TStream& Stream);
  // True while LoadStructureFromStream runs.
  bool SkipsImageData() const { return FSkipImageData; }
  // Atomic: a temporary file beside FileName is renamed over it at the end.
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName);

  // Calls OnWarning when set.
  virtual void Warning(void* Sender, int Severity, const std::string& Message);
  // Fires OnChange.
  void Changed();
  // Fires OnProgress with the empty rectangle.
  void Progress(void* Sender, TProgressStage Stage, int PercentDone, bool RedrawNow,
                const std::string& Msg);

  // The whole logical screen as a bitmap (frame 0 drawn at its place);
  // cached, null for an empty document. Uses the frames' Bitmap.
  TBitmap* Bitmap();
  void FreeBitmap();
  // Copies Bitmap() into Dest.
  void AssignTo(TBitmap& Dest);
  // Deep copy of another document; null clears.
  void Assign(const TGIFImage* Source);

  // --- Optimisation: defined in gif/optimize/.
  // The smallest file for the same pictures and the same total time: one
  // shared table when SharedTable and the colours fit, tables cut to the
  // colours used, every frame cut to the rectangle that changes the screen,
  // frames that change nothing dropped (their time kept), and per pixel that
  // the frame need not draw a choice between the transparent index and its
  // own colour, made for the LZW coder; per frame the smallest of the tries
  // and the plain cut is kept. Level 1 tries one way, 2 (the default) a few
  // cheap ones, 3 also the coder's own string by string (several times
  // slower, a few bytes in a thousand smaller). Parts: foCrop alone cuts the
  // frames and keeps their pixels; foMerge alone keeps the rectangles and
  // chooses transparency; both (the default) do both.
  void OptimizeForSize(int Level = 2, bool SharedTable = true, TGIFOptimizeOptions Parts = foMerge | foCrop);
  void Optimize(TGIFOptimizeOptions Options, TColorReduction ReductionMethod, TDitherMode DitherMode,
                int ReductionBits);
  // One shared colour table. The pictures stay exact (frames whose colours
  // do not fit keep tables of their own) unless AllowLoss lets the rarest
  // colours take the nearest kept ones; returns how many pixels changed colour.
  int64_t OptimizeColorMaps(bool AllowLoss = false);

  // Playback painters do not exist in this program; these keep the place
  // where operations that change frames stop them and hold their lock.
  void StopDraw() {}
  std::recursive_mutex& PainterLock() { return FPainterLock; }

  // Settings.
  TGIFDrawOptions DrawOptions() const { return FDrawOptions; }
  void SetDrawOptions(TGIFDrawOptions Value) { FDrawOptions = Value; }
  TColorReduction ColorReduction() const { return FColorReduction; }
  void SetColorReduction(TColorReduction Value) { FColorReduction = Value; }
  int ReductionBits() const { return FReductionBits; }
  void SetReductionBits(int Value) { FReductionBits = Value; }
  TDitherMode DitherMode() const { return FDitherMode; }
  void SetDitherMode(TDitherMode Value) { FDitherMode = Value; }
  TGIFCompression Compression() const { return FCompression; }
  void SetCompression(TGIFCompression Value) { FCompression = Value; }
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority Value) { FThreadPriority = Value; }
  int AnimationSpeed() const { return FAnimationSpeed; }
  void SetAnimationSpeed(int Value) { FAnimationSpeed = Value; }
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor Value) { FBackgroundColor = Value; }

  TGIFWarning OnWarning;
  TProgressEvent OnProgress;
  TNotifyEvent OnChange;

  // Progress and warnings for more parties than OnProgress and OnWarning
  // (a render following a save, a tool collecting warnings): each listener
  // is told after those two, in the order it came, on the thread that
  // called the document (workers' warnings are held and reported there),
  // until the TListening that Listen returned is destroyed; it may outlive
  // the document.
  struct TListeners;
  class TListening {
   public:
    TListening() = default;
    TListening(TListening&&) = default;
    TListening& operator=(TListening&&) = default;
    ~TListening();

   private:
    friend class TGIFImage;
    std::weak_ptr<TListeners> FListeners;
    uint64_t FId = 0;
  };
  [[nodiscard]] TListening Listen(TProgressEvent OnProgressToo, TGIFWarning OnWarningToo = nullptr);
  // While set, warnings go to Hold alone, to be reported later (the reading
  // ahead holds a frame's warnings until it adds the frame); returns the
  // hold it replaces.
  TGIFWarning HoldWarnings(TGIFWarning Hold) {
    std::swap(Hold, FHeldWarnings);
    return Hold;
  }

 private:
  std::shared_ptr<TListeners> FListeners;
  TGIFWarning FHeldWarnings;
  // While a copy is made, the source's handlers report it (Assign).
  const TGIFImage* FReportTo = nullptr;
  friend class TGIFSubImage;  // keeps FPixelBytes
  bool FDrawing = false;
  bool FResolvingPalette = false;
  // Set by frames as their pictures change, also from a streamed render's
  // worker thread.
  std::atomic<bool> FPaletteModified{false};
  // Pixel buffers of all frames made for the document; frames may be
  // optimised on several threads at once.
  std::atomic<int64_t> FPixelBytes{0};
  // While reading the blocks only: the pixels the skipped frames would hold.
  bool FSkipImageData = false;
  int64_t FSkippedPixelBytes = 0;
  int FSavingBitsPerPixel = -1;         // BitsPerPixel while a save runs, else -1
  // The frames of SaveToStream, coded on Threads coder threads.
  void SaveFramesAhead(TStream& Stream, int Threads);
  std::unique_ptr<TGIFImageList> FImages;
  std::unique_ptr<TGIFHeader> FHeader;
  std::unique_ptr<TPalette> FPalette;
  std::unique_ptr<TPalette> FBitmapPalette;  // copy of the cached bitmap's colour table
  std::recursive_mutex FPainterLock;
  TGIFDrawOptions FDrawOptions;
  TColorReduction FColorReduction;
  int32_t FReductionBits;
  TDitherMode FDitherMode;
  TGIFCompression FCompression;
  TThreadPriority FThreadPriority;
  int32_t FAnimationSpeed;
  TColor FBackgroundColor;
  std::unique_ptr<TBitmap> FBitmap;
};
