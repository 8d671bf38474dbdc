// The size optimiser's choices per frame (which pixels, which transparent
// index, how many bits per code) must each be taken on the animations the
// invariant tests play, or those tests would not show them keeping the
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

TEST(SizeChoices, EveryChoiceIsTakenOnTheInvariantTestsAnimations) {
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
      }
  const char* const choices[] = {"plain",           "runs",           "runs, longest strings",
                                 "longest, transparent first", "longest, own first", "two strings",
                                 "all transparent"};
  for (int c = 0; c < TSizeOptimizer::chCount; ++c) EXPECT_GT(sum.Choices[c], 0) << choices[c];
  const char* const indexes[] = {"the frame's own", "not drawn", "unused", "added"};
  for (int k = 0; k < TSizeOptimizer::ikCount; ++k) EXPECT_GT(sum.Indexes[k], 0) << indexes[k];
  EXPECT_GT(sum.SmallerCodeSize, 0);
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
