// Colour lookups: the cube, gray and monochrome arithmetic, and the nearest
// colour search with its per-cell memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "ColorTestUtil.h"
#include "gif/Palettes.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/FixedPalettes.h"

namespace {

struct LookupCase {
  const char* name;
  Rgb in;
  int index;
  Rgb out;
};

// Runs every case against the same lookup object in list order, so for a lookup that remembers
// earlier answers the order of the cases can change the results.
void CheckCases(TColorLookup& lookup, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero-initialised, so a channel the lookup fails to write shows up as a mismatch against a
    // known value.
    Rgb got{};
    const int index = lookup.Lookup(c.in.r, c.in.g, c.in.b, got.r, got.g, got.b);
    EXPECT_EQ(index, c.index);
    // The channels are printed through int because uint8_t would stream as characters.
    EXPECT_EQ(got, c.out) << "have (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ")";
  }
}

// The index is 36 x red level + 6 x green level + blue level, where each level is the channel's
// nearest multiple of 51. For (200,100,47) the levels 4,2,1 give 144 + 12 + 1 = 157 and the colour
// (204,102,51).
TEST(NetscapeLookup, LevelsAndIndices) {
  TNetscapeColorLookup lookup;
  EXPECT_EQ(lookup.ColorCount(), 216);
  // Amber shows the rounding: 0xb0 = 176 is 23 from 153 and 28 from 204, so green is level 3, and
  // red at level 5 gives 180 + 18 + 0 = 198. Navy gives 40 -> 51 and 80 -> 102, so 6 + 2 = 8.
  CheckCases(lookup, {
                         {"(200,100,47) -> levels 4,2,1", {200, 100, 47}, 157, {204, 102, 51}},
                         {"(47,48,255) -> levels 1,1,5", {47, 48, 255}, 47, {51, 51, 255}},
                         {"navy #0c2850", {0x0c, 0x28, 0x50}, 8, {0, 51, 102}},
                         {"amber #ffb000", {0xff, 0xb0, 0x00}, 198, {255, 153, 0}},
                         {"#f0f0ff", {0xf0, 0xf0, 0xff}, 215, {255, 255, 255}},
                         {"black", {0, 0, 0}, 0, {0, 0, 0}},
                         {"white", {255, 255, 255}, 215, {255, 255, 255}},
                         {"pure red", {255, 0, 0}, 180, {255, 0, 0}},
                         {"pure green", {0, 255, 0}, 30, {0, 255, 0}},
                         {"pure blue", {0, 0, 255}, 5, {0, 0, 255}},
                     });
}

TEST(NetscapeLookup, EveryChannelValueGoesToTheNearestLevel) {
  // Brute force over the six levels 0, 51, ... 255 for all 256 values, in
  // each channel position: 201-251 no longer all fall to 204, 230 and up go
  // to 255, and the six exact levels stay where they are.
  TNetscapeColorLookup lookup;
  // The reference level comes from a scan with a strict comparison, so an exact halfway value
  // would go to the lower level. With a spacing of 51 no byte value is exactly halfway.
  for (int v = 0; v < 256; ++v) {
    int nearest = 0;
    for (int level = 1; level < 6; ++level)
      if (std::abs(v - 51 * level) < std::abs(v - 51 * nearest)) nearest = level;
    uint8_t r, g, b;
    // Varying one channel while the others stay zero isolates each weight: blue counts 1, green 6
    // and red 36 toward the index.
    ASSERT_EQ(lookup.Lookup(0, 0, uint8_t(v), r, g, b), nearest) << "blue " << v;
    ASSERT_EQ(b, 51 * nearest) << "blue " << v;
    ASSERT_EQ(lookup.Lookup(0, uint8_t(v), 0, r, g, b), 6 * nearest) << "green " << v;
    ASSERT_EQ(g, 51 * nearest) << "green " << v;
    ASSERT_EQ(lookup.Lookup(uint8_t(v), 0, 0, r, g, b), 36 * nearest) << "red " << v;
    ASSERT_EQ(r, 51 * nearest) << "red " << v;
    // The row lookup answers the same.
    const uint8_t bgr[9] = {uint8_t(v), 0, 0, 0, uint8_t(v), 0, 0, 0, uint8_t(v)};
    uint8_t row[3];
    lookup.LookupRow(bgr, row, 3, 1);
    ASSERT_EQ(row[0], nearest);
    ASSERT_EQ(row[1], 6 * nearest);
    ASSERT_EQ(row[2], 36 * nearest);
  }
}

