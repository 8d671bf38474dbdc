// The shared colour table: count, merge equal colours, keep the most used,
// install as the global table, rewrite every frame.
#include "gif/optimize/ColorMapOptimizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/Classes.h"

namespace {

// Adds in 64 bits and clamps at the largest int32, so 2,000,000,000 + 500,000,000 gives
// 2,147,483,647 instead of wrapping negative.
int32_t SaturatingAdd(int32_t A, int32_t B) {
  const int64_t sum = int64_t{A} + B;
  return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(sum);
}

// Gives -1 when the frame is not transparent or has no graphic control extension; otherwise the
// transparent index stored in that extension.
int TransparentIndexOf(const TGIFSubImage& Frame) {
  if (!Frame.Transparent() || Frame.GraphicControlExtension() == nullptr) return -1;
  return Frame.GraphicControlExtension()->TransparentColorIndex();
}

}  // namespace

// Lists of zero or one entry are left alone; QuickSort takes inclusive bounds, hence size - 1.
void SortEntries(std::vector<THistogramEntry*>& List, int (*Compare)(THistogramEntry*, THistogramEntry*)) {
  if (List.size() > 1) QuickSort(List.data(), 0, static_cast<int>(List.size()) - 1, Compare);
}

// --- THistogram

THistogram::THistogram(TGIFColorMap& ColorMap) : FUsedCount(ColorMap.Count()), FCountedMap(&ColorMap) {
  // FEntryList holds pointers into FEntryArray, so the array is sized once here and must not grow
  // afterwards. Each key packs red into the low byte: red 0x12, green 0x34, blue 0x56 gives
  // 0x563412.
  FEntryArray.resize(static_cast<size_t>(FUsedCount));
  FEntryList.reserve(static_cast<size_t>(FUsedCount));
  for (int i = 0; i < FUsedCount; ++i) {
    THistogramEntry& e = FEntryArray[static_cast<size_t>(i)];
    const TGIFColor& c = ColorMap.Entry(i);
    e.OldIndex = i;
    e.Key = uint32_t{c.Red} | (uint32_t{c.Green} << 8) | (uint32_t{c.Blue} << 16);
    FEntryList.push_back(&e);
  }
}

bool THistogram::CountFrame(TGIFSubImage& Frame) {
  // Empty frames are not recorded in FCountedFrames, so Install and Remap never touch them.
  if (Frame.Empty()) return false;
  FCountedFrames.push_back(&Frame);
  const int t = TransparentIndexOf(Frame);
  uint8_t* p = Frame.Data();
  // The pixel count is capped by DataSize so a short data block is not read past its end.
  const int64_t n = std::min<int64_t>(int64_t{Frame.Width()} * Frame.Height(), Frame.DataSize());

  // One plain pass over the pixels; what the counts say is sorted out after.
  // Four tables in turn, so that a run of one colour does not wait on its
  // own previous increment.
  std::array<std::array<uint32_t, 256>, 4> lanes{};
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++lanes[0][p[i]];
    ++lanes[1][p[i + 1]];
    ++lanes[2][p[i + 2]];
    ++lanes[3][p[i + 3]];
  }
  // Leftover pixels (fewer than four) go to lane 0; the lane totals are summed in 64 bits, so they
  // cannot overflow.
  for (; i < n; ++i) ++lanes[0][p[i]];
  std::array<int64_t, 256> counts;
  for (size_t v = 0; v < 256; ++v) counts[v] = int64_t{lanes[0][v]} + lanes[1][v] + lanes[2][v] + lanes[3][v];

  // Whether the transparent index occurs is taken before its count is zeroed below.
  const bool found = t >= 0 && counts[static_cast<size_t>(t)] > 0;
  if (t >= 0) counts[static_cast<size_t>(t)] = 0;  // transparent pixels show no colour
  int64_t outside = 0;
  // Indexes at or above the table size name no colour: with a 4-entry table, a pixel of 7 lands
  // here.
  for (int v = FUsedCount; v < 256; ++v) outside += counts[static_cast<size_t>(v)];
  if (outside > 0) {
    // Values outside the table become colour 0 (once per frame: a damaged
    // frame must not flood the warning handler).
    for (int64_t k = 0; k < n; ++k)
      if (p[k] >= FUsedCount && p[k] != t) p[k] = 0;
    Frame.Warning(1, gifmsg::InvalidColor);
    // The rewritten pixels are now colour 0, so their count moves there.
    counts[0] += outside;
  }
  // counts has 256 slots, so no more entries than that are updated.
  const int used = std::min(FUsedCount, 256);
  for (int v = 0; v < used; ++v) {
    int32_t& uses = FEntryArray[static_cast<size_t>(v)].Uses;
    uses = static_cast<int32_t>(
        std::min<int64_t>(int64_t{uses} + counts[static_cast<size_t>(v)], std::numeric_limits<int32_t>::max()));
  }
  // A transparent index that no pixel uses is dropped: the index goes to 0 and the flag is
  // cleared, and false tells the caller no transparent entry is needed.
  if (t >= 0 && !found) {
    Frame.GraphicControlExtension()->SetTransparentColorIndex(0);
    Frame.GraphicControlExtension()->SetTransparent(false);
  }
  return found;
}

