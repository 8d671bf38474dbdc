// Picks pixel values for an LZW-coded frame where some pixels may take either
// of two values (a pixel that may be transparent or show its own colour, for
// the same picture). The choice follows the coder: a pixel takes the value
// that continues the string being matched, and when no value does, the one
// whose next string runs furthest. The result coded by the plain LZW encoder
// follows the parse made here, since that coder's table rules (codes up to
// 4094, a clear code when the next would be 4095) are mirrored: each string
// is the longest the table knows over both values of the free pixels.
//
//   std::vector<uint8_t> px = ChooseLZWPixels(own, alt, count, codeSize, lookahead);
#pragma once

#include <cstdint>
#include <vector>

// Own and Alt hold Count pixels in coding order; where they are equal the
// pixel is fixed. CodeSize is the LZW minimum code size (2..8). Lookahead
// bounds the table entries each search visits (more is slower, rarely
// smaller). Of two strings of the same length, the one taking Alt values
// wins when AltFirst, else the one taking Own values.
std::vector<uint8_t> ChooseLZWPixels(const uint8_t* Own, const uint8_t* Alt, int64_t Count, int CodeSize,
                                     int Lookahead = 256, bool AltFirst = true);

// The same choice, where each string ends where it and the longest string
// after it reach furthest (so sometimes short of the longest match, when the
// next pixel can stop the coder there). NextLookahead bounds each search for
// that next string. Slower; some frames come out smaller, others larger.
std::vector<uint8_t> ChooseLZWPixelsTwoStep(const uint8_t* Own, const uint8_t* Alt, int64_t Count, int CodeSize,
                                           int Lookahead, int NextLookahead, bool AltFirst = true);
