// The numbers a flip-file setting may take, in one table shared by the
// flip-file reader and `--set`: a file cannot ask for what the command line
// refuses (a fold of two thousand million frames, say).
#pragma once

#include <string>

struct TFlipRange {
  const char* Key;   // the flip-file key
  int Min, Max;      // inclusive
  const char* Unit;  // "frames", "milliseconds", ...
  bool Rounded;      // a decimal number rounded to the nearest whole one
};

// The range of a numeric setting (key as written in flip files), or null.
const TFlipRange* FlipRangeOf(const std::string& Key);

// "frames from 1 to 1000".
std::string FlipRangeText(const TFlipRange& Range);

// Whether Value is a number of the range; a text that is no number at all is
// "not in range" too (callers that let such text through test that first).
bool InFlipRange(const TFlipRange& Range, const std::string& Value);

// What a flip file's number outside its setting's range becomes: the nearest
// end of the range, except where the display itself gives the value a
// meaning (HingeSize 0 or less: no hinge line). True, with the value to use,
// when Value changes; texts that are no number stay as they are (the window
// ignores them in its fields, as it does when they are typed).
bool ClampFlipFileValue(const std::string& Key, const std::string& Value, std::string& Clamped);
