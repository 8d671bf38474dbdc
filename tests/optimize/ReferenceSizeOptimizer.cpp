// The size optimiser as it was before its tries got shortcuts (tries with
// the same pixels not coded, codings stopped past a smaller size, buffers
// kept, the screen drawn in the rectangle's pass), one thread, kept here
// unchanged as the reference the optimiser's bytes must match.
#include "optimize/ReferenceSizeOptimizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gif/codec/LZWChooser.h"
#include "gif/codec/LZWEncoder.h"
#include "gif/optimize/SizeOptimizer.h"

namespace otest {
namespace {

constexpr uint32_t kNothing = 0;  // a screen pixel that shows nothing

int TransparentIndexOf(const TGIFSubImage* Frame) {
  if (!Frame->Transparent() || Frame->GraphicControlExtension() == nullptr) return -1;
  return Frame->GraphicControlExtension()->TransparentColorIndex();
}

TDisposalMethod DisposalOf(const TGIFSubImage* Frame) {
  const TGIFGraphicControlExtension* gce = Frame->GraphicControlExtension();
  return gce != nullptr ? gce->Disposal() : dmNone;
}

int CodeSizeOf(int Colors) { return std::max(2, ColorsToBits(std::max(Colors, 2))); }

// The code size Pixels need: the bits of the highest value, at least 2.
int PixelCodeSize(const std::vector<uint8_t>& Pixels) {
  uint8_t highest = 0;
  for (const uint8_t p : Pixels) highest = std::max(highest, p);
  return CodeSizeOf(highest + 1);
}

// Bytes of the image data of Pixels coded with LZW, at the smaller of the
// table's code size and the one the pixels need.
int64_t CodedSize(const std::vector<uint8_t>& Pixels, int Width, int Height, int TableCodeSize) {
  TMemoryStream s;
  TLZWEncoder encoder;
  encoder.Compress(s, std::min(TableCodeSize, PixelCodeSize(Pixels)), Width, Height, false, Pixels.data(), 256);
  return s.Size();
}

// How the free pixels of a stretch are chosen (see RunChoice).
enum class TStretches {
  Whole,   // a stretch runs on across rows
  ByRow,   // a stretch ends with its row
  Edges,   // a stretch of several colours keeps the ends that continue the colour drawn before or after it
  Joined,  // a stretch of one colour keeps it only where it joins that colour drawn before or after it
};

// Each maximal stretch of free pixels (in coding order) keeps its pixels'
// colour when they all have the same one, else takes the transparent value
// throughout: runs of one value grow, as the coder likes.
std::vector<uint8_t> RunChoice(const std::vector<uint8_t>& Plain, const std::vector<uint8_t>& Drawn,
                               uint8_t Transparent, TStretches How, int Width) {
  const size_t n = Plain.size();
  std::vector<uint8_t> out(Plain);
  for (size_t k = 0; k < n;) {
    if (Drawn[k]) {
      ++k;
      continue;
    }
    size_t j = k;
    bool one = true;
    for (; j < n && !Drawn[j]; ++j) {
      if (How == TStretches::ByRow && j > k && j % static_cast<size_t>(Width) == 0) break;
      one = one && Plain[j] == Plain[k];
    }
    if (one && How == TStretches::Joined)
      one = (k > 0 && out[k - 1] == Plain[k]) || (j < n && Plain[j] == Plain[k]);
    if (!one && How == TStretches::Edges) {
      size_t a = k, z = j;
      if (k > 0) while (a < j && Plain[a] == out[k - 1]) ++a;
      if (j < n) while (z > a && Plain[z - 1] == Plain[j]) --z;
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(a), out.begin() + static_cast<std::ptrdiff_t>(z), Transparent);
    } else if (!one)
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(k), out.begin() + static_cast<std::ptrdiff_t>(j), Transparent);
    k = j;
  }
  return out;
}


