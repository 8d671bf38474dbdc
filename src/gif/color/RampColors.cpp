#include "gif/color/RampColors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "gif/color/ColorLookup.h"
#include "gif/color/Octree.h"
#include "gif/color/RgbRows.h"
#include "platform/SysUtils.h"

namespace {

// Lab distance between neighbouring steps of a ramp: a blend lies at most
// half a step (1.8) from its nearest step, about a quarter step (0.9) on
// average. Black to white (100 long) takes 27 steps; the longest ramps,
// between saturated colours, up to 80 when the table has the room.
constexpr double kStepDeltaE = 3.6;
constexpr int kMostSteps = 80;
// Entries a picture keeps however many chosen colours ask for ramps.
constexpr int kPictureReserve = 64;
// How far (per channel, in RGB units) a colour may lie off the straight line
// between two chosen colours and still count as their blend: rounding of an
// anti-aliased edge puts it within 0.87.
constexpr double kBlendTolerance = 1.5;

struct Lab {
  double L, a, b;
};

double Linear(int v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Lab ToLab(uint8_t r, uint8_t g, uint8_t b) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Linear(i);
    return t;
  }();
  const double R = linear[r], G = linear[g], B = linear[b];
  // sRGB to XYZ (D65), relative to the white point.
  const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
  const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
  const double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(X), fy = f(Y), fz = f(Z);
  return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double Distance(const Lab& p, const Lab& q) {
  return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

inline uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }

// `alpha` (0 to 255) of `over` on `under`, rounded as text drawing blends.
TPaletteEntry Blend(const TPaletteEntry& under, const TPaletteEntry& over, int alpha) {
  auto mix = [alpha](int u, int o) { return static_cast<uint8_t>((u * (255 - alpha) + o * alpha + 127) / 255); };
  return TPaletteEntry{mix(under.peRed, over.peRed), mix(under.peGreen, over.peGreen),
                       mix(under.peBlue, over.peBlue), 0};
}

// Thresholds of an 8 x 8 ordered dither, 0 to 63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

}  // namespace

struct TRampColors::TState {
  struct Ramp {
    TPaletteEntry From, To;     // the two chosen colours
    double Length2 = 0;         // squared RGB length of the line between them
    std::vector<uint8_t> Steps;  // table indices from From to To, ends included
  };
  std::vector<Ramp> Ramps;
  std::vector<Lab> Labs;                         // of each table entry
  std::unordered_map<uint32_t, uint8_t> Index;  // table colour -> first index
  std::vector<TPaletteEntry> Picture;           // picture pixels, sampled
  double Spread = 0;                            // ordered dither amplitude, RGB units
  uint64_t Id = 0;                              // this table among all built, for the caches

  // Index for a colour that no table entry has: a ramp step, the nearest
  // entry, or -1 when it is to be dithered.
  int Classify(uint8_t r, uint8_t g, uint8_t b, bool dither, TExactColorLookup& nearest) const {
    const Ramp* best = nullptr;
    double bestResidual = kBlendTolerance * kBlendTolerance * 3;
    for (const Ramp& ramp : Ramps) {
      const double dr = ramp.To.peRed - ramp.From.peRed, dg = ramp.To.peGreen - ramp.From.peGreen,
                   db = ramp.To.peBlue - ramp.From.peBlue;
      const double cr = r - ramp.From.peRed, cg = g - ramp.From.peGreen, cb = b - ramp.From.peBlue;
      const double t = (cr * dr + cg * dg + cb * db) / ramp.Length2;
      if (t <= 0 || t >= 1) continue;
      const double er = cr - t * dr, eg = cg - t * dg, eb = cb - t * db;
      const double residual = er * er + eg * eg + eb * eb;
      if (residual <= bestResidual) {
        bestResidual = residual;
        best = &ramp;
      }
    }
    if (best) {
      const Lab lab = ToLab(r, g, b);
      int index = best->Steps.front();
      double d = Distance(lab, Labs[index]);
      for (uint8_t s : best->Steps) {
        const double e = Distance(lab, Labs[s]);
        if (e < d) {
          d = e;
          index = s;
        }
      }
      return index;
    }
    if (dither) return -1;
    return nearest.IndexOf(r, g, b);
  }
};

TRampColors::TRampColors(int colorLimit)
    : FColorLimit(std::clamp(colorLimit, 2, 256)), FState(std::make_unique<TState>()) {}

TRampColors::~TRampColors() = default;

void TRampColors::Keep(uint8_t red, uint8_t green, uint8_t blue) {
  if (FFinished) throw EInvalidGraphicOperation("Colours cannot be added once the table is built");
  const TPaletteEntry e{red, green, blue, 0};
  if (static_cast<int>(FKeep.size()) < FColorLimit && std::find(FKeep.begin(), FKeep.end(), e) == FKeep.end())
    FKeep.push_back(e);
}

