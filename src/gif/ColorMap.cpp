// GIF colour tables: the shared operations and the global and local kinds.
#include <algorithm>
#include <cstring>

#include "gif/GIFImage.h"

namespace {
TGIFColor ColorToEntry(TColor Color) {
  return TGIFColor{GetRValue(Color), GetGValue(Color), GetBValue(Color)};
}
// Red sits in the low byte: entry (1, 2, 3) gives 1 + 2·256 + 3·65536 = 197121.
TColor EntryToColor(const TGIFColor& E) { return E.Red + E.Green * 256 + E.Blue * 65536; }
}  // namespace

TGIFColorMap::TGIFColorMap() = default;
TGIFColorMap::~TGIFColorMap() = default;

// Emptying the vector also takes Capacity to 0. No Changed notice is sent, so callers that refill
// the map send their own.
void TGIFColorMap::Clear() {
  FColors.clear();
  FColors.shrink_to_fit();
  FCount = 0;
  FOptimized = false;
  FSortFlag = false;
}

// Capacity grows to 16 for up to 16 entries, otherwise to the next multiple of 32, and never past
// 256. For example, N=17 gives 32, and N=250 gives 281/32·32 = 256. New slots are black.
void TGIFColorMap::GrowTo(int N) {
  if (N < Capacity()) return;
  int capacity = N <= 16 ? 16 : (N + 31) / 32 * 32;
  capacity = std::min(capacity, 256);
  FColors.resize(static_cast<size_t>(capacity), TGIFColor{0, 0, 0});
}

// An out-of-range index warns and then reads entry 0. An empty map reports EmptyColorMap before
// that read.
TColor TGIFColorMap::Colors(int Index) {
  if (Index < 0 || Index >= FCount) {
    Warning(1, gifmsg::BadColorIndex);
    if (FCount == 0) Error(gifmsg::EmptyColorMap);
    Index = 0;
  }
  return EntryToColor(FColors[static_cast<size_t>(Index)]);
}

// Optimize puts the most used colour at the lowest index, so the forward scan finds the cheapest
// match.
int TGIFColorMap::IndexOf(TColor Color) const {
  const TGIFColor e = ColorToEntry(Color);
  if (FOptimized) {
    // Most used first.
    for (int i = 0; i < FCount; ++i)
      if (FColors[static_cast<size_t>(i)] == e) return i;
  } else {
    // The most recently added duplicate wins.
    for (int i = FCount - 1; i >= 0; --i)
      if (FColors[static_cast<size_t>(i)] == e) return i;
  }
  return -1;
}

// Appending invalidates both the use order and the file's sort flag. Changed drops any palette
// built from the old entries.
int TGIFColorMap::Add(TColor Color) {
  if (FCount >= 256) Error(gifmsg::TooManyColors);
  if (FCount >= Capacity()) GrowTo(FCount + 1);
  FColors[static_cast<size_t>(FCount)] = ColorToEntry(Color);
  const int index = FCount++;
  FOptimized = false;
  FSortFlag = false;
  Changed();
  return index;
}

// This reuses IndexOf, so a duplicate that is already present returns the index that IndexOf's
// search direction finds first.
int TGIFColorMap::AddUnique(TColor Color) {
  const int index = IndexOf(Color);
  return index >= 0 ? index : Add(Color);
}

// Later entries shift down one place and Capacity stays the same. The old last slot keeps its
// value past Count.
void TGIFColorMap::Delete(int Index) {
  if (Index < 0 || Index >= FCount) Error(gifmsg::BadColorIndex);
  std::copy(FColors.begin() + Index + 1, FColors.begin() + FCount, FColors.begin() + Index);
  --FCount;
  FOptimized = false;
  FSortFlag = false;
  Changed();
}

void TGIFColorMap::ImportPalette(const TPalette& Palette) { ImportPalette(Palette.Entries()); }

