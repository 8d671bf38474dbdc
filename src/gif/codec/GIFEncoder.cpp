/*
 * Writes one frame's image data. Compress resets the state the subclass's EncodePixels shares:
 * code widths, the clear, end and first free codes, the bit buffer and the pixel walk. It then
 * writes the code-size byte, runs EncodePixels through a sub-block writer, and finishes with the
 * end code, the flush and the terminator. CreateEncoder picks the subclass.
 */
#include "gif/codec/GIFEncoder.h"

#include "gif/codec/LZWEncoder.h"
#include "gif/codec/RLEEncoder.h"
#include "gif/codec/StreamBytes.h"

namespace {
// Interlace passes of the GIF format: first row and row step.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};
}  // namespace

void TGIFEncoder::Compress(TStream& Stream, int BitsPerPixel, int AWidth, int AHeight,
                           bool AInterlace, const uint8_t* AData, int AMaxColor) {
  OutStream = &Stream;
  Width = AWidth;
  Height = AHeight;
  Interlace = AInterlace;
  Data = AData;
  MaxColor = AMaxColor;
  // The code size is at least 2. For 1 bit per pixel it is 2, so the clear code is 4, the end code
  // 5 and the first free code 6, with 3-bit codes at the start.
  InitCodeSize = static_cast<uint8_t>(BitsPerPixel < 2 ? 2 : BitsPerPixel);

  // LZW minimum code size.
  WriteByte(Stream, InitCodeSize);

  InitCodeBits = InitCodeSize + 1;
  CodeBits = InitCodeBits;
  MaxCode = static_cast<int16_t>(CodeMask(CodeBits));
  ClearCode = static_cast<int16_t>(1 << InitCodeSize);
  EndCode = static_cast<int16_t>(ClearCode + 1);
  FirstFreeCode = static_cast<int16_t>(ClearCode + 2);
  BitBuffer = 0;
  BitCount = 0;
  ClearPending = false;
  // When interlaced, PixelsLeft counts a single row, because NextInterlacedRow refills it row by
  // row.
  PixelsLeft = Interlace ? Width : Width * Height;
  Row = 0;
  Pass = 0;
  FStopped = false;

  TGIFWriter writer(Stream);
  Writer = &writer;
  try {
    if (Data != nullptr && Height > 0 && Width > 0) EncodePixels();
    // A stopped coder writes neither the end code nor the terminator.
    if (FStopped) {
      Writer = nullptr;
      return;
    }
    PutCode(EndCode);
  } catch (...) {
    // The complete and partial sub-blocks still reach the stream; the
    // terminator does not.
    Writer = nullptr;
    // A failing Close is ignored, so the caller receives the original exception.
    try {
      writer.Close();
    } catch (...) {
    }
    throw;
  }
  Writer = nullptr;
  writer.Close();
  // Block terminator.
  WriteByte(Stream, 0);
}

void TGIFEncoder::EmitClear() {
  ClearPending = true;
  PutCode(ClearCode);
}

bool TGIFEncoder::NextInterlacedRow() {
  PixelsLeft = Width;
  Row += kPassStep[Pass];
  // With Height 5, rows go 0, then pass 1 at 4, then pass 2 at 2, then pass 3 at 1 and 3. Row 5
  // ends pass 3, and the walk returns false.
  while (Row >= Height && Pass < 3) {
    ++Pass;
    Row = kPassStart[Pass];
  }
  if (Row >= Height) return false;
  PixelPtr = Data + static_cast<int64_t>(Row) * Width;
  return true;
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TGIFCompression Compression) {
  switch (Compression) {
    case gcRLE:
      return std::make_unique<TRLEEncoder>();
    case gcLZW:
    // Any unknown value falls back to LZW.
    default:
      return std::make_unique<TLZWEncoder>();
  }
}
