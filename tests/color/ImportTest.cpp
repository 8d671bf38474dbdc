// Bitmap import into a frame, transparency from a mask, and the rendering of a
// frame back into a bitmap with its mask.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ColorTestUtil.h"
#include "gif/GIFImage.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/ColorMessages.h"
#include "gif/color/DitherEngine.h"
#include "gif/color/Reduce.h"

namespace {

// Copies the frame's DataSize index bytes, one per pixel in row order, which is the order the
// tests lay pixels out in.
std::vector<uint8_t> FrameIndices(TGIFSubImage& frame) {
  return std::vector<uint8_t>(frame.Data(), frame.Data() + frame.DataSize());
}

// Colour table entries as Rgb in index order, so whole tables can be compared.
std::vector<Rgb> MapColors(const TGIFColorMap& map) {
  std::vector<Rgb> out;
  for (int i = 0; i < map.Count(); ++i) out.push_back(Rgb{map.Entry(i).Red, map.Entry(i).Green, map.Entry(i).Blue});
  return out;
}

// Records every progress event; the defaulted equality lets whole event lists be compared with
// EXPECT_EQ.
struct ProgressLog {
  struct Call {
    int stage, percent;
    std::string msg;
    friend bool operator==(const Call&, const Call&) = default;
  };
  std::vector<Call> calls;
  void Attach(TGIFImage& doc) {
    // The handler keeps this pointer, so the log must stay alive for as long as the document can
    // still report progress.
    doc.OnProgress = [this](void*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& msg) {
      calls.push_back(Call{stage, percent, msg});
    };
  }
};

TEST(BitmapImport, CapturedFrameGetsTheCubeMapAndCubeIndices) {
  // A screen capture arrives as a device bitmap; the defaults reduce it to the
  // 216-colour cube pixel by pixel.
  std::mt19937 rng(42);
  const int w = 37, h = 9;
  const auto pixels = RandomPixels(rng, w * h);
  // Filled one pixel at a time through the canvas, in device format.
  TBitmap capture(w, h, pfDevice);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb& p = pixels[size_t(y) * w + x];
      capture.Canvas().SetPixel(x, y, RGBColor(p.r, p.g, p.b));
    }
  TGIFImage doc;
  std::vector<std::string> warnings;
  doc.OnWarning = [&](void*, int, const std::string& m) { warnings.push_back(m); };
  ASSERT_EQ(doc.Add(capture), 0);
  EXPECT_TRUE(warnings.empty());
  // Import reads the bitmap without changing its format.
  EXPECT_EQ(capture.PixelFormat(), pfDevice) << "the caller's bitmap is not converted";
  // The document's screen takes the frame's size.
  EXPECT_EQ(doc.Width(), w);
  EXPECT_EQ(doc.Height(), h);
  TGIFSubImage& frame = *doc.Images()[0];
  ASSERT_EQ(frame.Width(), w);
  ASSERT_EQ(frame.Height(), h);
  const auto map = MapColors(frame.ColorMap());
  // 256 entries: the 216 cube colours, followed by entries that must be black.
  ASSERT_EQ(map.size(), 256u);
  // Index i = 36r + 6g + b over levels 0..5, each level 51 apart; e.g. 215 is white and 41 is (51,
  // 0, 255).
  for (int i = 0; i < 216; ++i)
    ASSERT_EQ(map[i], (Rgb{uint8_t(51 * (i / 36)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i % 6))})) << i;
  // Every entry past the cube is black.
  for (int i = 216; i < 256; ++i) ASSERT_EQ(map[i], (Rgb{0, 0, 0})) << i;
  const auto idx = FrameIndices(frame);
  for (size_t i = 0; i < idx.size(); ++i) {
    const Rgb& p = pixels[i];
    // Each channel rounds to its nearest level; e.g. (26, 0, 255) gives 36 * 1 + 0 + 5 = 41.
    const int want = 36 * ((p.r + 25) / 51) + 6 * ((p.g + 25) / 51) + (p.b + 25) / 51;
    ASSERT_EQ(idx[i], want) << "pixel " << i;
  }
}

// Pixels as a 24- or 32-bit bitmap; the fourth byte of a 32-bit pixel is
// `alpha(i)` for pixel i, which the reduction ignores.
template <class Alpha>
TBitmap MakeBitmap(TPixelFormat pf, int w, int h, const std::vector<Rgb>& pixels, Alpha alpha) {
  TBitmap bmp(w, h, pf);
  // Every format other than pf24bit is filled with four bytes per pixel.
  const int bytes = pf == pf24bit ? 3 : 4;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, row += bytes) {
      const size_t i = size_t(y) * w + x;
      const Rgb& p = pixels[i];
      // Within a pixel the bytes go blue, green, red.
      row[0] = p.b, row[1] = p.g, row[2] = p.r;
      if (bytes == 4) row[3] = alpha(i);
    }
  }
  return bmp;
}

std::vector<uint8_t> SavedBytes(TGIFImage& doc) {
  TMemoryStream stream;
  doc.SaveToStream(stream);
  // Copies the bytes out, so documents can still be compared after the stream is gone.
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(p, p + stream.Size());
}