void TRampColors::AddPicture(const TBitmap& picture) {
  if (FFinished) throw EInvalidGraphicOperation("Colours cannot be added once the table is built");
  // A quarter of a million samples are plenty for the octree's few hundred
  // leaves; a large photo is read on a coarser grid.
  const int64_t pixels = int64_t{std::max(picture.Width(), 0)} * std::max(picture.Height(), 0);
  int stride = 1;
  while (pixels / (int64_t{stride} * stride) > 262144) ++stride;
  ForEachRgbRow(picture, [&](int y, const uint8_t* rgb) {
    if (y % stride != 0) return;
    for (int x = 0; x < picture.Width(); x += stride)
      FState->Picture.push_back(TPaletteEntry{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], 0});
  });
}

void TRampColors::Finish() {
  if (FFinished) return;
  FFinished = true;
  TState& s = *FState;
  FColors = FKeep;
  const bool picture = !s.Picture.empty();

  // Ramps: each pair of chosen colours gets as many steps as its Lab length
  // asks for, fewer all round when the table would overflow.
  struct Pair {
    size_t A, B;
    std::vector<Lab> Along;  // Lab at each blend level 0..255
    std::vector<double> Arc;  // Lab length from A up to each level
    int Steps;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < FKeep.size(); ++i)
    for (size_t j = i + 1; j < FKeep.size(); ++j) {
      Pair p{i, j, {}, {}, 0};
      p.Along.reserve(256);
      p.Arc.reserve(256);
      for (int k = 0; k < 256; ++k) {
        const TPaletteEntry c = Blend(FKeep[i], FKeep[j], k);
        p.Along.push_back(ToLab(c.peRed, c.peGreen, c.peBlue));
        p.Arc.push_back(k == 0 ? 0.0 : p.Arc.back() + Distance(p.Along[k - 1], p.Along[k]));
      }
      p.Steps = std::clamp(static_cast<int>(std::ceil(p.Arc.back() / kStepDeltaE)) - 1, 0, kMostSteps);
      pairs.push_back(std::move(p));
    }
  const int room = FColorLimit - static_cast<int>(FKeep.size()) - (picture ? kPictureReserve : 0);
  auto total = [&] {
    int n = 0;
    for (const Pair& p : pairs) n += p.Steps;
    return n;
  };
  while (total() > std::max(room, 0)) {
    auto longest = std::max_element(pairs.begin(), pairs.end(),
                                    [](const Pair& a, const Pair& b) { return a.Steps < b.Steps; });
    --longest->Steps;
  }

  auto indexOf = [&](const TPaletteEntry& e) -> int {
    for (size_t i = 0; i < FColors.size(); ++i)
      if (FColors[i] == e) return static_cast<int>(i);
    FColors.push_back(e);
    return static_cast<int>(FColors.size()) - 1;
  };
  for (const Pair& p : pairs) {
    TState::Ramp ramp;
    ramp.From = FKeep[p.A];
    ramp.To = FKeep[p.B];
    const double dr = ramp.To.peRed - ramp.From.peRed, dg = ramp.To.peGreen - ramp.From.peGreen,
                 db = ramp.To.peBlue - ramp.From.peBlue;
    ramp.Length2 = dr * dr + dg * dg + db * db;
    ramp.Steps.push_back(static_cast<uint8_t>(p.A));
    // Steps evenly spaced in Lab along the blend.
    int level = 0;
    for (int n = 1; n <= p.Steps; ++n) {
      const double want = p.Arc.back() * n / (p.Steps + 1);
      while (level < 255 && p.Arc[static_cast<size_t>(level) + 1] <= want) ++level;
      int k = level;
      if (k < 255 && want - p.Arc[static_cast<size_t>(k)] > p.Arc[static_cast<size_t>(k) + 1] - want) ++k;
      if (k <= 0 || k >= 255) continue;
      const int index = indexOf(Blend(ramp.From, ramp.To, k));
      if (index != ramp.Steps.back()) ramp.Steps.push_back(static_cast<uint8_t>(index));
    }
    ramp.Steps.push_back(static_cast<uint8_t>(p.B));
    FRampSteps.push_back(static_cast<int>(ramp.Steps.size()) - 2);
    if (ramp.Length2 > 0) s.Ramps.push_back(std::move(ramp));
  }

  // The picture's colours into what is left, by the octree.
  if (picture) {
    const int left = FColorLimit - static_cast<int>(FColors.size());
    if (left > 0) {
      TColorQuantizer octree(left, 8);
      for (const TPaletteEntry& c : s.Picture) octree.AddColor(c.peRed, c.peGreen, c.peBlue);
      std::vector<TQuantizedColor> leaves(static_cast<size_t>(left));
      const int n = octree.ReadColors(leaves.data(), left);
      for (int i = 0; i < n; ++i) {
        const TQuantizedColor& q = leaves[static_cast<size_t>(i)];
        const TPaletteEntry e{q.Red, q.Green, q.Blue, 0};
        if (std::find(FColors.begin(), FColors.end(), e) == FColors.end()) FColors.push_back(e);
      }
      // A quarter of the spacing of the picture's entries, were they spread
      // evenly: enough to break bands in smooth gradients, little enough to
      // keep grain (which costs bytes in every frame that changes) down.
      const double entries = std::max(1, n);
      s.Spread = 0.25 * 255.0 / std::cbrt(entries);
      FDither = true;
    }
    s.Picture.clear();
    s.Picture.shrink_to_fit();
  }
  if (FColors.empty()) FColors.push_back(TPaletteEntry{0, 0, 0, 0});

  for (const TPaletteEntry& e : FColors) s.Labs.push_back(ToLab(e.peRed, e.peGreen, e.peBlue));
  for (size_t i = 0; i < FColors.size(); ++i)
    s.Index.emplace(Pack(FColors[i].peRed, FColors[i].peGreen, FColors[i].peBlue), static_cast<uint8_t>(i));
  static std::atomic<uint64_t> built{0};
  s.Id = ++built;
}

