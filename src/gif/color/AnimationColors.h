// Colours of a whole animation in one colour table, kept as they are where
// they fit. Frames go in as full-colour bitmaps; once all are in, Finish picks
// the table: the animation's own colours when there are few enough (a board's
// background, ink, hinge and the anti-aliased edges between them), so every
// pixel keeps its colour exactly; otherwise (a background picture) one
// quantized table for all frames together, found by a variance-minimising
// median cut refined by k-means, in which the colours the caller asked to keep
// stay exact. Frames then come out in order as 8-bit bitmaps over that table;
// quantized frames are Floyd-Steinberg dithered, except pixels of a table
// colour and pixels unchanged since the frame before, which keep their index:
// text stays crisp, still parts stay still and the frame optimisation can
// merge them. A table that misses only by a shade (a board a little over the
// limit) maps to the nearest colours without dithering.
//
//   TAnimationColors colors(254);            // room left for a transparent entry
//   colors.Keep(0x38, 0x38, 0x38);           // the board's colours
//   for (...) colors.AddFrame(capture);
//   colors.Finish();
//   while (auto frame = colors.NextFrame()) document.Add(*frame);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Graphics.h"

// One colour and how many pixels show it.
struct TWeightedColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  uint64_t Count = 0;
};

// A table of at most `count` colours (1 to 256) standing for weighted colours:
// the `keep` colours first, exactly and in their order, then the quantized
// ones. When the colours (with `keep`) number no more than `count` the table
// is exactly them. Deterministic: the same input gives the same table.
std::vector<TPaletteEntry> QuantizeColors(const std::vector<TWeightedColor>& colors, int count,
                                          const std::vector<TPaletteEntry>& keep = {});

// The distinct colours of a bitmap with their pixel counts, most used first.
std::vector<TWeightedColor> CountColors(const TBitmap& bitmap);

// Peak signal-to-noise ratio in dB of `b` against `a` (same size, any
// formats), over the three channels; 99 for identical pictures.
double ColorPSNR(const TBitmap& a, const TBitmap& b);

class TColorHashTable;

class TAnimationColors {
 public:
  // `colorLimit` (1 to 256): the most table entries to use. 255 leaves one
  // free for the transparent colour of the frame optimisation.
  explicit TAnimationColors(int colorLimit = 256);
  ~TAnimationColors();
  TAnimationColors(const TAnimationColors&) = delete;
  TAnimationColors& operator=(const TAnimationColors&) = delete;

  // A colour that stays exact in a quantized table when some frame shows it.
  void Keep(uint8_t red, uint8_t green, uint8_t blue);
  // Takes a copy of the frame's pixels (any format; 24- and 32-bit read directly).
  void AddFrame(const TBitmap& frame);
  // Chooses the table once all frames are in.
  void Finish();

  int FrameCount() const;
  // True when the table holds every colour of every frame.
  bool Exact() const { return FExact; }
  // True when the frames are dithered: the table is not exact and its nearest
  // colours are off by more than about one level per channel on average.
  bool Dithered() const { return FDither; }
  const std::vector<TPaletteEntry>& Colors() const { return FColors; }
  // The next frame, in the order added, as an 8-bit bitmap whose colour table
  // is Colors(); null after the last. Each frame's pixels are released once
  // it and the frame after it have come out.
  std::unique_ptr<TBitmap> NextFrame();

  // Streaming use, for animations too long to hold: CountFrame only counts
  // the frame's colours (no copy); after Finish, the same frames go through
  // MapFrame again in the same order and come out as NextFrame would give
  // them. RestartFrames begins the sequence again (the frame before the
  // first is none).
  void CountFrame(const TBitmap& frame);
  std::unique_ptr<TBitmap> MapFrame(const TBitmap& frame);
  void RestartFrames();

 private:
  struct Frame;
  std::unique_ptr<Frame> CopyFrame(const TBitmap& bitmap, bool keep);
  std::unique_ptr<TBitmap> Map(const Frame& frame, const Frame* previous);

  int FColorLimit;
  std::vector<TPaletteEntry> FKeep;
  std::vector<std::unique_ptr<Frame>> FFrames;
  std::unique_ptr<TColorHashTable> FCounts;  // colour -> pixels, until Finish
  std::unique_ptr<TColorHashTable> FIndex;   // table colour -> index, after Finish
  std::vector<TPaletteEntry> FColors;
  bool FExact = false;
  bool FDither = false;
  bool FFinished = false;
  size_t FNext = 0;
  std::vector<uint8_t> FPreviousIndices;  // indices of the frame that came out last
  std::unique_ptr<Frame> FPreviousFrame;  // MapFrame: the frame that came out last
};