// Sorting by use puts used entries first, so the first zero stops the scan: uses {5, 0, 3} sort to
// {5, 3, 0}, two are kept. Dropped entries get Uses -1 and stay only in FEntryArray; FUsedCount
// now counts used entries, not table entries.
int THistogram::Prune() {
  SortEntries(FEntryList, &TColorMapOptimizer::CompareByUse);
  size_t kept = 0;
  while (kept < FEntryList.size() && FEntryList[kept]->Uses > 0) ++kept;
  for (size_t i = kept; i < FEntryList.size(); ++i) FEntryList[i]->Uses = -1;
  FEntryList.resize(kept);
  FUsedCount = static_cast<int>(kept);
  return FUsedCount;
}

// --- TColorMapOptimizer

TColorMapOptimizer::TColorMapOptimizer(TGIFImage* Image, bool AllowLoss) : FImage(Image), FAllowLoss(AllowLoss) {}

TColorMapOptimizer::~TColorMapOptimizer() {
  // FAllEntries points into the histograms' entry arrays, so the pointers are dropped before the
  // histograms are destroyed.
  FAllEntries.clear();
  while (!FHistograms.empty()) FHistograms.pop_back();
}

// Positive when B is used more, so B sorts ahead and the list runs most used first; pruned entries
// at -1 sort last.
int TColorMapOptimizer::CompareByUse(THistogramEntry* A, THistogramEntry* B) {
  // The sign of B.Uses - A.Uses, without its overflow.
  return B->Uses > A->Uses ? 1 : (B->Uses < A->Uses ? -1 : 0);
}

int TColorMapOptimizer::CompareByColor(THistogramEntry* A, THistogramEntry* B) {
  // Keys stay below 2^24, so this difference cannot overflow an int.
  return static_cast<int>(B->Key) - static_cast<int>(A->Key);
}

void TColorMapOptimizer::GiveTablelessFramesBlack() {
  // Browsers show every pixel of a frame without any colour table black.
  // Once a shared table exists such a frame would take its colours, so it
  // gets a table of black entries first, as many as its pixels need.
  TGIFImageList& frames = FImage->Images();
  // Runs only while no global table exists; with IndexBits 3 a tableless frame gets 8 black
  // entries, and Gather then counts it under that table of its own.
  if (FImage->GlobalColorMap().Count() > 0) return;
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage* frame = frames[i];
    if (frame->Empty() || frame->ColorMap().Count() > 0) continue;
    const int n = 1 << frame->IndexBits();
    for (int k = 0; k < n; ++k) frame->ColorMap().Add(0);
  }
}

// The global table's histogram, if any frame without a local table was counted, comes first in
// FHistograms; each non-empty frame with a local table then gets a histogram of its own.
void TColorMapOptimizer::Gather() {
  FUseTransparency = false;
  TGIFImageList& frames = FImage->Images();
  TGIFGlobalColorMap& global = FImage->GlobalColorMap();
  if (global.Count() > 0) {
    auto histogram = std::make_unique<THistogram>(global);
    for (int i = 0; i < frames.Count(); ++i) {
      TGIFSubImage* frame = frames[i];
      // CountFrame stands left of the || so it runs for every frame, even once FUseTransparency is
      // already true.
      if (frame->ColorMap().Count() == 0 && !frame->Empty())
        FUseTransparency = histogram->CountFrame(*frame) || FUseTransparency;
    }
    if (!histogram->CountedFrames().empty()) FHistograms.push_back(std::move(histogram));
  }
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage* frame = frames[i];
    if (frame->ColorMap().Count() == 0 || frame->Empty()) continue;
    FHistograms.push_back(std::make_unique<THistogram>(frame->ColorMap()));
    FUseTransparency = FHistograms.back()->CountFrame(*frame) || FUseTransparency;
  }
}

