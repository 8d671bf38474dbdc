// The shared colour table of frames that are not held: a streamed render
// counts each frame's colours as it goes, chooses the table from the counts
// alone, and moves every frame onto it as it is written. The table is the
// one TGIFImage::OptimizeColorMaps (and, with SizeOptimised, the sorting by
// use the size optimisation adds) would give the same frames held in a
// document: the same ranking (RankColors) over the same sequence of counts,
// so ties fall the same way. A colour ends at the same entry whichever frame
// it came from, so once the table is chosen only that is kept.
//
//   TStreamColorPlan plan;
//   for each frame f: plan.CountFrame(f);
//   plan.Finish(sizeOptimised);   // plan.Colors() is the shared table
//   for each frame f: plan.Remap(f);
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gif/GIFImage.h"

class TStreamColorPlan {
 public:
  // One frame as its table optimisation counts it (its own table; the render
  // gives every frame one and no transparency).
  void CountFrame(TGIFSubImage& Frame);

  // The shared table once (Palette), and again with the sorting by use the
  // size optimisation adds (SizeOptimised).
  void Finish(bool SizeOptimised);

  const std::vector<TGIFColor>& Colors() const { return FColors; }

  // A frame moved onto the shared table.
  void Remap(TGIFSubImage& Frame) const;

 private:
  struct TCount {
    uint32_t Key;  // red | green << 8 | blue << 16
    int32_t Uses;
  };

  TColorMapRemap SortedAgain(int FirstCount);
  void Choose(std::vector<TCount>& All);

  std::vector<TCount> FCounts;            // every frame's used colours, in order, until Finish
  std::vector<TGIFColor> FColors;         // the shared table
  std::vector<uint32_t> FFirst;           // the table as first chosen: its colours
  std::vector<int32_t> FFirstUses;        // ... and their totals
  std::unordered_map<uint32_t, uint8_t> FIndexOf;  // colour -> its final entry
};
