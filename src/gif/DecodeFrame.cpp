// The frame reader's entry into the LZW decoder.
#include "gif/DecodeFrame.h"

#include <memory>
#include <string>

#include "gif/GIFImage.h"
#include "gif/codec/PixelLimits.h"

void PrepareFramePixels(TGIFSubImage& Frame) {
  TGIFImage* doc = Frame.Image();
  // The document keeps a running total, so this costs nothing per frame.
  const int64_t others = doc != nullptr ? doc->PixelBytes() - Frame.DataSize() : 0;
  CheckPixelLimits(Frame.Width(), Frame.Height(), others);
  // DecodeFramePixels writes every pixel.
  Frame.NewImage(false);
}

void DecodeFramePixels(TGIFSubImage& Frame, TStream& Source, int Index, const TLZWDecoder::TWarningSink& Warning) {
  uint8_t fill = 0;
  if (Frame.Transparent() && Frame.GraphicControlExtension() != nullptr)
    fill = Frame.GraphicControlExtension()->TransparentColorIndex();
  // One decoder per thread serves frame after frame (its tables are large);
  // a decode started from within a warning of another gets its own.
  thread_local std::unique_ptr<TLZWDecoder> cached;
  thread_local bool busy = false;
  std::unique_ptr<TLZWDecoder> own;
  TLZWDecoder* decoder;
  if (busy) {
    own = std::make_unique<TLZWDecoder>(Source, Warning);
    decoder = own.get();
  } else {
    if (!cached)
      cached = std::make_unique<TLZWDecoder>(Source, Warning);
    else
      cached->SetSource(Source, Warning);
    decoder = cached.get();
  }
  struct TBusy {
    bool& Flag;
    bool Was;
    ~TBusy() { Flag = Was; }
  } mark{busy, busy};
  busy = true;
  // The decoder gives every pixel it does not decode the fill value.
  decoder->Decode(Frame.Data(), Frame.Width(), Frame.Height(), Frame.Interlaced(), fill);

  // The decoder leaves what it could not decode at the fill value; say so, or
  // a damaged file would pass for a clean one.
  const int64_t missing = int64_t{Frame.DataSize()} - decoder->Decoded();
  if (missing > 0 && Warning)
    Warning((std::string(gifmsg::MissingPixels) + ": frame " + std::to_string(Index) + " misses " +
             std::to_string(missing) + " of " + std::to_string(Frame.DataSize()) + " pixels")
                .c_str());
}

void DecodeFrame(TGIFSubImage& Frame, TStream& Source) {
  PrepareFramePixels(Frame);
  // The reader appends the frame after decoding it, so its number is the
  // count of frames so far.
  TGIFImage* doc = Frame.Image();
  int index = 0;
  if (doc != nullptr) index = Frame.Owner() != nullptr ? doc->Images().IndexOf(&Frame) : doc->Images().Count();
  DecodeFramePixels(Frame, Source, index, [&Frame](const char* Message) { Frame.Warning(1, Message); });
}
