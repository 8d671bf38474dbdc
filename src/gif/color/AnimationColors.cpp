/*
 * Chooses one shared palette of at most 256 colours for the frames of an animation and maps frames
 * onto it. Frames are counted into a colour hash table, AddFrame keeping their pixels and
 * CountFrame only counting; Finish, run by the first NextFrame or MapFrame, turns the counts into
 * a palette through QuantizeColors (median cut, then k-means, kept colours first), picks exact,
 * nearest or dithered mapping, and swaps the counts for a colour-to-index table. After that no
 * frame can be counted, and Map writes each frame as an 8-bit bitmap.
 */
#include "gif/color/AnimationColors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gif/color/ColorLookup.h"
#include "gif/color/DitherEngine.h"
#include "gif/color/RgbRows.h"
#include "platform/SysUtils.h"

// --- Colour hash table -----------------------------------------------------------

// Open addressing from a 24-bit colour to a count or an index: a photo frame
// has tens of thousands of colours and every pixel asks once.
class TColorHashTable {
 public:
  // The capacity stays a power of two, as the mask and shift in Slot need.
  TColorHashTable() { Resize(1 << 10); }

  // Returns the value of rgb, inserting it as 0 when absent. Keys hold the colour plus one, so
  // black differs from a free slot. The reference holds only until the next insertion, which may
  // resize.
  uint64_t& operator[](uint32_t rgb) {
    size_t slot = Slot(rgb);
    if (FKeys[slot] == rgb + 1) return FValues[slot];
    if (FKeys[slot] != 0) {
      for (slot = (slot + 1) & FMask; FKeys[slot] != 0 && FKeys[slot] != rgb + 1; slot = (slot + 1) & FMask) {
      }
      if (FKeys[slot] == rgb + 1) return FValues[slot];
    }
    // At most half the slots are used, so every probe chain ends at a free slot; beyond that the
    // table doubles and the insertion starts over in the new layout.
    if (2 * (FSize + 1) > FKeys.size()) {
      Resize(2 * FKeys.size());
      return (*this)[rgb];
    }
    FKeys[slot] = rgb + 1;
    FValues[slot] = 0;
    ++FSize;
    return FValues[slot];
  }

  // Null when absent; the loop ends because a free slot always exists.
  const uint64_t* Find(uint32_t rgb) const {
    for (size_t slot = Slot(rgb); FKeys[slot] != 0; slot = (slot + 1) & FMask)
      if (FKeys[slot] == rgb + 1) return &FValues[slot];
    return nullptr;
  }

  size_t Size() const { return FSize; }

  template <class F>
  void ForEach(F f) const {
    for (size_t i = 0; i < FKeys.size(); ++i)
      if (FKeys[i] != 0) f(FKeys[i] - 1, FValues[i]);
  }

 private:
  // Takes the top bits of the 32-bit product: FShift is 32 minus log2 of the capacity, 22 for 1024
  // slots, leaving 10 bits.
  size_t Slot(uint32_t rgb) const { return static_cast<size_t>((rgb * 2654435761u) >> FShift) & FMask; }

  // Swaps in empty arrays of the new size and reinserts every old entry through operator[], which
  // also rebuilds FSize.
  void Resize(size_t capacity) {
    std::vector<uint32_t> keys(capacity, 0);
    std::vector<uint64_t> values(capacity, 0);
    keys.swap(FKeys);
    values.swap(FValues);
    FMask = capacity - 1;
    FShift = 32;
    for (size_t c = capacity; c > 1; c >>= 1) --FShift;
    FSize = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != 0) (*this)[keys[i] - 1] = values[i];
  }

  std::vector<uint32_t> FKeys;  // colour + 1; 0 marks a free slot
  std::vector<uint64_t> FValues;
  size_t FSize = 0;
  size_t FMask = 0;
  int FShift = 22;
};

namespace {

inline uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }
inline TPaletteEntry Unpack(uint32_t rgb) {
  return TPaletteEntry{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 0};
}