// Each of the 216 palette entries must map to its own position, so the cube's index order and the
// palette's entry order agree.
TEST(NetscapeLookup, AgreesWithNetscapePalette) {
  auto palette = NetscapePalette();
  ASSERT_EQ(palette->Count(), 216);
  TNetscapeColorLookup lookup;
  for (int i = 0; i < 216; ++i) {
    const TPaletteEntry& e = (*palette)[i];
    uint8_t r, g, b;
    ASSERT_EQ(lookup.Lookup(e.peRed, e.peGreen, e.peBlue, r, g, b), i);
  }
}

TEST(NetscapeLookup, CubeIndicesOfEveryColourIn3And4BytePixels) {
  // All 16.7 million colours, a red value per row of 65536 pixels starting at
  // a different byte offset each time; the fourth byte of a 4-byte pixel
  // varies and must not count.
  TNetscapeColorLookup lookup;
  // got has one byte beyond the 65536 that are written, kept as a sentinel to catch CubeIndices
  // writing past its pixel count.
  std::vector<uint8_t> want(65536), got(65536 + 1);
  // The 16 spare bytes let each row start at any offset from 0 to 15 without running past the
  // buffer.
  std::vector<uint8_t> row3(3 * 65536 + 16), row4(4 * 65536 + 16);
  for (int r = 0; r < 256; ++r) {
    // Shifting the start by r % 16 checks the result at every starting byte alignment from 0 to
    // 15.
    const int offset = r % 16;
    uint8_t* p3 = row3.data() + offset;
    uint8_t* p4 = row4.data() + offset;
    for (int i = 0; i < 65536; ++i) {
      const uint8_t g = uint8_t(i >> 8), b = uint8_t(i);
      uint8_t rr, gg, bb;
      // The per-pixel Lookup is the reference answer for CubeIndices.
      want[size_t(i)] = lookup.Lookup(uint8_t(r), g, b, rr, gg, bb);
      p3[3 * i] = b, p3[3 * i + 1] = g, p3[3 * i + 2] = uint8_t(r);
      // The fourth byte changes with both i and r, so any effect it had on the index would show as
      // a mismatch.
      p4[4 * i] = b, p4[4 * i + 1] = g, p4[4 * i + 2] = uint8_t(r), p4[4 * i + 3] = uint8_t(i * 7 + r);
    }
    for (const auto& [bytes, pixels] : {std::pair{3, p3}, std::pair{4, p4}}) {
      got.back() = 0xEE;  // past the end: untouched
      CubeIndices(pixels, bytes, got.data(), 65536);
      for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << bytes << "-byte pixel, colour " << r << "," << (i >> 8) << ","
                                                 << (i & 255);
      ASSERT_EQ(got.back(), 0xEE);
    }
  }
}

// The index equals the gray level, and the returned colour repeats that level in all three
// channels: pure red gives 76, green 149 and blue 28.
TEST(GrayScaleLookup, Cases) {
  TGrayScaleLookup lookup;
  EXPECT_EQ(lookup.ColorCount(), 256);
  CheckCases(lookup, {
                         {"white", {255, 255, 255}, 255, {255, 255, 255}},
                         {"red", {255, 0, 0}, 76, {76, 76, 76}},
                         {"blue", {0, 0, 255}, 28, {28, 28, 28}},
                         {"green", {0, 255, 0}, 149, {149, 149, 149}},
                     });
}

// The cases place the cut between the weighted sums 32512 (gray 127 x 256) and 32768 (gray 128 x
// 256). Index 0 returns black and index 1 white. Pure green at 150 x 255 = 38250 lands on white,
// and pure red at 77 x 255 = 19635 on black.
TEST(MonochromeLookup, Threshold) {
  TMonochromeLookup lookup;
  EXPECT_EQ(lookup.ColorCount(), 2);
  CheckCases(lookup, {
                         {"128 gray: s = 32768", {128, 128, 128}, 1, {255, 255, 255}},
                         {"127 gray: s = 32512, not above", {127, 127, 127}, 0, {0, 0, 0}},
                         {"pure green weighs 150 x 255", {0, 255, 0}, 1, {255, 255, 255}},
                         {"pure red weighs 77 x 255", {255, 0, 0}, 0, {0, 0, 0}},
                     });
}

