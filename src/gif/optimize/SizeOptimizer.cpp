// TSizeOptimizer (see SizeOptimizer.h) and the document-wide OptimizeForSize.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gif/optimize/SizeOptimizer.h"

#include "gif/GIFImage.h"
#include "gif/codec/LZWChooser.h"
#include "gif/codec/LZWEncoder.h"
#include "gif/codec/PixelLimits.h"
#include "platform/JobPool.h"

namespace {

constexpr uint32_t kNothing = 0;  // a screen pixel that shows nothing
// Frames with fewer pixels to choose are tried on one thread.
constexpr size_t kPoolPixels = 2048;
// The size of a try that cannot be the smallest: its coding stopped past a
// size already known, or it has the same pixels as an earlier one.
constexpr int64_t kNotSmallest = INT64_MAX;

int TransparentIndexOf(const TGIFSubImage* Frame) {
  if (!Frame->Transparent() || Frame->GraphicControlExtension() == nullptr) return -1;
  return Frame->GraphicControlExtension()->TransparentColorIndex();
}

TDisposalMethod DisposalOf(const TGIFSubImage* Frame) {
  const TGIFGraphicControlExtension* gce = Frame->GraphicControlExtension();
  return gce != nullptr ? gce->Disposal() : dmNone;
}

int CodeSizeOf(int Colors) { return std::max(2, ColorsToBits(std::max(Colors, 2))); }

// The code size the pixels need: the bits of the highest value, at least 2.
int PixelCodeSize(const uint8_t* Pixels, size_t Count) { return std::max(2, HighestValueBits(Pixels, Count)); }

// Appends what is written to it to Bytes.
class TBytesStream final : public TStream {
 public:
  explicit TBytesStream(std::vector<uint8_t>& Bytes) : FBytes(Bytes) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    FBytes.insert(FBytes.end(), p, p + Count);
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(FBytes.size()); }
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }

 private:
  std::vector<uint8_t>& FBytes;
};

// The image data of Pixels coded with LZW, at the smaller of the table's
// code size and the one the pixels need, into Coded; returns its size, or
// kNotSmallest as soon as it is sure to pass Limit.
int64_t CodedSize(const uint8_t* Pixels, size_t Count, int Width, int Height, int TableCodeSize, int64_t Limit,
                  std::vector<uint8_t>& Coded) {
  Coded.clear();
  TBytesStream s(Coded);
  TLZWEncoder encoder;
  encoder.SetSizeLimit(Limit);
  encoder.Compress(s, std::min(TableCodeSize, PixelCodeSize(Pixels, Count)), Width, Height, false, Pixels, 256);
  return encoder.Stopped() ? kNotSmallest : static_cast<int64_t>(Coded.size());
}

// How the free pixels of a stretch are chosen (see RunChoice).
enum class TStretches {
  Whole,   // a stretch runs on across rows
  ByRow,   // a stretch ends with its row
  Edges,   // a stretch of several colours keeps the ends that continue the colour drawn before or after it
  Joined,  // a stretch of one colour keeps it only where it joins that colour drawn before or after it
};

// The free pixels (Drawn 0) as pieces: each row's runs of them, in coding
// order, and whether a piece has one colour.
void FindPieces(const uint8_t* Plain, const uint8_t* Drawn, size_t Count, size_t Width,
                std::vector<TSizeOptimizer::TPiece>& Pieces) {
  Pieces.clear();
  for (size_t k = 0; k < Count;) {
    const void* free = std::memchr(Drawn + k, 0, Count - k);
    if (free == nullptr) break;
    k = static_cast<size_t>(static_cast<const uint8_t*>(free) - Drawn);
    const size_t rowEnd = std::min(Count, (k / Width + 1) * Width);
    const void* drawn = std::memchr(Drawn + k, 1, rowEnd - k);
    const size_t j = drawn != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(drawn) - Drawn) : rowEnd;
    size_t same = k + 1;
    while (same < j && Plain[same] == Plain[k]) ++same;
    Pieces.push_back({k, j, same == j});
    k = j;
  }
}

