#include "gif/optimize/StreamColorPlan.h"

#include "gif/optimize/ColorMapOptimizer.h"

namespace {

uint32_t KeyOf(const TGIFColor& c) { return uint32_t{c.Red} | (uint32_t{c.Green} << 8) | (uint32_t{c.Blue} << 16); }

}  // namespace

void TStreamColorPlan::CountFrame(TGIFSubImage& Frame) {
  if (Frame.ColorMap().Count() == 0) throw Exception("a streamed frame has no colour table of its own");
  THistogram histogram(Frame.ColorMap());
  if (histogram.CountFrame(Frame)) throw Exception("a streamed frame shows transparency");
  histogram.Prune();
  for (const THistogramEntry* e : histogram.EntryList()) FCounts.push_back(TCount{e->Key, e->Uses});
}

void TStreamColorPlan::Finish(bool SizeOptimised) {
  Choose(FCounts);
  std::vector<TCount>().swap(FCounts);  // the counts are not needed again
  const int firstCount = static_cast<int>(FColors.size());
  TColorMapRemap final{};
  for (int v = 0; v < 256; ++v) final[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  if (SizeOptimised) final = SortedAgain(firstCount);
  FIndexOf.clear();
  for (int i = 0; i < firstCount; ++i) FIndexOf.emplace(FFirst[static_cast<size_t>(i)], final[static_cast<size_t>(i)]);
}

void TStreamColorPlan::Remap(TGIFSubImage& Frame) const {
  TColorMapRemap table{};
  TGIFColorMap& own = Frame.ColorMap();
  for (int v = 0; v < own.Count(); ++v) {
    const TGIFColor& c = own.Entry(v);
    const auto found = FIndexOf.find(KeyOf(c));
    // An entry the frame does not use may be missing: its pixels go nowhere.
    if (found != FIndexOf.end()) table[static_cast<size_t>(v)] = found->second;
  }
  uint8_t* p = Frame.Data();
  const int n = Frame.DataSize();
  for (int i = 0; i < n; ++i) p[i] = table[p[i]];
  own.Clear();
  Frame.SetHasBitmap(false);
  Frame.SetPalette(nullptr);
}

// The table made again from itself (one histogram of the shared table,
// its colours' totals in table order), then sorted by use as the global
// table's own optimisation does: first table's index -> final index.
TColorMapRemap TStreamColorPlan::SortedAgain(int FirstCount) {
  std::vector<THistogramEntry> shared(static_cast<size_t>(FirstCount));
  std::vector<THistogramEntry*> list;
  for (int i = 0; i < FirstCount; ++i) {
    THistogramEntry& e = shared[static_cast<size_t>(i)];
    e.OldIndex = i;
    e.Key = FFirst[static_cast<size_t>(i)];
    e.Uses = FFirstUses[static_cast<size_t>(i)];
    list.push_back(&e);
  }
  SortEntries(list, &TColorMapOptimizer::CompareByUse);
  size_t kept = 0;
  while (kept < list.size() && list[kept]->Uses > 0) ++kept;
  list.resize(kept);
  std::vector<TCount> again;
  for (const THistogramEntry* e : list) again.push_back(TCount{e->Key, e->Uses});
  Choose(again);
  // The colours are distinct: each first entry goes where its colour went.
  TColorMapRemap second{};
  for (const THistogramEntry* e : list)
    for (size_t k = 0; k < again.size(); ++k)
      if (again[k].Key == e->Key) second[static_cast<size_t>(e->OldIndex)] = static_cast<uint8_t>(k);

  const int count2 = static_cast<int>(FColors.size());
  TColorMapRemap third{};
  for (int v = 0; v < 256; ++v) third[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  if (count2 > 1) {
    TColorMapHistogram histogram;
    for (int v = 0; v < 256; ++v) histogram[static_cast<size_t>(v)] = TColorMapHistogramEntry{0, v};
    for (int i = 0; i < count2; ++i) histogram[static_cast<size_t>(i)].Count = again[static_cast<size_t>(i)].Uses;
    SortHistogramByUse(histogram, count2);
    bool inOrder = true;
    for (int k = 0; k < count2 && inOrder; ++k) inOrder = histogram[static_cast<size_t>(k)].Index == k;
    if (!inOrder) {
      for (int k = 0; k < count2; ++k)
        third[static_cast<size_t>(histogram[static_cast<size_t>(k)].Index)] = static_cast<uint8_t>(k);
      std::vector<TGIFColor> sorted(FColors.size(), TGIFColor{0, 0, 0});
      for (int i = 0; i < count2; ++i) sorted[third[static_cast<size_t>(i)]] = FColors[static_cast<size_t>(i)];
      int count3 = count2;
      for (int k = 0; k < count2; ++k)
        if (histogram[static_cast<size_t>(k)].Count == 0) {
          count3 = k;
          break;
        }
      sorted.resize(static_cast<size_t>(count3));
      FColors = std::move(sorted);
    }
  }
  TColorMapRemap final{};
  for (int v = 0; v < 256; ++v) final[static_cast<size_t>(v)] = third[second[static_cast<size_t>(v)]];
  return final;
}

// Equal colours merged, the most used kept, ranked by the routine the
// colour-map optimiser ranks with (RankColors). Fills FColors, and FFirst /
// FFirstUses the first time; leaves All in the ranked order.
void TStreamColorPlan::Choose(std::vector<TCount>& All) {
  std::vector<THistogramEntry> entries(All.size());
  std::vector<THistogramEntry*> ranked;
  ranked.reserve(All.size());
  for (size_t i = 0; i < All.size(); ++i) {
    entries[i].Key = All[i].Key;
    entries[i].Uses = All[i].Uses;
    ranked.push_back(&entries[i]);
  }
  RankColors(ranked);
  for (size_t i = 0; i < ranked.size(); ++i) All[i] = TCount{ranked[i]->Key, ranked[i]->Uses};
  const int n = static_cast<int>(All.size());
  int count = 0;
  while (count < n && count < 256 && All[static_cast<size_t>(count)].Uses > 0) ++count;
  // Past 256, only merged counts (none of their own) may be left.
  if (count < n && All[static_cast<size_t>(count)].Uses > 0)
    throw Exception("a streamed render has more colours than one table holds");
  FColors.assign(static_cast<size_t>(count), TGIFColor{0, 0, 0});
  const bool first = FFirst.empty();
  for (int i = 0; i < count; ++i) {
    const TCount& e = All[static_cast<size_t>(i)];
    FColors[static_cast<size_t>(i)] =
        TGIFColor{static_cast<uint8_t>(e.Key), static_cast<uint8_t>(e.Key >> 8), static_cast<uint8_t>(e.Key >> 16)};
    if (first) {
      FFirst.push_back(e.Key);
      FFirstUses.push_back(e.Uses);
    }
  }
}
