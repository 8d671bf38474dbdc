#include "gif/color/ColorLookup.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/color/FixedPalettes.h"

TColorLookup::TColorLookup(const TPalette*) {}

void TColorLookup::LookupRow(const uint8_t* bgr, uint8_t* indices, int count, int direction) {
  uint8_t r, g, b;
  if (direction >= 0) {
    for (int i = 0; i < count; ++i, bgr += 3) indices[i] = Lookup(bgr[2], bgr[1], bgr[0], r, g, b);
  } else {
    bgr += 3 * (count - 1);
    for (int i = count - 1; i >= 0; --i, bgr -= 3) indices[i] = Lookup(bgr[2], bgr[1], bgr[0], r, g, b);
  }
}

// --- TFastColorLookup ---------------------------------------------------------

TFastColorLookup::TFastColorLookup(const TPalette* palette)
    : TColorLookup(palette), FInverseTable(std::make_unique<std::array<int16_t, 32768>>()) {
  const int n = CopyPaletteEntries(palette, FPaletteEntries.data(), 256);
  FColorCount = n;
  // Unused slots: at least 3 x (1000 - 255) away from any colour, never chosen.
  FReds.fill(1000);
  FGreens.fill(1000);
  FBlues.fill(1000);
  for (int i = 0; i < n; ++i) {
    FReds[i] = FPaletteEntries[i].peRed;
    FGreens[i] = FPaletteEntries[i].peGreen;
    FBlues[i] = FPaletteEntries[i].peBlue;
  }
  FInverseTable->fill(-1);
  // Prefill the cells of the palette's own colours; the lowest index of a cell wins.
  for (int i = 0; i < n; ++i) {
    const TPaletteEntry& e = FPaletteEntries[i];
    int16_t& cell = (*FInverseTable)[Key(e.peRed, e.peGreen, e.peBlue)];
    if (cell < 0) cell = static_cast<int16_t>(i);
  }
}

int TFastColorLookup::Search(uint8_t r, uint8_t g, uint8_t b) const {
  // City-block distance to every slot (unused slots sit far outside the
  // colour cube). Keys of distance shl 8 or index make the smallest key the
  // nearest entry with the lowest index among equals; fixed-length passes with
  // independent minima keep the search short.
  std::array<uint32_t, 256> key;
  for (int i = 0; i < 256; ++i)
    key[i] = static_cast<uint32_t>(std::abs(FReds[i] - r) + std::abs(FGreens[i] - g) + std::abs(FBlues[i] - b)) << 8 |
             static_cast<uint32_t>(i);
  uint32_t m[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  for (int i = 0; i < 256; i += 8)
    for (int j = 0; j < 8; ++j) m[j] = std::min(m[j], key[i + j]);
  uint32_t best = m[0];
  for (int j = 1; j < 8; ++j) best = std::min(best, m[j]);
  return static_cast<int>(best & 0xFF);
}

uint8_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                 uint8_t& B) {
  const uint8_t index = IndexOf(Red, Green, Blue);
  const TPaletteEntry& e = FPaletteEntries[index];
  R = e.peRed;
  G = e.peGreen;
  B = e.peBlue;
  return index;
}

void TFastColorLookup::LookupRow(const uint8_t* bgr, uint8_t* indices, int count, int direction) {
  if (direction >= 0) {
    for (int i = 0; i < count; ++i, bgr += 3) indices[i] = IndexOf(bgr[2], bgr[1], bgr[0]);
  } else {
    bgr += 3 * (count - 1);
    for (int i = count - 1; i >= 0; --i, bgr -= 3) indices[i] = IndexOf(bgr[2], bgr[1], bgr[0]);
  }
}

// --- TExactColorLookup --------------------------------------------------------

TExactColorLookup::TExactColorLookup(const TPalette* palette, TDistance distance)
    : TColorLookup(palette), FDistance(distance) {
  std::array<TPaletteEntry, 256> entries{};
  const int n = CopyPaletteEntries(palette, entries.data(), 256);
  Init(entries.data(), n);
}

TExactColorLookup::TExactColorLookup(const TPaletteEntry* entries, int count, TDistance distance)
    : TColorLookup(nullptr), FDistance(distance) {
  Init(entries, std::clamp(count, 0, 256));
}

void TExactColorLookup::Init(const TPaletteEntry* entries, int count) {
  FColorCount = count;
  std::copy(entries, entries + count, FPaletteEntries.begin());
  FCells.assign(32768, 0);
}

int TExactColorLookup::Distance(int i, int r, int g, int b) const {
  const TPaletteEntry& e = FPaletteEntries[static_cast<size_t>(i)];
  const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
  if (FDistance == CityBlock) return std::abs(dr) + std::abs(dg) + std::abs(db);
  return dr * dr + dg * dg + db * db;
}

