// The frame reader's entry into the LZW decoder, and the pixel buffer limits.
#include <cstring>
#include <memory>
#include <string>

#include "gif/GIFImage.h"
#include "gif/codec/LZWDecoder.h"

void DecodeFrame(TGIFSubImage& Frame, TStream& Source) {
  TGIFImage* doc = Frame.Image();
  // The document keeps a running total, so this costs nothing per frame.
  const int64_t others = doc != nullptr ? doc->PixelBytes() - Frame.DataSize() : 0;
  CheckPixelLimits(Frame.Width(), Frame.Height(), others);

  Frame.NewImage();
  uint8_t fill = 0;
  if (Frame.Transparent() && Frame.GraphicControlExtension() != nullptr)
    fill = Frame.GraphicControlExtension()->TransparentColorIndex();
  if (fill != 0 && Frame.Data() != nullptr) std::memset(Frame.Data(), fill, static_cast<size_t>(Frame.DataSize()));

  auto decoder = std::make_unique<TLZWDecoder>(
      Source, [&Frame](const char* Message) { Frame.Warning(1, Message); });
  decoder->Decode(Frame.Data(), Frame.Width(), Frame.Height(), Frame.Interlaced());

  // The decoder leaves what it could not decode at the fill value; say so, or
  // a damaged file would pass for a clean one.
  const int64_t missing = int64_t{Frame.DataSize()} - decoder->Decoded();
  if (missing > 0) {
    // The reader appends the frame after decoding it, so its number is the
    // count of frames so far.
    int index = 0;
    if (doc != nullptr) index = Frame.Owner() != nullptr ? doc->Images().IndexOf(&Frame) : doc->Images().Count();
    Frame.Warning(1, std::string(gifmsg::MissingPixels) + ": frame " + std::to_string(index) + " misses " +
                         std::to_string(missing) + " of " + std::to_string(Frame.DataSize()) + " pixels");
  }
}