// Every value on either side of each halfway point between two cube levels
// (25 | 26, 76 | 77, ...), the levels themselves and their neighbours.
std::vector<uint8_t> ChannelCorners() {
  // 16 values near the six levels (-1 and 256 drop out) plus 20 around the five halfway points
  // make 36 values, so the corner cube has 36^3 = 46656 colours.
  std::vector<uint8_t> v;
  for (int level = 0; level < 6; ++level)
    for (int d = -1; d <= 1; ++d)
      if (51 * level + d >= 0 && 51 * level + d <= 255) v.push_back(uint8_t(51 * level + d));
  for (int level = 0; level < 5; ++level)
    for (int d = 24; d <= 27; ++d) v.push_back(uint8_t(51 * level + d));
  return v;
}

// Board-like rows: runs of a few colours, 1 to 40 pixels long, with short
// ramps between some of them (anti-aliased edges).
std::vector<Rgb> RunPixels(std::mt19937& rng, int count) {
  // Two of these colours differ only by one in blue, so near-equal neighbours occur.
  const Rgb colours[] = {{56, 56, 56}, {213, 213, 0}, {0, 0, 0}, {56, 56, 57}, {255, 255, 255}};
  std::uniform_int_distribution<int> pick(0, 4), length(1, 40), ramp(0, 3);
  std::vector<Rgb> out;
  while (int(out.size()) < count) {
    const Rgb c = colours[pick(rng)];
    for (int n = length(rng); n > 0; --n) out.push_back(c);
    const Rgb d = colours[pick(rng)];
    // Adds n = 0 to 3 interpolated pixels at k / (n + 1) of the way; e.g. going from 0 to 255 with
    // n = 3 gives 63, 127 and 191.
    for (int k = 1, n = ramp(rng); k <= n; ++k)
      out.push_back(Rgb{uint8_t(c.r + (d.r - c.r) * k / (n + 1)), uint8_t(c.g + (d.g - c.g) * k / (n + 1)),
                        uint8_t(c.b + (d.b - c.b) * k / (n + 1))});
  }
  // The last run can overshoot count, so the tail is cut off.
  out.resize(size_t(count));
  return out;
}

TEST(BitmapImport, CubeIndicesStraightFromTheRowsMatchTheReducedPicture) {
  // The default import of a 24- or 32-bit bitmap writes the cube indices
  // straight into the frame. It must give what reducing to an 8-bit picture
  // and importing that gives (the general path): indices, colour table,
  // progress, saved bytes, and the frame's rendering when asked for.
  std::mt19937 rng(19);
  std::vector<Rgb> corners;
  // Every combination of the corner values, one colour per pixel.
  for (uint8_t r : ChannelCorners())
    for (uint8_t g : ChannelCorners())
      for (uint8_t b : ChannelCorners()) corners.push_back(Rgb{r, g, b});
  // The cube lookup gives the expected indices independently of either import path.
  TNetscapeColorLookup lookup;
  for (const char* input : {"random", "channel corners", "runs"}) {
    for (TPixelFormat pf : {pf24bit, pf32bit, pfDevice}) {
      for (int w : {1, 3, 15, 16, 17, 18, 19, 31, 33, 35, 48, 757}) {
        SCOPED_TRACE(std::string(input) + ", " + std::to_string(BitsPerPixel(pf)) + " bits, width " +
                     std::to_string(w));
        const std::string name = input;
        // Enough rows to hold every corner colour; at width 757, the 46656 colours need 62 rows.
        const int h = name == "channel corners" ? int(corners.size() + w - 1) / w : 7;
        std::vector<Rgb> pixels = name == "random" ? RandomPixels(rng, w * h) : name == "runs" ? RunPixels(rng, w * h)
                                                                                             : corners;
        // The last row of corners is padded with white; the other inputs already have w * h
        // pixels.
        pixels.resize(size_t(w) * h, Rgb{255, 255, 255});
        // Runs keep one fourth byte for long stretches (the same pixel), the others change it freely.
        const uint32_t seed = rng();
        // For runs the fourth byte changes only every 50 pixels; otherwise it is mixed from the
        // position and the seed.
        auto alpha = [&](size_t i) { return name == "runs" ? uint8_t(i / 50 * 85) : uint8_t(i * 2654435761u + seed); };
        const TBitmap src = MakeBitmap(pf, w, h, pixels, alpha);

        TGIFImage straight;
        ProgressLog straightLog;
        straightLog.Attach(straight);
        // Default settings, on the straight path.
        ASSERT_EQ(straight.Add(src), 0);
        TGIFSubImage& frame = *straight.Images()[0];

        // The general path: reduce to 8 bits on the cube without dithering, then import that
        // indexed bitmap.
        std::unique_ptr<TBitmap> reduced = ReduceColorsOf(src, ReduceNetscape216, DitherNone, 8, nullptr);
        TGIFImage general;
        ProgressLog generalLog;
        generalLog.Attach(general);
        ASSERT_EQ(general.Add(*reduced), 0);
        TGIFSubImage& reference = *general.Images()[0];

        std::vector<uint8_t> want;
        for (const Rgb& p : pixels) {
          uint8_t r, g, b;
          want.push_back(lookup.Lookup(p.r, p.g, p.b, r, g, b));
        }
        // Both the reduced bitmap and the straight frame must equal the per-pixel lookup.
        ASSERT_EQ(Indices(*reduced), want);
        ASSERT_EQ(FrameIndices(frame), want);
        ASSERT_EQ(MapColors(frame.ColorMap()), MapColors(reference.ColorMap()));
        ASSERT_EQ(frame.ColorMap().Count(), 256);
        // The same progress events, in the same order, as the general path.
        EXPECT_EQ(straightLog.calls, generalLog.calls);
        // The saved files must be identical byte for byte.
        EXPECT_EQ(SavedBytes(straight), SavedBytes(general));
        // No reduced picture is kept; asked for, it is the one the general path made.
        EXPECT_FALSE(frame.HasBitmap());
        // Asking for the bitmap now builds it.
        TBitmap* rendering = frame.Bitmap();
        ASSERT_NE(rendering, nullptr);
        EXPECT_EQ(rendering->PixelFormat(), pf8bit);
        EXPECT_EQ(rendering->Palette(), reduced->Palette());
        // The rendering built on demand holds the same indices.
        EXPECT_EQ(Indices(*rendering), want);
      }
    }
  }
}