// Most used first; equal counts by colour, so that the order is fixed.
void SortByUse(std::vector<TWeightedColor>& colors) {
  std::sort(colors.begin(), colors.end(), [](const TWeightedColor& a, const TWeightedColor& b) {
    if (a.Count != b.Count) return a.Count > b.Count;
    return Pack(a.Red, a.Green, a.Blue) < Pack(b.Red, b.Green, b.Blue);
  });
}

// --- Median cut and k-means -------------------------------------------------------

struct Sample {
  double c[3];
  double w;
};

struct Box {
  // The half-open range [begin, end) of the shared points vector; splits only narrow ranges, so
  // boxes never overlap.
  size_t begin, end;
  double gain = 0;  // how much the best split lowers the squared error
  int axis = -1;    // -1: cannot be split
  // First index of the upper half after the best split.
  size_t split = 0;
};

// Finds the split of the box, along the axis and at the place, that lowers the
// weighted squared error most; leaves the box's points sorted along that axis.
void Evaluate(std::vector<Sample>& points, Box& box) {
  box.axis = -1;
  box.gain = 0;
  if (box.end - box.begin < 2) return;
  double W = 0, S[3] = {0, 0, 0}, Q = 0;
  for (size_t i = box.begin; i < box.end; ++i) {
    const Sample& p = points[i];
    W += p.w;
    for (int c = 0; c < 3; ++c) {
      S[c] += p.w * p.c[c];
      Q += p.w * p.c[c] * p.c[c];
    }
  }
  // Weighted squared error about the mean: the sum of w |c|^2 less |sum of w c|^2 / W.
  const double total = Q - (S[0] * S[0] + S[1] * S[1] + S[2] * S[2]) / W;
  const auto first = points.begin() + static_cast<std::ptrdiff_t>(box.begin);
  const auto last = points.begin() + static_cast<std::ptrdiff_t>(box.end);
  int sortedBy = -1;
  for (int axis = 0; axis < 3; ++axis) {
    std::sort(first, last, [axis](const Sample& a, const Sample& b) { return a.c[axis] < b.c[axis]; });
    sortedBy = axis;
    double w = 0, s[3] = {0, 0, 0}, q = 0;
    // The running sums cover [begin, k) and the right half is the totals less them, so each split
    // point costs constant time.
    for (size_t k = box.begin + 1; k < box.end; ++k) {
      const Sample& p = points[k - 1];
      w += p.w;
      for (int c = 0; c < 3; ++c) {
        s[c] += p.w * p.c[c];
        q += p.w * p.c[c] * p.c[c];
      }
      if (p.c[axis] == points[k].c[axis]) continue;  // split only between different values
      const double left = q - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w;
      const double rw = W - w, r0 = S[0] - s[0], r1 = S[1] - s[1], r2 = S[2] - s[2];
      const double right = (Q - q) - (r0 * r0 + r1 * r1 + r2 * r2) / rw;
      // Only a gain above the best so far, starting at 0, is taken, so a box of one colour keeps
      // axis -1.
      const double gain = total - left - right;
      if (gain > box.gain) {
        box.gain = gain;
        box.axis = axis;
        box.split = k;
      }
    }
  }
  // The loop leaves the points sorted along axis 2; box.split indexes the order along box.axis, so
  // they are sorted again when that differs.
  if (box.axis >= 0 && box.axis != sortedBy) {
    const int axis = box.axis;
    std::sort(first, last, [axis](const Sample& a, const Sample& b) { return a.c[axis] < b.c[axis]; });
  }
}

std::vector<TPaletteEntry> Rounded(const std::vector<TPaletteEntry>& keep, const std::vector<Sample>& centres) {
  std::vector<TPaletteEntry> table = keep;
  for (const Sample& c : centres) {
    // Kept colours come first, so centre j lands at index kept.size() + j, which the k-means sums
    // rely on.
    auto channel = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    table.push_back(TPaletteEntry{channel(c.c[0]), channel(c.c[1]), channel(c.c[2]), 0});
  }
  return table;
}

}  // namespace

