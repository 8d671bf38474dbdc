// A colour table made for a board rather than found in its frames: the
// colours the user chose (back, ink, hinge ...) exactly, a short ramp of
// blends between each pair of them (where anti-aliased edges put their
// pixels), and, when a background picture shows, the picture's colours
// reduced by the octree into the entries left. The table depends only on
// those inputs, so the window can show any frame exactly as the file will,
// before and while rendering, and every frame of an animation shares it.
//
//   TRampColors ramps(254);                 // room left for a transparent entry
//   ramps.Keep(0x38, 0x38, 0x38);           // chosen colours, in order
//   ramps.AddPicture(background);           // optional
//   ramps.Finish();
//   document.Add(*ramps.MapFrame(capture)); // frame by frame
//
// A pixel of a table colour keeps it; a blend of two chosen colours takes the
// nearest step of their ramp (in CIE L*a*b*); any other colour takes the
// nearest entry, ordered-dithered when a picture is in the table. Every answer
// depends on the pixel's colour and place alone, so still parts of an
// animation keep their indices from frame to frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Graphics.h"

class TRampColors {
 public:
  // `colorLimit` (2 to 256): the most table entries to use.
  explicit TRampColors(int colorLimit = 254);
  ~TRampColors();
  TRampColors(const TRampColors&) = delete;
  TRampColors& operator=(const TRampColors&) = delete;

  // A chosen colour; kept exactly, at the next index (repeats are ignored).
  void Keep(uint8_t red, uint8_t green, uint8_t blue);
  // Pixels whose colours share the entries the ramps leave (any format).
  void AddPicture(const TBitmap& picture);
  // Builds the table; Keep and AddPicture are refused afterwards.
  void Finish();

  const std::vector<TPaletteEntry>& Colors() const { return FColors; }
  // Steps between each pair of chosen colours, in pair order (0-1, 0-2, 1-2 ...).
  const std::vector<int>& RampSteps() const { return FRampSteps; }
  // True when the frames are dithered (a picture's colours are in the table).
  bool Dithered() const { return FDither; }

  // The frame as an 8-bit bitmap over Colors().
  std::unique_ptr<TBitmap> MapFrame(const TBitmap& frame) const;
  // The frame in place as it looks over the table (its format is kept).
  void ShowFrame(TBitmap& frame) const;

  // CIE 1976 colour difference between two sRGB colours.
  static double DeltaE(const TPaletteEntry& a, const TPaletteEntry& b);

 private:
  struct TState;
  // Table index of an RGB colour at (x, y).
  template <class Row>
  void MapRows(const TBitmap& frame, Row row) const;

  int FColorLimit;
  bool FFinished = false;
  bool FDither = false;
  std::vector<TPaletteEntry> FKeep;
  std::vector<TPaletteEntry> FColors;
  std::vector<int> FRampSteps;
  std::unique_ptr<TState> FState;
};