TEST(BitmapImport, OtherReductionsStillGoThroughTheReducedPicture) {
  // Dithering, other palettes and other formats keep the general path: the
  // frame holds the reduced picture and its indices.
  std::mt19937 rng(20);
  const int w = 33, h = 5;
  const auto pixels = RandomPixels(rng, w * h);
  struct Case {
    const char* name;
    TPixelFormat pf;
    int method, dither;
  } cases[] = {
      {"cube, Floyd-Steinberg", pf32bit, ReduceNetscape216, DitherFloydSteinberg},
      {"cube, Burkes", pf24bit, ReduceNetscape216, DitherBurkes},
      {"256 grays", pfDevice, ReduceGray256, DitherNone},
      {"octree", pf24bit, ReduceOctree, DitherNone},
      {"16-bit source onto the cube", pf16bit, ReduceNetscape216, DitherNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built as 32-bit, then converted to the case's format.
    TBitmap src = MakeBitmap(pf32bit, w, h, pixels, [](size_t) { return uint8_t(0); });
    src.SetPixelFormat(c.pf);
    // None of these cases qualifies for the straight path.
    EXPECT_FALSE(ReducesStraightToCube(src, c.method, c.dither));
    TGIFImage doc;
    doc.SetColorReduction(static_cast<TColorReduction>(c.method));
    doc.SetDitherMode(static_cast<TDitherMode>(c.dither));
    ASSERT_EQ(doc.Add(src), 0);
    TGIFSubImage& frame = *doc.Images()[0];
    // Reduced the same way outside the document, with the document's reduction bits.
    std::unique_ptr<TBitmap> reduced = ReduceColorsOf(src, c.method, c.dither, doc.ReductionBits(), nullptr);
    // On the general path the frame keeps the reduced picture.
    ASSERT_TRUE(frame.HasBitmap());
    EXPECT_EQ(Indices(*frame.Bitmap()), Indices(*reduced));
    EXPECT_EQ(FrameIndices(frame), Indices(*reduced));
  }
}

TEST(BitmapImport, TrueColourTakenOverInOrderOfFirstAppearance) {
  // b first appears at pixel 0, a at pixel 1 and c at pixel 3, which gives the table order b, a,
  // c.
  const Rgb a{1, 2, 3}, b{200, 0, 0}, c{0, 0, 255};
  TBitmap src = Make24(3, 2, {b, a, b, c, a, c});
  TGIFImage doc;
  doc.SetColorReduction(ReduceNone);
  doc.Add(src);
  TGIFSubImage& frame = *doc.Images()[0];
  EXPECT_EQ(MapColors(frame.ColorMap()), (std::vector<Rgb>{b, a, c}));
  EXPECT_EQ(FrameIndices(frame), (std::vector<uint8_t>{0, 1, 0, 2, 1, 2}));
  ASSERT_TRUE(frame.HasBitmap());
  // With no reduction, the kept rendering stays in the 24-bit source format.
  EXPECT_EQ(frame.Bitmap()->PixelFormat(), pf24bit);
}

TEST(BitmapImport, CacheNeverChangesTheResult) {
  // Nine colours in rotation overflow the 8-slot cache on every pixel; the
  // indices must still be the plain first-appearance numbering.
  std::mt19937 rng(8);
  // Nine colours; RandomPixels may repeat one, and the linear search below numbers such a repeat
  // the same way.
  std::vector<Rgb> palette = RandomPixels(rng, 9);
  for (int pattern = 0; pattern < 3; ++pattern) {
    SCOPED_TRACE(pattern);
    std::vector<Rgb> pixels;
    std::uniform_int_distribution<int> pick(0, 8);
    for (int i = 0; i < 20 * 7; ++i) {
      // Pattern 0 cycles 0..8. Pattern 1 steps by 4 mod 9 (0, 4, 8, 3, ...) and reaches all nine,
      // since 4 and 9 share no factor. Pattern 2 is random.
      const int k = pattern == 0 ? i % 9 : pattern == 1 ? (i * 4) % 9 : pick(rng);
      pixels.push_back(palette[k]);
    }
    TBitmap src = Make24(20, 7, pixels);
    TGIFSubImage frame(nullptr);
    frame.Assign(src);  // a free-standing frame uses a new document's settings
    std::vector<Rgb> order;
    std::vector<uint8_t> want;
    // Expected numbering: a colour's index is its position among first appearances.
    for (const Rgb& p : pixels) {
      auto it = std::find(order.begin(), order.end(), p);
      if (it == order.end()) it = order.insert(order.end(), p);
      want.push_back(uint8_t(it - order.begin()));
    }
    // The default method maps to the cube first; compare with ReduceNone too.
    TGIFImage doc;
    doc.SetColorReduction(ReduceNone);
    doc.Add(src);
    // ReduceNone keeps the first-appearance numbering and a table in that same order.
    EXPECT_EQ(FrameIndices(*doc.Images()[0]), want);
    EXPECT_EQ(MapColors(doc.Images()[0]->ColorMap()), order);
  }
}

TEST(BitmapImport, The257thColourOverflowsAndAddAddsNothing) {
  std::vector<Rgb> pixels;
  // i >> 8 makes pixel 256 (red wraps to 0, green is 1) differ from pixel 0, so all 257 colours
  // are distinct.
  for (int i = 0; i < 257; ++i) pixels.push_back(Rgb{uint8_t(i), uint8_t(i >> 8), 7});
  TBitmap src = Make24(257, 1, pixels);
  TGIFImage doc;
  doc.SetColorReduction(ReduceNone);
  ProgressLog log;
  log.Attach(doc);
  try {
    doc.Add(src);
    // Add must throw.
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), gifmsg::TooManyColors);
  }
  // A failed Add leaves no frame.
  EXPECT_EQ(doc.Images().Count(), 0);
  ASSERT_FALSE(log.calls.empty());
  // Progress is closed with psEnding at 0 percent, even on failure.
  EXPECT_EQ(log.calls.back(), (ProgressLog::Call{psEnding, 0, gifmsg::ProgressConverting}));
  // 256 colours fit.
  pixels.pop_back();
  TBitmap fits = Make24(256, 1, pixels);
  // Without the last pixel, exactly 256 colours fill the map.
  EXPECT_EQ(doc.Add(fits), 0);
  EXPECT_EQ(doc.Images()[0]->ColorMap().Count(), 256);
}

