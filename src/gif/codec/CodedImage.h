// A frame's image data taken from a stream without decoding it, to be
// decoded later or on another thread, and a stream that reads it back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"

// Copies the image data at the stream's position into Data: exactly the bytes
// the decoder would read (code-size byte, sub-blocks, terminator; less when
// the stream ends first), so decoding Data later gives the same pixels and
// warnings, and the stream stands where decoding would leave it.
int64_t CopyImageData(TStream& Source, std::vector<uint8_t>& Data);

// A frame's image data set aside to be decoded later: the bytes CopyImageData
// would copy, either copied into Copy or, from a memory stream, where they
// lie in its memory (which must then stay unchanged until they are decoded).
struct TCodedImage {
  std::vector<uint8_t> Copy;
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
};
// Sets the image data at the stream's position aside in Coded (no copy from
// a TMemoryStream) and moves the stream past it; returns its size.
int64_t TakeImageData(TStream& Source, TCodedImage& Coded);

// A read-only stream over bytes it does not own.
class TByteSource final : public TStream {
 public:
  TByteSource(const uint8_t* Data, int64_t Size) : FData(Data), FSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};
