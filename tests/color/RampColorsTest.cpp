// A board's colour table: the chosen colours exact, their anti-aliased blends
// close on ramps, a picture's colours dithered into the rest, and every
// pixel's index a matter of its colour and place alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "ColorTestUtil.h"
#include "gif/color/RampColors.h"

namespace {

TPaletteEntry E(Rgb c) { return TPaletteEntry{c.r, c.g, c.b, 0}; }

Rgb Shown(TBitmap& frame, int x, int y) {
  const TPaletteEntry& e = frame.Palette().at(frame.ScanLine(y)[x]);
  return Rgb{e.peRed, e.peGreen, e.peBlue};
}

// `alpha` of `over` on `under`, rounded as text drawing does.
Rgb Blend(Rgb under, Rgb over, int alpha) {
  auto mix = [alpha](int u, int o) { return uint8_t((u * (255 - alpha) + o * alpha + 127) / 255); };
  return Rgb{mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b)};
}

struct ColorSet {
  const char* Name;
  std::vector<Rgb> Chosen;
};

const std::vector<ColorSet>& ColorSets() {
  static const std::vector<ColorSet> sets = {
      {"welcome", {{0x38, 0x38, 0x38}, {0xd5, 0xd5, 0x00}, {0, 0, 0}}},
      {"black and white", {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}}},
      {"saturated", {{0xc8, 0x10, 0x20}, {0x00, 0xff, 0x40}, {0x10, 0x20, 0xf0}}},
      {"close shades", {{100, 100, 100}, {104, 101, 99}, {0, 0, 0}}},
      {"hinge same as back", {{0x0c, 0x28, 0x50}, {0xff, 0xb0, 0x00}, {0x0c, 0x28, 0x50}}},
      {"card colours", {{20, 20, 20}, {240, 240, 230}, {0, 0, 0}, {60, 60, 70}, {200, 30, 30}}},
  };
  return sets;
}

std::unique_ptr<TRampColors> Built(const std::vector<Rgb>& chosen, const TBitmap* picture = nullptr, int limit = 254) {
  auto ramps = std::make_unique<TRampColors>(limit);
  for (const Rgb& c : chosen) ramps->Keep(c.r, c.g, c.b);
  if (picture) ramps->AddPicture(*picture);
  ramps->Finish();
  return ramps;
}

}  // namespace

// The chosen colours lead the table in their order; every blend of two of
// them (every level an anti-aliased edge can have) comes out within a step
// no eye sees, and on their own ramp, never on a colour of a third.
TEST(RampColors, ChosenColoursExactAndBlendsClose) {
  for (const ColorSet& set : ColorSets()) {
    SCOPED_TRACE(set.Name);
    const auto owned = Built(set.Chosen);
    TRampColors& ramps = *owned;
    const std::vector<TPaletteEntry>& table = ramps.Colors();
    ASSERT_LE(table.size(), 254u);
    std::vector<Rgb> distinct;
    for (const Rgb& c : set.Chosen)
      if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    for (size_t i = 0; i < distinct.size(); ++i) EXPECT_EQ(table[i], E(distinct[i])) << "entry " << i;

    for (size_t i = 0; i < distinct.size(); ++i)
      for (size_t j = 0; j < distinct.size(); ++j) {
        if (i == j) continue;
        std::vector<Rgb> px;
        for (int a = 0; a < 256; ++a) px.push_back(Blend(distinct[i], distinct[j], a));
        TBitmap frame = Make24(256, 1, px);
        auto mapped = ramps.MapFrame(frame);
        double sum = 0, worst = 0;
        for (int a = 0; a < 256; ++a) {
          const Rgb got = Shown(*mapped, a, 0);
          const double d = TRampColors::DeltaE(E(px[size_t(a)]), E(got));
          sum += d;
          worst = std::max(worst, d);
          if (a == 0 || a == 255) {
            EXPECT_EQ(got, px[size_t(a)]) << "a chosen colour moved";
          }
          // A chosen colour or a blend of two of them (where lines between
          // chosen colours pass close by, another pair's step may be nearer).
          bool onRamp = false;
          for (size_t p = 0; p < distinct.size() && !onRamp; ++p)
            for (size_t q = p + 1; q < distinct.size() && !onRamp; ++q)
              for (int b = 0; b < 256 && !onRamp; ++b) onRamp = Blend(distinct[p], distinct[q], b) == got;
          EXPECT_TRUE(onRamp) << "pair " << i << "-" << j << " level " << a << " left the ramps";
        }
        EXPECT_LT(worst, 3.0) << "pair " << i << "-" << j;
        EXPECT_LT(sum / 256, 1.5) << "pair " << i << "-" << j;
      }
  }
}