TEST(BitmapImport, UnusableReductionSettingsFailClearly) {
  struct Case {
    const char* name;
    int method, dither;
    const char* message;
  } cases[] = {
      {"method above 9", 10, 0, gifmsg::BadColorReduction},
      {"dither mode above 6", ReduceNetscape216, 7, gifmsg::BadDitherMode},
      {"method 9 has no palette to reduce to", ReducePalette, 0, gifmsg::NoReductionColors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage doc;
    doc.SetColorReduction(static_cast<TColorReduction>(c.method));
    doc.SetDitherMode(static_cast<TDitherMode>(c.dither));
    TBitmap src = Make24(4, 4, std::vector<Rgb>(16, Rgb{9, 9, 9}));
    try {
      doc.Add(src);
      ADD_FAILURE() << "no exception";
    } catch (const GIFException& e) {
      // Each message names the setting that failed.
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(doc.Images().Count(), 0);
    // An indexed bitmap is not reduced, so the same settings take it.
    TBitmap indexed(4, 4, pf8bit);
    EXPECT_EQ(doc.Add(indexed), 0);
  }
}

TEST(BitmapImport, OneBitRowsFromTheMostSignificantBit) {
  TBitmap src(10, 2, pf1bit);
  src.SetPalette({TPaletteEntry{10, 20, 30, 0}, TPaletteEntry{200, 210, 220, 0}});
  // Row 0 reads 1,0,1,1,0,0,0,0 from byte 0 and 0,1 from the top two bits of byte 1; the rest of
  // byte 1 lies past the width.
  src.ScanLine(0)[0] = 0b10110000;
  src.ScanLine(0)[1] = 0b01000000;
  // Row 1 is seven zeros and a 1, then 1, 0.
  src.ScanLine(1)[0] = 0b00000001;
  src.ScanLine(1)[1] = 0b10000000;
  TGIFImage doc;
  doc.SetColorReduction(static_cast<TColorReduction>(200));  // never consulted
  doc.Add(src);
  TGIFSubImage& frame = *doc.Images()[0];
  // The table is the two-entry source palette.
  EXPECT_EQ(MapColors(frame.ColorMap()), (std::vector<Rgb>{{10, 20, 30}, {200, 210, 220}}));
  EXPECT_EQ(FrameIndices(frame), (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1,  //
                                                       0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
}

TEST(BitmapImport, FourBitHighNibbleFirst) {
  TBitmap src(3, 1, pf4bit);
  std::vector<TPaletteEntry> pal;
  for (int i = 0; i < 16; ++i) pal.push_back(TPaletteEntry{uint8_t(i * 16), uint8_t(i), 0, 0});
  src.SetPalette(pal);
  // 0xAB gives pixels 10 and 11; 0xC7 gives 12, and its low nibble lies past the third pixel.
  src.ScanLine(0)[0] = 0xAB;
  src.ScanLine(0)[1] = 0xC7;
  TGIFImage doc;
  doc.Add(src);
  TGIFSubImage& frame = *doc.Images()[0];
  EXPECT_EQ(FrameIndices(frame), (std::vector<uint8_t>{0xA, 0xB, 0xC}));
  // The whole 16-entry palette is taken over, used or not.
  EXPECT_EQ(frame.ColorMap().Count(), 16);
  // Entry 11 is (11 * 16, 11, 0).
  EXPECT_EQ(MapColors(frame.ColorMap())[11], (Rgb{176, 11, 0}));
}

TEST(BitmapImport, EightBitTakenOverWithItsTable) {
  TBitmap src(5, 2, pf8bit);
  std::vector<TPaletteEntry> pal;
  for (int i = 0; i < 256; ++i) pal.push_back(TPaletteEntry{uint8_t(i), uint8_t(255 - i), 9, 0});
  src.SetPalette(pal);
  // The index is 50y + 7x, so the rows read 0, 7, ..., 28 and 50, 57, ..., 78.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) src.ScanLine(y)[x] = uint8_t(50 * y + 7 * x);
  TGIFImage doc;
  doc.Add(src);
  TGIFSubImage& frame = *doc.Images()[0];
  EXPECT_EQ(FrameIndices(frame), (std::vector<uint8_t>{0, 7, 14, 21, 28, 50, 57, 64, 71, 78}));
  ASSERT_EQ(frame.ColorMap().Count(), 256);
  // Entry 57 is (57, 255 - 57, 9).
  EXPECT_EQ(MapColors(frame.ColorMap())[57], (Rgb{57, 198, 9}));
  // The frame keeps a copy of the source as its rendering.
  ASSERT_TRUE(frame.HasBitmap());
  EXPECT_EQ(Indices(*frame.Bitmap()), Indices(src));
}

TEST(BitmapImport, ProgressEvery32Rows) {
  // A zero-filled 8-bit bitmap of 70 rows; only the progress matters here.
  TBitmap src(3, 70, pf8bit);
  TGIFImage doc;
  ProgressLog log;
  log.Attach(doc);
  doc.Add(src);
  const std::string m = gifmsg::ProgressConverting;
  // Reports at rows 0, 32 and 64: 3200 / 70 = 45.7 and 6400 / 70 = 91.4 round to 46 and 91, then
  // 100 at the end.
  EXPECT_EQ(log.calls, (std::vector<ProgressLog::Call>{
                           {psStarting, 0, m}, {psRunning, 0, m}, {psRunning, 46, m}, {psRunning, 91, m}, {psEnding, 100, m}}));
}

TEST(BitmapImport, BitmapWiderThanAFrameCanBeIsRefused) {
  TGIFImage doc;
  // 65536 columns, one more than a GIF's 16-bit width field holds.
  TBitmap wide(0x10000, 1, pf8bit);
  try {
    doc.Add(wide);
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), gifmsg::ImageTooLarge);
  }
  EXPECT_EQ(doc.Images().Count(), 0);
  EXPECT_EQ(doc.Width(), 0) << "the screen did not take the truncated width";
}

TEST(BitmapImport, FrameTakesItsOwnBitmapAgain) {
  TGIFImage doc;
  doc.SetColorReduction(ReduceNone);
  doc.Add(Make24(3, 1, {{1, 1, 1}, {2, 2, 2}, {1, 1, 1}}));
  TGIFSubImage& frame = *doc.Images()[0];
  // The frame's own rendering, fed back to it, gives the same indices and a two-entry table.
  frame.Assign(*frame.Bitmap());
  EXPECT_EQ(FrameIndices(frame), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(frame.ColorMap().Count(), 2);
}

TEST(BitmapImport, EmptyBitmapLeavesAnEmptyFrame) {
  TGIFSubImage frame(nullptr);
  frame.Assign(Make24(2, 1, {{1, 1, 1}, {2, 2, 2}}));
  // An empty bitmap clears what the earlier Assign left.
  frame.Assign(TBitmap());
  EXPECT_TRUE(frame.Empty());
  EXPECT_EQ(frame.ColorMap().Count(), 0);
  EXPECT_EQ(frame.Bitmap(), nullptr);
}

// --- Transparency from a mask ------------------------------------------------

TBitmap MaskOf(int w, int h, std::initializer_list<std::pair<int, int>> transparent) {
  // Mask pixels stay black unless listed; each listed (x, y) is set to a non-black colour, which
  // marks it transparent.
  TBitmap mask(w, h, pf24bit);
  for (auto [x, y] : transparent) mask.Canvas().SetPixel(x, y, RGBColor(1, 0, 0));  // any non-black
  return mask;
}

TEST(ApplyMask, MarkedPixelsTakeANewBlackEntry) {
  const Rgb a{10, 10, 10}, b{20, 20, 20}, c{30, 30, 30};
  TGIFImage doc;
  doc.SetColorReduction(ReduceNone);
  // Use counts 2, 3, 1: sorting by use puts b first.
  doc.Add(Make24(3, 2, {a, b, b, c, a, b}));
  TGIFSubImage& frame = *doc.Images()[0];
  // Marks the last pixel, (2, 1).
  frame.ApplyMask(MaskOf(3, 2, {{2, 1}}));
  // After sorting by use, the new black entry is appended at 3 and the marked pixel takes it.
  EXPECT_EQ(MapColors(frame.ColorMap()), (std::vector<Rgb>{b, a, c, {0, 0, 0}}));
  EXPECT_EQ(FrameIndices(frame), (std::vector<uint8_t>{1, 0, 0, 2, 1, 3}));
  ASSERT_NE(frame.GraphicControlExtension(), nullptr);
  EXPECT_TRUE(frame.Transparent());
  EXPECT_EQ(frame.GraphicControlExtension()->TransparentColorIndex(), 3);
  // The graphic control extension is the frame's only extension.
  EXPECT_EQ(frame.Extensions().Count(), 1);
}

TEST(ApplyMask, MaskOfAnotherSizeCountsWhereItOverlaps) {
  const Rgb a{10, 10, 10}, b{20, 20, 20};
  // A 1 x 1 mask covers only pixel (0, 0); a 5 x 5 mask covers the whole 2 x 2 frame.
  for (auto [mw, mh] : {std::pair{1, 1}, std::pair{5, 5}}) {
    SCOPED_TRACE(std::to_string(mw) + " x " + std::to_string(mh));
    TGIFImage doc;
    doc.SetColorReduction(ReduceNone);
    doc.Add(Make24(2, 2, {a, a, a, b}));
    TGIFSubImage& frame = *doc.Images()[0];
    TBitmap mask(mw, mh, pf24bit);
    mask.Canvas().Brush().SetColor(clWhite);
    mask.Canvas().FillRect(Rect(0, 0, mw, mh));
    frame.ApplyMask(mask);
    // a, used three times, sorts to 0, b to 1, and the black entry is 2.
    const std::vector<uint8_t> want = mw == 1 ? std::vector<uint8_t>{2, 0, 0, 1} : std::vector<uint8_t>{2, 2, 2, 2};
    EXPECT_EQ(FrameIndices(frame), want);
  }
}

TEST(ApplyMask, NoTransparencyWhenNothingCanOrNeedsToChange) {
  struct Case {
    const char* name;
    int colours;      // distinct colours in a 16 x 16 frame; 0: no colour map at all
    bool maskAnything;
    int countAfter;
  } cases[] = {
      {"full map", 256, true, 256},
      {"empty map", 0, true, 0},
      {"no pixel marked: the black entry goes again", 3, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage doc;
    doc.SetColorReduction(ReduceNone);
    TGIFSubImage* frame;
    if (c.colours > 0) {
      std::vector<Rgb> pixels;
      // i % colours gives exactly that many distinct reds; 256 fills the map.
      for (int i = 0; i < 256; ++i) pixels.push_back(Rgb{uint8_t(i % c.colours), 5, 5});
      doc.Add(Make24(16, 16, pixels));
      frame = doc.Images()[0];
    } else {
      // A frame with bounds but no colour map.
      frame = new TGIFSubImage(&doc);
      doc.Add(frame);
      frame->SetBounds(0, 0, 16, 16);
    }
    // What each pixel shows (sorting the map by use may renumber it).
    auto shown = [&] {
      std::vector<Rgb> out;
      const auto map = MapColors(frame->ColorMap());
      for (uint8_t i : FrameIndices(*frame)) out.push_back(i < map.size() ? map[i] : Rgb{1, 2, 3});
      return out;
    };
    const auto before = shown();
    // With nothing marked, the mask is all black.
    frame->ApplyMask(c.maskAnything ? MaskOf(16, 16, {{3, 4}}) : MaskOf(16, 16, {}));
    // No case may add an extension, turn on transparency or change any colour shown.
    EXPECT_EQ(frame->ColorMap().Count(), c.countAfter);
    EXPECT_EQ(frame->Extensions().Count(), 0);
    EXPECT_FALSE(frame->Transparent());
    EXPECT_EQ(shown(), before);
  }
}

// --- Rendering a frame back into a bitmap ----------------------------------------------

TEST(FrameBitmap, DirectRenderingCopiesIndicesAndBuildsTheMask) {
  const Rgb a{10, 10, 10}, b{20, 20, 20}, c{30, 30, 30};
  TGIFImage doc;
  doc.SetColorReduction(ReduceNone);
  doc.Add(Make24(3, 2, {a, b, c, c, b, a}));
  TGIFSubImage& frame = *doc.Images()[0];
  // Marks (2, 0) and (0, 1).
  frame.ApplyMask(MaskOf(3, 2, {{2, 0}, {0, 1}}));
  const int t = frame.GraphicControlExtension()->TransparentColorIndex();
  // Dropping both forces Bitmap() to render from the indices and build the mask afresh.
  frame.FreeBitmap();
  frame.FreeMask();
  ProgressLog log;
  log.Attach(doc);
  TBitmap* bmp = frame.Bitmap();
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->PixelFormat(), pf8bit);
  // The rendering holds the frame's indices unchanged.
  EXPECT_EQ(Indices(*bmp), FrameIndices(frame));
  // The palette has 256 entries; those up to the table's count copy it.
  ASSERT_EQ(bmp->Palette().size(), 256u);
  for (int i = 0; i < frame.ColorMap().Count(); ++i) {
    const TGIFColor& e = frame.ColorMap().Entry(i);
    EXPECT_EQ(bmp->Palette()[i], (TPaletteEntry{e.Red, e.Green, e.Blue, 0})) << i;
  }
  // The marked pixel holds the transparent index.
  EXPECT_EQ(frame.Pixels(2, 0), t);
  ASSERT_NE(frame.Mask(), nullptr);
  EXPECT_FALSE(frame.NeedMask());
  EXPECT_EQ(frame.Mask()->PixelFormat(), pf1bit);
  // Mask bits run from the most significant bit: x = 2 is 0x20 in row 0 and x = 0 is 0x80 in row
  // 1; a set bit marks a transparent pixel.
  EXPECT_EQ(frame.Mask()->ScanLine(0)[0], 0x20);
  EXPECT_EQ(frame.Mask()->ScanLine(1)[0], 0x80);
  const std::string m = gifmsg::ProgressRendering;
  // Rendering reports its start, one running step and its end.
  EXPECT_EQ(log.calls, (std::vector<ProgressLog::Call>{{psStarting, 0, m}, {psRunning, 0, m}, {psEnding, 100, m}}));
  EXPECT_EQ(frame.Bitmap(), bmp) << "cached";
}

TEST(FrameBitmap, DitheredRenderingOntoTheCubeSkipsTransparentPixels) {
  // Width 10: the right-to-left second row starts at bit 0x40 of byte 1.
  const int w = 10, h = 3;
  std::mt19937 rng(77);
  auto pixels = RandomPixels(rng, w * h);
  TGIFImage doc;
  doc.SetColorReduction(ReduceNone);
  doc.SetDrawOptions(doFixedPalette);  // the fixed cube on any screen
  ASSERT_TRUE(doc.UsesFixedPalette());
  doc.Add(Make24(w, h, pixels));
  TGIFSubImage& frame = *doc.Images()[0];
  // Marks (9, 1), the first pixel of the right-to-left row, and (4, 2).
  frame.ApplyMask(MaskOf(w, h, {{9, 1}, {4, 2}}));
  ASSERT_TRUE(frame.Transparent());
  const int t = frame.GraphicControlExtension()->TransparentColorIndex();
  frame.FreeBitmap();
  frame.FreeMask();
  TBitmap* bmp = frame.Bitmap();
  ASSERT_NE(bmp, nullptr);

  // The same walk by hand: transparent pixels keep the fill index, pass no error.
  const TGIFColor black = frame.ColorMap().Entry(t);
  // The fill index for the transparent colour; for black all three terms are 0, so the result is
  // 1.
  const int fill = black.Blue / 51 + (12 * black.Green + 51) / 102 + (72 * black.Red + 51) / 102 + 1;
  TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer engine(w, lookup);
  std::vector<uint8_t> want(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    // The engine chooses the column order, serpentine across rows.
    for (int x = engine.CurrentColumn(); x >= 0 && x < w; x = engine.CurrentColumn()) {
      const uint8_t index = frame.Pixels(x, y);
      // Transparent pixels get the fill index and go through SkipColumn instead of DitherPixel.
      if (index == t) {
        want[size_t(y) * w + x] = uint8_t(fill);
        engine.SkipColumn();
        continue;
      }
      const TGIFColor& c = frame.ColorMap().Entry(index);
      uint8_t r, g, b;
      want[size_t(y) * w + x] = engine.DitherPixel(c.Red, c.Green, c.Blue, r, g, b);
    }
    engine.EndRow();
  }
  // The rendering must match the hand walk index for index.
  EXPECT_EQ(Indices(*bmp), want);
  EXPECT_EQ(fill, 1) << "black gives the fill index 1";
  ASSERT_EQ(bmp->Palette().size(), 256u);
  // Entry 215, the last cube entry, is white.
  EXPECT_EQ(bmp->Palette()[215], (TPaletteEntry{255, 255, 255, 0})) << "the cube's table";

  ASSERT_NE(frame.Mask(), nullptr);
  const TBitmap& mask = *frame.Mask();
  // Row 1's only set bit is x = 9 (0x40 of byte 1), and row 2's is x = 4 (0x08 of byte 0); every
  // other byte is clear.
  EXPECT_EQ(mask.ScanLine(0)[0], 0);
  EXPECT_EQ(mask.ScanLine(0)[1], 0);
  EXPECT_EQ(mask.ScanLine(1)[0], 0);
  EXPECT_EQ(mask.ScanLine(1)[1], 0x40);
  EXPECT_EQ(mask.ScanLine(2)[0], 0x08);
  EXPECT_EQ(mask.ScanLine(2)[1], 0);
}

TEST(FrameBitmap, FrameWithoutAnyColoursFailsToRender) {
  TGIFImage doc;
  // This frame has no colour map.
  auto* frame = new TGIFSubImage(&doc);
  doc.Add(frame);
  frame->SetBounds(0, 0, 3, 3);
  ProgressLog log;
  log.Attach(doc);
  try {
    frame->Bitmap();
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), gifmsg::NoColorTable);
  }
  // A failed render leaves no bitmap.
  EXPECT_FALSE(frame->HasBitmap());
  const std::string m = gifmsg::ProgressRendering;
  // Rendering still closes its progress, at 0 percent.
  EXPECT_EQ(log.calls, (std::vector<ProgressLog::Call>{{psStarting, 0, m}, {psEnding, 0, m}}));
}

TEST(FrameBitmap, NoMaskWithoutTransparency) {
  TGIFImage doc;
  // An all-black frame with default settings, which sets no transparency.
  doc.Add(Make24(4, 4, std::vector<Rgb>(16, Rgb{0, 0, 0})));
  TGIFSubImage& frame = *doc.Images()[0];
  // Forces a fresh render.
  frame.FreeBitmap();
  ASSERT_NE(frame.Bitmap(), nullptr);
  EXPECT_EQ(frame.Mask(), nullptr);
  EXPECT_FALSE(frame.HasMask());
}

}  // namespace

