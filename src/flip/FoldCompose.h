// One step of the split-flap fold drawn into a picture: the block that folds
// (the whole display for a line, one cell for a character) sits at the same
// place in the leaving, arriving and frame pictures. The line fold and every
// cell fold go through ComposeFold, so they share one geometry.
#pragma once

#include "flip/FoldGeometry.h"
#include "platform/Graphics.h"

// The block that folds: columns Left..Left+Width-1, hinged on row
// Top+HalfHeight; HalfHeight rows above the hinge, LowerHeight rows from it
// down (one more than HalfHeight when the block's height is odd).
struct TFlapRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int HalfHeight = 0;
  int LowerHeight = 0;
};

// Composes step `frame` of a fold of `frames` steps (FoldStep) of `flap` from
// `leaving` to `arriving` into `target`. With full false only the bands that
// changed since step frame-1 are copied, so `target` must hold that step; the
// first step is always composed whole.
void ComposeFold(TBitmap& target, const TBitmap& leaving, const TBitmap& arriving, const TFlapRect& flap,
                 int frame, int frames, bool full);

// Rows sy..sy+sh-1 of `src` stretched onto rows y..y+h-1 of `dst`, the w
// columns from x mapped 1:1; each target row takes the nearest source row.
void SqueezeRows(TBitmap& dst, int x, int y, int h, int w, const TBitmap& src, int sy, int sh);