// Distances are summed absolute channel differences: 100 is 3 x 28 = 84 from 0x80. Gray 64 is 192
// from both 0 and 128, and the tie goes to index 0.
TEST(FastColorLookup, Gray4NearestAndTies) {
  auto gray4 = Gray4Palette();
  TFastColorLookup lookup(gray4.get());
  EXPECT_EQ(lookup.ColorCount(), 4);
  CheckCases(lookup, {
                         {"(100) nearest 0x80 at 84", {100, 100, 100}, 1, {128, 128, 128}},
                         {"(200) nearest 0xC0 at 24", {200, 200, 200}, 2, {192, 192, 192}},
                         {"(64) tie 192/192 -> lower index", {64, 64, 64}, 0, {0, 0, 0}},
                         {"palette colour itself", {255, 255, 255}, 3, {255, 255, 255}},
                     });
}

TEST(FastColorLookup, CellSharingDependsOnOrder) {
  // (64,64,64) and (65,65,65) share the cell 8,8,8; the first answer stays.
  auto gray4 = Gray4Palette();
  struct Order {
    const char* name;
    Rgb first, second;
    int index;
  } orders[] = {
      {"64 first", {64, 64, 64}, {65, 65, 65}, 0},
      {"65 first", {65, 65, 65}, {64, 64, 64}, 1},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    // Each order gets a fresh lookup so the cell memory starts empty. 65 is 189 from 128 and 195
    // from 0, so it picks index 1, which 64 then inherits from the shared cell.
    TFastColorLookup lookup(gray4.get());
    uint8_t r, g, b;
    EXPECT_EQ(lookup.Lookup(o.first.r, o.first.g, o.first.b, r, g, b), o.index);
    EXPECT_EQ(lookup.Lookup(o.second.r, o.second.g, o.second.b, r, g, b), o.index);
  }
}

TEST(FastColorLookup, DuplicateColourGivesLowerIndex) {
  // Each colour appears twice, at indices 0 and 2 and at 1 and 3. The lower index must win both
  // for an input equal to an entry and for inputs that need a search.
  const TPalette palette = PaletteOf({{9, 9, 9}, {200, 10, 10}, {9, 9, 9}, {200, 10, 10}});
  TFastColorLookup lookup(&palette);
  uint8_t r, g, b;
  EXPECT_EQ(lookup.Lookup(200, 10, 10, r, g, b), 1) << "prefilled cell";
  EXPECT_EQ(lookup.Lookup(190, 30, 30, r, g, b), 1) << "searched";
  EXPECT_EQ(lookup.Lookup(30, 30, 30, r, g, b), 0) << "searched";
}

TEST(FastColorLookup, EmptyOrMissingPaletteHasNoColours) {
  const TPalette empty;
  EXPECT_EQ(TFastColorLookup(&empty).ColorCount(), 0);
  // A null palette pointer is accepted and counts as an empty palette.
  EXPECT_EQ(TFastColorLookup(nullptr).ColorCount(), 0);
}

TEST(FastColorLookup, RowLookupMatchesPixelLookupsInBothDirections) {
  std::mt19937 rng(7);
  const TPalette palette = [&] {
    std::vector<TPaletteEntry> e;
    for (const Rgb& c : RandomPixels(rng, 40)) e.push_back({c.r, c.g, c.b, 0});
    return TPalette(std::move(e));
  }();
  // Each direction gets new pixels and new lookups, so cell memory from one pass cannot carry into
  // the other.
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    const std::vector<Rgb> pixels = RandomPixels(rng, 300);
    std::vector<uint8_t> bgr;
    for (const Rgb& p : pixels) bgr.insert(bgr.end(), {p.b, p.g, p.r});
    // These are two separate lookups with their own cell memory. Because an answer can depend on
    // which colour reached a cell first, byPixel must visit the pixels in the same order the row
    // call does.
    TFastColorLookup byRow(&palette), byPixel(&palette);
    std::vector<uint8_t> rowOut(pixels.size()), pixelOut(pixels.size());
    byRow.LookupRow(bgr.data(), rowOut.data(), int(pixels.size()), direction);
    for (size_t k = 0; k < pixels.size(); ++k) {
      // For direction -1 the row is processed from its last pixel to its first, and this index
      // reproduces that order.
      const size_t i = direction > 0 ? k : pixels.size() - 1 - k;
      uint8_t r, g, b;
      pixelOut[i] = byPixel.Lookup(pixels[i].r, pixels[i].g, pixels[i].b, r, g, b);
    }
    EXPECT_EQ(rowOut, pixelOut);
  }
}