namespace {

// Any bitmap format, size and reduction setting ends in a whole frame whose
// indices lie inside its colour map, or in a clear GIFException; the frame
// renders back to its own indices.
TEST(BitmapImport, GeneratedBitmapsOfEveryFormatAndSetting) {
  std::mt19937 rng(31337);
  const TPixelFormat formats[] = {pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
  // method reaches 10 and dither reaches 7, both past the valid values checked in
  // UnusableReductionSettingsFailClearly; bits runs from -2 to 40.
  std::uniform_int_distribution<int> size(1, 37), method(0, 10), dither(0, 7), bits(-2, 40);
  int frames = 0, refused = 0;
  for (int round = 0; round < 120; ++round) {
    // round % 8 cycles through all eight formats.
    const TPixelFormat pf = formats[round % 8];
    const int w = size(rng), h = size(rng);
    const int m = method(rng), d = dither(rng), n = bits(rng);
    SCOPED_TRACE("format " + std::to_string(pf) + " " + std::to_string(w) + " x " + std::to_string(h) +
                 " method " + std::to_string(m) + " dither " + std::to_string(d) + " bits " + std::to_string(n));
    // Drawn as 24-bit, then converted to the round's format.
    TBitmap src = Make24(w, h, RandomPixels(rng, w * h));
    // Every fifth round keeps only the top two bits of each colour byte: four values per channel,
    // at most 64 colours. The bound 3 * w stays within the pixel bytes.
    if (round % 5 == 0) {
      // Few colours, so that method 0 fits in a map.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) src.ScanLine(y)[x] &= 0xC0;
    }
    src.SetPixelFormat(pf);
    TGIFImage doc;
    doc.SetColorReduction(static_cast<TColorReduction>(m));
    doc.SetDitherMode(static_cast<TDitherMode>(d));
    doc.SetReductionBits(n);
    try {
      doc.Add(src);
    } catch (const GIFException&) {
      // A refused import must leave no frame.
      ++refused;
      EXPECT_EQ(doc.Images().Count(), 0);
      continue;
    }
    ++frames;
    TGIFSubImage& frame = *doc.Images()[0];
    ASSERT_EQ(frame.Width(), w);
    ASSERT_EQ(frame.Height(), h);
    // One index byte per pixel.
    ASSERT_EQ(frame.DataSize(), w * h);
    const int count = frame.ColorMap().Count();
    ASSERT_GT(count, 0);
    // Every index lies inside the table.
    for (uint8_t i : FrameIndices(frame)) ASSERT_LT(i, count);
    // Drops any kept picture, so the check below reads a rendering made from the indices.
    frame.FreeBitmap();
    TBitmap* rendered = frame.Bitmap();
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(Indices(*rendered), FrameIndices(frame));
  }
  // Both outcomes must each occur a fair number of times.
  EXPECT_GT(frames, 60);
  EXPECT_GT(refused, 5);
}

}  // namespace