// Each maximal stretch of free pixels (in coding order; ByRow: a piece)
// keeps its pixels' colour when they all have the same one, else takes the
// transparent value throughout: runs of one value grow, as the coder likes.
// Out gets Count pixels.
void RunChoice(const uint8_t* Plain, const std::vector<TSizeOptimizer::TPiece>& Pieces, size_t Count,
               uint8_t Transparent, TStretches How, uint8_t* Out) {
  const size_t n = Count;
  std::memcpy(Out, Plain, n);
  for (size_t i = 0; i < Pieces.size();) {
    // A stretch: the next piece and, unless by row, those right after it.
    const size_t k = Pieces[i].Begin;
    const uint8_t colour = Plain[k];
    size_t j = Pieces[i].End;
    bool one = Pieces[i].OneColour;
    for (++i; How != TStretches::ByRow && i < Pieces.size() && Pieces[i].Begin == j; ++i) {
      one = one && Pieces[i].OneColour && Plain[j] == colour;
      j = Pieces[i].End;
    }
    if (one && How == TStretches::Joined) one = (k > 0 && Out[k - 1] == colour) || (j < n && Plain[j] == colour);
    if (!one && How == TStretches::Edges) {
      size_t a = k, z = j;
      if (k > 0) while (a < j && Plain[a] == Out[k - 1]) ++a;
      if (j < n) while (z > a && Plain[z - 1] == Plain[j]) --z;
      std::memset(Out + a, Transparent, z - a);
    } else if (!one) {
      std::memset(Out + k, Transparent, j - k);
    }
  }
}

// Lowers Bound to Size when that is smaller.
void Lower(std::atomic<int64_t>& Bound, int64_t Size) {
  int64_t now = Bound.load(std::memory_order_relaxed);
  while (Size < now && !Bound.compare_exchange_weak(now, Size, std::memory_order_relaxed)) {
  }
}

// A frame after which the screen shows exactly it: whole, opaque, left in
// place. The screen model of the size optimisation then depends on nothing
// before it, so the frames after it can be stepped on another thread.
bool CoversTheScreen(const TGIFSubImage& f, int Width, int Height) {
  const TGIFGraphicControlExtension* g = f.GraphicControlExtension();
  return g != nullptr && !f.Empty() && !f.Transparent() && f.Left() == 0 && f.Top() == 0 && f.Width() == Width &&
         f.Height() == Height && f.DataSize() >= Width * Height &&
         (g->Disposal() == dmNone || g->Disposal() == dmNoDisposal);
}

}  // namespace

TSizeOptimizer::TSizeOptimizer(int ScreenWidth, int ScreenHeight, int Level, int Threads)
    : TSizeOptimizer(TArea{0, 0, ScreenWidth, ScreenHeight}, Level, Threads) {}

TSizeOptimizer::TSizeOptimizer(const TArea& Area, int Level, int Threads)
    : FLevel(Level),
      FLeft(Area.Left),
      FTop(Area.Top),
      FWidth(std::max(Area.Width, 0)),
      FHeight(std::max(Area.Height, 0)) {
  // Checked before the model is made: it holds four bytes a pixel (twice
  // that with a frame that restores the screen), so no more pixels than one
  // frame may have.
  const int64_t pixels = int64_t{FWidth} * FHeight;
  const int64_t limit = std::min<int64_t>(GIFPixelLimits().MaxFrameBytes, INT_MAX);
  if (pixels > limit)
    Error("Frames spread over too large a screen to optimise (" + std::to_string(FWidth) + " x " +
          std::to_string(FHeight) + " pixels, limit " + std::to_string(limit) + ")");
  FScreen.assign(static_cast<size_t>(pixels), kNothing);
  const int threads = Threads > 0 ? Threads : GIFCoderThreads();
  if (threads > 1) FPool = std::make_unique<TJobPool>(std::min(threads, 4));
}

TSizeOptimizer::~TSizeOptimizer() = default;

TSizeOptimizer::TArea TSizeOptimizer::FramesArea(const TGIFImageList& Frames, int ScreenWidth, int ScreenHeight) {
  int left = INT_MAX, top = INT_MAX, right = 0, bottom = 0;
  for (int i = 0; i < Frames.Count(); ++i) {
    const TGIFSubImage* f = Frames[i];
    if (f->Empty()) continue;
    const int x0 = std::min(f->Left(), ScreenWidth), y0 = std::min(f->Top(), ScreenHeight);
    const int x1 = std::min(f->Left() + f->Width(), ScreenWidth), y1 = std::min(f->Top() + f->Height(), ScreenHeight);
    if (x1 <= x0 || y1 <= y0) continue;  // wholly off the screen
    left = std::min(left, x0), top = std::min(top, y0);
    right = std::max(right, x1), bottom = std::max(bottom, y1);
  }
  if (left == INT_MAX) return TArea{};
  return TArea{left, top, right - left, bottom - top};
}

