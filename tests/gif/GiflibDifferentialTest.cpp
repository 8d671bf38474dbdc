// Documents of generated frames saved by us must read in giflib as exactly
// what we hold: screen, colour tables, frame bounds, interlace, pixels,
// delays, disposal, transparency and loop count. giflib writing the same
// frames must give a file of about the same size.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "gif/GIFImage.h"
#include "GifTestUtil.h"
#include "GiflibReader.h"

using namespace giftest;

namespace {

// One frame to generate. The colour list is filled only for frames with a local table, and
// transparent is -1 when there is no transparent index.
struct FrameSpec {
  int left, top, w, h;
  bool local, interlace;
  std::vector<TColor> colors;
  Bytes pixels;
  bool gce;
  uint16_t delay;
  TDisposalMethod disposal;
  int transparent;  // -1: none
};

// One document to generate. bpp sets the size of every colour table, global or local, to 1 << bpp
// entries, and loops is -1 when there is no looping block.
struct DocSpec {
  int width, height, bpp;
  std::vector<TColor> global;
  std::vector<FrameSpec> frames;
  int loops;  // -1: no looping block
};

// The bits per entry cycle from 1 to 8 across rounds. The table mode cycles through global only,
// local only and mixed. Rounds 0 to 3 use 1 x 1 frames.
DocSpec Generate(std::mt19937& rng, int round) {
  // Gives an integer in the closed range lo..hi. For example, rnd(1, 4) is 1 + rng() % 4.
  auto rnd = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  DocSpec d;
  d.bpp = 1 + round % 8;
  const int maxColors = 1 << d.bpp;
  // The colour count stays above half the table size, so every table needs exactly bpp bits. For
  // bpp 4 that is 9 to 16 colours, and for bpp 1 it is 1 or 2.
  const int minColors = d.bpp == 1 ? 1 : (1 << (d.bpp - 1)) + 1;
  const int mode = round % 3;  // 0 global only, 1 local only, 2 mixed
  auto palette = [&] {
    std::vector<TColor> c(static_cast<size_t>(rnd(minColors, maxColors)));
    for (auto& v : c) v = static_cast<TColor>(rng() & 0xFFFFFF);
    return c;
  };
  if (mode != 1) d.global = palette();
  const int frames = rnd(1, 4);
  d.width = d.height = 0;
  for (int i = 0; i < frames; ++i) {
    FrameSpec f;
    f.w = round < 4 ? 1 : rnd(1, 300);
    f.h = round < 4 ? 1 : rnd(1, 200);
    f.left = rnd(0, 20);
    f.top = rnd(0, 20);
    f.local = mode == 1 || (mode == 2 && rng() % 2 == 0);
    f.interlace = rng() % 3 == 0;
    if (f.local) f.colors = palette();
    // Pixel and transparent indexes are drawn below the size of the table the frame uses, so every
    // index is valid.
    const int n = static_cast<int>(f.local ? f.colors.size() : d.global.size());
    f.pixels.resize(static_cast<size_t>(f.w * f.h));
    size_t k = 0;
    while (k < f.pixels.size()) {
      const uint8_t v = static_cast<uint8_t>(rnd(0, n - 1));
      // About a quarter of runs are a single pixel and the rest last up to 60 pixels. This mixes
      // noise with repeats for the encoder.
      int run = rng() % 4 == 0 ? 1 : rnd(1, 60);
      while (run-- > 0 && k < f.pixels.size()) f.pixels[k++] = v;
    }
    f.gce = rng() % 4 != 0;
    f.delay = static_cast<uint16_t>(rnd(0, 500));
    f.disposal = static_cast<TDisposalMethod>(rnd(0, 3));
    f.transparent = rng() % 2 == 0 ? rnd(0, n - 1) : -1;
    // The screen is the union of all frame rectangles taken from the origin. For example, a
    // 300-wide frame at left 20 needs a width of 320.
    d.width = std::max(d.width, f.left + f.w);
    d.height = std::max(d.height, f.top + f.h);
    d.frames.push_back(std::move(f));
  }
  d.loops = rng() % 3 == 0 ? -1 : rnd(0, 65535);
  return d;
}

// The global colours are added first. Each frame then gets its local colours, or an empty list
// when it uses the global table. The looping block goes only on the first frame and comes before
// its graphic control block, matching the order GiflibSize writes.
void Build(const DocSpec& d, TGIFImage& doc) {
  for (TColor c : d.global) doc.GlobalColorMap().Add(c);
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const FrameSpec& f = d.frames[i];
    TGIFSubImage* frame = AddFrame(doc, f.w, f.h, f.colors, f.pixels, f.left, f.top);
    frame->SetInterlaced(f.interlace);
    if (i == 0 && d.loops >= 0) {
      auto* loop = new TGIFAppExtNSLoop(frame);
      loop->SetLoops(static_cast<uint16_t>(d.loops));
      frame->Extensions().Add(loop);
    }
    if (f.gce) {
      auto* gce = new TGIFGraphicControlExtension(frame);
      frame->Extensions().Add(gce);
      gce->SetDelay(f.delay);
      gce->SetDisposal(f.disposal);
      if (f.transparent >= 0) {
        gce->SetTransparent(true);
        gce->SetTransparentColorIndex(f.transparent);
      }
    }
  }
}