void RankColors(std::vector<THistogramEntry*>& Entries) {
  if (Entries.empty()) return;
  // Sorting by key makes equal colours adjacent; s is the first of each run and collects the uses
  // of the later ones. Keys A(3) and A(2) leave the first with 5 and the second with 0 and
  // MergedInto set, so the second sort puts it behind all used colours.
  SortEntries(Entries, &TColorMapOptimizer::CompareByColor);
  THistogramEntry* s = Entries.front();
  for (size_t i = 1; i < Entries.size(); ++i) {
    THistogramEntry* e = Entries[i];
    if (e->Key == s->Key) {
      s->Uses = SaturatingAdd(s->Uses, e->Uses);
      e->Uses = 0;
      e->MergedInto = s;
    } else {
      s = e;
    }
  }
  SortEntries(Entries, &TColorMapOptimizer::CompareByUse);
}

void TColorMapOptimizer::ChooseColors() {
  // 255 leaves room for the transparent entry appended below.
  const int limit = FUseTransparency ? 255 : 256;
  const int all = static_cast<int>(FAllEntries.size());
  FNewCount = 0;
  while (FNewCount < all && FNewCount < limit && FAllEntries[static_cast<size_t>(FNewCount)]->Uses > 0) ++FNewCount;

  for (int i = 0; i < FNewCount; ++i) {
    THistogramEntry* e = FAllEntries[static_cast<size_t>(i)];
    e->NewIndex = i;
    FNewColors[static_cast<size_t>(i)] =
        TGIFColor{static_cast<uint8_t>(e->Key), static_cast<uint8_t>(e->Key >> 8), static_cast<uint8_t>(e->Key >> 16)};
  }
  const int kept = FNewCount;
  // Entries past the kept ones are either merged duplicates or used colours that did not fit.
  for (int i = FNewCount; i < all; ++i) {
    THistogramEntry* e = FAllEntries[static_cast<size_t>(i)];
    if (e->Uses == 0 && e->MergedInto != nullptr) {
      // A merged duplicate: its survivor has uses, so it sorted ahead of it
      // and has its index already.
      e->NewIndex = e->MergedInto->NewIndex;
      continue;
    }
    // A colour beyond the limit goes to the nearest kept one, by the sum of
    // the absolute channel differences; the first strictly closer one wins.
    const int r = static_cast<int>(e->Key & 0xFF), g = static_cast<int>((e->Key >> 8) & 0xFF),
              b = static_cast<int>((e->Key >> 16) & 0xFF);
    // The distance is the sum of channel differences: (10,20,30) against a kept (12,18,30) is
    // 2+2+0 = 4. With no kept colour, index 0 is used.
    int best = std::numeric_limits<int>::max();
    int bestIndex = 0;
    for (int j = 0; j < FNewCount; ++j) {
      const TGIFColor& k = FNewColors[static_cast<size_t>(j)];
      const int d = std::abs(k.Red - r) + std::abs(k.Green - g) + std::abs(k.Blue - b);
      if (d < best) {
        best = d;
        bestIndex = j;
      }
    }
    e->NewIndex = bestIndex;
  }
  // The black transparent entry comes right after the kept colours, so the table never exceeds 256
  // entries.
  if (FUseTransparency) {
    FNewTransparentIndex = static_cast<uint8_t>(FNewCount);
    FNewColors[static_cast<size_t>(FNewCount)] = TGIFColor{0, 0, 0};
    ++FNewCount;
  }
  // Colours past the limit now show a kept one.
  for (int i = kept; i < all; ++i) FChangedPixels += std::max(0, FAllEntries[static_cast<size_t>(i)]->Uses);

  // Each plan maps a table's old indexes to new ones; entries removed by Prune are not in
  // EntryList, so their slots keep the value 0 from TPlan{}.
  FPlans.assign(FHistograms.size(), TPlan{});
  for (size_t h = 0; h < FHistograms.size(); ++h) {
    for (THistogramEntry* e : FHistograms[h]->EntryList())
      FPlans[h].Table[static_cast<size_t>(e->OldIndex)] = static_cast<uint8_t>(e->NewIndex);
    FPlans[h].TransparentIndex = FUseTransparency ? FNewTransparentIndex : -1;
  }
}