// Returns the kept colours, then either every other colour by use when they fit, or at most count
// minus kept centres from median cut refined by k-means. Zero counts and colours equal to a kept
// one are left out of the rest.
std::vector<TPaletteEntry> QuantizeColors(const std::vector<TWeightedColor>& colors, int count,
                                          const std::vector<TPaletteEntry>& keep) {
  count = std::clamp(count, 1, 256);
  std::vector<TPaletteEntry> kept;
  for (const TPaletteEntry& k : keep) {
    const TPaletteEntry e{k.peRed, k.peGreen, k.peBlue, 0};
    // Kept colours are deduplicated and capped at count, the first ones winning.
    if (static_cast<int>(kept.size()) < count && std::find(kept.begin(), kept.end(), e) == kept.end())
      kept.push_back(e);
  }
  // The kept colours stand for themselves; the rest are shared out.
  std::vector<TWeightedColor> rest;
  rest.reserve(colors.size());
  for (const TWeightedColor& c : colors) {
    if (c.Count == 0) continue;
    if (std::find(kept.begin(), kept.end(), TPaletteEntry{c.Red, c.Green, c.Blue, 0}) != kept.end()) continue;
    rest.push_back(c);
  }
  const size_t room = static_cast<size_t>(count) - kept.size();
  if (rest.size() <= room) {
    SortByUse(rest);
    for (const TWeightedColor& c : rest) kept.push_back(TPaletteEntry{c.Red, c.Green, c.Blue, 0});
    return kept;
  }
  // Kept colours fill every entry; the others get none of their own.
  if (room == 0) return kept;

  // Very many colours: cells of 8 x 8 x 8 at their weighted means, which is
  // all the first cut needs.
  std::vector<Sample> points;
  if (rest.size() > 65536) {
    std::vector<Sample> cells(32768, Sample{{0, 0, 0}, 0});
    for (const TWeightedColor& c : rest) {
      // Example: (200, 100, 50) falls in cell 25 | 12 << 5 | 6 << 10 = 6553; a cell's point is the
      // weighted mean of its colours, weighted by their total count.
      Sample& p = cells[static_cast<size_t>((c.Red >> 3) | (c.Green >> 3) << 5 | (c.Blue >> 3) << 10)];
      const double w = static_cast<double>(c.Count);
      p.c[0] += w * c.Red;
      p.c[1] += w * c.Green;
      p.c[2] += w * c.Blue;
      p.w += w;
    }
    for (Sample& p : cells) {
      if (p.w <= 0) continue;
      for (double& v : p.c) v /= p.w;
      points.push_back(p);
    }
  } else {
    for (const TWeightedColor& c : rest)
      points.push_back(Sample{{double(c.Red), double(c.Green), double(c.Blue)}, static_cast<double>(c.Count)});
  }

  // Median cut: split the box whose best split lowers the squared error most.
  std::vector<Box> boxes;
  boxes.push_back(Box{0, points.size()});
  Evaluate(points, boxes.back());
  // Each round splits the box with the largest gain, ties going to the earliest, and stops at room
  // boxes or when none can be split, so fewer centres than room are possible.
  while (boxes.size() < room) {
    size_t best = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].axis >= 0 && (best == boxes.size() || boxes[i].gain > boxes[best].gain)) best = i;
    if (best == boxes.size()) break;  // nothing left to split
    // The upper half takes [split, end), the lower keeps [begin, split), and both are evaluated
    // again.
    Box upper{boxes[best].split, boxes[best].end};
    boxes[best].end = boxes[best].split;
    Evaluate(points, boxes[best]);
    Evaluate(points, upper);
    boxes.push_back(upper);
  }
  std::vector<Sample> centres;
  for (const Box& b : boxes) {
    Sample m{{0, 0, 0}, 0};
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int c = 0; c < 3; ++c) m.c[c] += points[i].w * points[i].c[c];
      m.w += points[i].w;
    }
    // Boxes are never empty and every weight is positive, so m.w is above 0.
    for (double& v : m.c) v /= m.w;
    centres.push_back(m);
  }

  // k-means: move each centre to the mean of the colours nearest to it; the
  // kept colours do not move.
  for (int round = 0; round < 8; ++round) {
    // Each round rebuilds the table from the centres, assigns every point by its rounded colour
    // through the lookup, and moves each centre to the weighted mean of its points.
    const std::vector<TPaletteEntry> table = Rounded(kept, centres);
    TExactColorLookup lookup(table.data(), static_cast<int>(table.size()));
    std::vector<Sample> sums(table.size(), Sample{{0, 0, 0}, 0});
    for (const Sample& p : points) {
      auto channel = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
      Sample& s = sums[lookup.IndexOf(channel(p.c[0]), channel(p.c[1]), channel(p.c[2]))];
      for (int c = 0; c < 3; ++c) s.c[c] += p.w * p.c[c];
      s.w += p.w;
    }
    double moved = 0;
    for (size_t j = 0; j < centres.size(); ++j) {
      // Sums of kept entries are gathered but ignored, which keeps kept colours fixed.
      const Sample& s = sums[kept.size() + j];
      if (s.w <= 0) continue;  // no colour chose it: it stays
      double d = 0;
      for (int c = 0; c < 3; ++c) {
        const double v = s.c[c] / s.w;
        d += (v - centres[j].c[c]) * (v - centres[j].c[c]);
        centres[j].c[c] = v;
      }
      moved = std::max(moved, d);
    }
    // Stops once no centre moved by a squared distance of 0.25 or more, half a level on one
    // channel; at most 8 rounds.
    if (moved < 0.25) break;
  }
  // The centres are rounded once more, so the result can differ from the last round's table.
  return Rounded(kept, centres);
}