// Entries beyond 256 are ignored. An empty palette leaves the map cleared with no Changed notice.
void TGIFColorMap::ImportPalette(const std::vector<TPaletteEntry>& Entries) {
  Clear();
  const int n = std::min<int>(static_cast<int>(Entries.size()), 256);
  if (n == 0) return;
  FColors.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TPaletteEntry& p = Entries[static_cast<size_t>(i)];
    FColors[static_cast<size_t>(i)] = TGIFColor{p.peRed, p.peGreen, p.peBlue};
  }
  FCount = n;
  Changed();
}

// Reads 4·Count bytes from Table.
void TGIFColorMap::ImportColorTable(const void* Table, int Count) {
  Clear();
  Count = std::min(Count, 256);
  if (Count <= 0) return;
  const uint8_t* quad = static_cast<const uint8_t*>(Table);
  FColors.resize(static_cast<size_t>(Count));
  // Bitmap colour-table entries: blue, green, red, reserved.
  for (int i = 0; i < Count; ++i, quad += 4) FColors[static_cast<size_t>(i)] = TGIFColor{quad[2], quad[1], quad[0]};
  FCount = Count;
  Changed();
}

// Packs the bitmap palette into the 4-byte blue, green, red, reserved layout, so ImportColorTable
// does the conversion. The table has room for 256 such entries.
void TGIFColorMap::ImportDIBColors(const TBitmap& Bitmap) {
  Clear();
  const std::vector<TPaletteEntry>& pal = Bitmap.Palette();
  const int n = std::min<int>(static_cast<int>(pal.size()), 256);
  uint8_t table[1024] = {};
  for (int i = 0; i < n; ++i) {
    table[i * 4 + 0] = pal[static_cast<size_t>(i)].peBlue;
    table[i * 4 + 1] = pal[static_cast<size_t>(i)].peGreen;
    table[i * 4 + 2] = pal[static_cast<size_t>(i)].peRed;
  }
  ImportColorTable(table, n);
  Changed();
}

void TGIFColorMap::ImportColors(const TGIFColor* Triples, int Count) {
  // The source may be this map's own storage: copy it aside first. Only the
  // entries asked for are read.
  Count = std::clamp(Count, 0, 256);
  // Count is clamped to 256, so this stack copy always has room.
  TGIFColor copy[256];
  if (Count > 0) std::memcpy(copy, Triples, static_cast<size_t>(Count) * sizeof(TGIFColor));
  Clear();
  if (Count == 0) return;
  FColors.assign(copy, copy + Count);
  FCount = Count;
  Changed();
}

// Each entry keeps its index in the palette, and PC_NOCOLLAPSE asks that no entry be merged with
// another.
std::unique_ptr<TPalette> TGIFColorMap::ExportPalette() const {
  if (FCount == 0) return nullptr;
  std::vector<TPaletteEntry> entries(static_cast<size_t>(FCount));
  for (int i = 0; i < FCount; ++i) {
    const TGIFColor& c = FColors[static_cast<size_t>(i)];
    entries[static_cast<size_t>(i)] = TPaletteEntry{c.Red, c.Green, c.Blue, PC_NOCOLLAPSE};
  }
  return std::make_unique<TPalette>(std::move(entries));
}

// Copies Capacity from Source, but only the first Count entries. Slots past Count are black, not
// Source's leftovers.
void TGIFColorMap::Assign(const TGIFColorMap& Source) {
  if (&Source == this) return;
  Clear();
  FColors.assign(static_cast<size_t>(Source.Capacity()), TGIFColor{0, 0, 0});
  std::copy(Source.FColors.begin(), Source.FColors.begin() + Source.FCount, FColors.begin());
  FCount = Source.FCount;
  FOptimized = Source.FOptimized;
  FSortFlag = Source.FSortFlag;
  Changed();
}

// Writes 3 bytes per entry straight from storage, so TGIFColor must stay three bytes in red,
// green, blue order.
void TGIFColorMap::SaveToStream(TStream& Stream, int MinBits) const {
  if (FCount == 0) return;
  Stream.WriteBuffer(FColors.data(), static_cast<int64_t>(FCount) * 3);
  // Pad to a power of two (at least 2 entries) with black.
  const int pad = (1 << std::clamp(std::max(BitsPerPixel(), MinBits), 1, 8)) - FCount;
  if (pad > 0) {
    static const uint8_t zeros[3 * 256] = {};
    Stream.WriteBuffer(zeros, static_cast<int64_t>(pad) * 3);
  }
}