// giflib must see a table of exactly 1 << bpp entries. Entries past the generated colours must be
// black.
void ExpectColorMap(const ColorMapObject* map, const std::vector<TColor>& colors, int bpp) {
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->ColorCount, 1 << bpp);
  for (int i = 0; i < map->ColorCount; ++i) {
    const TColor want = i < static_cast<int>(colors.size()) ? colors[static_cast<size_t>(i)] : 0;
    const GifColorType c = map->Colors[i];
    EXPECT_EQ(RGBColor(c.Red, c.Green, c.Blue), want) << "entry " << i;
  }
}

// Finds the Netscape application block of 11 bytes and reads the sub-block after it. When that
// sub-block starts with 1, bytes 1 and 2 hold the loop count in little-endian order. Otherwise it
// returns -1, matching DocSpec.loops.
int LoopCount(const SavedImage& image) {
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& b = image.ExtensionBlocks[i];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
        std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
      const ExtensionBlock& sub = image.ExtensionBlocks[i + 1];
      if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) return sub.Bytes[1] | (sub.Bytes[2] << 8);
    }
  }
  return -1;
}

// The same frames written by giflib; returns the file size.
size_t GiflibSize(const DocSpec& d) {
  Bytes out;
  int err = 0;
  // giflib writes through this callback, which appends each buffer to out through UserData.
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* buf, int n) {
    auto* o = static_cast<Bytes*>(g->UserData);
    o->insert(o->end(), buf, buf + n);
    return n;
  }, &err);
  // Pads the table with black to 1 << bpp entries, as ExpectColorMap expects of our own files.
  auto makeMap = [&](const std::vector<TColor>& colors) {
    std::vector<GifColorType> c(static_cast<size_t>(1 << d.bpp), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i)
      c[i] = GifColorType{GetRValue(colors[i]), GetGValue(colors[i]), GetBValue(colors[i])};
    return GifMakeMapObject(1 << d.bpp, c.data());
  };
  EGifSetGifVersion(gif, true);
  ColorMapObject* screenMap = d.global.empty() ? nullptr : makeMap(d.global);
  EXPECT_EQ(EGifPutScreenDesc(gif, d.width, d.height, d.bpp, 0, screenMap), GIF_OK);
  GifFreeMapObject(screenMap);  // giflib keeps its own copy
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const FrameSpec& f = d.frames[i];
    if (i == 0 && d.loops >= 0) {
      EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
      const unsigned char sub[3] = {1, static_cast<unsigned char>(d.loops), static_cast<unsigned char>(d.loops >> 8)};
      EGifPutExtensionBlock(gif, 3, sub);
      EGifPutExtensionTrailer(gif);
    }
    if (f.gce) {
      // A transparent value of -1 means no transparent colour in giflib, the same convention
      // FrameSpec uses.
      GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
      GifByteType buf[4];
      EGifGCBToExtension(&gcb, buf);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, buf);
    }
    ColorMapObject* local = f.local ? makeMap(f.colors) : nullptr;
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, local), GIF_OK);
    GifFreeMapObject(local);
    std::vector<int> rows;
    // EGifPutLine takes rows in file order, so an interlaced frame must be fed in pass order. For
    // a height of 5 that gives rows 0, 4, 2, 1, 3.
    if (f.interlace) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.h; y += step[pass]) rows.push_back(y);
    } else {
      for (int y = 0; y < f.h; ++y) rows.push_back(y);
    }
    for (int y : rows)
      EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data()) + y * f.w, f.w);
    // Not freed by EGifCloseFile.
    GifFreeMapObject(gif->Image.ColorMap);
    // Nulled after freeing so that nothing frees the map a second time.
    gif->Image.ColorMap = nullptr;
  }
  EXPECT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  return out.size();
}

