// One colour table for an animation: exact where the colours fit, a good
// quantized table with the kept colours exact where they do not, and frames
// that stay still where their pixels do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "ColorTestUtil.h"
#include "gif/color/AnimationColors.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/Octree.h"
#include "gif/color/Reduce.h"

namespace {

// The colour an 8-bit frame shows at (x, y).
Rgb Shown(TBitmap& frame, int x, int y) {
  const TPaletteEntry& e = frame.Palette().at(frame.ScanLine(y)[x]);
  return Rgb{e.peRed, e.peGreen, e.peBlue};
}

Rgb At(const TBitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.ScanLine(y) + 3 * x;
  return Rgb{p[2], p[1], p[0]};
}

// A board: background, ink blended over it in 64 steps (anti-aliased edges),
// and a hinge line; `shift` moves the ink.
TBitmap Board(Rgb back, Rgb ink, Rgb hinge, int shift) {
  const int w = 120, h = 40;
  std::vector<Rgb> px(size_t(w * h), back);
  for (int y = 5; y < 30; ++y)
    for (int x = 0; x < 64; ++x) {
      const int a = (x * 4) & 0xFF;  // 0..252
      auto mix = [a](uint8_t f, uint8_t b) { return uint8_t((f * a + b * (255 - a) + 127) / 255); };
      px[size_t(y * w + (x + shift) % w)] = Rgb{mix(ink.r, back.r), mix(ink.g, back.g), mix(ink.b, back.b)};
    }
  for (int x = 0; x < w; ++x) px[size_t(20 * w + x)] = hinge;
  return Make24(w, h, px);
}

// Smooth colour gradients with a little grain, like a photo: thousands of colours.
TBitmap Photo(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grain(-6, 6);
  std::vector<Rgb> px(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto c = [&](int v) { return uint8_t(std::clamp(v + grain(rng), 0, 255)); };
      px[size_t(y * w + x)] = Rgb{c(40 + 200 * x / w), c(30 + 180 * y / h), c(220 - 150 * (x + y) / (w + h))};
    }
  return Make24(w, h, px);
}

TEST(AnimationColors, ABoardKeepsEveryColourInOneTable) {
  const Rgb back{0x0c, 0x28, 0x50}, ink{0xff, 0xb0, 0x00}, hinge{0xf0, 0xf0, 0xff};
  std::vector<TBitmap> frames;
  for (int shift : {0, 7, 30}) frames.push_back(Board(back, ink, hinge, shift));
  TAnimationColors colors(255);
  for (const TBitmap& f : frames) colors.AddFrame(f);
  colors.Finish();
  EXPECT_TRUE(colors.Exact());
  EXPECT_LE(colors.Colors().size(), 255u);
  for (const TBitmap& f : frames) {
    std::unique_ptr<TBitmap> out = colors.NextFrame();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->PixelFormat(), pf8bit);
    ASSERT_EQ(out->Palette(), colors.Colors());
    for (int y = 0; y < f.Height(); ++y)
      for (int x = 0; x < f.Width(); ++x) ASSERT_EQ(Shown(*out, x, y), At(f, x, y)) << x << "," << y;
  }
  EXPECT_EQ(colors.NextFrame(), nullptr);
}