// The cube, gray and monochrome lookups compute each index from the colour alone, so row and pixel
// results must agree without regard to order.
TEST(ArithmeticLookups, RowLookupMatchesPixelLookups) {
  std::mt19937 rng(11);
  const std::vector<Rgb> pixels = RandomPixels(rng, 2000);
  std::vector<uint8_t> bgr;
  for (const Rgb& p : pixels) bgr.insert(bgr.end(), {p.b, p.g, p.r});
  TNetscapeColorLookup cube;
  TGrayScaleLookup gray;
  TMonochromeLookup mono;
  for (TColorLookup* lookup : std::initializer_list<TColorLookup*>{&cube, &gray, &mono}) {
    std::vector<uint8_t> out(pixels.size());
    lookup->LookupRow(bgr.data(), out.data(), int(pixels.size()), 1);
    for (size_t i = 0; i < pixels.size(); ++i) {
      uint8_t r, g, b;
      ASSERT_EQ(out[i], lookup->Lookup(pixels[i].r, pixels[i].g, pixels[i].b, r, g, b)) << i;
    }
  }
}

}  // namespace

namespace {

// The nearest entry by brute force, lowest index among equals.
int BruteNearest(const std::vector<TPaletteEntry>& pal, int r, int g, int b, bool cityBlock) {
  // The strict < keeps the lowest index among equal distances. Squared distances peak at 3 x 255^2
  // = 195075, well within int.
  int best = 0, bestD = std::numeric_limits<int>::max();
  for (size_t i = 0; i < pal.size(); ++i) {
    const int dr = pal[i].peRed - r, dg = pal[i].peGreen - g, db = pal[i].peBlue - b;
    const int d = cityBlock ? std::abs(dr) + std::abs(dg) + std::abs(db) : dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  return best;
}

TEST(ExactLookup, AgreesWithABruteForceSearchEverywhere) {
  std::mt19937 rng(15);
  std::uniform_int_distribution<int> byte(0, 255);
  struct PaletteCase {
    const char* name;
    std::vector<TPaletteEntry> entries;
  };
  std::vector<PaletteCase> palettes;
  palettes.push_back({"one colour", {{40, 80, 120, 0}}});
  palettes.push_back({"two equal colours", {{9, 9, 9, 0}, {9, 9, 9, 0}, {200, 10, 10, 0}}});
  {
    // 193 grays 0.. in steps: many share one 8-wide cell.
    std::vector<TPaletteEntry> grays;
    for (int i = 0; i < 193; ++i) {
      // i*255/192 steps by about 1.33, so each 8-wide range of values holds about six grays.
      const uint8_t v = uint8_t(i * 255 / 192);
      grays.push_back({v, v, v, 0});
    }
    palettes.push_back({"193-colour gradient", grays});
  }
  for (int n : {16, 256}) {
    std::vector<TPaletteEntry> random;
    for (int i = 0; i < n; ++i) random.push_back({uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), 0});
    palettes.push_back({n == 16 ? "16 random" : "256 random", random});
  }
  {
    // Clustered: 256 colours within one small corner, where cells hold many.
    std::vector<TPaletteEntry> tight;
    // Every channel falls in 100..131, so many entries crowd into the same few cells.
    std::uniform_int_distribution<int> small(100, 131);
    for (int i = 0; i < 256; ++i) tight.push_back({uint8_t(small(rng)), uint8_t(small(rng)), uint8_t(small(rng)), 0});
    palettes.push_back({"256 in a 32-wide corner", tight});
  }
  for (const PaletteCase& pc : palettes) {
    for (bool cityBlock : {false, true}) {
      SCOPED_TRACE(std::string(pc.name) + (cityBlock ? ", city-block" : ", euclidean"));
      TPalette palette(pc.entries);
      // Each palette is checked under both distance rules, each against BruteNearest using the
      // matching metric.
      TExactColorLookup lookup(&palette, cityBlock ? TExactColorLookup::CityBlock : TExactColorLookup::Euclidean);
      ASSERT_EQ(lookup.ColorCount(), int(pc.entries.size()));
      // Besides the random probes, each entry adds five near neighbours, with green moving against
      // red and blue. Clamping keeps every probe within 0..255.
      std::vector<Rgb> probes = RandomPixels(rng, 20000);
      // Each entry itself and its close neighbours.
      for (const TPaletteEntry& e : pc.entries)
        for (int d : {-3, -1, 0, 1, 4})
          probes.push_back(Rgb{uint8_t(std::clamp(e.peRed + d, 0, 255)), uint8_t(std::clamp(e.peGreen - d, 0, 255)),
                               uint8_t(std::clamp(e.peBlue + d, 0, 255))});
      for (const Rgb& p : probes) {
        const int want = BruteNearest(pc.entries, p.r, p.g, p.b, cityBlock);
        Rgb got{};
        const int index = lookup.Lookup(p.r, p.g, p.b, got.r, got.g, got.b);
        ASSERT_EQ(index, want) << "colour (" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
        // The returned colour must be that of the brute-force winner, not merely the right index.
        ASSERT_EQ(got, (Rgb{pc.entries[size_t(want)].peRed, pc.entries[size_t(want)].peGreen,
                            pc.entries[size_t(want)].peBlue}));
      }
      // The row lookup answers the same, in either direction.
      std::vector<uint8_t> bgr;
      for (const Rgb& p : probes) bgr.insert(bgr.end(), {p.b, p.g, p.r});
      std::vector<uint8_t> forward(probes.size()), backward(probes.size());
      lookup.LookupRow(bgr.data(), forward.data(), int(probes.size()), 1);
      // The backward pass reads the same buffer and must equal both the forward pass and the brute
      // force, so the result cannot depend on the order of the walk.
      lookup.LookupRow(bgr.data(), backward.data(), int(probes.size()), -1);
      for (size_t i = 0; i < probes.size(); ++i) {
        ASSERT_EQ(forward[i], BruteNearest(pc.entries, probes[i].r, probes[i].g, probes[i].b, cityBlock)) << i;
        ASSERT_EQ(backward[i], forward[i]) << i;
      }
    }
  }
}

TEST(ExactLookup, ColoursSharingACellKeepTheirOwnEntries) {
  // The cell cache of TFastColorLookup gives (64,64,64) and (65,65,65) one
  // answer; the exact lookup gives each its nearest, whatever came first.
  TPalette gray4 = PaletteOf({{0, 0, 0}, {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xFF, 0xFF, 0xFF}});
  TPalette close = PaletteOf({{64, 64, 64}, {66, 66, 66}, {70, 70, 70}});
  for (int order = 0; order < 2; ++order) {
    // A fresh lookup for each order. Under the city-block rule 65 is 189 from 128 and 195 from 0,
    // so it gets index 1 whichever colour is asked first.
    TExactColorLookup lookup(&gray4, TExactColorLookup::CityBlock);
    uint8_t r, g, b;
    if (order == 0) {
      EXPECT_EQ(lookup.Lookup(64, 64, 64, r, g, b), 0);  // a tie: the lower index
      EXPECT_EQ(lookup.Lookup(65, 65, 65, r, g, b), 1);
    } else {
      EXPECT_EQ(lookup.Lookup(65, 65, 65, r, g, b), 1);
      EXPECT_EQ(lookup.Lookup(64, 64, 64, r, g, b), 0);
    }
  }
  TExactColorLookup lookup(&close);
  uint8_t r, g, b;
  // The queries run from high to low although 64, 65, 66 and 70 all share one cell, so a
  // remembered answer would show up here as a wrong index.
  EXPECT_EQ(lookup.Lookup(70, 70, 70, r, g, b), 2);
  EXPECT_EQ(lookup.Lookup(66, 66, 66, r, g, b), 1);
  EXPECT_EQ(lookup.Lookup(64, 64, 64, r, g, b), 0);
  EXPECT_EQ(lookup.Lookup(65, 65, 65, r, g, b), 0);  // 1 from 64, 1 from 66: the lower
}

TEST(ExactLookup, AnEmptyPaletteReportsNoColours) {
  TPalette none(std::vector<TPaletteEntry>{});
  TExactColorLookup lookup(&none);
  // An empty vector and a null pointer both give a count of zero.
  EXPECT_EQ(lookup.ColorCount(), 0);
  TExactColorLookup nothing(nullptr);
  EXPECT_EQ(nothing.ColorCount(), 0);
}

}  // namespace
