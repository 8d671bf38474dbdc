// The size optimiser's choices per frame (which pixels, which transparent
// index, how many bits per code, control blocks dropped or added) must each
// be taken on the animations the invariant tests play (and the board-like
// ones checked here), or those tests would not show them keeping the
// pictures. And a frame written with fewer bits per code than its table's
// must read back the same in giflib, also after its pixels were edited.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gif/GIFImage.h"
#include "gif/optimize/SizeOptimizer.h"
#include "optimize/OptimizeTestKit.h"

namespace {

using namespace otest;

// OptimizeForSize's steps, with the optimiser's record of its choices.
TSizeOptimizer::TStats OptimizeCounting(TGIFImage& Doc, int Level) {
  Doc.OptimizeColorMaps();
  Doc.Optimize(foColorMaps, ReduceNone, DitherNone, 0);
  TSizeOptimizer optimizer(Doc.Header().Width(), Doc.Header().Height(), Level);
  TGIFImageList& frames = Doc.Images();
  for (int i = 0; i < frames.Count(); ++i)
    if (!optimizer.Step(*frames[i], i > 0 ? frames[i - 1] : nullptr)) {
      frames.Delete(i);
      --i;
    }
  return optimizer.Stats();
}

// Frames like the board's: whole pictures of runs of a few colours, each
// changing some bands of rows of the one before.
void GenerateBands(std::mt19937& Rng, TGIFImage& Doc) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  const int w = uniform(40, 120), h = uniform(10, 40), colors = uniform(3, 7);
  std::vector<RGB> table;
  for (int i = 0; i < colors; ++i) table.push_back(RGB{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(200 - i * 20), 90});
  SetGlobal(Doc, table);
  auto fillRow = [&](std::vector<uint8_t>& Pic, int Y) {
    for (int x = 0; x < w;) {
      const int len = uniform(1, 12), c = uniform(0, colors - 1);
      for (int k = 0; k < len && x < w; ++k, ++x) Pic[static_cast<size_t>(Y) * w + x] = static_cast<uint8_t>(c);
    }
  };
  std::vector<uint8_t> pic(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) fillRow(pic, y);
  for (int frame = uniform(4, 12); frame > 0; --frame) {
    AddFrame(Doc, FrameSpec{0, 0, w, h, pic});
    for (int bands = uniform(1, 3); bands > 0; --bands) {
      const int y0 = uniform(0, h - 1), rows = uniform(1, 6);
      for (int y = y0; y < std::min(h, y0 + rows); ++y)
        if (uniform(0, 1) == 0) fillRow(pic, y);
        else
          for (int x = uniform(0, w - 1); x < w; x += uniform(1, 9)) pic[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(uniform(0, colors - 1));
    }
  }
}

TEST(SizeChoices, BoardLikeAnimationsShowTheSamePictures) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TGIFImage doc;
    GenerateBands(rng, doc);
    const std::vector<Shown> want = Play(FromDocument(doc));
    doc.OptimizeForSize(seed % 3 + 1);
    EXPECT_EQ("", CompareTimelines(want, Play(FromDocument(doc)))) << "in memory";
    PlainAnimation read;
    std::string error;
    ASSERT_TRUE(FromGiflib(SaveToBytes(doc), read, error)) << error;
    EXPECT_EQ("", CompareTimelines(want, Play(read))) << "read back by giflib";
    if (HasFailure()) return;
  }
}