std::vector<TWeightedColor> CountColors(const TBitmap& bitmap) {
  TColorHashTable counts;
  ForEachRgbRow(bitmap, [&](int, const uint8_t* rgb) {
    // Counts every pixel singly; the result is sorted by SortByUse.
    for (int x = 0; x < bitmap.Width(); ++x, rgb += 3) ++counts[Pack(rgb[0], rgb[1], rgb[2])];
  });
  std::vector<TWeightedColor> out;
  out.reserve(counts.Size());
  counts.ForEach([&](uint32_t rgb, uint64_t n) {
    const TPaletteEntry e = Unpack(rgb);
    out.push_back(TWeightedColor{e.peRed, e.peGreen, e.peBlue, n});
  });
  SortByUse(out);
  return out;
}

// Peak signal-to-noise ratio in decibels over all red, green and blue bytes, capped at 99, and 99
// for identical or empty pictures. Example: a mean squared error of 1 gives 10 log10(65025), about
// 48.1.
double ColorPSNR(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    throw EInvalidGraphic("Pictures of different sizes cannot be compared");
  std::vector<uint8_t> rowsA;
  // Copies a's rows so that b can be read row by row against them.
  ForEachRgbRow(a, [&](int, const uint8_t* rgb) { rowsA.insert(rowsA.end(), rgb, rgb + 3 * a.Width()); });
  double sum = 0;
  size_t i = 0;
  ForEachRgbRow(b, [&](int, const uint8_t* rgb) {
    for (int k = 0; k < 3 * b.Width(); ++k, ++i) {
      const double d = double(rowsA[i]) - double(rgb[k]);
      sum += d * d;
    }
  });
  if (i == 0 || sum == 0) return 99;
  const double mse = sum / double(i);
  return std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
}

// --- TAnimationColors ------------------------------------------------------------

struct TAnimationColors::Frame {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;  // red, green, blue per pixel, rows top first
};

TAnimationColors::TAnimationColors(int colorLimit)
    : FColorLimit(std::clamp(colorLimit, 1, 256)), FCounts(std::make_unique<TColorHashTable>()) {}

TAnimationColors::~TAnimationColors() = default;

int TAnimationColors::FrameCount() const { return static_cast<int>(FFrames.size()); }

void TAnimationColors::Keep(uint8_t red, uint8_t green, uint8_t blue) {
  const TPaletteEntry e{red, green, blue, 0};
  if (std::find(FKeep.begin(), FKeep.end(), e) == FKeep.end()) FKeep.push_back(e);
}