uint32_t TExactColorLookup::BuildCell(int key) {
  // The cell's box, per channel [lo, lo + 7].
  const int lo[3] = {(key & 31) << 3, ((key >> 5) & 31) << 3, ((key >> 10) & 31) << 3};
  const int n = FColorCount;
  std::array<int, 256> nearest{};
  int bound = std::numeric_limits<int>::max();
  for (int i = 0; i < n; ++i) {
    const TPaletteEntry& e = FPaletteEntries[static_cast<size_t>(i)];
    const int v[3] = {e.peRed, e.peGreen, e.peBlue};
    int dmin = 0, dmax = 0;
    for (int c = 0; c < 3; ++c) {
      const int below = lo[c] - v[c], above = v[c] - (lo[c] + 7);
      const int inside = below > 0 ? below : (above > 0 ? above : 0);
      const int farthest = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - (lo[c] + 7)));
      if (FDistance == CityBlock) {
        dmin += inside;
        dmax += farthest;
      } else {
        dmin += inside * inside;
        dmax += farthest * farthest;
      }
    }
    nearest[static_cast<size_t>(i)] = dmin;
    bound = std::min(bound, dmax);
  }
  // Every colour of the cell is within `bound` of some entry, so its nearest
  // entry is one whose distance to the box is no more than that.
  const size_t first = FCandidates.size();
  for (int i = 0; i < n; ++i)
    if (nearest[static_cast<size_t>(i)] <= bound) FCandidates.push_back(static_cast<uint8_t>(i));
  const uint32_t count = static_cast<uint32_t>(FCandidates.size() - first);
  const uint32_t cell = static_cast<uint32_t>(first) << 9 | count;
  FCells[static_cast<size_t>(key)] = cell;
  return cell;
}

uint8_t TExactColorLookup::Nearest(uint8_t r, uint8_t g, uint8_t b) {
  if (FColorCount == 0) return 0;  // no palette: nothing to choose (callers check ColorCount)
  const int key = TFastColorLookup::Key(r, g, b);
  uint32_t cell = FCells[static_cast<size_t>(key)];
  if (cell == 0) cell = BuildCell(key);
  const uint8_t* candidate = FCandidates.data() + (cell >> 9);
  const uint32_t count = cell & 0x1FF;
  int best = candidate[0];
  int bestDistance = Distance(best, r, g, b);
  for (uint32_t k = 1; k < count && bestDistance > 0; ++k) {
    const int d = Distance(candidate[k], r, g, b);
    if (d < bestDistance) {  // candidates are in index order: equals keep the lower
      bestDistance = d;
      best = candidate[k];
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t TExactColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                  uint8_t& B) {
  const uint8_t index = IndexOf(Red, Green, Blue);
  const TPaletteEntry& e = FPaletteEntries[index];
  R = e.peRed;
  G = e.peGreen;
  B = e.peBlue;
  return index;
}

void TExactColorLookup::LookupRow(const uint8_t* bgr, uint8_t* indices, int count, int) {
  // Answers do not depend on earlier ones, so the visiting order does not matter.
  for (int i = 0; i < count; ++i, bgr += 3) indices[i] = IndexOf(bgr[2], bgr[1], bgr[0]);
}

// --- Arithmetic lookups --------------------------------------------------------

namespace {

struct CubeTables {
  // Nearest level of a channel value, pre-multiplied for red and green.
  std::array<uint8_t, 256> Red{}, Green{}, Blue{};
  CubeTables() {
    for (int v = 0; v < 256; ++v) {
      const int level = CubeLevel(v);
      Red[v] = static_cast<uint8_t>(36 * level);
      Green[v] = static_cast<uint8_t>(6 * level);
      Blue[v] = static_cast<uint8_t>(level);
    }
  }
};

const CubeTables& Cube() {
  static const CubeTables tables;
  return tables;
}

inline int Luma(int r, int g, int b) { return 77 * r + 150 * g + 29 * b; }

#if defined(__SSE2__)
// Four pixels of blue, green, red and an ignored byte to their cube indices,
// one per 32-bit lane. (v + 25) * 1286 >> 16 is (v + 25) / 51 for every byte
// value; the weights 1, 6, 36 and 0 then sum a pixel's levels in two
// multiply-adds.
inline __m128i CubeIndices4(__m128i pixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(25);
  const __m128i inverse = _mm_set1_epi16(1286);
  const __m128i weights = _mm_setr_epi16(1, 6, 36, 0, 1, 6, 36, 0);
  const __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), half), inverse);
  const __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_unpackhi_epi8(pixels, zero), half), inverse);
  const __m128i halves = _mm_packs_epi32(_mm_madd_epi16(lo, weights), _mm_madd_epi16(hi, weights));
  return _mm_madd_epi16(halves, _mm_set1_epi16(1));
}