namespace {
uint32_t KeyOf(const TGIFColor& C) { return uint32_t{C.Red} | (uint32_t{C.Green} << 8) | (uint32_t{C.Blue} << 16); }
TGIFColor ColorOfKey(uint32_t Key) {
  return TGIFColor{static_cast<uint8_t>(Key), static_cast<uint8_t>(Key >> 8), static_cast<uint8_t>(Key >> 16)};
}
}  // namespace

void TColorMapOptimizer::KeepExact() {
  // No pixel changes colour on this path, so the loss count ChooseColors made is reset.
  FChangedPixels = 0;
  // A table is held whole when each of its used colours got an entry of its
  // own colour.
  std::vector<bool> whole(FHistograms.size());
  for (size_t h = 0; h < FHistograms.size(); ++h) {
    bool all = true;
    for (THistogramEntry* e : FHistograms[h]->EntryList()) {
      // A merged duplicate is checked against its survivor's key, since it shares the survivor's
      // index.
      const uint32_t key = e->Uses == 0 && e->MergedInto != nullptr ? e->MergedInto->Key : e->Key;
      all = all && e->NewIndex < FNewCount && KeyOf(FNewColors[static_cast<size_t>(e->NewIndex)]) == key &&
            !(FUseTransparency && e->NewIndex == FNewTransparentIndex);
    }
    whole[h] = all;
  }
  auto transparentFrames = [&](size_t h) {
    for (TGIFSubImage* f : FHistograms[h]->CountedFrames())
      if (TransparentIndexOf(*f) >= 0) return true;
    return false;
  };

  // The shared table: the colours of the whole tables only, most used first.
  std::vector<std::pair<uint32_t, int64_t>> shared;  // key, uses
  // The shared colours are all among those ChooseColors kept, and a transparent frame there
  // implies the 255 limit, so the table still fits 256 entries.
  bool sharedTransparency = false;
  for (size_t h = 0; h < FHistograms.size(); ++h) {
    if (!whole[h]) continue;
    sharedTransparency = sharedTransparency || transparentFrames(h);
    for (THistogramEntry* e : FHistograms[h]->EntryList()) {
      // A colour present in several whole tables gets one entry, with their uses added.
      auto it = std::find_if(shared.begin(), shared.end(), [&](const auto& s) { return s.first == e->Key; });
      const int64_t uses = std::max(0, e->Uses);
      if (it == shared.end())
        shared.push_back({e->Key, uses});
      else
        it->second += uses;
    }
  }
  // The stable sort keeps first-seen order among colours of equal use.
  std::stable_sort(shared.begin(), shared.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  FNewCount = 0;
  for (const auto& c : shared) FNewColors[static_cast<size_t>(FNewCount++)] = ColorOfKey(c.first);
  FUseTransparency = sharedTransparency;
  if (sharedTransparency) {
    FNewTransparentIndex = static_cast<uint8_t>(FNewCount);
    FNewColors[static_cast<size_t>(FNewCount++)] = TGIFColor{0, 0, 0};
  }

  for (size_t h = 0; h < FHistograms.size(); ++h) {
    TPlan& plan = FPlans[h];
    plan = TPlan{};
    if (whole[h]) {
      for (THistogramEntry* e : FHistograms[h]->EntryList()) {
        // Every key of a whole table was added to shared above, so this search always ends.
        size_t i = 0;
        while (shared[i].first != e->Key) ++i;
        plan.Table[static_cast<size_t>(e->OldIndex)] = static_cast<uint8_t>(i);
      }
      plan.TransparentIndex = sharedTransparency ? FNewTransparentIndex : -1;
      continue;
    }
    // A table of its own: its used colours, most used first (at most 255
    // when the transparent entry was one of the table's entries).
    for (THistogramEntry* e : FHistograms[h]->EntryList()) {
      // Local indexes follow EntryList, which after Prune runs most used first.
      plan.Table[static_cast<size_t>(e->OldIndex)] = static_cast<uint8_t>(plan.Local.size());
      plan.Local.push_back(ColorOfKey(e->Key));
    }
    if (transparentFrames(h)) {
      plan.TransparentIndex = static_cast<int>(plan.Local.size());
      plan.Local.push_back(TGIFColor{0, 0, 0});
    }
  }
}

// Every local table is cleared first; only plans with Local colours give their frames a table
// again.
void TColorMapOptimizer::Install() {
  TGIFImageList& frames = FImage->Images();
  for (int i = 0; i < frames.Count(); ++i) frames[i]->ColorMap().Clear();
  FImage->GlobalColorMap().ImportColors(FNewColors.data(), FNewCount);
  FImage->GlobalColorMap().SetOptimized(true);
  for (size_t h = 0; h < FHistograms.size(); ++h) {
    const TPlan& plan = FPlans[h];
    if (plan.Local.empty()) continue;
    for (TGIFSubImage* frame : FHistograms[h]->CountedFrames()) {
      frame->ColorMap().ImportColors(plan.Local.data(), static_cast<int>(plan.Local.size()));
      frame->ColorMap().SetOptimized(true);
    }
  }
}

void TColorMapOptimizer::Remap() {
  for (size_t h = 0; h < FHistograms.size(); ++h) {
    const TPlan& plan = FPlans[h];
    for (TGIFSubImage* frame : FHistograms[h]->CountedFrames()) {
      int oldT = -1;
      // oldT is set only when both the plan and the frame still use transparency.
      if (plan.TransparentIndex >= 0 && TransparentIndexOf(*frame) >= 0) {
        oldT = TransparentIndexOf(*frame);
        frame->GraphicControlExtension()->SetTransparentColorIndex(static_cast<uint8_t>(plan.TransparentIndex));
      }
      // A per-frame copy, because frames sharing one table may name different transparent indexes.
      TColorMapRemap frameTable = plan.Table;
      if (oldT >= 0) frameTable[static_cast<size_t>(oldT)] = static_cast<uint8_t>(plan.TransparentIndex);
      uint8_t* p = frame->Data();
      const int n = frame->DataSize();
      // Every byte up to DataSize is rewritten through the table.
      for (int i = 0; i < n; ++i) p[i] = frameTable[p[i]];
    }
  }
}

void TColorMapOptimizer::Execute() {
  // The painter lock is held and drawing stopped for the whole run, since tables and pixels change
  // under any painter.
  std::lock_guard<std::recursive_mutex> lock(FImage->PainterLock());
  FImage->StopDraw();

  // The background entry is read before any table changes and restored through KeepBackground at
  // the end.
  const TGIFImage::TBackground background = FImage->BackgroundEntry();
  GiveTablelessFramesBlack();
  Gather();

  size_t used = 0;
  for (const auto& histogram : FHistograms) used += static_cast<size_t>(histogram->Prune());
  FAllEntries.clear();
  FAllEntries.reserve(used);
  for (const auto& histogram : FHistograms)
    FAllEntries.insert(FAllEntries.end(), histogram->EntryList().begin(), histogram->EntryList().end());

  RankColors(FAllEntries);
  ChooseColors();
  // KeepExact runs only when colours were actually replaced and loss is not allowed.
  if (FChangedPixels > 0 && !FAllowLoss) KeepExact();
  Install();
  Remap();
  FImage->KeepBackground(background);

  TGIFImageList& frames = FImage->Images();
  for (int i = 0; i < frames.Count(); ++i) {
    // Each frame's bitmap flag and palette are cleared because the tables and pixels behind them
    // have changed.
    frames[i]->SetHasBitmap(false);
    frames[i]->SetPalette(nullptr);
  }
}

int64_t TGIFImage::OptimizeColorMaps(bool AllowLoss) {
  TColorMapOptimizer optimizer(this, AllowLoss);
  optimizer.Execute();
  // 0 unless AllowLoss let colours be replaced, since KeepExact resets the count.
  return optimizer.ChangedPixels();
}
