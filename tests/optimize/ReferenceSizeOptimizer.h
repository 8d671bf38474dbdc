// TGIFImage::OptimizeForSize (shared table on) with the size optimiser as it
// was before its shortcuts, for tests that compare bytes with it.
#pragma once

#include "gif/GIFImage.h"

namespace otest {

void ReferenceOptimizeForSize(TGIFImage& Doc, int Level);
// Its TSizeOptimizer part alone: every frame's Step, in order.
void ReferenceSizeSteps(TGIFImage& Doc, int Level);

}  // namespace otest