std::unique_ptr<TAnimationColors::Frame> TAnimationColors::CopyFrame(const TBitmap& bitmap, bool keep) {
  auto frame = std::make_unique<Frame>();
  // Negative sizes become 0.
  frame->Width = std::max(bitmap.Width(), 0);
  frame->Height = std::max(bitmap.Height(), 0);
  if (keep) frame->Rgb.reserve(3 * static_cast<size_t>(frame->Width) * static_cast<size_t>(frame->Height));
  // Once the colours are chosen, frames are only copied, no longer counted.
  TColorHashTable* counts = FFinished ? nullptr : FCounts.get();
  ForEachRgbRow(bitmap, [&](int, const uint8_t* rgb) {
    if (keep) frame->Rgb.insert(frame->Rgb.end(), rgb, rgb + 3 * static_cast<size_t>(frame->Width));
    if (counts == nullptr) return;
    // Boards are long runs of one colour: count a run at once.
    uint32_t run = Pack(rgb[0], rgb[1], rgb[2]);
    uint64_t length = 0;
    // Example: a row A A A B B costs two table updates, A += 3 and B += 2, instead of five.
    for (int x = 0; x < frame->Width; ++x, rgb += 3) {
      const uint32_t c = Pack(rgb[0], rgb[1], rgb[2]);
      if (c != run) {
        (*counts)[run] += length;
        run = c;
        length = 0;
      }
      ++length;
    }
    if (length > 0) (*counts)[run] += length;
  });
  return frame;
}

void TAnimationColors::AddFrame(const TBitmap& bitmap) {
  if (FFinished) throw EInvalidGraphicOperation("Frames cannot be added once the colours are chosen");
  // The pixels are kept for NextFrame.
  FFrames.push_back(CopyFrame(bitmap, true));
}

void TAnimationColors::CountFrame(const TBitmap& bitmap) {
  if (FFinished) throw EInvalidGraphicOperation("Frames cannot be added once the colours are chosen");
  // Only counts; the copy is dropped, so the frame must be given again to MapFrame.
  CopyFrame(bitmap, false);
}

std::unique_ptr<TBitmap> TAnimationColors::MapFrame(const TBitmap& bitmap) {
  if (!FFinished) Finish();
  std::unique_ptr<Frame> frame = CopyFrame(bitmap, true);
  const Frame* previous = FPreviousFrame.get();
  // A previous frame of another size lends no indices.
  if (previous && (previous->Width != frame->Width || previous->Height != frame->Height)) previous = nullptr;
  std::unique_ptr<TBitmap> out = Map(*frame, previous);
  FPreviousFrame = std::move(frame);
  return out;
}

void TAnimationColors::RestartFrames() {
  // The next MapFrame then reuses no indices from earlier frames.
  FPreviousFrame.reset();
  FPreviousIndices.clear();
}

void TAnimationColors::Finish() {
  // Runs once; later calls change nothing.
  if (FFinished) return;
  FFinished = true;
  std::vector<TWeightedColor> colors;
  colors.reserve(FCounts->Size());
  FCounts->ForEach([&](uint32_t rgb, uint64_t n) {
    const TPaletteEntry e = Unpack(rgb);
    colors.push_back(TWeightedColor{e.peRed, e.peGreen, e.peBlue, n});
  });
  // Only kept colours that some frame shows take an entry.
  std::vector<TPaletteEntry> keep;
  // Kept colours that no frame shows get no entry.
  for (const TPaletteEntry& k : FKeep)
    if (FCounts->Find(Pack(k.peRed, k.peGreen, k.peBlue))) keep.push_back(k);
  // Exact when the distinct colours fit the limit; QuantizeColors then returns all of them.
  FExact = colors.size() <= static_cast<size_t>(FColorLimit);
  FColors = QuantizeColors(colors, FColorLimit, keep);
  if (FColors.empty()) FColors.push_back(TPaletteEntry{0, 0, 0, 0});  // no frames: still a table
  if (!FExact) {
    // Dither only where it helps: a board a few anti-aliased shades over the
    // limit loses less than one level per channel to its nearest colours, and
    // dithering would only add noise (and bytes). Photos and gradients lose
    // more, and bands would show.
    TExactColorLookup lookup(FColors.data(), static_cast<int>(FColors.size()));
    double error = 0, pixels = 0;
    for (const TWeightedColor& c : colors) {
      const TPaletteEntry& e = lookup.Entry(lookup.IndexOf(c.Red, c.Green, c.Blue));
      const double dr = e.peRed - c.Red, dg = e.peGreen - c.Green, db = e.peBlue - c.Blue;
      error += static_cast<double>(c.Count) * (dr * dr + dg * dg + db * db);
      pixels += static_cast<double>(c.Count);
    }
    // The error is squared and summed over three channels per pixel: a shade off by one level in
    // each channel gives exactly 3.0, which does not dither.
    FDither = pixels > 0 && error / pixels > 3.0;
  }
  FCounts.reset();
  FIndex = std::make_unique<TColorHashTable>();
  // Filled from the last entry to the first, so a colour present twice in FColors maps to its
  // lowest index.
  for (size_t i = FColors.size(); i-- > 0;) (*FIndex)[Pack(FColors[i].peRed, FColors[i].peGreen, FColors[i].peBlue)] = i;
}