// Sixteen indices (each below 216) of four CubeIndices4 results, in order.
inline void Store16(uint8_t* out, __m128i a, __m128i b, __m128i c, __m128i d) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
}

// The four 3-byte pixels at the start of 16 bytes spread to 4 bytes each.
inline __m128i Spread3(__m128i v) {
  const __m128i first = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
  const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
  return _mm_unpacklo_epi64(first, second);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

}  // namespace

void CubeIndices(const uint8_t* pixels, int bytesPerPixel, uint8_t* indices, int count) {
  int i = 0;
#if defined(__SSE2__)
  if (bytesPerPixel == 4) {
    __m128i runPixel = _mm_set1_epi32(-1), runIndex = _mm_setzero_si128();
    bool haveRun = false;
    for (; i + 16 <= count; i += 16, pixels += 64) {
      const __m128i a = Load(pixels), b = Load(pixels + 16), c = Load(pixels + 32), d = Load(pixels + 48);
      if (haveRun) {
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a, runPixel), _mm_cmpeq_epi32(b, runPixel)),
                                           _mm_and_si128(_mm_cmpeq_epi32(c, runPixel), _mm_cmpeq_epi32(d, runPixel)));
        if (_mm_movemask_epi8(same) == 0xFFFF) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + i), runIndex);
          continue;
        }
      }
      Store16(indices + i, CubeIndices4(a), CubeIndices4(b), CubeIndices4(c), CubeIndices4(d));
      runPixel = _mm_shuffle_epi32(d, 0xFF);
      haveRun = _mm_movemask_epi8(_mm_cmpeq_epi32(d, runPixel)) == 0xFFFF;
      if (haveRun) runIndex = _mm_set1_epi8(static_cast<char>(indices[i + 15]));
    }
  } else {
    // Each group of four reads 16 bytes for its 12: the last group of a block
    // reads up to byte 3 * (i + 12) + 16, which must stay inside the row.
    for (; 3 * i + 52 <= 3 * count; i += 16, pixels += 48)
      Store16(indices + i, CubeIndices4(Spread3(Load(pixels))), CubeIndices4(Spread3(Load(pixels + 12))),
              CubeIndices4(Spread3(Load(pixels + 24))), CubeIndices4(Spread3(Load(pixels + 36))));
  }
#endif
  const CubeTables& t = Cube();
  for (; i < count; ++i, pixels += bytesPerPixel)
    indices[i] = static_cast<uint8_t>(t.Blue[pixels[0]] + t.Green[pixels[1]] + t.Red[pixels[2]]);
}

TNetscapeColorLookup::TNetscapeColorLookup(const TPalette* palette) : TColorLookup(palette) {
  FColorCount = 216;
}

uint8_t TNetscapeColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                     uint8_t& B) {
  const int r = CubeLevel(Red), g = CubeLevel(Green), b = CubeLevel(Blue);
  R = static_cast<uint8_t>(51 * r);
  G = static_cast<uint8_t>(51 * g);
  B = static_cast<uint8_t>(51 * b);
  return static_cast<uint8_t>(36 * r + 6 * g + b);
}

void TNetscapeColorLookup::LookupRow(const uint8_t* bgr, uint8_t* indices, int count, int) {
  // Stateless, so the visiting order does not matter.
  CubeIndices(bgr, 3, indices, count);
}

TGrayScaleLookup::TGrayScaleLookup(const TPalette* palette) : TColorLookup(palette) {
  FColorCount = 256;
}

uint8_t TGrayScaleLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                 uint8_t& B) {
  const uint8_t y = static_cast<uint8_t>(Luma(Red, Green, Blue) >> 8);
  R = G = B = y;
  return y;
}

void TGrayScaleLookup::LookupRow(const uint8_t* bgr, uint8_t* indices, int count, int) {
  for (int i = 0; i < count; ++i, bgr += 3)
    indices[i] = static_cast<uint8_t>(Luma(bgr[2], bgr[1], bgr[0]) >> 8);
}

TMonochromeLookup::TMonochromeLookup(const TPalette* palette) : TColorLookup(palette) {
  FColorCount = 2;
}

uint8_t TMonochromeLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                  uint8_t& B) {
  const bool white = Luma(Red, Green, Blue) > 32512;
  R = G = B = white ? 255 : 0;
  return white ? 1 : 0;
}

void TMonochromeLookup::LookupRow(const uint8_t* bgr, uint8_t* indices, int count, int) {
  for (int i = 0; i < count; ++i, bgr += 3) indices[i] = Luma(bgr[2], bgr[1], bgr[0]) > 32512 ? 1 : 0;
}
