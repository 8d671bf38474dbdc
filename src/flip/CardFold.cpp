#include "flip/CardFold.h"

#include <algorithm>
#include <cmath>

#include "flip/FoldGeometry.h"

namespace {

constexpr double kHalfTurn = 3.14159265358979323846;

// How far a rebounding flap lifts off, in sixteenths of its height, on each
// step after it first lands; the last step lands it again.
constexpr int kLift[kBounceSteps] = {3, 1, 0};

uint8_t Dimmed(uint8_t v, int sixteenths) { return static_cast<uint8_t>(v * (16 - sixteenths) / 16); }

// Shadow on the rows from `from` towards `limit` (downwards), `length` rows
// in all: the nearer half darker, the rest lighter, so its edge is soft.
void CastShadow(TBitmap& bm, int left, int right, int from, int limit, int length) {
  length = std::min(length, limit - from);
  if (length <= 0) return;
  const int nearRows = (length + 1) / 2;
  Darken(bm, left, from, right, from + nearRows, cardshade::kShadowNear);
  Darken(bm, left, from + nearRows, right, from + length, cardshade::kShadowFar);
}

// Shadow length on the half beneath for a flap that covers `covered` of its
// `height` rows: none once it lies flat, longest just past edge-on. Short, as
// every shadowed row is a row more in the frame's changes.
int ShadowLength(int height, int covered) { return std::max(0, height - covered) / 8; }

}  // namespace

TColor CardColorFor(TColor card, TColor back) {
  if (card != clNone) return ColorToRGB(card);
  const TColor b = ColorToRGB(back);
  const int r = GetRValue(b), g = GetGValue(b), bl = GetBValue(b);
  // Rec. 601 luma, in 0..255.
  const int luma = (299 * r + 587 * g + 114 * bl) / 1000;
  auto shade = [&](int v) {
    return static_cast<uint8_t>(luma < 128 ? v + (255 - v) * 3 / 16 : v * 13 / 16);
  };
  return RGBColor(shade(r), shade(g), shade(bl));
}

int CardRadius(int width, int height) { return std::max(1, std::min(width, height) / 10); }

void DrawCard(TBitmap& target, const TRect& card, TColor color) {
  const int w = card.Right - card.Left;
  const int h = card.Bottom - card.Top;
  if (w <= 0 || h <= 0) return;
  TCanvas& canvas = target.Canvas();
  canvas.Brush().SetColor(color);
  canvas.Brush().SetStyle(bsSolid);
  const int r = std::min({CardRadius(w, h), w / 2, h / 2});
  // The rows inside the corners are narrower; the rest of the card is one block.
  for (int i = 0; i < r; ++i) {
    const double dy = r - i - 0.5;
    const int inset = r - static_cast<int>(std::floor(std::sqrt(double(r) * r - dy * dy) + 0.5));
    canvas.FillRect(Rect(card.Left + inset, card.Top + i, card.Right - inset, card.Top + i + 1));
    canvas.FillRect(Rect(card.Left + inset, card.Bottom - 1 - i, card.Right - inset, card.Bottom - i));
  }
  if (h > 2 * r) canvas.FillRect(Rect(card.Left, card.Top + r, card.Right, card.Bottom - r));
  canvas.Brush().SetStyle(bsClear);
}

void Darken(TBitmap& bm, int left, int top, int right, int bottom, int sixteenths) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bm.Width());
  bottom = std::min(bottom, bm.Height());
  if (left >= right || top >= bottom || sixteenths <= 0) return;
  if (bm.BitsPerPixel() == 32) {
    for (int y = top; y < bottom; ++y) {
      uint8_t* p = bm.ScanLine(y) + 4 * left;
      for (int x = left; x < right; ++x, p += 4)
        for (int k = 0; k < 3; ++k) p[k] = Dimmed(p[k], sixteenths);
    }
    return;
  }
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const TColor c = bm.GetPixelColor(x, y);
      bm.SetPixelColor(x, y, RGBColor(Dimmed(GetRValue(c), sixteenths), Dimmed(GetGValue(c), sixteenths),
                                      Dimmed(GetBValue(c), sixteenths)));
    }
}

int CardShadeLevel(double angle) {
  const double quarter = kHalfTurn / 2;
  const double t = angle <= quarter ? angle / quarter : (kHalfTurn - angle) / quarter;
  return std::clamp(static_cast<int>(std::lround(t * 3)), 0, 3);
}

void ComposeCardFold(TBitmap& target, const TBitmap& leaving, const TBitmap& arriving, const TFlapRect& flap,
                     int frame, int frames, int bounce, bool shaded) {
  frames = FoldFrames(frames);
  bounce = std::clamp(bounce, 0, kBounceSteps);
  const int x = flap.Left, top = flap.Top, w = flap.Width, right = x + w;
  const int half = flap.HalfHeight, lower = flap.LowerHeight;
  const int hinge = top + half, bottom = hinge + lower;

  if (!shaded && frame <= frames) {
    ComposeFold(target, leaving, arriving, flap, frame, frames, true);
    return;
  }
  if (frame >= frames + bounce) {
    BitBlt(target, x, top, w, half + lower, arriving, x, top);
    return;
  }
  if (frame > frames) {
    // Rebounding: the new lower flap lifts off the old lower half a little.
    const int lift = lower * kLift[frame - frames - 1] / 16;
    const int reach = lower - lift;
    BitBlt(target, x, top, w, half, arriving, x, top);
    BitBlt(target, x, hinge, w, lower, leaving, x, hinge);
    SqueezeRows(target, x, hinge, reach, w, arriving, hinge, lower);
    if (shaded && lower > 0) {
      const double angle = kHalfTurn - std::acos(std::clamp(double(reach) / lower, 0.0, 1.0));
      Darken(target, x, hinge, right, hinge + reach, cardshade::kBack[CardShadeLevel(angle)]);
      CastShadow(target, x, right, hinge + reach, bottom, ShadowLength(lower, reach));
    }
    return;
  }

  const TFoldStep step = FoldStep(frame, frames, half);
  const int level = CardShadeLevel(step.Angle);
  const int d = step.Squeeze;
  // The new upper half behind, the old lower half beneath; then the moving
  // flap and, once it comes down over the lower half, its shadow there. (A
  // shadow in the first half too would put rows of the lower half into every
  // frame's changes for little to see: files grew by a tenth.)
  BitBlt(target, x, top, w, half, arriving, x, top);
  BitBlt(target, x, hinge, w, lower, leaving, x, hinge);
  switch (step.Phase) {
    case fpFirstHalf:
      SqueezeRows(target, x, hinge - d, d, w, leaving, top, half);
      Darken(target, x, hinge - d, right, hinge, cardshade::kFace[level]);
      break;
    case fpEdgeOn:
      break;
    case fpSecondHalf: {
      const int reach = lower == half ? d : FoldStep(frame, frames, lower).Squeeze;
      SqueezeRows(target, x, hinge, reach, w, arriving, hinge, lower);
      Darken(target, x, hinge, right, hinge + reach, cardshade::kBack[level]);
      CastShadow(target, x, right, hinge + reach, bottom, ShadowLength(lower, reach));
      break;
    }
  }
}
