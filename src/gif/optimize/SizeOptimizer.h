// Optimisation for size, one frame at a time. TSizeOptimizer plays the frames
// over a model of the screen, in order, so each is compared with what is
// really shown beneath it (whatever the disposals before), and cuts it to the
// rectangle that changes the screen. A pixel whose colour the screen already
// shows need not be drawn: it may be the transparent index or its own colour,
// whichever the LZW coder continues best (gif/codec/LZWChooser). Each frame
// keeps the smallest of that choice and its plain pixels.
//
// TGIFImage::OptimizeForSize runs it over a whole document; a writer that
// streams frames can run it as they come, holding back only the frame before
// (a frame that changes nothing gives its time to that one).
//
//   TSizeOptimizer optimizer(screenWidth, screenHeight, level);
//   for each frame f, after the kept frame prev (null for the first):
//     if (!optimizer.Step(*f, prev)) drop f;   // its delay went to prev
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TGIFImage;
class TGIFImageList;
class TGIFSubImage;
class TJobPool;

class TSizeOptimizer {
 public:
  // Level 1 tries the runs, 2 (the default) four ways of cutting runs and
  // two transparent indexes, 3 also the LZW coder's own choices.
  // The tries for each frame run on Threads threads (0: GIFCoderThreads();
  // 1 for optimisers that already run side by side).
  TSizeOptimizer(int ScreenWidth, int ScreenHeight, int Level, int Threads = 0);
  // The part of the screen the frames are drawn on, the only part modelled:
  // every frame's rectangle on the screen lies inside it.
  struct TArea {
    int Left = 0, Top = 0, Width = 0, Height = 0;
  };
  TSizeOptimizer(const TArea& Area, int Level, int Threads = 0);
  // Every frame's rectangle within a ScreenWidth x ScreenHeight screen,
  // united: a file's screen says nothing of the memory its frames need.
  static TArea FramesArea(const TGIFImageList& Frames, int ScreenWidth, int ScreenHeight);
  ~TSizeOptimizer();

  // Optimises Frame in place: its rectangle, pixels, transparency (a control
  // block may be added) and, when no entry is free for transparency and one
  // more does not raise the code size, one entry added to its active colour
  // table (the global one when it has none of its own). Prev is the frame
  // shown before it, or null. Returns false when Frame changes nothing and
  // its time went to Prev: the caller drops Frame. Frames already tidied by
  // the table optimisation (tables cut to the colours used) give the best
  // results.
  bool Step(TGIFSubImage& Frame, TGIFSubImage* Prev);

  // For optimisers that step runs of one document's frames side by side:
  // the global colour table is read by all of them, so a Step that would add
  // an entry to it raises std::logic_error instead (OptimizeForSizeOnThreads
  // adds the one entry a frame may need before the runs start).
  void SetSharedTableFixed(bool Value) { FSharedTableFixed = Value; }
  // What Step may do (both by default): Cut, each frame to the rectangle it
  // changes (and drop frames that change nothing); Transparency, pixels the
  // screen already shows turned transparent. Without Cut a frame keeps its
  // rectangle; without Transparency its pixels stay its own.
  void SetParts(bool Cut, bool Transparency) {
    FCut = Cut;
    FTransparency = Transparency;
  }

  // Which pixels a frame got: its plain ones, or the free pixels chosen
  // stretch by stretch (runs: stretches running on across rows, ending with
  // their rows, keeping one colour only where it joins the same colour, or
  // keeping the ends that continue the colours drawn beside them),
  // by the coder's longest strings seeded with the runs, with either value
  // first, over two strings, all transparent, or all their own colours (the
  // transparent index only where no entry shows what the screen does).
  enum TChoice {
    chPlain,
    chRuns,
    chRunsByRow,
    chRunsJoined,
    chRunsEdges,
    chRunsLongest,
    chLongestTransparentFirst,
    chLongestOwnFirst,
    chTwoStep,
    chAllTransparent,
    chOwnColours,
    chCount
  };
  // Where the transparent index came from: the frame's own, the first entry
  // no drawn pixel uses, an entry no pixel uses, an entry added. Pixels are
  // compared by colour, so an entry that repeats another's colour is free
  // when only the other one is drawn.
  enum TIndexKind { ikOwn, ikNotDrawn, ikUnused, ikAdded, ikCount };
  // How often each choice was made so far (for tests and measurements).
  struct TStats {
    std::array<int, chCount> Choices{};
    std::array<int, ikCount> Indexes{};
    int SmallerCodeSize = 0;  // frames written with fewer bits per code than their table's
    int ControlsDropped = 0;  // control blocks that said nothing, dropped
    int ControlsAdded = 0;    // control blocks given to frames after one that disposes
    int IndexesReplaced = 0;  // frames whose own transparent index gave way to another
    int RepeatsFreed = 0;     // frames whose transparent index repeats a colour their drawn pixels show
    // Trial codings (the plain pixels' counted): run to the end, stopped
    // once sure to pass a smaller size, and tries not coded since the plain
    // pixels or an earlier try had the same pixels. With several threads
    // the split depends on their timing; the choices never do.
    int Codings = 0;
    int CodingsStopped = 0;
    int TriesSkipped = 0;
  };
  const TStats& Stats() const { return FStats; }

  // A row's run of pixels free to be transparent or their own colour.
  struct TPiece {
    size_t Begin, End;
    bool OneColour;
  };

 private:
  int FLevel;
  bool FSharedTableFixed = false;
  int FLeft, FTop, FWidth, FHeight;  // the area modelled
  bool FCut = true, FTransparency = true;
  std::vector<uint32_t> FScreen;  // what each screen pixel shows (0: nothing)
  std::vector<uint32_t> FSaved;   // the screen a restore-to-previous frame goes back to
  TStats FStats;
  std::unique_ptr<TJobPool> FPool;  // null: every try on the caller's thread
  // Buffers of a Step, kept for the next one: the rectangle's pixels,
  // which of them must be drawn, its free pieces, per transparent index the
  // inputs the tries share, each try's pixels and its coding (the chosen
  // one goes to the frame, for the save).
  static constexpr size_t kMaxIndexes = 3;
  static constexpr size_t kMaxTries = 11 * kMaxIndexes;  // eleven tries for each index at level 3
  // Per transparent index: the pixels with each one's first entry of its
  // colour (Own; the index itself where none shows it) and their pieces.
  struct TInputs {
    std::vector<uint8_t> Own, Alt, Runs, Other;
    std::vector<TPiece> Pieces;
  };
  std::vector<uint8_t> FPlain, FDrawn;
  // Per pixel of the rectangle: the first entry of the colour it shows once
  // drawn, kNoEntry when no entry has it.
  std::vector<uint16_t> FShown;
  std::array<TInputs, kMaxIndexes> FInputs;
  std::vector<std::vector<uint8_t>> FPixels;
  std::vector<std::vector<uint8_t>> FCodings;  // each try's image data, the plain pixels' last
};

// TGIFImage::OptimizeForSize(2, Shared), its frames stepped in runs on up to
// Threads threads, byte for byte as on one. Runs need frames that cover the
// whole screen between them (the screen before a run is then known); without
// them, or with one thread, it is OptimizeForSize itself.
// Parts as TGIFImage::OptimizeForSize takes them (3: foMerge | foCrop, both).
void OptimizeForSizeOnThreads(TGIFImage& Image, bool Shared, int Threads, uint8_t Parts = 3);
