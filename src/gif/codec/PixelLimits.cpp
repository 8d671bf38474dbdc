/*
 * Keeps the process-wide pixel buffer limits in two atomics, which start from the defaults of
 * TGIFPixelLimits, and checks a frame against them before a reader allocates.
 */
#include "gif/codec/PixelLimits.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>

#include "gif/codec/GIFError.h"

namespace {

std::atomic<int64_t> gMaxFrameBytes{TGIFPixelLimits{}.MaxFrameBytes};
std::atomic<int64_t> gMaxDocumentBytes{TGIFPixelLimits{}.MaxDocumentBytes};

}  // namespace

TGIFPixelLimits GIFPixelLimits() {
  return TGIFPixelLimits{gMaxFrameBytes.load(), gMaxDocumentBytes.load()};
}

void SetGIFPixelLimits(const TGIFPixelLimits& Limits) {
  gMaxFrameBytes.store(Limits.MaxFrameBytes);
  gMaxDocumentBytes.store(Limits.MaxDocumentBytes);
}

void CheckPixelLimits(int Width, int Height, int64_t DocumentBytes) {
  // Negative sizes count as zero, and the product is taken in 64 bits, so 70000 x 70000 gives
  // 4.9e9 rather than wrapping.
  const int64_t bytes = int64_t{std::max(Width, 0)} * std::max(Height, 0);
  // The frame keeps its size in 32 bits, so nothing beyond that is accepted
  // whatever the setting says.
  const int64_t frameLimit = std::min<int64_t>(gMaxFrameBytes.load(), INT_MAX);
  if (bytes > frameLimit)
    Error(std::string(gifmsg::FrameTooLarge) + " (" + std::to_string(Width) + " x " +
          std::to_string(Height) + " pixels, limit " + std::to_string(frameLimit) + " bytes)");
  const int64_t docLimit = gMaxDocumentBytes.load();
  // The document limit covers the frames already read plus this one.
  if (DocumentBytes + bytes > docLimit)
    Error(std::string(gifmsg::DocumentTooLarge) + " (" + std::to_string(DocumentBytes + bytes) +
          " bytes, limit " + std::to_string(docLimit) + " bytes)");
}