bool TSizeOptimizer::Step(TGIFSubImage& Frame, TGIFSubImage* Prev) {
  const int Level = FLevel;
  const int lookahead = Level <= 1 ? 32 : (Level == 2 ? 256 : 2048);
  const int sw = FWidth, sh = FHeight;
  std::vector<uint32_t>& screen = FScreen;
  std::vector<uint32_t>& saved = FSaved;
  TGIFSubImage* f = &Frame;
  if (f->Empty() || int64_t{f->Width()} * f->Height() > f->DataSize()) return true;
  TGIFColorMap& map = f->ActiveColorMap();
  std::array<uint32_t, 256> keys;
  for (int v = 0; v < 256; ++v) {
    if (v < map.Count()) {
      const TGIFColor& c = map.Entry(v);
      keys[static_cast<size_t>(v)] = 0xFF000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    } else {
      keys[static_cast<size_t>(v)] = 0xFE000000u | static_cast<uint32_t>(v);  // past the table: only itself
    }
  }
  const int t = TransparentIndexOf(f);
  const TDisposalMethod disposal = DisposalOf(f);
  const int fw = f->Width(), fh = f->Height(), fl = f->Left(), ft = f->Top();
  const uint8_t* px = f->Data();
  // Its place in the area modelled (the area holds every frame on the
  // screen, so these are not negative).
  const int ml = fl - FLeft, mt = ft - FTop;
  // The part of the frame on the screen, in frame coordinates.
  const int x1 = std::clamp(sw - ml, 0, fw), y1 = std::clamp(sh - mt, 0, fh);

  // What the frame changes: the smallest rectangle holding every pixel
  // that shows something other than the screen beneath it. Each row is
  // read from both ends up to its first change.
  auto changes = [&](const uint8_t* Row, const uint32_t* Under, int X) {
    const int p = Row[X];
    return p != t && keys[static_cast<size_t>(p)] != Under[X];
  };
  int l = fw, r = -1, tp = fh, b = -1;
  for (int y = 0; y < y1; ++y) {
    const uint8_t* row = px + static_cast<int64_t>(y) * fw;
    const uint32_t* under = screen.data() + static_cast<int64_t>(mt + y) * sw + ml;
    int first = 0;
    if (t < 0) {
      // Four pixels a step while they all match (most of a frame does).
      while (first + 4 <= x1 && ((keys[row[first]] ^ under[first]) | (keys[row[first + 1]] ^ under[first + 1]) |
                                 (keys[row[first + 2]] ^ under[first + 2]) |
                                 (keys[row[first + 3]] ^ under[first + 3])) == 0)
        first += 4;
      while (first < x1 && keys[row[first]] == under[first]) ++first;
    } else {
      while (first < x1 && !changes(row, under, first)) ++first;
    }
    if (first == x1) continue;
    int last = x1 - 1;
    while (!changes(row, under, last)) --last;
    l = std::min(l, first), r = std::max(r, last), b = y;
    if (tp == fh) tp = y;
  }

  if (disposal == dmBackground || !FCut) {
    // Its whole rectangle is cleared when it ends (or cutting was not
    // asked for): the rectangle stays.
    l = 0, r = fw - 1, tp = 0, b = fh - 1;
  } else if (r < 0) {
    // The frame changes nothing. Its time goes to the frame before when
    // that one stays on the screen meanwhile; otherwise it keeps its place
    // as one pixel that shows what is there.
    TGIFSubImage* prev = Prev;
    TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
    const bool onlyControl =
        f->Extensions().Count() == (gce != nullptr ? 1 : 0) && (gce == nullptr || !gce->UserInput());
    if (prev != nullptr && !prev->Empty() && onlyControl && (DisposalOf(prev) == dmNone || DisposalOf(prev) == dmNoDisposal)) {
      prev->AddDelay(f->Delay());
      return false;
    }
    if (x1 == 0 || y1 == 0) return true;  // nothing on the screen at all: left as it is
    l = r = 0, tp = b = 0;
  }

  // The rectangle's pixels and which of them must be drawn (none off the
  // screen); the same pass draws the frame on the screen model (outside the
  // rectangle it changes nothing), a frame that restores to previous keeping
  // a copy first.
  if (disposal == dmPrevious) saved = screen;
  const int nw = r - l + 1, nh = b - tp + 1;
  const size_t n = static_cast<size_t>(nw) * nh;
  std::vector<uint8_t>& plain = FPlain;
  std::vector<uint8_t>& drawn = FDrawn;
  plain.resize(n);
  drawn.resize(n);
  for (int y = 0; y < nh; ++y) {
    uint8_t* prow = plain.data() + static_cast<size_t>(y) * nw;
    uint8_t* drow = drawn.data() + static_cast<size_t>(y) * nw;
    std::memcpy(prow, px + static_cast<int64_t>(tp + y) * fw + l, static_cast<size_t>(nw));
    const int on = tp + y < y1 ? std::clamp(x1 - l, 0, nw) : 0;  // pixels of the row on the screen
    uint32_t* under = on > 0 ? screen.data() + static_cast<int64_t>(mt + tp + y) * sw + ml + l : nullptr;
    if (t < 0) {
      for (int x = 0; x < on; ++x) {
        const uint32_t key = keys[prow[x]];
        drow[x] = key != under[x];
        under[x] = key;
      }
    } else {
      for (int x = 0; x < on; ++x) {
        const int p = prow[x];
        const uint32_t key = keys[static_cast<size_t>(p)];
        const bool shown = p != t;
        drow[x] = shown && key != under[x];
        under[x] = shown ? key : under[x];
      }
    }
    std::memset(drow + on, 0, static_cast<size_t>(nw - on));
  }

  // The transparent index. Pixels are compared by colour: each pixel is
  // given the entry of the colour it shows (of entries that repeat a
  // colour, the one the frame's pixels use most; a free pixel that was
  // transparent gets the colour on the screen beneath it), so the frame's
  // own transparent index need not stay, nor an entry that repeats a drawn
  // colour stay unused. Tried: the frame's own; the first entry no drawn
  // pixel uses; the first entry no pixel uses (it never ties a free pixel to
  // one of its colours), or a new entry when the table has room below the
  // next code size and none is unused.
  struct TCandidateIndex {
    int Index;
    bool Added;
    TIndexKind Kind;
  };
  std::array<TCandidateIndex, kMaxIndexes> indexes;
  size_t indexCount = 0;
  // Per entry: the entry its colour is drawn with, and another one of the
  // same colour (-1: none), for when the first is the transparent one.
  std::array<int16_t, 256> first{}, second{};
  std::array<bool, 257> drawnUses{};  // by the entry a colour is drawn with
  constexpr uint16_t kNoEntry = 0x100;
  if (FTransparency) {
    std::array<int64_t, 256> counts{};  // the pixels' values, transparent ones left out
    std::array<bool, 256> valueUses{}, drawnValues{};
    for (size_t k = 0; k < n; ++k) {
      const uint8_t p = plain[k];
      valueUses[p] = true;
      drawnValues[p] = drawnValues[p] || drawn[k];
      counts[p] += p != t;
    }
    first.fill(-1), second.fill(-1);
    std::vector<std::pair<uint32_t, int>> byKey;  // the table's colours and the entries they are drawn with
    byKey.reserve(static_cast<size_t>(map.Count()));
    for (int v = 0; v < 256; ++v) {
      if (first[static_cast<size_t>(v)] >= 0) continue;
      const uint32_t key = keys[static_cast<size_t>(v)];
      int best = v, other = -1;
      for (int u = v + 1; u < 256; ++u)
        if (keys[static_cast<size_t>(u)] == key && counts[static_cast<size_t>(u)] > counts[static_cast<size_t>(best)])
          best = u;
      for (int u = v; u < 256 && other < 0; ++u)
        if (u != best && keys[static_cast<size_t>(u)] == key) other = u;
      for (int u = v; u < 256; ++u)
        if (keys[static_cast<size_t>(u)] == key) {
          first[static_cast<size_t>(u)] = static_cast<int16_t>(best);
          second[static_cast<size_t>(u)] = static_cast<int16_t>(other);
        }
      if (v < map.Count()) byKey.emplace_back(key, best);
    }
    std::sort(byKey.begin(), byKey.end());
    std::vector<uint16_t>& shown = FShown;
    shown.resize(n);
    uint32_t lastKey = kNothing;
    uint16_t lastEntry = kNoEntry;
    for (int y = 0; y < nh; ++y) {
      const uint8_t* prow = plain.data() + static_cast<size_t>(y) * nw;
      const uint8_t* drow = drawn.data() + static_cast<size_t>(y) * nw;
      uint16_t* srow = shown.data() + static_cast<size_t>(y) * nw;
      const int on = tp + y < y1 ? std::clamp(x1 - l, 0, nw) : 0;
      const uint32_t* under = on > 0 ? screen.data() + static_cast<int64_t>(mt + tp + y) * sw + ml + l : nullptr;
      for (int x = 0; x < on; ++x) {
        const int p = prow[x];
        uint16_t e;
        if (p != t) {
          e = static_cast<uint16_t>(first[static_cast<size_t>(p)]);
          if (drow[x]) drawnUses[e] = true;
        } else {
          // Transparent before: what the screen shows, if an entry has it.
          const uint32_t key = under[x];
          if (key != lastKey) {
            lastKey = key;
            const auto it = std::lower_bound(byKey.begin(), byKey.end(), std::pair<uint32_t, int>{key, -1});
            lastEntry = key != kNothing && it != byKey.end() && it->first == key ? static_cast<uint16_t>(it->second)
                                                                                 : kNoEntry;
          }
          e = lastEntry;
        }
        srow[x] = e;
      }
      for (int x = on; x < nw; ++x) srow[x] = kNoEntry;
    }
    if (t >= 0) indexes[indexCount++] = {t, false, ikOwn};
    int notDrawn = -1, unused = -1;
    for (int v = 0; v < map.Count(); ++v) {
      if (v == t) continue;
      if (notDrawn < 0 && !drawnValues[static_cast<size_t>(v)]) notDrawn = v;
      if (unused < 0 && !valueUses[static_cast<size_t>(v)]) unused = v;
    }
    const bool roomForOne = map.Count() < 256 && CodeSizeOf(map.Count() + 1) == CodeSizeOf(map.Count()) &&
                            !drawnValues[static_cast<size_t>(map.Count())];
    if (notDrawn >= 0) indexes[indexCount++] = {notDrawn, false, ikNotDrawn};
    if (unused >= 0 && unused != notDrawn)
      indexes[indexCount++] = {unused, false, ikUnused};
    else if (unused < 0 && roomForOne)
      indexes[indexCount++] = {map.Count(), true, ikAdded};
    if (Level <= 1) indexCount = std::min<size_t>(indexCount, 1);
  }

  const int plainCodeSize = CodeSizeOf(map.Count());
  // A control block costs 8 bytes when the frame has none, or has one that
  // says nothing (dropped below unless transparency needs it).
  const TGIFGraphicControlExtension* control = f->GraphicControlExtension();
  const TDisposalMethod before = Prev != nullptr ? DisposalOf(Prev) : dmNone;
  const bool disposesBefore = before == dmBackground || before == dmPrevious;
  const bool saysNothing = control != nullptr && f->Extensions().Count() == 1 && control->Delay() == 0 &&
                           !control->Transparent() && !control->UserInput() &&
                           (disposal == dmNone || disposal == dmNoDisposal) && !disposesBefore;
  const int64_t extra = control == nullptr || saysNothing ? 8 : 0;
  const int64_t count = static_cast<int64_t>(n);

  // Every try is made and coded (on both cores when there are two), then
  // the smallest is kept, the plain pixels on a tie, else the earlier try.
  // Shortcuts that cannot change that choice, however the threads run:
  // a try with the same pixels as the plain ones or an earlier try is not
  // coded (it comes out the same size, so never strictly smaller), and a
  // coding stops once it is sure to pass a size already coded (it then
  // cannot be the smallest; the smallest always runs to the end).
  struct TTry {
    size_t Index;  // in indexes
    TChoice Choice;
    bool AltFirst;
    int CodeSize;               // the table's
    const uint8_t* Pixels;      // its own buffer or one of the shared inputs
    int64_t Size;
    bool Skipped;
  };
  std::array<TTry, kMaxTries> tries;
  size_t tryCount = 0;
  auto addTry = [&](size_t Index, TChoice Choice, bool AltFirst = false) {
    tries[tryCount++] = TTry{Index, Choice, AltFirst, CodeSizeOf(map.Count() + (indexes[Index].Added ? 1 : 0)),
                             nullptr, kNotSmallest, false};
  };
  for (size_t ic = 0; ic < indexCount; ++ic) {
    const uint8_t tv = static_cast<uint8_t>(indexes[ic].Index);
    TInputs& in = FInputs[ic];
    // Each pixel the entry of its colour; a free pixel of the transparent
    // entry's colour, or of one no entry has, the transparent index; a drawn
    // one of that colour another entry of it.
    const uint8_t drawnTv = second[tv] >= 0 ? static_cast<uint8_t>(second[tv]) : tv;
    in.Own.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const uint16_t e = FShown[k];
      in.Own[k] = e == tv ? (drawn[k] ? drawnTv : tv) : e == kNoEntry ? tv : static_cast<uint8_t>(e);
    }
    const uint8_t* own = in.Own.data();
    FindPieces(own, drawn.data(), n, static_cast<size_t>(nw), in.Pieces);
    // Runs: each stretch of free pixels keeps its colour when it has only
    // one, else turns transparent as a whole, so runs of one value grow.
    in.Runs.resize(n);
    RunChoice(own, in.Pieces, n, tv, TStretches::Whole, in.Runs.data());
    // The coder's choices below cost many times the runs' and win a few
    // bytes in a thousand: level 3 makes them.
    if (Level >= 3) {
      in.Alt.resize(n);
      for (size_t k = 0; k < n; ++k) in.Alt[k] = drawn[k] ? own[k] : tv;
      // The coder's longest strings, ties going to the runs' values.
      in.Other.resize(n);
      for (size_t k = 0; k < n; ++k) in.Other[k] = drawn[k] ? own[k] : (in.Runs[k] == own[k] ? tv : own[k]);
      addTry(ic, chRunsLongest);
    }
    addTry(ic, chRuns);
    if (Level >= 2)
      for (const TChoice choice : {chRunsByRow, chRunsJoined, chRunsEdges}) addTry(ic, choice);
    if (Level >= 3) {
      for (const bool altFirst : {true, false})
        addTry(ic, altFirst ? chLongestTransparentFirst : chLongestOwnFirst, altFirst);
      // Strings chosen by how far they and the next one reach.
      for (const bool altFirst : {true, false}) addTry(ic, chTwoStep, altFirst);
      addTry(ic, chAllTransparent);
    }
    if (Level >= 2) addTry(ic, chOwnColours);
  }
  if (FPixels.size() < tryCount) FPixels.resize(tryCount);
  if (FCodings.size() < tryCount + 1) FCodings.resize(tryCount + 1);

  std::array<std::atomic<bool>, kMaxTries> made;  // the try's Pixels are there to compare with
  for (size_t i = 0; i < tryCount; ++i) made[i].store(false, std::memory_order_relaxed);
  std::atomic<int64_t> bound{kNotSmallest};  // the smallest size coded so far
  int64_t plainSize = kNotSmallest;
  auto make = [&](size_t i) -> const uint8_t* {
    TTry& tr = tries[i];
    TInputs& in = FInputs[tr.Index];
    std::vector<uint8_t>& own = FPixels[i];
    const uint8_t tv = static_cast<uint8_t>(indexes[tr.Index].Index);
    switch (tr.Choice) {
      case chRuns:
        return in.Runs.data();
      case chOwnColours:
        return in.Own.data();
      case chAllTransparent:
        return in.Alt.data();
      case chRunsByRow:
      case chRunsJoined:
      case chRunsEdges: {
        const TStretches how = tr.Choice == chRunsByRow ? TStretches::ByRow
                               : tr.Choice == chRunsJoined ? TStretches::Joined
                                                           : TStretches::Edges;
        own.resize(n);
        RunChoice(in.Own.data(), in.Pieces, n, tv, how, own.data());
        return own.data();
      }
      case chRunsLongest:
        own = ChooseLZWPixels(in.Runs.data(), in.Other.data(), count, tr.CodeSize, lookahead, false);
        return own.data();
      case chLongestTransparentFirst:
      case chLongestOwnFirst:
        own = ChooseLZWPixels(in.Own.data(), in.Alt.data(), count, tr.CodeSize, lookahead, tr.AltFirst);
        return own.data();
      case chTwoStep:
        own = ChooseLZWPixelsTwoStep(in.Own.data(), in.Alt.data(), count, tr.CodeSize, lookahead, lookahead / 8,
                                     tr.AltFirst);
        return own.data();
      default:
        return plain.data();
    }
  };
  auto evaluate = [&](size_t i) {
    if (i == tryCount) {
      const int64_t limit = bound.load(std::memory_order_relaxed);
      plainSize = CodedSize(plain.data(), n, nw, nh, plainCodeSize, limit == kNotSmallest ? -1 : limit, FCodings[i]);
      if (plainSize != kNotSmallest) Lower(bound, plainSize);
      return;
    }
    TTry& tr = tries[i];
    tr.Pixels = make(i);
    auto same = [&](const uint8_t* Other) { return std::memcmp(tr.Pixels, Other, n) == 0; };
    tr.Skipped = tr.CodeSize == plainCodeSize && same(plain.data());
    for (size_t j = 0; j < i && !tr.Skipped; ++j)
      tr.Skipped = made[j].load(std::memory_order_acquire) && tries[j].CodeSize == tr.CodeSize && same(tries[j].Pixels);
    made[i].store(true, std::memory_order_release);
    if (tr.Skipped) return;
    const int64_t limit = bound.load(std::memory_order_relaxed);
    const int64_t size =
        CodedSize(tr.Pixels, n, nw, nh, tr.CodeSize, limit == kNotSmallest ? -1 : std::max<int64_t>(0, limit - extra),
                  FCodings[i]);
    if (size == kNotSmallest) return;
    tr.Size = size + extra;
    Lower(bound, tr.Size);
  };
  // Small rectangles are quicker tried here than handed to another thread.
  if (FPool && n >= kPoolPixels) {
    FPool->Run(tryCount + 1, evaluate);
  } else {
    for (size_t i = 0; i <= tryCount; ++i) evaluate(i);
  }
  const uint8_t* best = plain.data();
  size_t bestCoding = tryCount;  // in FCodings
  int64_t bestSize = plainSize;
  TCandidateIndex bestIndex{-1, false, ikOwn};
  TChoice bestChoice = chPlain;
  for (size_t i = 0; i < tryCount; ++i) {
    const TTry& tr = tries[i];
    if (tr.Skipped)
      ++FStats.TriesSkipped;
    else if (tr.Size == kNotSmallest)
      ++FStats.CodingsStopped;
    else
      ++FStats.Codings;
    if (tr.Size < bestSize) {
      best = tr.Pixels;
      bestCoding = i;
      bestSize = tr.Size;
      bestIndex = indexes[tr.Index];
      bestChoice = tr.Choice;
    }
  }
  ++(plainSize == kNotSmallest ? FStats.CodingsStopped : FStats.Codings);
  const int tableCodeSize = CodeSizeOf(map.Count() + (bestIndex.Added ? 1 : 0));
  const int bestCodeSize = std::min(tableCodeSize, PixelCodeSize(best, n));
  const bool useT = bestIndex.Index >= 0;
  const int tt = bestIndex.Index;
  const bool addEntry = bestIndex.Added;
  ++FStats.Choices[bestChoice];
  if (useT) {
    ++FStats.Indexes[bestIndex.Kind];
    if (t >= 0 && tt != t) ++FStats.IndexesReplaced;
    if (tt < 256 && second[static_cast<size_t>(tt)] >= 0 && drawnUses[static_cast<size_t>(first[static_cast<size_t>(tt)])])
      ++FStats.RepeatsFreed;
  }
  if (bestCodeSize < tableCodeSize) ++FStats.SmallerCodeSize;

  if (useT && tt != t) {
    if (addEntry) {
      // Optimisers running side by side read the shared table: it must not
      // grow under them (their caller makes room for the entry first).
      if (FSharedTableFixed && f->ColorMap().Count() == 0)
        throw std::logic_error("the size optimiser would add to a colour table other threads read");
      map.Add(0);
    }
    if (f->GraphicControlExtension() == nullptr)
      f->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    f->GraphicControlExtension()->SetTransparent(true);
    f->GraphicControlExtension()->SetTransparentColorIndex(tt);
  }
  if (nw != fw || nh != fh || useT) {
    auto data = std::make_unique_for_overwrite<uint8_t[]>(n);
    std::memcpy(data.get(), best, n);
    f->ReplacePixels(fl + l, ft + tp, nw, nh, std::move(data));
  }
  f->SetInterlaced(false);
  if (saysNothing && !useT) {
    // No time, no transparency, nothing disposed: the block goes.
    f->Extensions().Delete(0);
    ++FStats.ControlsDropped;
  } else if (disposal == dmNone) {
    // Some readers (Pillow) keep a frame's disposal for the frames after it
    // whose control block says none, or that have none: "leave in place"
    // says the same to every reader, and a frame after one that disposes
    // gets a control block for it.
    if (f->GraphicControlExtension() == nullptr && disposesBefore) {
      f->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(f));
      ++FStats.ControlsAdded;
    }
    if (f->GraphicControlExtension() != nullptr) f->GraphicControlExtension()->SetDisposal(dmNoDisposal);
  }
  f->SetCodeSize(bestCodeSize < tableCodeSize ? bestCodeSize : 0);
  // The save need not code the pixels again.
  f->SetCodedImageData(std::move(FCodings[bestCoding]), bestCodeSize);

  if (disposal == dmBackground) {
    for (int y = 0; y < y1; ++y)
      std::fill_n(screen.data() + static_cast<int64_t>(mt + y) * sw + ml, x1, kNothing);
  } else if (disposal == dmPrevious) {
    screen.swap(saved);
  }
  return true;
}

