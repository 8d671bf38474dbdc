// Shared routines and process-wide switches of the GIF unit.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "gif/GIFImage.h"

bool PaletteDevice = false;
bool RenderOnLoad = false;
bool OptimizeOnStream = false;

// Each line becomes sub-blocks of at most 255 bytes, so a 300-byte line writes blocks of 255 and
// 45 and reads back as two lines; an empty line writes no block.
void WriteStrings(TStream& Stream, const TStringList& Strings) {
  for (const std::string& line : Strings.Vector()) {
    size_t pos = 0;
    while (pos < line.size()) {
      size_t n = std::min<size_t>(line.size() - pos, 255);
      WriteByte(Stream, static_cast<uint8_t>(n));
      Stream.WriteBuffer(line.data() + pos, static_cast<int64_t>(n));
      pos += n;
    }
  }
  // Block terminator.
  WriteByte(Stream, 0);
}

void ReadStrings(TStream& Stream, TStringList& Strings, const std::function<void()>& OnCut) {
  Strings.Clear();
  uint8_t size;
  // A stream ending before the first size byte leaves Strings empty, with no error.
  if (!TryReadByte(Stream, size)) return;
  char buffer[256];
  while (size != 0) {
    if (!OnCut) {
      ReadCheck(Stream, buffer, size);
    } else {
      const int64_t n = Stream.Read(buffer, size);
      if (n < size) {
        // The file ends inside the text: keep what is there.
        if (n > 0) Strings.Add(std::string(buffer, static_cast<size_t>(n)));
        OnCut();
        return;
      }
    }
    Strings.Add(std::string(buffer, size));
    if (!TryReadByte(Stream, size)) return;
  }
}

int HighestValueBits(const uint8_t* Pixels, size_t Count) {
  uint64_t all = 0;
  size_t i = 0;
  // memcpy loads eight pixels into one word whatever their alignment; the tail loop takes the last
  // Count mod 8.
  for (; i + 8 <= Count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, Pixels + i, 8);
    all |= eight;
  }
  for (; i < Count; ++i) all |= Pixels[i];
  // Folding the halves ORs all eight byte lanes into the low byte: lanes of 0x03 and 0x20 give
  // 0x23, bit width 6.
  all |= all >> 32;
  all |= all >> 16;
  all |= all >> 8;
  return static_cast<int>(std::bit_width(static_cast<unsigned>(all & 0xFF)));
}

int ColorsToBits(int Colors) {
  if (Colors <= 0) return 0;
  // 1 or 2 colours give 1 bit, 5 give 3, 256 give 8.
  int bits = 1;
  while ((1 << bits) < Colors) ++bits;
  return bits;
}

int BytesPerScanline(int Width, int BitsPerPixel, int Alignment) {
  // Rounds up to a multiple of Alignment bits: width 3 at 4 bits with alignment 32 gives 12+31=43,
  // masked to 32, so 4 bytes.
  const int64_t bits = static_cast<int64_t>(Width) * BitsPerPixel + Alignment - 1;
  return static_cast<int>((bits & ~static_cast<int64_t>(Alignment - 1)) / 8);
}

bool BitmapPaletteDiffers(const TBitmap* Bitmap, const TPalette* Palette) {
  if (Bitmap == nullptr) return false;
  static const std::vector<TPaletteEntry> kNone;
  return Bitmap->Palette() != (Palette != nullptr ? Palette->Entries() : kNone);
}

void CheckHandleFailed() {
  const int err = errno;
  if (err != 0) throw EOutOfResources(std::strerror(err));
  throw EOutOfResources(gifmsg::OutOfResources);
}
