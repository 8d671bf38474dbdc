// One picture as a still PNG file (libspng): for writing frames one by one.
#pragma once

#include <cstdint>

#include "platform/Classes.h"

// Width x Height pixels of four bytes (blue, green, red, alpha), rows top
// first `stride` bytes apart, as 8-bit RGBA PNG (RGB when `alpha` is false).
void WritePng(TStream& stream, const uint8_t* pixels, int stride, int width, int height, bool alpha);
