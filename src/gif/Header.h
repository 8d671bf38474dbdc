// The header: signature, logical screen descriptor, global colour table.
// Part of gif/GIFImage.h, which callers include.
#pragma once

#include "gif/GIFList.h"

// ---------------------------------------------------------------------------
// Header: signature, logical screen descriptor, global colour map

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* Image);
  ~TGIFHeader() override;

  void Assign(const TGIFHeader& Source);
  void Assign(const TGIFColorMap& Source);
  void SaveToStream(TStream& Stream) override;
  // Writes "GIF" and Version ("87a" 1, "89a" 2) whatever the frames need.
  void SaveToStream(TStream& Stream, int Version);
  void LoadFromStream(TStream& Stream) override;
  // Recomputes the packed fields from the document's maps.
  void Prepare();
  // Zeroes the descriptor and clears the global map.
  void Clear();

  int Width() const { return FWidth; }
  void SetWidth(int Value) { FWidth = static_cast<uint16_t>(Value); }
  int Height() const { return FHeight; }
  void SetHeight(int Value) { FHeight = static_cast<uint16_t>(Value); }
  uint8_t PackedFields() const { return FPacked; }
  void SetPackedFields(uint8_t Value) { FPacked = Value; }
  uint8_t BackgroundColorIndex() const { return FBackgroundColorIndex; }
  void SetBackgroundColorIndex(uint8_t Value) { FBackgroundColorIndex = Value; }
  uint8_t AspectRatio() const { return FAspectRatio; }
  void SetAspectRatio(uint8_t Value) { FAspectRatio = Value; }
  // Entry BackgroundColorIndex of the global map (warns when out of range).
  TColor BackgroundColor();
  TGIFGlobalColorMap& ColorMap() { return *FColorMap; }
  const TGIFGlobalColorMap& ColorMap() const { return *FColorMap; }
  int BitsPerPixel() const;
  int ColorResolution() const;
  // The colour-resolution field to write: -1 computes it from the colours
  // (a new document); a loaded document keeps the value it was read with.
  int ColorResolutionField() const { return FColorResolutionField; }
  void SetColorResolutionField(int Value) { FColorResolutionField = Value; }
  // Entries the global table is written with, as a power of two: enough for
  // the map and for every pixel of the frames that use it (Prepare sets it).
  int TableBits() const { return FTableBits; }

 private:
  int FColorResolutionField = -1;
  int FTableBits = 0;
  // Logical screen descriptor, as in the file.
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  uint8_t FPacked = 0;
  uint8_t FBackgroundColorIndex = 0;
  uint8_t FAspectRatio = 0;
  std::unique_ptr<TGIFGlobalColorMap> FColorMap;
};