// More chosen colours than the table can give full ramps: every chosen
// colour still stays exact and the table keeps to its limit.
TEST(RampColors, ManyChosenColoursShareTheRoom) {
  std::mt19937 rng(29);
  for (int limit : {254, 64, 16}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::vector<Rgb> chosen = RandomPixels(rng, 14);
    const auto owned = Built(chosen, nullptr, limit);
    TRampColors& ramps = *owned;
    ASSERT_LE(ramps.Colors().size(), size_t(limit));
    TBitmap frame = Make24(14, 1, chosen);
    auto mapped = ramps.MapFrame(frame);
    for (int x = 0; x < 14; ++x) EXPECT_EQ(Shown(*mapped, x, 0), chosen[size_t(x)]) << "colour " << x;
  }
}

// With a picture: its colours fill the entries the ramps leave and come out
// dithered; a pixel's index depends on its colour and place, so the still
// part of a frame keeps its indices when another part changes, and the
// preview's ShowFrame is the mapped frame's colours.
TEST(RampColors, PictureDitheredAndStill) {
  const int w = 96, h = 48;
  std::vector<Rgb> photo;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) photo.push_back(Rgb{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) * 2)});
  const TBitmap picture = Make24(w, h, photo);
  const std::vector<Rgb> chosen = {{0x38, 0x38, 0x38}, {0xd5, 0xd5, 0x00}, {0, 0, 0}};
  const auto owned = Built(chosen, &picture);
    TRampColors& ramps = *owned;
  EXPECT_TRUE(ramps.Dithered());
  EXPECT_GT(ramps.Colors().size(), 150u);
  EXPECT_LE(ramps.Colors().size(), 254u);

  // Text over the picture in the second frame, in the left half only.
  std::vector<Rgb> second = photo;
  for (int y = 10; y < 30; ++y)
    for (int x = 5; x < 40; ++x) second[size_t(y * w + x)] = Blend(second[size_t(y * w + x)], chosen[1], (x * 9) % 256);
  TBitmap one = Make24(w, h, photo), two = Make24(w, h, second);
  auto a = ramps.MapFrame(one), b = ramps.MapFrame(two);
  double error = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x >= 40 || y < 10 || y >= 30) {
        ASSERT_EQ(a->ScanLine(y)[x], b->ScanLine(y)[x]) << "still pixel " << x << "," << y << " changed";
      }
      error += TRampColors::DeltaE(E(photo[size_t(y * w + x)]), E(Shown(*a, x, y)));
    }
  EXPECT_LT(error / (w * h), 6.0) << "mean colour error of the picture";

  TBitmap shown = two;
  ramps.ShowFrame(shown);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = shown.ScanLine(y) + 3 * x;
      ASSERT_EQ((Rgb{p[2], p[1], p[0]}), Shown(*b, x, y)) << x << "," << y;
    }
}

TEST(RampColors, RefusesUseOutOfOrder) {
  TRampColors ramps;
  TBitmap frame = Make24(1, 1, {{1, 2, 3}});
  EXPECT_THROW(ramps.MapFrame(frame), EInvalidGraphicOperation);
  ramps.Finish();
  EXPECT_THROW(ramps.Keep(1, 2, 3), EInvalidGraphicOperation);
  EXPECT_EQ(ramps.Colors().size(), 1u);  // no colours: still a table
}
