/*
 * Sets a frame's coded image data aside without decoding it. CopyImageData reads the code-size
 * byte and the sub-blocks into a vector. TakeImageData walks the same block lengths inside a
 * memory stream's buffer instead of copying. TByteSource then reads either result back as a stream
 * for the later decode.
 */
#include "gif/codec/CodedImage.h"

#include <algorithm>
#include <cstring>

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
    const int64_t got = Source.ReadSome(Data.data() + at, b);
    // A short read trims Data to what arrived and stops, so a stream ending inside a block gives a
    // shorter copy.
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
      // A block length running past the end stops at size: with size 10, at 8 and n 5, at becomes
      // 10 and the scan ends.
      at = std::min(at + n, size);
    }
  }
  Coded.Data = base + start;
  Coded.Size = at - start;
  // The stream is left just past the data, where the decoder would leave it.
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
  // Any target outside 0..FSize is clamped, so Read never starts outside the buffer.
  FPos = std::max<int64_t>(0, std::min(p, FSize));
  return FPos;
}
