// A streamed render's colour plan against the optimisers it stands in for:
// over random frames with many equal counts (where sorts could part ways),
// the plan's table and remapped pixels are those of the held document after
// OptimizeColorMaps, and after what the size optimisation adds (the shared
// table made again from itself, then sorted by use).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/optimize/StreamColorPlan.h"
#include "optimize/OptimizeTestKit.h"

namespace {

using namespace otest;

std::vector<RGB> TableOf(const TGIFColorMap& map) {
  std::vector<RGB> out;
  for (int i = 0; i < map.Count(); ++i) out.push_back(RGB{map.Entry(i).Red, map.Entry(i).Green, map.Entry(i).Blue});
  return out;
}

std::vector<RGB> TableOf(const std::vector<TGIFColor>& colors) {
  std::vector<RGB> out;
  for (const TGIFColor& c : colors) out.push_back(RGB{c.Red, c.Green, c.Blue});
  return out;
}

// Frames as a render makes them: each its own table, no transparency. Few
// colours, tiny frames and short tables make equal counts common; some table
// entries go unused and some colours repeat within a table.
void RandomFrames(std::mt19937& rng, TGIFImage& doc) {
  const RGB palette[] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},  {0, 255, 0},    {0, 0, 255},  {51, 51, 51},
                         {204, 204, 0}, {0, 51, 102},    {102, 0, 51}, {153, 153, 153}, {255, 153, 0}, {0, 204, 204}};
  const int frames = 1 + static_cast<int>(rng() % 12);
  for (int f = 0; f < frames; ++f) {
    FrameSpec spec;
    spec.Width = 1 + static_cast<int>(rng() % 5);
    spec.Height = 1 + static_cast<int>(rng() % 3);
    const int colors = 2 + static_cast<int>(rng() % 6);
    for (int c = 0; c < colors; ++c) spec.Local.push_back(palette[rng() % std::size(palette)]);
    for (int p = 0; p < spec.Width * spec.Height; ++p) spec.Pixels.push_back(static_cast<uint8_t>(rng() % colors));
    AddFrame(doc, spec);
  }
}

TEST(StreamColorPlan, GivesTheHeldDocumentsTableAndPixels) {
  for (const bool sizeOptimised : {false, true}) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (sizeOptimised ? ", size optimised" : ""));
      std::mt19937 rng(seed);
      TGIFImage held;
      RandomFrames(rng, held);

      // The plan sees copies of the frames, one at a time.
      TStreamColorPlan plan;
      std::vector<std::unique_ptr<TGIFSubImage>> streamed;
      for (int i = 0; i < held.Images().Count(); ++i) {
        streamed.push_back(std::make_unique<TGIFSubImage>(&held));
        streamed.back()->Assign(held.Images()[i]);
        plan.CountFrame(*streamed.back());
      }
      plan.Finish(sizeOptimised);

      held.OptimizeColorMaps();
      if (sizeOptimised) {
        held.OptimizeColorMaps();
        held.Optimize(foColorMaps, ReduceNone, DitherNone, 0);
      }
      ASSERT_EQ(TableOf(plan.Colors()), TableOf(held.GlobalColorMap()));
      for (size_t i = 0; i < streamed.size(); ++i) {
        plan.Remap(*streamed[i]);
        const TGIFSubImage* want = held.Images()[static_cast<int>(i)];
        ASSERT_EQ(std::vector<uint8_t>(streamed[i]->Data(), streamed[i]->Data() + streamed[i]->DataSize()),
                  std::vector<uint8_t>(want->Data(), want->Data() + want->DataSize()))
            << "frame " << i;
        EXPECT_EQ(streamed[i]->ColorMap().Count(), 0);
      }
    }
  }
}

}  // namespace
