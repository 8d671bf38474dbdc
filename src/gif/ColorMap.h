// Colour tables: the global one of the header and a frame's local one.
// Part of gif/GIFImage.h, which callers include.
#pragma once

#include "gif/GIFUnit.h"

// ---------------------------------------------------------------------------
// Colour maps

// One colour table entry, in GIF table order.
struct TGIFColor {
  uint8_t Red;
  uint8_t Green;
  uint8_t Blue;
  friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// Use counts per colour index, as (count, index) pairs.
struct TColorMapHistogramEntry {
  int32_t Count;
  int32_t Index;
};
using TColorMapHistogram = std::array<TColorMapHistogramEntry, 256>;
// Sorts the first Count entries most used first, ties in the order this
// platform quicksort gives (a table's optimisation, and a streamed render's
// plan of it, sort with it).
void SortHistogramByUse(TColorMapHistogram& Histogram, int Count);
// Old colour index to new colour index.
using TColorMapRemap = std::array<uint8_t, 256>;

// A GIF colour table of up to 256 entries. Colour values outside the map are
// TColor with red in the low byte; the high byte is ignored.
class TGIFColorMap {
 public:
  TGIFColorMap();
  virtual ~TGIFColorMap();
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  // Frees the entries; Count, Capacity 0, not Optimized. No change notice.
  void Clear();
  int Count() const { return FCount; }
  int Capacity() const { return static_cast<int>(FColors.size()); }
  bool Optimized() const { return FOptimized; }
  void SetOptimized(bool Value) { FOptimized = Value; }
  // The sort flag of the table as read from a file. It changes nothing in
  // how the map is searched (only Optimized does); it is written back so
  // that a file passes through unchanged, until the entries change.
  bool SortFlag() const { return FSortFlag; }
  void SetSortFlag(bool Value) { FSortFlag = Value; }
  // What the table's sort flag in a file says.
  bool Sorted() const { return FOptimized || FSortFlag; }
  int BitsPerPixel() const { return ColorsToBits(FCount); }

  // Colour of entry Index. Out of range: warning "Invalid color index", then
  // "Color table is empty" for an empty map, else entry 0.
  TColor Colors(int Index);
  // Raw entries (Count of them are in use).
  const TGIFColor* Data() const { return FColors.data(); }
  TGIFColor* Data() { return FColors.data(); }
  const TGIFColor& Entry(int Index) const { return FColors[static_cast<size_t>(Index)]; }

  // First matching entry or -1; searched from 0 when Optimized, else from the
  // last entry down (so the latest duplicate wins).
  int IndexOf(TColor Color) const;
  // Appends an entry; "Color table overflow" at 256. Returns its index.
  int Add(TColor Color);
  int AddUnique(TColor Color);
  // Removes an entry; "Invalid color index" when out of range. Pixels untouched.
  void Delete(int Index);

  void ImportPalette(const TPalette& Palette);
  void ImportPalette(const std::vector<TPaletteEntry>& Entries);
  // Table: Count entries of 4 bytes blue, green, red, reserved.
  void ImportColorTable(const void* Table, int Count);
  // The colour table of an indexed bitmap (up to 256 entries).
  void ImportDIBColors(const TBitmap& Bitmap);
  // Triples: Count entries red, green, blue, copied aside first (so they
  // may be this map's own entries).
  void ImportColors(const TGIFColor* Triples, int Count);
  // A new logical palette of the entries (flags PC_NOCOLLAPSE); null when empty.
  std::unique_ptr<TPalette> ExportPalette() const;
  void Assign(const TGIFColorMap& Source);

  // Writes the entries padded with black to a power of two (at least 2, and
  // at least 2^MinBits, so that pixels past the entries stay in the table);
  // nothing for an empty map.
  void SaveToStream(TStream& Stream, int MinBits = 0) const;
  // Reads exactly Count entries.
  void LoadFromStream(TStream& Stream, int Count);

  virtual void Warning(int Severity, const std::string& Message) = 0;
  // Fills entries 0..Count-1 with (use count, index) over the pixels of the
  // frames that use this map.
  virtual void BuildHistogram(TColorMapHistogram& Histogram) = 0;
  // Rewrites the pixels (and transparent index) of the frames that use this map.
  virtual void MapImages(const TColorMapRemap& Map) = 0;
  // Sorts the entries by use, most used first, dropping unused ones.
  virtual bool Optimize() = 0;
  // Drops whatever palette was built from this map.
  virtual void Changed() = 0;

 protected:
  bool DoOptimize();

 private:
  void GrowTo(int N);

  std::vector<TGIFColor> FColors;  // Capacity entries
  int FCount = 0;
  bool FOptimized = false;
  bool FSortFlag = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* Header);
  ~TGIFGlobalColorMap() override;
  TGIFHeader* Header() const { return FHeader; }
  void Warning(int Severity, const std::string& Message) override;
  void BuildHistogram(TColorMapHistogram& Histogram) override;
  void MapImages(const TColorMapRemap& Map) override;
  bool Optimize() override;
  void Changed() override;

 private:
  TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* SubImage);
  ~TGIFLocalColorMap() override;
  TGIFSubImage* SubImage() const { return FSubImage; }
  void Warning(int Severity, const std::string& Message) override;
  void BuildHistogram(TColorMapHistogram& Histogram) override;
  void MapImages(const TColorMapRemap& Map) override;
  bool Optimize() override;
  void Changed() override;

 private:
  TGIFSubImage* FSubImage;
};