void TGIFImage::OptimizeForSize(int Level, bool SharedTable, TGIFOptimizeOptions Parts) {
  if (Empty()) return;
  std::lock_guard<std::recursive_mutex> lock(PainterLock());
  StopDraw();

  if (SharedTable) OptimizeColorMaps();
  // Tables sorted by use and cut to the colours used; transparent indexes
  // brought inside their tables.
  Optimize(foColorMaps, ReduceNone, DitherNone, 0);

  TGIFImageList& frames = Images();
  TSizeOptimizer optimizer(TSizeOptimizer::FramesArea(frames, Header().Width(), Header().Height()), Level);
  optimizer.SetParts((Parts & foCrop) != 0, (Parts & foMerge) != 0);
  const int count = frames.Count();
  int stepped = 0;
  for (int i = 0; i < frames.Count(); ++i) {
    const bool kept = optimizer.Step(*frames[i], i > 0 ? frames[i - 1] : nullptr);
    Progress(this, psRunning, MulDiv(++stepped, 100, count), false, gifmsg::ProgressOptimizing);
    if (!kept) {
      frames.Delete(i);
      --i;
    }
  }
}

void OptimizeForSizeOnThreads(TGIFImage& doc, bool shared, int threads, uint8_t parts) {
  // A run starts on a fresh screen model primed with a copy of the frame
  // before it. Frames that change nothing give their time to the kept frame
  // before them: at the start of a run that is the copy, whose gathered time
  // goes to the run before once all are done. The one transparent entry a
  // frame may add to the shared table is there from the start (frames make
  // the same choices with it or without), so no run adds to the table the
  // others read (the optimisers assert it), and it goes again when no frame
  // came to use it.
  TGIFImageList& frames = doc.Images();
  const int n = frames.Count();
  const int runs = std::min(2 * threads, n / 16);
  const int w = doc.Width(), h = doc.Height();
  bool split = threads >= 2 && runs >= 2;
  for (int i = 0; i < n && split; ++i) {
    const TGIFGraphicControlExtension* g = frames[i]->GraphicControlExtension();
    split = g != nullptr && !g->UserInput() && (g->Disposal() == dmNone || g->Disposal() == dmNoDisposal);
  }
  std::vector<int> starts;
  for (int r = 0; r < runs && split; ++r) {
    const int s = static_cast<int>(int64_t{n} * r / runs);
    starts.push_back(s);
    if (r > 0 && !CoversTheScreen(*frames[s - 1], w, h)) split = false;
  }
  if (!split) {
    doc.OptimizeForSize(2, shared, parts);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(doc.PainterLock());
  doc.StopDraw();
  if (shared) doc.OptimizeColorMaps();
  doc.Optimize(foColorMaps, ReduceNone, DitherNone, 0);

  TGIFGlobalColorMap& global = doc.GlobalColorMap();
  const int count = global.Count();
  const bool wasOptimized = global.Optimized();
  const bool preAdded = count > 0 && count < 256 && CodeSizeOf(count + 1) == CodeSizeOf(count);
  if (preAdded) global.Add(0);

  // Copies of the frames before each run, as they were before any change.
  std::vector<std::unique_ptr<TGIFSubImage>> primers(static_cast<size_t>(runs));
  for (int r = 1; r < runs; ++r) {
    auto copy = std::make_unique<TGIFSubImage>(&doc);
    copy->Assign(frames[starts[static_cast<size_t>(r)] - 1]);
    copy->GraphicControlExtension()->SetDelay(0);
    primers[static_cast<size_t>(r)] = std::move(copy);
  }
  std::vector<uint8_t> dropped(static_cast<size_t>(n), 0);
  std::vector<std::exception_ptr> errors(static_cast<size_t>(runs));
  std::atomic<int> next{0};
  // Progress goes out from the calling thread alone (listeners may touch the
  // window); the workers only count the frames they step.
  std::atomic<int> stepped{0};
  const std::thread::id caller = std::this_thread::get_id();
  auto work = [&] {
    for (int r = next++; r < runs; r = next++) {
      try {
        TSizeOptimizer optimizer(w, h, 2, 1);  // the runs already fill the threads
        optimizer.SetParts((parts & foCrop) != 0, (parts & foMerge) != 0);
        optimizer.SetSharedTableFixed(true);
        TGIFSubImage* prev = primers[static_cast<size_t>(r)].get();
        if (prev != nullptr) optimizer.Step(*prev, nullptr);
        const int end = r + 1 < runs ? starts[static_cast<size_t>(r) + 1] : n;
        for (int i = starts[static_cast<size_t>(r)]; i < end; ++i) {
          if (optimizer.Step(*frames[i], prev))
            prev = frames[i];
          else
            dropped[static_cast<size_t>(i)] = 1;
          const int done = ++stepped;
          if (std::this_thread::get_id() == caller)
            doc.Progress(&doc, psRunning, MulDiv(done, 100, n), false, gifmsg::ProgressOptimizing);
        }
      } catch (...) {
        errors[static_cast<size_t>(r)] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  doc.Progress(&doc, psRunning, 100, false, gifmsg::ProgressOptimizing);

  TGIFSubImage* kept = nullptr;
  for (int r = 0; r < runs; ++r) {
    // The optimiser drops a control block that says nothing.
    if (const TGIFSubImage* primer = primers[static_cast<size_t>(r)].get())
      if (kept != nullptr) kept->AddDelay(primer->Delay());
    const int end = r + 1 < runs ? starts[static_cast<size_t>(r) + 1] : n;
    for (int i = starts[static_cast<size_t>(r)]; i < end; ++i)
      if (!dropped[static_cast<size_t>(i)]) kept = frames[i];
  }
  primers.clear();
  for (int i = n - 1; i >= 0; --i)
    if (dropped[static_cast<size_t>(i)]) frames.Delete(i);

  if (preAdded) {
    bool used = false;
    for (int i = 0; i < frames.Count() && !used; ++i) {
      TGIFSubImage* f = frames[i];
      used = &f->ActiveColorMap() == &global && f->Transparent() &&
             f->GraphicControlExtension()->TransparentColorIndex() == count;
    }
    if (!used) {
      global.Delete(count);
      global.SetOptimized(wasOptimized);
    }
  }
}
