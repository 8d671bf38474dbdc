// LZW compressor of GIF image data: greedy longest match over a string table
// of at most 4095 codes, code width growing from the code size + 1 to 12
// bits, and a clear code (table reset) as soon as code 4095 would be needed.
#pragma once

#include <array>
#include <cstdint>

#include "gif/codec/GIFEncoder.h"

// String table: open addressing with linear probing over 16384 slots, so that
// at most a quarter of them is in use (4089 strings between two clears) and a
// lookup rarely probes twice. The string "prefix code P followed by pixel C"
// has the 20-bit key P * 256 + C; a slot holds key << 12 | code, and all bits
// set marks an empty slot (no real key has all 20 bits set, since a prefix
// never exceeds 4094).
//
// The slot of a key is CodeHash[P] ^ PixelHash[C]: when a lookup finds the
// string, the start of the next lookup is a load from a small table that
// stays in the first-level cache and one xor away, so the chain from one
// pixel to the next never waits on a multiply or a division. (Keeping that
// hash in the slot as well cost a second cache line per new string, which
// busy pictures pay for every pixel.)
class THashTable {
 public:
  static constexpr int SlotCount = 16384;
  static constexpr uint32_t SlotMask = SlotCount - 1;
  static constexpr uint32_t Empty = 0xFFFFFFFFu;

  THashTable() { Keys.fill(Empty); }
  // Empties every slot: those written since the last reset one by one when
  // they are few (a small frame), else all at once, which is quicker then.
  void Reset() {
    if (UsedCount > 1024) {
      Keys.fill(Empty);
    } else {
      for (int i = 0; i < UsedCount; ++i) Keys[Used[static_cast<size_t>(i)]] = Empty;
    }
    UsedCount = 0;
  }

  static uint32_t SlotOf(uint32_t Key) { return CodeHash[(Key >> 8) & 0xFFF] ^ PixelHash[Key & 0xFF]; }
  static uint32_t NextSlot(uint32_t Slot) { return (Slot + 1) & SlotMask; }
  void AddCode(uint32_t Key, int Code) {
    uint32_t s = SlotOf(Key);
    while (Keys[s] != Empty) s = NextSlot(s);
    Store(s, Key, Code);
  }
  // The code of Key, or -1.
  int FindCode(uint32_t Key) const {
    for (uint32_t s = SlotOf(Key);; s = NextSlot(s)) {
      const uint32_t e = Keys[s];
      if ((e >> 12) == Key) return static_cast<int>(e & 0xFFF);
      if (e == Empty) return -1;
    }
  }
  void Store(uint32_t Slot, uint32_t Key, int Code) {
    Keys[Slot] = (Key << 12) | (static_cast<uint32_t>(Code) & 0xFFF);
    if (UsedCount < static_cast<int>(Used.size())) Used[static_cast<size_t>(UsedCount)] = static_cast<uint16_t>(Slot);
    ++UsedCount;
  }

  // 14-bit hashes of codes and pixels (a multiplicative hash, fixed at
  // compile time).
  static const std::array<uint16_t, 4096> CodeHash;
  static const std::array<uint16_t, 256> PixelHash;

 private:
  friend class TLZWEncoder;
  std::array<uint32_t, SlotCount> Keys;
  // Slots written since the last reset (a table holds at most 4093 strings
  // between two clears); UsedCount beyond the list means "too many to list".
  std::array<uint16_t, 4096> Used;
  int UsedCount = 0;
};

// Strings four pixels longer than a known string: "code P followed by the
// pixels C1 C2 C3 C4" finds the code of that string in one lookup, so long
// matches (flat areas, repeated rows) advance four pixels a step. Keys are
// P << 32 | the four pixels, read as one little-endian word; slots whose
// generation is not the current one are empty, so starting over (a clear or
// the next frame) costs one increment. One table per thread, reused.
struct TQuadTable {
  static constexpr int SlotCount = 8192;
  static constexpr uint32_t SlotMask = SlotCount - 1;
  static constexpr int GenerationShift = 44;
  std::array<uint64_t, SlotCount> Keys{};    // generation << 44 | key
  // The code found, and in the upper half its CodeHash for the next step.
  std::array<uint32_t, SlotCount> Values{};
  uint64_t Generation = 0;                 // shifted into place
  // Empties the table.
  void NextGeneration() {
    Generation += uint64_t{1} << GenerationShift;
    if (Generation == 0) {
      // Wrapped after a million starts: clear for real.
      Keys.fill(0);
      Generation = uint64_t{1} << GenerationShift;
    }
  }
  // A slot is CodeHash(P) ^ PixelsHash(C1..C4).
  static uint32_t CodeHash(uint32_t Code) { return (Code * 0x2545F491u) >> 19; }
  static uint32_t PixelsHash(uint32_t Pixels) { return (Pixels * 0x9E3779B1u) >> 19; }
};

class TLZWEncoder final : public TGIFEncoder {
 public:
  // Encodes with single-pixel steps alone, never four at a time; both give
  // the same bytes. For tests that compare the two.
  void SetReferenceMode(bool Value) { FReferenceMode = Value; }
  // For trial codings that only need to know whether they come out at most
  // Bytes long (the whole image data: code size, sub-blocks, terminator):
  // Compress stops as soon as more is certain, and Stopped() says so.
  // Below 0: no limit (the default).
  void SetSizeLimit(int64_t Bytes) { FSizeLimit = Bytes; }

 protected:
  void PutCode(int Code) override { EmitCode(Code); }
  void EmitClear() override;
  void EncodePixels() override;

 private:
  // Packs the code, then manages the code width.
  void EmitCode(int Code) {
    PackCode(Code);
    if (FreeCode > MaxCode || ClearPending) NextCodeWidth();
  }
  void NextCodeWidth();
  // Records Code, being assigned, and for a string of five pixels or more
  // its four-pixel step.
  void AddQuad(uint32_t Code, uint32_t ParentCode, const uint8_t* After);

  int16_t Prefix = 0;
  int16_t FreeCode = 0;
  // One table per thread, serving frame after frame: a fresh one would cost
  // its 96 KiB each time.
  THashTable* Table = nullptr;
  bool FReferenceMode = false;
  int64_t FSizeLimit = -1;
  TQuadTable* Quads = nullptr;  // while four-pixel steps are on
  // Per code: its parent (the string less its last pixel) and its length.
  std::array<uint16_t, 4096> Parent;
  std::array<uint16_t, 4096> Length;
};
