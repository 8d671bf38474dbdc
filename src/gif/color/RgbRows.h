// A bitmap's rows as packed red, green, blue bytes, whatever its pixel
// format: what the colour tables look at.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

// Calls row(y, rgb) with each row as packed red, green, blue bytes.
template <class F>
void ForEachRgbRow(const TBitmap& bitmap, F row) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0) return;
  const TPixelFormat pf = bitmap.PixelFormat();
  const TBitmap* source = &bitmap;
  TBitmap converted;
  int step = pf == pf24bit ? 3 : 4;
  if (pf != pf24bit && pf != pf32bit && pf != pfDevice) {
    converted = bitmap;
    converted.SetPixelFormat(pf24bit);
    source = &converted;
    step = 3;
  }
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = source->ScanLine(y);
    for (int x = 0; x < w; ++x, p += step) {
      rgb[3 * static_cast<size_t>(x)] = p[2];
      rgb[3 * static_cast<size_t>(x) + 1] = p[1];
      rgb[3 * static_cast<size_t>(x) + 2] = p[0];
    }
    row(y, rgb.data());
  }
}
