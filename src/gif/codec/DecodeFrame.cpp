// The frame reader's entry into the LZW decoder, and the pixel buffer limits.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/codec/LZWDecoder.h"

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

int64_t CopyImageData(TStream& Source, std::vector<uint8_t>& Data) {
  // What the decoder reads: the code-size byte, then sub-blocks up to and
  // including the terminator, or up to the end of the stream.
  Data.clear();
  uint8_t b;
  if (Source.Read(&b, 1) != 1) return 0;
  Data.push_back(b);
  for (;;) {
    if (Source.Read(&b, 1) != 1) break;
    Data.push_back(b);
    if (b == 0) break;
    const size_t at = Data.size();
    Data.resize(at + b);
    int64_t got = 0;
    while (got < b) {
      const int64_t n = Source.Read(Data.data() + at + got, b - got);
      if (n <= 0) break;
      got += n;
    }
    if (got < b) {
      Data.resize(at + static_cast<size_t>(got));
      break;
    }
  }
  return static_cast<int64_t>(Data.size());
}

int64_t TakeImageData(TStream& Source, TCodedImage& Coded) {
  auto* memory = dynamic_cast<TMemoryStream*>(&Source);
  if (memory == nullptr) {
    Coded.Size = CopyImageData(Source, Coded.Copy);
    Coded.Data = Coded.Copy.data();
    return Coded.Size;
  }
  // The same bytes CopyImageData takes, found in place.
  std::vector<uint8_t>().swap(Coded.Copy);
  const int64_t size = memory->Size();
  const int64_t start = std::min(memory->Position(), size);
  const uint8_t* base = memory->Memory();
  int64_t at = start;
  if (at < size) {
    ++at;  // the code-size byte
    while (at < size) {
      const uint8_t n = base[at++];
      if (n == 0) break;
      at = std::min(at + n, size);
    }
  }
  Coded.Data = base + start;
  Coded.Size = at - start;
  memory->SetPosition(at);
  return Coded.Size;
}

int64_t TByteSource::Read(void* Buffer, int64_t Count) {
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, FSize - FPos));
  if (n > 0) std::memcpy(Buffer, FData + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

int64_t TByteSource::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t p = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : FSize + Offset;
  FPos = std::max<int64_t>(0, std::min(p, FSize));
  return FPos;
}