// The fixed seed makes every run generate the same documents. 48 rounds give each of the 24 pairs
// of bpp and table mode twice.
TEST(GiflibDifferential, SavedDocumentsReadBackInGiflib) {
  std::mt19937 rng(20261211);
  size_t ourTotal = 0, giflibTotal = 0;
  for (int round = 0; round < 48; ++round) {
    const DocSpec d = Generate(rng, round);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", bpp " << d.bpp << ", " << d.frames.size()
                                      << " frames, screen " << d.width << "x" << d.height);
    TGIFImage doc;
    Build(d, doc);
    const Bytes file = SaveBytes(doc);
    GifFile g(file);
    ASSERT_NE(g.gif, nullptr);
    EXPECT_EQ(g.gif->SWidth, d.width);
    EXPECT_EQ(g.gif->SHeight, d.height);
    // A document with no global table must not get one when saved.
    if (d.global.empty())
      EXPECT_EQ(g.gif->SColorMap, nullptr);
    else
      ExpectColorMap(g.gif->SColorMap, d.global, d.bpp);
    ASSERT_EQ(g.gif->ImageCount, static_cast<int>(d.frames.size()));
    for (size_t i = 0; i < d.frames.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      const FrameSpec& f = d.frames[i];
      const SavedImage& img = g.gif->SavedImages[i];
      EXPECT_EQ(img.ImageDesc.Left, f.left);
      EXPECT_EQ(img.ImageDesc.Top, f.top);
      ASSERT_EQ(img.ImageDesc.Width, f.w);
      ASSERT_EQ(img.ImageDesc.Height, f.h);
      EXPECT_EQ(img.ImageDesc.Interlace, f.interlace);
      if (f.local)
        ExpectColorMap(img.ImageDesc.ColorMap, f.colors, d.bpp);
      else
        EXPECT_EQ(img.ImageDesc.ColorMap, nullptr);
      EXPECT_EQ(Bytes(img.RasterBits, img.RasterBits + f.w * f.h), f.pixels);
      GraphicsControlBlock gcb;
      if (f.gce) {
        // When the frame has no graphic control block, giflib reports an error instead of filling
        // gcb.
        ASSERT_EQ(DGifSavedExtensionToGCB(g.gif, static_cast<int>(i), &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, f.delay);
        EXPECT_EQ(gcb.DisposalMode, f.disposal);
        EXPECT_EQ(gcb.TransparentColor, f.transparent);
      } else {
        EXPECT_EQ(DGifSavedExtensionToGCB(g.gif, static_cast<int>(i), &gcb), GIF_ERROR);
      }
    }
    // Only the first frame may carry the looping block. It reads as -1 when there was none.
    EXPECT_EQ(LoopCount(g.gif->SavedImages[0]), d.loops);

    const size_t theirs = GiflibSize(d);
    // Our file must stay within 1% of giflib's size for the same frames. For example, a 10000-byte
    // giflib file allows 9900 to 10100 bytes.
    EXPECT_LE(std::abs(static_cast<double>(file.size()) - static_cast<double>(theirs)),
              0.01 * static_cast<double>(theirs))
        << "have " << file.size() << " bytes, giflib " << theirs;
    ourTotal += file.size();
    giflibTotal += theirs;
  }
  // The byte totals are recorded in the test report so the two writers can be compared over all
  // rounds.
  RecordProperty("our_bytes", static_cast<int>(ourTotal));
  RecordProperty("giflib_bytes", static_cast<int>(giflibTotal));
}

// And our own reader gives back what we saved.
TEST(GiflibDifferential, SavedDocumentsReadBackHere) {
  std::mt19937 rng(7);
  for (int round = 0; round < 24; ++round) {
    const DocSpec d = Generate(rng, round);
    SCOPED_TRACE(round);
    TGIFImage doc;
    Build(d, doc);
    const Bytes file = SaveBytes(doc);
    TGIFImage back;
    Warnings w(back);
    TMemoryStream s;
    Fill(s, file);
    back.LoadFromStream(s);
    // Reading our own output must raise no warnings. Each frame must give back the generated
    // pixels, and saving again must give the same bytes.
    EXPECT_TRUE(w.List.empty());
    ASSERT_EQ(back.Images().Count(), static_cast<int>(d.frames.size()));
    for (size_t i = 0; i < d.frames.size(); ++i) {
      TGIFSubImage* f = back.Images()[static_cast<int>(i)];
      EXPECT_EQ(Bytes(f->Data(), f->Data() + f->DataSize()), d.frames[i].pixels);
    }
    EXPECT_EQ(SaveBytes(back), file);
  }
}

}  // namespace
