#include "flip/FoldCompose.h"

#include <cstdint>

// Vertical stretch of rows sy..sy+sh-1 of src onto rows y..y+h-1 of dst, for
// the w columns from x. Nearest row, as StretchBlt samples it (target row i of
// h takes source row sy + (2i+1)*sh / (2h)); columns map 1:1, so each row is a
// plain block copy instead of a per-pixel gather.
void SqueezeRows(TBitmap& dst, int x, int y, int h, int w, const TBitmap& src, int sy, int sh) {
  if (h <= 0 || sh <= 0) return;
  for (int i = 0; i < h; ++i) {
    const int from = sy + static_cast<int>((2 * int64_t{i} + 1) * sh / (2 * int64_t{h}));
    BitBlt(dst, x, y + i, w, 1, src, x, from);
  }
}

void ComposeFold(TBitmap& target, const TBitmap& leaving, const TBitmap& arriving, const TFlapRect& flap,
                 int frame, int frames, bool full) {
  frames = FoldFrames(frames);
  const int x = flap.Left, top = flap.Top, w = flap.Width;
  const int half = flap.HalfHeight;
  const int lower = flap.LowerHeight;
  const int hinge = top + half;
  const TFoldStep step = FoldStep(frame, frames, half);
  const int d = step.Squeeze;

  // Copying only the changed bands needs the previous step in the target. The
  // first step of a fold has none it can trust (an interrupted fold or a
  // frame chosen directly may have left anything there), so it is composed
  // whole; that costs no more bands than its partial form.
  if (frame <= 0) full = true;

  switch (step.Phase) {
    case fpFirstHalf:
      BitBlt(target, x, top, w, half - d, arriving, x, top);
      SqueezeRows(target, x, hinge - d, d, w, leaving, top, half);
      if (full) BitBlt(target, x, hinge, w, lower, leaving, x, hinge);
      break;
    case fpEdgeOn:
      BitBlt(target, x, top, w, half, arriving, x, top);
      if (full) BitBlt(target, x, hinge, w, lower, leaving, x, hinge);
      break;
    case fpSecondHalf: {
      // With an odd number of frames no step is edge-on, so the step after
      // the first half must clear the old flap's squeezed band itself.
      const bool afterFirstHalf = FoldStep(frame - 1, frames, half).Phase == fpFirstHalf;
      if (full || afterFirstHalf) BitBlt(target, x, top, w, half, arriving, x, top);
      if (full) BitBlt(target, x, hinge, w, lower, leaving, x, hinge);
      // The flap's reach is measured on the lower half's own height (equal to
      // d unless the height is odd), so the last step covers it to the edge.
      const int reach = lower == half ? d : FoldStep(frame, frames, lower).Squeeze;
      SqueezeRows(target, x, hinge, reach, w, arriving, hinge, lower);
      break;
    }
  }
}
