// The limits on pixel buffers a reader checks before it allocates.
#pragma once

#include <cstdint>

// Upper bounds on pixel buffers while reading, so that a hostile descriptor
// cannot make the reader allocate gigabytes. Process-wide; a frame or a
// document beyond them is refused with a GIFException before allocating.
struct TGIFPixelLimits {
  int64_t MaxFrameBytes = int64_t{256} << 20;      // one frame's Width x Height
  int64_t MaxDocumentBytes = int64_t{1} << 30;     // all frames of a document
};
TGIFPixelLimits GIFPixelLimits();
void SetGIFPixelLimits(const TGIFPixelLimits& Limits);

namespace gifmsg {
inline constexpr const char* FrameTooLarge = "Frame exceeds the pixel buffer limit";
inline constexpr const char* DocumentTooLarge = "Frames exceed the pixel buffer limit of a document";
}  // namespace gifmsg

// Raises FrameTooLarge / DocumentTooLarge (with the sizes) when a frame of
// Width x Height would pass the limits, given the bytes the document's other
// frames already hold.
void CheckPixelLimits(int Width, int Height, int64_t DocumentBytes);