template <class Row>
void TRampColors::MapRows(const TBitmap& frame, Row row) const {
  if (!FFinished) throw EInvalidGraphicOperation("The colour table is not built yet");
  const TState& s = *FState;
  const int w = frame.Width();
  TExactColorLookup nearest(FColors.data(), static_cast<int>(FColors.size()));
  // Colour -> index, or -1 for a dithered colour; boards have few colours
  // and long runs of each. Kept from frame to frame on each thread (the
  // frames of an animation share their colours, and classifying one costs
  // far more than mapping a pixel); a picture's many colours may fill it, so
  // it starts again past a bound.
  struct TKnown {
    uint64_t Owner = 0;
    std::unordered_map<uint32_t, int> Map;
  };
  thread_local TKnown cache;
  if (cache.Owner != s.Id || cache.Map.size() > (1u << 16)) {
    cache.Map.clear();
    cache.Owner = s.Id;
  }
  std::unordered_map<uint32_t, int>& known = cache.Map;
  std::vector<uint8_t> indices(static_cast<size_t>(std::max(w, 0)));
  ForEachRgbRow(frame, [&](int y, const uint8_t* rgb) {
    uint32_t last = 0xFFFFFFFF;
    int answer = 0;
    for (int x = 0; x < w; ++x, rgb += 3) {
      const uint32_t c = Pack(rgb[0], rgb[1], rgb[2]);
      if (c != last) {
        last = c;
        auto found = s.Index.find(c);
        if (found != s.Index.end()) {
          answer = found->second;
        } else {
          auto k = known.find(c);
          if (k == known.end()) k = known.emplace(c, s.Classify(rgb[0], rgb[1], rgb[2], FDither, nearest)).first;
          answer = k->second;
        }
      }
      if (answer >= 0) {
        indices[static_cast<size_t>(x)] = static_cast<uint8_t>(answer);
        continue;
      }
      const double offset = (kBayer[y & 7][x & 7] - 31.5) / 64.0 * s.Spread;
      auto channel = [offset](uint8_t v) {
        return static_cast<uint8_t>(std::clamp(std::lround(v + offset), 0L, 255L));
      };
      indices[static_cast<size_t>(x)] = nearest.IndexOf(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
    }
    row(y, indices.data());
  });
}

std::unique_ptr<TBitmap> TRampColors::MapFrame(const TBitmap& frame) const {
  auto out = std::make_unique<TBitmap>(std::max(frame.Width(), 0), std::max(frame.Height(), 0), pf8bit);
  out->SetPalette(FColors);
  const size_t w = static_cast<size_t>(std::max(frame.Width(), 0));
  MapRows(frame, [&](int y, const uint8_t* indices) { std::memcpy(out->ScanLine(y), indices, w); });
  return out;
}

void TRampColors::ShowFrame(TBitmap& frame) const {
  const TPixelFormat pf = frame.PixelFormat();
  if (pf != pf24bit && pf != pf32bit && pf != pfDevice) {
    TBitmap mapped(*MapFrame(frame));
    mapped.SetPixelFormat(pf);
    frame.Assign(mapped);
    return;
  }
  const int step = pf == pf24bit ? 3 : 4;
  const int w = frame.Width();
  MapRows(frame, [&](int y, const uint8_t* indices) {
    uint8_t* p = frame.ScanLine(y);
    for (int x = 0; x < w; ++x, p += step) {
      const TPaletteEntry& e = FColors[indices[x]];
      p[0] = e.peBlue;
      p[1] = e.peGreen;
      p[2] = e.peRed;
    }
  });
}

double TRampColors::DeltaE(const TPaletteEntry& a, const TPaletteEntry& b) {
  return Distance(ToLab(a.peRed, a.peGreen, a.peBlue), ToLab(b.peRed, b.peGreen, b.peBlue));
}
