/*
 * Keeps one table of allowed ranges for numeric flip-file settings and answers lookups, range
 * text, range tests and clamping from it. Each test parses through NumberOf: Rounded keys take
 * decimals rounded half-even, the rest only whole numbers. ClampFlipFileValue parses, checks the
 * range, then moves an out-of-range number to the nearer end.
 */
#include "app/FlipRanges.h"

#include <cmath>
#include <iterator>

#include "app/FlipFile.h"
#include "platform/SysUtils.h"

namespace {

const TFlipRange kRanges[] = {
    {flipkey::Interval, 0, 655350, "milliseconds", false},
    {flipkey::FramesPerLine, 1, 1000, "frames", false},
    {flipkey::HingeSize, 0, 8192, "pixels", false},
    {flipkey::TimePerLine, 0, 6553500, "milliseconds", false},
    {flipkey::Width, 1, 8192, "whole pixels", true},
    {flipkey::Height, 1, 8192, "whole pixels", true},
    {flipkey::FontSize, 1, 1000, "points", false},
    {flipkey::Stagger, 0, 1000, "frames", false},
    {flipkey::CycleLimit, 0, 100, "characters", false},
    {flipkey::Rows, 1, 64, "rows", false},
};

// The number Value stands for, when it is one.
bool NumberOf(const TFlipRange& Range, const std::string& Value, double& Number) {
  if (Range.Rounded) {
    double v;
    if (!TryStrToFloat(Value, v) || !std::isfinite(v)) return false;
    // Bounding to ±1e15 before rounding keeps huge inputs finite; half-even turns "12.5" into 12
    // and "13.5" into 14.
    Number = static_cast<double>(RoundHalfEven(std::fmax(std::fmin(v, 1e15), -1e15)));
    return true;
  }
  // Keys that are not Rounded accept only integer text, so "2.5" counts as no number.
  int v;
  if (!TryStrToInt(Value, v)) return false;
  Number = v;
  return true;
}

}  // namespace

const TFlipRange* FlipRangeOf(const std::string& Key) {
  for (const TFlipRange& r : kRanges)
    if (Key == r.Key) return &r;
  return nullptr;
}

std::string FlipRangeText(const TFlipRange& Range) {
  return std::string(Range.Unit) + " from " + std::to_string(Range.Min) + " to " + std::to_string(Range.Max);
}

bool InFlipRange(const TFlipRange& Range, const std::string& Value) {
  double v;
  return NumberOf(Range, Value, v) && v >= Range.Min && v <= Range.Max;
}

bool ClampFlipFileValue(const std::string& Key, const std::string& Value, std::string& Clamped) {
  const TFlipRange* range = FlipRangeOf(Key);
  double v;
  // Clamped is written only when the value changes: unknown keys, non-numbers and in-range values
  // all return false.
  if (range == nullptr || !NumberOf(*range, Value, v) || InFlipRange(*range, Value)) return false;
  // A hinge of 0 pixels or less is no hinge line: the display draws that.
  if (Key == flipkey::HingeSize && v < range->Min) return false;
  // Rows "100" becomes "64"; Width "0" becomes "1".
  Clamped = std::to_string(v < range->Min ? range->Min : range->Max);
  return true;
}