TEST(AnimationColors, APhotoGetsAGoodTableAndTheKeptColoursStayExact) {
  const Rgb ink{0xff, 0xb0, 0x00}, hinge{0x12, 0x34, 0x56};
  TBitmap frame = Photo(160, 100, 1);
  for (int y = 40; y < 60; ++y)
    for (int x = 10; x < 150; ++x) {
      uint8_t* p = frame.ScanLine(y) + 3 * x;
      const Rgb c = (x / 7) % 2 ? ink : hinge;
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
  TAnimationColors colors(255);
  colors.Keep(ink.r, ink.g, ink.b);
  colors.Keep(hinge.r, hinge.g, hinge.b);
  colors.Keep(1, 2, 3);  // shown nowhere: takes no entry
  colors.AddFrame(frame);
  colors.Finish();
  EXPECT_FALSE(colors.Exact());
  EXPECT_TRUE(colors.Dithered());
  const auto& table = colors.Colors();
  ASSERT_LE(table.size(), 255u);
  ASSERT_GE(table.size(), 250u);
  EXPECT_EQ(table[0], (TPaletteEntry{ink.r, ink.g, ink.b, 0}));
  EXPECT_EQ(table[1], (TPaletteEntry{hinge.r, hinge.g, hinge.b, 0}));
  EXPECT_EQ(std::count(table.begin(), table.end(), TPaletteEntry{1, 2, 3, 0}), 0);
  std::unique_ptr<TBitmap> out = colors.NextFrame();
  for (int y = 40; y < 60; ++y)
    for (int x = 10; x < 150; ++x) ASSERT_EQ(Shown(*out, x, y), At(frame, x, y)) << x << "," << y;

  // Better than the octree's 256 colours with the same dithering.
  const double ours = ColorPSNR(frame, *out);
  TBitmap copy(frame);
  std::unique_ptr<TBitmap> octree = ReduceColors(copy, ReduceOctree, DitherFloydSteinberg, 8, nullptr);
  const double theirs = ColorPSNR(frame, *octree);
  EXPECT_GT(ours, theirs) << "ours " << ours << " dB, octree " << theirs << " dB";
  EXPECT_GT(ours, 32.0);
}

TEST(AnimationColors, ABoardJustOverTheLimitTakesTheNearestColoursUndithered) {
  // 64 blends of ink over the background, background and hinge: 66 colours
  // in a table of 60. The shades lost are one or two levels apart.
  const TBitmap board = Board({10, 20, 30}, {250, 200, 20}, {200, 200, 255}, 0);
  TAnimationColors colors(60);
  colors.Keep(10, 20, 30);
  colors.Keep(200, 200, 255);
  colors.AddFrame(board);
  colors.Finish();
  EXPECT_FALSE(colors.Exact());
  EXPECT_FALSE(colors.Dithered());
  ASSERT_EQ(colors.Colors().size(), 60u);
  std::unique_ptr<TBitmap> out = colors.NextFrame();
  TExactColorLookup nearest(colors.Colors().data(), 60);
  for (int y = 0; y < board.Height(); ++y)
    for (int x = 0; x < board.Width(); ++x) {
      const Rgb c = At(board, x, y);
      ASSERT_EQ(out->ScanLine(y)[x], nearest.IndexOf(c.r, c.g, c.b)) << x << "," << y;
    }
  EXPECT_EQ(Shown(*out, 100, 2), (Rgb{10, 20, 30}));
  EXPECT_EQ(Shown(*out, 100, 20), (Rgb{200, 200, 255}));
}

TEST(AnimationColors, UnchangedPixelsKeepTheirIndices) {
  TBitmap first = Photo(90, 60, 2);
  TBitmap second(first);
  for (int y = 20; y < 30; ++y)
    for (int x = 30; x < 50; ++x) std::fill_n(second.ScanLine(y) + 3 * x, 3, uint8_t(200));
  TAnimationColors colors(255);
  colors.AddFrame(first);
  colors.AddFrame(second);
  colors.AddFrame(first);
  ASSERT_EQ(colors.FrameCount(), 3);
  colors.Finish();
  ASSERT_FALSE(colors.Exact());
  auto a = colors.NextFrame(), b = colors.NextFrame(), c = colors.NextFrame();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x) {
      const bool patch = y >= 20 && y < 30 && x >= 30 && x < 50;
      if (patch) {
        // The gray patch is dithered from the table, so it shows near 200.
        const Rgb s = Shown(*b, x, y);
        ASSERT_LE(std::abs(s.r - 200) + std::abs(s.g - 200) + std::abs(s.b - 200), 30) << x << "," << y;
        continue;
      }
      ASSERT_EQ(b->ScanLine(y)[x], a->ScanLine(y)[x]) << x << "," << y;
      ASSERT_EQ(c->ScanLine(y)[x], b->ScanLine(y)[x]) << x << "," << y;
    }
}

TEST(QuantizeColors, FewColoursComeBackExactlyKeptOnesFirst) {
  const std::vector<TWeightedColor> colors = {{10, 20, 30, 5}, {200, 0, 0, 50}, {1, 1, 1, 7}, {9, 9, 9, 0}};
  EXPECT_EQ(QuantizeColors(colors, 256),
            (std::vector<TPaletteEntry>{{200, 0, 0, 0}, {1, 1, 1, 0}, {10, 20, 30, 0}}));
  EXPECT_EQ(QuantizeColors(colors, 4, {{10, 20, 30, 0}, {77, 77, 77, 0}}),
            (std::vector<TPaletteEntry>{{10, 20, 30, 0}, {77, 77, 77, 0}, {200, 0, 0, 0}, {1, 1, 1, 0}}));
  // Out-of-range counts: at least one entry, at most 256.
  EXPECT_EQ(QuantizeColors(colors, 0).size(), 1u);
  EXPECT_EQ(QuantizeColors(colors, 1).front(), (TPaletteEntry{162, 2, 3, 0}));  // the weighted mean, rounded
}

TEST(QuantizeColors, ManyColoursAreSharedOutDeterministically) {
  std::mt19937 rng(3);
  std::vector<TWeightedColor> colors;
  for (const Rgb& p : RandomPixels(rng, 100000)) colors.push_back({p.r, p.g, p.b, uint64_t{1} + p.r % 5});
  const auto a = QuantizeColors(colors, 64);
  const auto b = QuantizeColors(colors, 64);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 64u);
  std::set<uint32_t> distinct;
  for (const TPaletteEntry& e : a) distinct.insert(uint32_t(e.peRed) << 16 | e.peGreen << 8 | e.peBlue);
  EXPECT_EQ(distinct.size(), 64u);
}

}  // namespace