TEST(SizeChoices, EveryChoiceIsTakenOnTheAnimationsOfTheInvariantTests) {
  TSizeOptimizer::TStats sum;
  for (const int level : {2, 3})
    for (uint32_t seed = 1; seed <= 300; ++seed)
      for (const bool odd : {false, true}) {
        std::mt19937 rng(seed);
        TGIFImage doc;
        if (odd)
          GenerateOddAnimation(rng, doc);
        else
          GenerateAnimation(rng, doc);
        const TSizeOptimizer::TStats s = OptimizeCounting(doc, level);
        for (int c = 0; c < TSizeOptimizer::chCount; ++c) sum.Choices[c] += s.Choices[c];
        for (int k = 0; k < TSizeOptimizer::ikCount; ++k) sum.Indexes[k] += s.Indexes[k];
        sum.SmallerCodeSize += s.SmallerCodeSize;
        sum.ControlsDropped += s.ControlsDropped;
        sum.ControlsAdded += s.ControlsAdded;
        sum.IndexesReplaced += s.IndexesReplaced;
        sum.RepeatsFreed += s.RepeatsFreed;
      }
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    TGIFImage doc;
    GenerateBands(rng, doc);
    const TSizeOptimizer::TStats s = OptimizeCounting(doc, 2);
    for (int c = 0; c < TSizeOptimizer::chCount; ++c) sum.Choices[c] += s.Choices[c];
  }
  // And the short render the invariant tests play.
  for (const int level : {2, 3}) {
    TGIFImage doc;
    doc.LoadFromFile(std::string(KLAPTOR_TEST_DATA) + "/optimize/folds-160x30.gif");
    const TSizeOptimizer::TStats s = OptimizeCounting(doc, level);
    for (int c = 0; c < TSizeOptimizer::chCount; ++c) sum.Choices[c] += s.Choices[c];
    for (int k = 0; k < TSizeOptimizer::ikCount; ++k) sum.Indexes[k] += s.Indexes[k];
    sum.SmallerCodeSize += s.SmallerCodeSize;
  }
  const char* const choices[] = {"plain", "runs", "runs by row", "runs joining their colour", "runs' ends kept", "runs, longest strings",
                                 "longest, transparent first", "longest, own first", "two strings",
                                 "all transparent", "own colours"};
  for (int c = 0; c < TSizeOptimizer::chCount; ++c) EXPECT_GT(sum.Choices[c], 0) << choices[c];
  const char* const indexes[] = {"the frame's own", "not drawn", "unused", "added"};
  for (int k = 0; k < TSizeOptimizer::ikCount; ++k) EXPECT_GT(sum.Indexes[k], 0) << indexes[k];
  EXPECT_GT(sum.SmallerCodeSize, 0);
  EXPECT_GT(sum.ControlsDropped, 0);
  EXPECT_GT(sum.ControlsAdded, 0);
  EXPECT_GT(sum.IndexesReplaced, 0);
  EXPECT_GT(sum.RepeatsFreed, 0);
}

// The LZW minimum code size byte of frame Index in a saved file.
int CodeSizeByte(const Bytes& File, int Index) {
  size_t p = 13;
  if (File[10] & 0x80) p += 3u << ((File[10] & 7) + 1);
  auto skipBlocks = [&] {
    while (File[p] != 0) p += File[p] + 1u;
    ++p;
  };
  for (int frame = 0; p < File.size();) {
    const uint8_t b = File[p++];
    if (b == 0x21) {
      ++p;
      skipBlocks();
    } else if (b == 0x2C) {
      const uint8_t packed = File[p + 8];
      p += 9;
      if (packed & 0x80) p += 3u << ((packed & 7) + 1);
      if (frame++ == Index) return File[p];
      ++p;
      skipBlocks();
    } else {
      break;
    }
  }
  return -1;
}

TEST(SizeChoices, FewerBitsPerCodeOnlyWhileThePixelsFit) {
  std::vector<RGB> colors;
  for (int i = 0; i < 16; ++i) colors.push_back(RGB{static_cast<uint8_t>(i * 16), 0, static_cast<uint8_t>(255 - i)});
  struct Case {
    const char* Name;
    int Asked;        // code size asked for
    uint8_t Highest;  // the highest pixel value after the edit
    int Written;      // the code size written
  };
  const Case cases[] = {
      {"pixels fit two bits", 2, 3, 2},
      {"pixels fit three bits", 3, 5, 3},
      {"an edit past the asked size", 2, 9, 4},
      {"nothing asked", 0, 3, 4},
      {"more than the table's", 6, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGIFImage doc;
    SetGlobal(doc, colors);
    FrameSpec spec{0, 0, 9, 5};
    for (int i = 0; i < 45; ++i) spec.Pixels.push_back(static_cast<uint8_t>((i * 7 / 5) % 3));
    TGIFSubImage* f = AddFrame(doc, spec);
    f->SetCodeSize(c.Asked);
    f->Scanline(4)[8] = c.Highest;  // edited after the size was set
    const Bytes file = SaveToBytes(doc);
    EXPECT_EQ(CodeSizeByte(file, 0), c.Written);
    PlainAnimation read;
    std::string error;
    ASSERT_TRUE(FromGiflib(file, read, error)) << error;
    ASSERT_EQ(read.Frames.size(), 1u);
    spec.Pixels[44] = c.Highest;
    EXPECT_EQ(read.Frames[0].Pixels, spec.Pixels);
  }
}

}  // namespace
