// LZW decoder of GIF image data: reads the code-size byte, the data
// sub-blocks and the terminator of one frame and writes colour indices into
// a pixel buffer, in plain or interlaced row order. Damaged data is
// tolerated where the pixels can still be trusted: the decoder warns, stops,
// and leaves the remaining pixels at the fill value.
//
//   TLZWDecoder decoder(stream, warn);
//   decoder.Decode(pixels, width, height, interlaced, fill);
//
// A frame of the document decodes through DecodeFrame (gif/DecodeFrame.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <vector>

#include "platform/Classes.h"

namespace gifmsg {
// Warning: a code size above 11 cannot address the 4096-entry string table.
inline constexpr const char* DecodeBadCodeSize = "Invalid LZW code size";
}  // namespace gifmsg

class TLZWDecoder {
 public:
  // Receives each warning (the messages of gif/GIFMessages.h).
  using TWarningSink = std::function<void(const char* Message)>;

  TLZWDecoder(TStream& Source, TWarningSink Warning);
  TLZWDecoder(const TLZWDecoder&) = delete;
  // Another source and warning sink for the next Decode; a decoder can
  // decode any number of frames, one after the other.
  void SetSource(TStream& Source, TWarningSink Warning);
  TLZWDecoder& operator=(const TLZWDecoder&) = delete;

  // Decodes the image data at the stream's position into Pixels, Width x
  // Height bytes already holding the fill value; or, with Fill 0..255, bytes
  // of any content, every pixel not decoded getting Fill. Afterwards the
  // stream stands after the block terminator (or at its end when the data is
  // cut short). Raises GIFException "Circular decoder table entry" for a
  // string table that refers to itself.
  void Decode(uint8_t* Pixels, int Width, int Height, bool Interlaced, int Fill = -1);

  // Decodes with the table walk alone, never with the copy-from-output fast
  // path; both give the same pixels. For tests that compare the two.
  void SetReferenceMode(bool Value) { FReferenceMode = Value; }

  // Pixels the last Decode wrote; fewer than Width x Height when the data
  // ended early (the rest keep the fill value).
  int64_t Decoded() const { return FDecoded; }

  static constexpr int TableSize = 4096;
  static constexpr int MaxCodeSize = 11;

 private:
  // Bit reader state, copied into locals by the hot loop.
  struct TBitState {
    uint64_t Bits;        // unread bits, lowest first
    int Count;            // number of valid bits in Bits
    const uint8_t* Cur;   // next unread byte of the current sub-block
    const uint8_t* End;   // end of the current sub-block's data
  };

  void DecodeLinear(uint8_t* Out, int64_t N);
  void DecodeLoop(uint8_t* Out, int64_t N, int64_t& Pos);
  // Copy-from-output loop for a clean table; returns the new position and
  // leaves FPendingCode >= 0 when a code needs the table walk.
  // The first copy of each string is kFirst bytes (32 or 64).
  template <int kFirst>
  int64_t RunFast(uint8_t* Out, int64_t Pos, int64_t N);
  // One code through the table walk (clear and end codes included); returns a
  // pixel, -1 (no more data) or -2 (end code). Further pixels go on the stack.
  int DecodeCode(int Code);
  int DecodeNext();
  // A code of Width bits, or -1; the path that may read the next sub-block.
  int ReadCode(int Width);
  int ReadCodeSlow(int Width);
  // Loads bytes of the current sub-block into the bit buffer.
  static void Fill(TBitState& B);
  void ResetTable();
  // Reads and drops sub-blocks up to and including the terminator.
  void SkipSubBlocks();
  void Push(int Pixel);

  TStream* FSource;
  TWarningSink FWarning;
  bool FReferenceMode = false;
  int64_t FDecoded = 0;
  bool FFullReset = true;  // the next decode zeroes the whole string part
  bool FFillAll = false;  // every pixel not decoded gets FFill
  uint8_t FFill = 0;

  int FSizeByte = 0;
  int FCodeWidth = 0;
  int FClearCode = 0;
  int FEndCode = 0;
  int FGrowAt = 0;
  int FFreeSlot = 0;
  int FDirtyTop = 0;  // slots at and above ClearCode written since the last reset end here
  int FFirstPixel = 0;
  int FPrevCode = 0;

  // True while every table entry since the last clear is an ordinary string
  // (the previous string plus one pixel), so strings can be copied from the
  // output instead of walking the table.
  bool FClean = false;
  bool FFastAllowed = false;
  int FPendingCode = -1;   // code the fast loop handed over to the table walk
  bool FStopped = false;   // a negative code ended decoding
  int64_t FLastPos = 0;    // output position and length of the previous string
  int64_t FLastLen = 0;
  int64_t FLeftover = 0;   // pixels of the last string that did not fit

  TBitState FB{};
  bool FAtEnd = false;     // the terminator has been read
  bool FEndSeen = false;   // the end code has been met; no more codes
  bool FClearFirst = true;

  // The walk's tables and the stack are left uninitialised: a decoder is made
  // per frame, and each entry is written before it is read (the first code is
  // always a table reset, which clears the whole string part).
  std::array<uint16_t, TableSize> FPrefixOf;
  std::array<uint16_t, TableSize> FSuffixOf;
  // Each string's output offset (bits 0-31), length in pixels (32-47) and
  // prefix code (48-63), for the fast loop; one spare slot past the table.
  static uint64_t PackEntry(int64_t Start, int64_t Length, int Prefix) {
    return static_cast<uint32_t>(Start) | static_cast<uint64_t>(Length) << 32 | static_cast<uint64_t>(Prefix) << 48;
  }
  static uint32_t EntryStart(uint64_t E) { return static_cast<uint32_t>(E); }
  static int64_t EntryLength(uint64_t E) { return static_cast<int64_t>((E >> 32) & 0xFFFF); }
  static uint16_t EntryPrefix(uint64_t E) { return static_cast<uint16_t>(E >> 48); }
  std::array<uint64_t, TableSize + 1> FEntry{};
  std::array<uint16_t, 2 * TableSize> FPixelStack;
  int FStackTop = 0;
  std::array<uint8_t, 256 + 8> FBlock;      // data of the current sub-block
  std::vector<uint8_t> FInterlaceBuffer;
};