// One frame as the optimiser did it: FScreen/FSaved as its members.
bool ReferenceStep(int FLevel, int FWidth, int FHeight, std::vector<uint32_t>& FScreen, std::vector<uint32_t>& FSaved,
                   TGIFSubImage& Frame, TGIFSubImage* Prev) {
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
  // The part of the frame on the screen, in frame coordinates.
  const int x1 = std::clamp(sw - fl, 0, fw), y1 = std::clamp(sh - ft, 0, fh);

  // What the frame changes: the smallest rectangle holding every pixel
  // that shows something other than the screen beneath it.
  int l = fw, r = -1, tp = fh, b = -1;
  std::vector<uint8_t> must(static_cast<size_t>(fw) * fh, 0);
  for (int y = 0; y < y1; ++y) {
    const uint8_t* row = px + static_cast<int64_t>(y) * fw;
    const uint32_t* under = screen.data() + static_cast<int64_t>(ft + y) * sw + fl;
    for (int x = 0; x < x1; ++x) {
      const int p = row[x];
      if (p == t || keys[static_cast<size_t>(p)] == under[x]) continue;
      must[static_cast<size_t>(y) * fw + x] = 1;
      l = std::min(l, x), r = std::max(r, x), tp = std::min(tp, y), b = std::max(b, y);
    }
  }

  if (disposal == dmBackground) {
    // Its whole rectangle is cleared when it ends: the rectangle stays.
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
      const int delay = gce != nullptr ? gce->Delay() : 0;
      if (delay > 0) {
        if (prev->GraphicControlExtension() == nullptr)
          prev->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(prev));
        TGIFGraphicControlExtension* pg = prev->GraphicControlExtension();
        pg->SetDelay(static_cast<uint16_t>(std::min(pg->Delay() + delay, 0xFFFF)));
      }
      return false;
    }
    if (x1 == 0 || y1 == 0) return true;  // nothing on the screen at all: left as it is
    l = r = 0, tp = b = 0;
  }

  const int nw = r - l + 1, nh = b - tp + 1;
  const size_t n = static_cast<size_t>(nw) * nh;
  std::vector<uint8_t> plain(n);
  for (int y = 0; y < nh; ++y)
    std::memcpy(plain.data() + static_cast<size_t>(y) * nw, px + static_cast<int64_t>(tp + y) * fw + l,
                static_cast<size_t>(nw));

  // Which pixels must be drawn.
  std::vector<uint8_t> drawn(n);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x)
      drawn[static_cast<size_t>(y) * nw + x] = must[static_cast<size_t>(tp + y) * fw + l + x];

  // Pixels compared by colour: each colour drawn with the entry of that
  // colour most pixels of the rectangle have (transparent ones left out;
  // the lowest on a tie), a free pixel that was transparent showing the
  // colour of the screen beneath it (256: no entry has it).
  std::array<int64_t, 256> counts{};
  std::array<bool, 256> valueUses{}, drawnValues{};
  for (size_t k = 0; k < n; ++k) {
    valueUses[plain[k]] = true;
    if (drawn[k]) drawnValues[plain[k]] = true;
    if (plain[k] != t) ++counts[plain[k]];
  }
  auto entryOf = [&](uint32_t Key, int Limit) {  // 256 when no entry below Limit has it
    int best = 256;
    for (int u = 0; u < Limit; ++u)
      if (keys[static_cast<size_t>(u)] == Key && (best == 256 || counts[static_cast<size_t>(u)] > counts[static_cast<size_t>(best)]))
        best = u;
    return best;
  };
  auto otherOf = [&](int Entry) {  // another entry of the same colour, or -1
    for (int u = 0; u < 256; ++u)
      if (u != Entry && keys[static_cast<size_t>(u)] == keys[static_cast<size_t>(Entry)]) return u;
    return -1;
  };
  std::vector<int> shown(n, 256);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      const size_t k = static_cast<size_t>(y) * nw + x;
      const int fx = l + x, fy = tp + y;
      if (fx >= x1 || fy >= y1) continue;  // off the screen
      const int p = plain[k];
      const uint32_t under = screen[static_cast<size_t>(ft + fy) * sw + fl + fx];
      shown[k] = p != t ? entryOf(keys[static_cast<size_t>(p)], 256) : under == kNothing ? 256 : entryOf(under, map.Count());
    }

  // The transparent index: the frame's own; the first entry no drawn pixel
  // uses; the first entry no pixel uses, or a new entry when the table has
  // room below the next code size. Each is tried.
  struct TCandidateIndex {
    int Index;
    bool Added;
    TSizeOptimizer::TIndexKind Kind;
  };
  std::vector<TCandidateIndex> indexes;
  if (t >= 0) indexes.push_back({t, false, TSizeOptimizer::ikOwn});
  {
    const bool roomForOne = map.Count() < 256 && CodeSizeOf(map.Count() + 1) == CodeSizeOf(map.Count()) &&
                            !drawnValues[static_cast<size_t>(map.Count())];
    int notDrawn = -1, unused = -1;
    for (int v = 0; v < map.Count(); ++v) {
      if (v == t) continue;
      if (notDrawn < 0 && !drawnValues[static_cast<size_t>(v)]) notDrawn = v;
      if (unused < 0 && !valueUses[static_cast<size_t>(v)]) unused = v;
    }
    if (notDrawn >= 0) indexes.push_back({notDrawn, false, TSizeOptimizer::ikNotDrawn});
    if (unused >= 0 && unused != notDrawn)
      indexes.push_back({unused, false, TSizeOptimizer::ikUnused});
    else if (unused < 0 && roomForOne)
      indexes.push_back({map.Count(), true, TSizeOptimizer::ikAdded});
    if (Level <= 1 && indexes.size() > 1) indexes.resize(1);
  }
  const size_t indexCount = indexes.size();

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

  // Every try is made and coded first (on both cores when there are two),
  // then the smallest is kept, the earlier one on a tie: the same choice
  // however many threads made them.
  struct TInputs {
    std::vector<uint8_t> Own, Alt, Runs, Other;
  };
  std::array<TInputs, 3> inputs;
  struct TTry {
    size_t Index;  // in indexes
    TSizeOptimizer::TChoice Choice;
    std::function<std::vector<uint8_t>()> Make;
    std::vector<uint8_t> Pixels;
    int64_t Size = 0;
  };
  std::vector<TTry> tries;
  auto addTry = [&tries](size_t Index, TSizeOptimizer::TChoice Choice, std::function<std::vector<uint8_t>()> Make) {
    tries.push_back(TTry{Index, Choice, std::move(Make), {}, 0});
  };
  for (size_t ic = 0; ic < indexCount; ++ic) {
    const int codeSize = CodeSizeOf(map.Count() + (indexes[ic].Added ? 1 : 0));
    const uint8_t tv = static_cast<uint8_t>(indexes[ic].Index);
    TInputs& in = inputs[ic];
    // Each pixel the entry of its colour; free ones of the transparent
    // entry's colour (or of none) transparent, drawn ones another entry.
    in.Own.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const int e = shown[k];
      if (e == 256 || (e == tv && !drawn[k]))
        in.Own[k] = tv;
      else
        in.Own[k] = static_cast<uint8_t>(e != tv ? e : otherOf(e) >= 0 ? otherOf(e) : tv);
    }
    const std::vector<uint8_t>& own = in.Own;
    in.Alt.resize(n);
    for (size_t k = 0; k < n; ++k) in.Alt[k] = drawn[k] ? own[k] : tv;
    // Runs: each stretch of free pixels keeps its colour when it has only
    // one, else turns transparent as a whole, so runs of one value grow.
    in.Runs = RunChoice(own, drawn, tv, TStretches::Whole, nw);
    // The coder's choices below cost many times the runs' and win a few
    // bytes in a thousand: level 3 makes them.
    if (Level >= 3) {
      // The coder's longest strings, ties going to the runs' values.
      in.Other.resize(n);
      for (size_t k = 0; k < n; ++k) in.Other[k] = drawn[k] ? own[k] : (in.Runs[k] == own[k] ? tv : own[k]);
      addTry(ic, TSizeOptimizer::chRunsLongest, [&in, count, codeSize, lookahead] {
        return ChooseLZWPixels(in.Runs.data(), in.Other.data(), count, codeSize, lookahead, false);
      });
    }
    addTry(ic, TSizeOptimizer::chRuns, [&in] { return in.Runs; });
    if (Level >= 2) {
      for (const auto& [stretches, choice] : {std::pair{TStretches::ByRow, TSizeOptimizer::chRunsByRow},
                                              std::pair{TStretches::Joined, TSizeOptimizer::chRunsJoined},
                                              std::pair{TStretches::Edges, TSizeOptimizer::chRunsEdges}})
        addTry(ic, choice, [&own, &drawn, tv, nw, how = stretches] { return RunChoice(own, drawn, tv, how, nw); });
    }
    if (Level >= 3) {
      for (const bool altFirst : {true, false})
        addTry(ic, altFirst ? TSizeOptimizer::chLongestTransparentFirst : TSizeOptimizer::chLongestOwnFirst,
               [&in, count, codeSize, lookahead, altFirst] {
                 return ChooseLZWPixels(in.Own.data(), in.Alt.data(), count, codeSize, lookahead, altFirst);
               });
      // Strings chosen by how far they and the next one reach.
      for (const bool altFirst : {true, false})
        addTry(ic, TSizeOptimizer::chTwoStep, [&in, count, codeSize, lookahead, altFirst] {
          return ChooseLZWPixelsTwoStep(in.Own.data(), in.Alt.data(), count, codeSize, lookahead, lookahead / 8,
                                        altFirst);
        });
      addTry(ic, TSizeOptimizer::chAllTransparent, [&in] { return in.Alt; });
    }
    if (Level >= 2) addTry(ic, TSizeOptimizer::chOwnColours, [&in] { return in.Own; });
  }
  int64_t bestSize = 0;
  auto evaluate = [&](size_t i) {
    if (i == tries.size()) {
      bestSize = CodedSize(plain, nw, nh, plainCodeSize);
      return;
    }
    TTry& one = tries[i];
    one.Pixels = one.Make();
    one.Size = CodedSize(one.Pixels, nw, nh, CodeSizeOf(map.Count() + (indexes[one.Index].Added ? 1 : 0))) + extra;
  };
  for (size_t i = 0; i <= tries.size(); ++i) evaluate(i);
  std::vector<uint8_t> best = plain;
  TCandidateIndex bestIndex{-1, false, TSizeOptimizer::ikOwn};
  for (TTry& one : tries) {
    if (one.Size < bestSize) {
      best = std::move(one.Pixels);
      bestSize = one.Size;
      bestIndex = indexes[one.Index];
    }
  }
  const int tableCodeSize = CodeSizeOf(map.Count() + (bestIndex.Added ? 1 : 0));
  const int bestCodeSize = std::min(tableCodeSize, PixelCodeSize(best));
  const bool useT = bestIndex.Index >= 0;
  const int tt = bestIndex.Index;
  const bool addEntry = bestIndex.Added;

  // What the frame shows, drawn on the screen model (before any change).
  if (disposal == dmPrevious) saved = screen;
  for (int y = 0; y < y1; ++y) {
    const uint8_t* row = px + static_cast<int64_t>(y) * fw;
    uint32_t* under = screen.data() + static_cast<int64_t>(ft + y) * sw + fl;
    for (int x = 0; x < x1; ++x)
      if (row[x] != t) under[x] = keys[row[x]];
  }

  if (useT && tt != t) {
    if (addEntry) map.Add(0);
    if (f->GraphicControlExtension() == nullptr)
      f->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    f->GraphicControlExtension()->SetTransparent(true);
    f->GraphicControlExtension()->SetTransparentColorIndex(tt);
  }
  if (nw != fw || nh != fh || useT) {
    auto data = std::make_unique_for_overwrite<uint8_t[]>(n);
    std::memcpy(data.get(), best.data(), n);
    f->ReplacePixels(fl + l, ft + tp, nw, nh, std::move(data));
  }
  f->SetInterlaced(false);
  if (saysNothing && !useT) {
    // No time, no transparency, nothing disposed: the block goes.
    f->Extensions().Delete(0);
  } else if (disposal == dmNone) {
    // Some readers (Pillow) keep a frame's disposal for the frames after it
    // whose control block says none, or that have none: "leave in place"
    // says the same to every reader, and a frame after one that disposes
    // gets a control block for it.
    if (f->GraphicControlExtension() == nullptr && disposesBefore) {
      f->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    }
    if (f->GraphicControlExtension() != nullptr) f->GraphicControlExtension()->SetDisposal(dmNoDisposal);
  }
  f->SetCodeSize(bestCodeSize < tableCodeSize ? bestCodeSize : 0);

  if (disposal == dmBackground) {
    for (int y = 0; y < y1; ++y)
      std::fill_n(screen.data() + static_cast<int64_t>(ft + y) * sw + fl, x1, kNothing);
  } else if (disposal == dmPrevious) {
    screen.swap(saved);
  }
  return true;
}

}  // namespace

void ReferenceSizeSteps(TGIFImage& Doc, int Level) {
  if (Doc.Empty()) return;
  const int w = Doc.Header().Width(), h = Doc.Header().Height();
  std::vector<uint32_t> screen(static_cast<size_t>(w) * h, kNothing), saved;
  TGIFImageList& frames = Doc.Images();
  for (int i = 0; i < frames.Count(); ++i) {
    if (!ReferenceStep(Level, w, h, screen, saved, *frames[i], i > 0 ? frames[i - 1] : nullptr)) {
      frames.Delete(i);
      --i;
    }
  }
}

void ReferenceOptimizeForSize(TGIFImage& Doc, int Level) {
  if (Doc.Empty()) return;
  Doc.OptimizeColorMaps();
  Doc.Optimize(foColorMaps, ReduceNone, DitherNone, 0);
  ReferenceSizeSteps(Doc, Level);
}

}  // namespace otest