// Clear leaves Optimized and the sort flag false, and no Changed notice is sent. The caller
// restores the file's sort flag if it wants one.
void TGIFColorMap::LoadFromStream(TStream& Stream, int Count) {
  Clear();
  Count = std::clamp(Count, 0, 256);
  FColors.resize(static_cast<size_t>(Count));
  ReadCheck(Stream, FColors.data(), static_cast<int64_t>(Count) * 3);
  FCount = Count;
}

// The comparator orders a before p when a's count is higher, so counts 5, 9, 2 sort as 9, 5, 2.
void SortHistogramByUse(TColorMapHistogram& Histogram, int Count) {
  if (Count < 2) return;
  QuickSort(Histogram.data(), 0, Count - 1, [](const TColorMapHistogramEntry& a, const TColorMapHistogramEntry& p) {
    return p.Count < a.Count ? -1 : (p.Count > a.Count ? 1 : 0);
  });
}

// The histogram covers all 256 indexes, so pixels at or above Count are counted. Only the first
// Count entries are sorted. Optimized is set even when nothing moves.
bool TGIFColorMap::DoOptimize() {
  if (FCount <= 1) return false;
  FOptimized = true;

  TColorMapHistogram histogram;
  BuildHistogram(histogram);
  SortHistogramByUse(histogram, FCount);

  bool inOrder = true;
  // If the sorted entries already sit at their own indexes, neither pixels nor entries need
  // rewriting.
  for (int k = 0; k < FCount && inOrder; ++k) inOrder = histogram[static_cast<size_t>(k)].Index == k;
  if (inOrder) return true;

  // Indexes at or above Count have no entry and keep their value: they lie
  // past every kept entry, and a frame's transparent index may be one of them.
  TColorMapRemap map{};
  for (int i = FCount; i < 256; ++i) map[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // Example: sorted indexes 2, 0, 1 give map[2]=0, map[0]=1 and map[1]=2.
  for (int k = 0; k < FCount; ++k) map[static_cast<size_t>(histogram[static_cast<size_t>(k)].Index)] = static_cast<uint8_t>(k);
  MapImages(map);

  std::vector<TGIFColor> sorted(FColors.size(), TGIFColor{0, 0, 0});
  // Each old entry i moves to its new slot map[i]. The vector keeps its Capacity.
  for (int i = 0; i < FCount; ++i) sorted[map[static_cast<size_t>(i)]] = FColors[static_cast<size_t>(i)];
  FColors = std::move(sorted);

  // Unused colours, now at the end, are dropped.
  for (int k = 0; k < FCount; ++k) {
    // Counts fall off toward the end of the sorted list, so the first zero marks where every
    // remaining entry is unused. For example, counts 9, 5, 0 leave Count at 2.
    if (histogram[static_cast<size_t>(k)].Count == 0) {
      FCount = k;
      break;
    }
  }
  Changed();
  return true;
}

// --- Global map: shared by every frame without colours of its own.

TGIFGlobalColorMap::TGIFGlobalColorMap(TGIFHeader* Header) : FHeader(Header) {}

// Destruction drops nothing: the owner is going away with its caches.
TGIFGlobalColorMap::~TGIFGlobalColorMap() = default;

// With no header or image, the warning is dropped.
void TGIFGlobalColorMap::Warning(int Severity, const std::string& Message) {
  if (FHeader != nullptr && FHeader->Image() != nullptr) FHeader->Image()->Warning(this, Severity, Message);
}

namespace {
// Entry k starts as (0, k), so the sort's Index field still names the original colour.
void InitHistogram(TColorMapHistogram& Histogram) {
  for (int i = 0; i < 256; ++i) Histogram[static_cast<size_t>(i)] = TColorMapHistogramEntry{0, i};
}
// Only Width·Height bytes are counted. A frame whose buffer is smaller than that is skipped
// entirely.
void CountPixels(TGIFSubImage& Frame, TColorMapHistogram& Histogram) {
  const uint8_t* p = Frame.Data();
  if (p == nullptr) return;
  const int64_t n = static_cast<int64_t>(Frame.Width()) * Frame.Height();
  if (n > Frame.DataSize()) return;
  for (int64_t i = 0; i < n; ++i) ++Histogram[p[i]].Count;
}
// Every byte of the buffer is remapped. The transparent index goes through
// SetTransparentColorIndex, which checks it against the active map's Count.
void RemapPixels(TGIFSubImage& Frame, const TColorMapRemap& Map) {
  uint8_t* p = Frame.Data();
  if (p != nullptr) {
    const int n = Frame.DataSize();
    for (int i = 0; i < n; ++i) p[i] = Map[p[i]];
  }
  if (Frame.Transparent() && Frame.GraphicControlExtension() != nullptr) {
    TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    gce->SetTransparentColorIndex(Map[gce->TransparentColorIndex()]);
  }
}
}  // namespace

// Only frames whose active map is this global one contribute. Frames with a local map are left
// out.
void TGIFGlobalColorMap::BuildHistogram(TColorMapHistogram& Histogram) {
  InitHistogram(Histogram);
  TGIFImage* image = FHeader != nullptr ? FHeader->Image() : nullptr;
  if (image == nullptr) return;
  for (int i = 0; i < image->Images().Count(); ++i) {
    TGIFSubImage* frame = image->Images()[i];
    if (&frame->ActiveColorMap() == this) CountPixels(*frame, Histogram);
  }
}

void TGIFGlobalColorMap::MapImages(const TColorMapRemap& Map) {
  TGIFImage* image = FHeader != nullptr ? FHeader->Image() : nullptr;
  if (image == nullptr) return;
  for (int i = 0; i < image->Images().Count(); ++i) {
    TGIFSubImage* frame = image->Images()[i];
    if (&frame->ActiveColorMap() == this) RemapPixels(*frame, Map);
  }
}

// The image's background entry is read before the reordering and handed back to it through
// KeepBackground afterwards. An image with no frames is left untouched and returns false.
bool TGIFGlobalColorMap::Optimize() {
  TGIFImage* image = FHeader != nullptr ? FHeader->Image() : nullptr;
  if (image == nullptr || image->Images().Count() == 0) return false;
  const TGIFImage::TBackground background = image->BackgroundEntry();
  const bool changed = DoOptimize();
  image->KeepBackground(background);
  return changed;
}

// Clearing the image's palette drops the palette derived from these entries.
void TGIFGlobalColorMap::Changed() {
  if (FHeader != nullptr && FHeader->Image() != nullptr) FHeader->Image()->SetPalette(nullptr);
}

// --- Local map: one frame's own colours.

TGIFLocalColorMap::TGIFLocalColorMap(TGIFSubImage* SubImage) : FSubImage(SubImage) {}

TGIFLocalColorMap::~TGIFLocalColorMap() = default;

void TGIFLocalColorMap::Warning(int Severity, const std::string& Message) {
  if (FSubImage != nullptr && FSubImage->Image() != nullptr) FSubImage->Image()->Warning(this, Severity, Message);
}

void TGIFLocalColorMap::BuildHistogram(TColorMapHistogram& Histogram) {
  InitHistogram(Histogram);
  if (FSubImage != nullptr) CountPixels(*FSubImage, Histogram);
}

void TGIFLocalColorMap::MapImages(const TColorMapRemap& Map) {
  if (FSubImage != nullptr) RemapPixels(*FSubImage, Map);
}

// A local map has no background entry to keep, so it optimizes directly.
bool TGIFLocalColorMap::Optimize() { return DoOptimize(); }

void TGIFLocalColorMap::Changed() {
  // Clearing the frame's palette drops the palette derived from these entries.
  if (FSubImage != nullptr) FSubImage->SetPalette(nullptr);
}