std::unique_ptr<TBitmap> TAnimationColors::NextFrame() {
  if (!FFinished) Finish();
  // Null once every stored frame has been given out.
  if (FNext >= FFrames.size()) return nullptr;
  const Frame& frame = *FFrames[FNext];
  // Still held, as the call before released only the frame before it.
  const Frame* previous = FNext > 0 ? FFrames[FNext - 1].get() : nullptr;
  if (previous && (previous->Width != frame.Width || previous->Height != frame.Height)) previous = nullptr;
  std::unique_ptr<TBitmap> bitmap = Map(frame, previous);
  // The frame before is no longer needed; this one is, for the next.
  if (FNext > 0) FFrames[FNext - 1].reset();
  ++FNext;
  return bitmap;
}

// Writes frame as 8-bit indices into FColors. A given previous must be the frame mapped by the
// last call, since its indices come from FPreviousIndices.
std::unique_ptr<TBitmap> TAnimationColors::Map(const Frame& frame, const Frame* previous) {
  const int w = frame.Width, h = frame.Height;

  auto bitmap = std::make_unique<TBitmap>(w, h, pf8bit);
  bitmap->SetPalette(FColors);
  std::vector<uint8_t> indices(static_cast<size_t>(w) * static_cast<size_t>(h));
  const TColorHashTable& index = *FIndex;

  // Every colour of a counted frame has an entry when exact, so the result of Find is used
  // directly.
  if (FExact) {
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* p = &frame.Rgb[3 * i];
      indices[i] = static_cast<uint8_t>(*index.Find(Pack(p[0], p[1], p[2])));
    }
  } else if (!FDither) {
    TExactColorLookup lookup(FColors.data(), static_cast<int>(FColors.size()));
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* p = &frame.Rgb[3 * i];
      indices[i] = lookup.IndexOf(p[0], p[1], p[2]);
    }
  } else {
    TExactColorLookup lookup(FColors.data(), static_cast<int>(FColors.size()));
    TFloydSteinbergDitherer engine(w, lookup);
    for (int y = 0; y < h; ++y) {
      const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
      // The engine chooses the next column; the row ends when it reports one outside 0..w-1.
      for (int x = engine.CurrentColumn(); x >= 0 && x < w; x = engine.CurrentColumn()) {
        const size_t i = row + static_cast<size_t>(x);
        const uint8_t* p = &frame.Rgb[3 * i];
        if (previous && std::memcmp(p, &previous->Rgb[3 * i], 3) == 0) {
          // Unchanged since the frame before: the same index, so it stays still.
          indices[i] = FPreviousIndices[i];
          engine.SkipColumn();
        } else if (const uint64_t* exact = index.Find(Pack(p[0], p[1], p[2]))) {
          // A table colour stays itself, and takes and passes no error.
          indices[i] = static_cast<uint8_t>(*exact);
          engine.SkipColumn();
        } else {
          uint8_t r, g, b;
          // Only here is error passed on to neighbouring pixels.
          indices[i] = engine.DitherPixel(p[0], p[1], p[2], r, g, b);
        }
      }
      engine.EndRow();
    }
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap->ScanLine(y), indices.data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                static_cast<size_t>(w));
  // Held for the unchanged pixels of the next frame.
  FPreviousIndices = std::move(indices);
  return bitmap;
}
