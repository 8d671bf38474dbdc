// The card look of the flip display: every flap is a card with rounded
// corners in its own colour, the falling half darkens as it turns edge-on
// (its back lit differently from its face), coming down it casts a soft
// shadow on the half beneath, and a landing flap may rebound and settle (the bounce). Shades
// come from a few fixed fractions, so that a frame adds few colours to the
// GIF's table and the optimiser still finds the unchanged pixels.
//
//   DrawCard(bitmap, cell, CardColorFor(clNone, back));
//   ComposeCardFold(frame, leaving, arriving, flap, step, frames, kBounceSteps, true);
#pragma once

#include "flip/FoldCompose.h"
#include "platform/Graphics.h"

// How the board looks: the plain picture of the text folding (as it always
// did), or cards.
enum TLook { lkFlat, lkCards };

// Which way the changing cells of a board finish: each when its own flips
// are over, or all on the same step.
enum TLandMode { ldApart, ldTogether };

// Steps a landing flap takes to rebound and settle; the last one shows it
// landed again.
constexpr int kBounceSteps = 3;

// Fractions (in sixteenths) by which a shade darkens a colour. Three
// fractions in all, so that each colour of a board gains at most three shades.
namespace cardshade {
// The face of the falling upper flap, by its turn towards edge-on (1..3).
constexpr int kFace[] = {0, 4, 8, 8};
// The back of the flap coming down over the lower half: lit less.
constexpr int kBack[] = {0, 8, 12, 12};
// The shadow on the half beneath: near the flap, then further off.
constexpr int kShadowNear = 8;
constexpr int kShadowFar = 4;
}  // namespace cardshade

// The card colour a board uses: `card` itself, or with clNone a shade of the
// board's background (lighter on a dark board, darker on a light one).
TColor CardColorFor(TColor card, TColor back);

// Corner radius of a card of the given size, in pixels.
int CardRadius(int width, int height);

// Fills `card` (clipped to the bitmap) with `color`, its four corners rounded;
// the pixels cut off by the corners are left as they were.
void DrawCard(TBitmap& target, const TRect& card, TColor color);

// Darkens rows top..bottom-1, columns left..right-1 of `bm` (clipped) by
// `sixteenths`/16 towards black.
void Darken(TBitmap& bm, int left, int top, int right, int bottom, int sixteenths);

// The shade level (0 none .. 3 darkest) of a flap turned `angle` radians from
// where it started (0 .. pi): highest edge-on, 0 at both ends.
int CardShadeLevel(double angle);

// Step `frame` of a fold of `frames` steps followed by `bounce` steps
// (0 or kBounceSteps) of `flap` from `leaving` to `arriving` into `target`;
// the whole flap is composed every time. With `shaded` the falling half is
// darkened by its angle and shadows the half beneath (the card look);
// without it the steps of the fold itself are exactly ComposeFold's and only
// the bounce is added. Steps from frames + bounce on show the arriving flap.
void ComposeCardFold(TBitmap& target, const TBitmap& leaving, const TBitmap& arriving, const TFlapRect& flap,
                     int frame, int frames, int bounce, bool shaded);
