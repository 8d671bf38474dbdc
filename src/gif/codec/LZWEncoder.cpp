#include "gif/codec/LZWEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gif/GIFMessages.h"
#include "gif/codec/GIFError.h"

namespace {
constexpr std::array<uint16_t, 4096> MakeCodeHash() {
  std::array<uint16_t, 4096> h{};
  for (uint32_t i = 0; i < 4096; ++i) h[i] = static_cast<uint16_t>(((i + 1) * 2654435761u) >> 18);
  return h;
}
constexpr std::array<uint16_t, 256> MakePixelHash() {
  std::array<uint16_t, 256> h{};
  for (uint32_t i = 0; i < 256; ++i) h[i] = static_cast<uint16_t>(((i + 0x3A5) * 0x85EBCA77u) >> 18);
  return h;
}
}  // namespace

const std::array<uint16_t, 4096> THashTable::CodeHash = MakeCodeHash();
const std::array<uint16_t, 256> THashTable::PixelHash = MakePixelHash();

// The width grows after the first code written once FreeCode has passed the
// largest code of the current width, which is when a decoder, one table
// entry behind us, grows too. A clear code drops it back.
void TLZWEncoder::NextCodeWidth() {
  if (ClearPending) {
    CodeBits = InitCodeBits;
    MaxCode = static_cast<int16_t>(CodeMask(CodeBits));
    ClearPending = false;
  } else {
    ++CodeBits;
    // At 12 bits no code can pass 4096, so the width stays.
    MaxCode = CodeBits == 12 ? int16_t{4096} : static_cast<int16_t>(CodeMask(CodeBits));
  }
}

void TLZWEncoder::EmitClear() {
  TGIFEncoder::EmitClear();
  Table->Reset();
  if (Quads != nullptr) Quads->NextGeneration();
  FreeCode = FirstFreeCode;
}

inline void TLZWEncoder::AddQuad(uint32_t Code, uint32_t ParentCode, const uint8_t* After) {
  // Code is the string ParentCode plus the pixel before After. Four pixels
  // longer than its fourth ancestor, it is found from there in one step:
  // those are the four pixels before After.
  const size_t code = Code;
  const uint32_t len = Length[ParentCode] + 1u;
  Parent[code] = static_cast<uint16_t>(ParentCode);
  Length[code] = static_cast<uint16_t>(len);
  if (len < 5) return;
  const uint32_t a = Parent[Parent[Parent[ParentCode]]];
  uint32_t four;
  std::memcpy(&four, After - 4, 4);
  uint32_t s = TQuadTable::CodeHash(a) ^ TQuadTable::PixelsHash(four);
  const uint64_t live = ~((uint64_t{1} << TQuadTable::GenerationShift) - 1);
  while ((Quads->Keys[s] & live) == Quads->Generation) s = (s + 1) & TQuadTable::SlotMask;
  Quads->Keys[s] = Quads->Generation | (uint64_t{a} << 32) | four;
  Quads->Values[s] = static_cast<uint32_t>(code) | (TQuadTable::CodeHash(static_cast<uint32_t>(code)) << 16);
}

void TLZWEncoder::EncodePixels() {
  // Four-pixel steps need the frame as one run (not interlaced) and a colour
  // limit that a mask can check four pixels at a time.
  const bool canQuad = !FReferenceMode && !Interlace && MaxColor >= 1 && MaxColor <= 256 &&
                       (MaxColor & (MaxColor - 1)) == 0;
  // Whether this table's strings get four-pixel steps. Decided anew at each
  // clear, and dropped when a table's first 256 strings average under three
  // pixels: in noise the bookkeeping costs more than the steps save.
  bool quads = canQuad;
  const uint8_t* tableStart = Data;
  uint32_t badBits = 0;
  if (canQuad) {
    thread_local TQuadTable table;
    Quads = &table;
    const uint32_t bad = ~static_cast<uint32_t>(MaxColor - 1) & 0xFFu;
    badBits = bad * 0x01010101u;
    for (int i = 0; i < ClearCode; ++i) Length[static_cast<size_t>(i)] = 1;
  } else {
    Quads = nullptr;
  }
  thread_local THashTable strings;
  Table = &strings;
  FreeCode = FirstFreeCode;
  EmitClear();

  const uint32_t maxColor = static_cast<uint32_t>(MaxColor);
  const uint8_t* ptr = Data;
  uint32_t prefix = *ptr++;
  if (prefix >= maxColor) Error(gifmsg::InvalidColor);
  uint32_t prefixHash = THashTable::CodeHash[prefix];
  // Pixels left in the current run (the whole frame, or one interlaced row).
  int32_t remaining = PixelsLeft - 1;
  // Four-pixel steps are tried once the current string has grown by a
  // pixel (rarely in noise, where strings stay short), and not again within
  // four pixels of a miss: the match ends there.
  int32_t grown = 0;
  int32_t quadHash = -1;  // TQuadTable::CodeHash(prefix) when known

  uint32_t* const keys = Table->Keys.data();
  // The packer's and the table's state in locals while pixels are coded (the
  // writer's stores could touch the members, as far as the compiler knows);
  // back in the members around EmitClear and at the end. An error leaves
  // them stale, which is harmless: the coder stops there.
  TGIFWriter* const writer = Writer;
  uint64_t bits;
  int32_t bitCount, codeBits, maxCode, freeCode;
  auto load = [&] {
    bits = BitBuffer;
    bitCount = BitCount;
    codeBits = CodeBits;
    maxCode = MaxCode;
    freeCode = FreeCode;
  };
  auto save = [&] {
    BitBuffer = bits;
    BitCount = bitCount;
    CodeBits = codeBits;
    MaxCode = static_cast<int16_t>(maxCode);
    FreeCode = static_cast<int16_t>(freeCode);
  };
  // Words the packer may hand the writer before the size limit is sure to
  // be passed: 4 bytes each, a length byte per 255, the code size byte and
  // the terminator (the codes still to come only add to it).
  int64_t wordsLeft = INT64_MAX;
  if (FSizeLimit >= 0) {
    // No stream comes near a limit this large; capping it keeps the sums
    // below in range.
    const int64_t limit = std::min<int64_t>(FSizeLimit, INT64_MAX / 8);
    auto least = [](int64_t Words) { return 2 + 4 * Words + (4 * Words + 254) / 255; };
    // 4 * 256 / 255 bytes a word, then the rounding settled a step at a time.
    const int64_t room = std::max<int64_t>(0, limit - 2);
    wordsLeft = room / 1024 * 255 + room % 1024 * 255 / 1024;
    while (least(wordsLeft + 1) <= limit) ++wordsLeft;
    while (wordsLeft > 0 && least(wordsLeft) > limit) --wordsLeft;
  }
  load();
  for (;;) {
    const uint8_t* const end = ptr + remaining;
    while (ptr < end) {
      if (quads && grown >= 1 && end - ptr >= 4) {
        uint32_t four;
        std::memcpy(&four, ptr, 4);
        if ((four & badBits) == 0) {
          const uint64_t want = Quads->Generation | (uint64_t{prefix} << 32) | four;
          if (quadHash < 0) quadHash = static_cast<int32_t>(TQuadTable::CodeHash(prefix));
          uint32_t s = static_cast<uint32_t>(quadHash) ^ TQuadTable::PixelsHash(four);
          for (;;) {
            const uint64_t e = Quads->Keys[s];
            if (e == want) {
              const uint32_t v = Quads->Values[s];
              prefix = v & 0xFFFF;
              quadHash = static_cast<int32_t>(v >> 16);
              prefixHash = THashTable::CodeHash[prefix];
              ptr += 4;
              goto next_pixel;
            }
            if ((e & ~((uint64_t{1} << TQuadTable::GenerationShift) - 1)) != Quads->Generation) break;
            s = (s + 1) & TQuadTable::SlotMask;
          }
        }
        grown = -3;
      }
      {
        const uint32_t c = *ptr++;
        if (c >= maxColor) {
          Prefix = static_cast<int16_t>(prefix);
          Error(gifmsg::InvalidColor);
        }
        const uint32_t key = (prefix << 8) | c;
        uint32_t slot = prefixHash ^ THashTable::PixelHash[c];
        for (;;) {
          const uint32_t e = keys[slot];
          if ((e >> 12) == key) {
            // Known string: extend it.
            prefix = e & 0xFFF;
            prefixHash = THashTable::CodeHash[prefix];
            quadHash = -1;
            ++grown;
            goto next_pixel;
          }
          if (e == THashTable::Empty) break;
          slot = THashTable::NextSlot(slot);
        }
        // New string: emit the known part (EmitCode, on locals), start
        // again from this pixel.
        bits |= uint64_t{prefix} << bitCount;
        bitCount += codeBits;
        if (bitCount >= 32) {
          writer->PutWord(static_cast<uint32_t>(bits));
          bits >>= 32;
          bitCount -= 32;
          if (--wordsLeft < 0) {
            save();
            FStopped = true;
            Quads = nullptr;
            return;
          }
        }
        if (freeCode > maxCode) {
          ++codeBits;
          // At 12 bits no code can pass 4096, so the width stays.
          maxCode = codeBits == 12 ? 4096 : (1 << codeBits) - 1;
        }
        const uint32_t parent = prefix;
        prefix = c;
        prefixHash = THashTable::CodeHash[c];
        quadHash = -1;
        grown = 0;
        if (freeCode >= 4095) {
          // Code 4095 is never assigned: the table starts over instead.
          save();
          EmitClear();
          load();
          if (canQuad) {
            quads = ptr - tableStart >= 3 * (4095 - FirstFreeCode);
            tableStart = ptr;
          }
        } else {
          Table->Store(slot, key, freeCode);
          if (quads) {
            AddQuad(static_cast<uint32_t>(freeCode), parent, ptr);
            // Strings short from the start (noise): no steps for this table.
            if (freeCode == FirstFreeCode + 255 && ptr - tableStart < 3 * 256) quads = false;
          }
          ++freeCode;
        }
      }
    next_pixel:;
    }
    // The run is used up: on to the next interlaced row, if any.
    PixelPtr = ptr;
    PixelsLeft = 1;
    if (!StepPixel()) break;
    ptr = PixelPtr;
    remaining = PixelsLeft;
  }
  save();
  Prefix = static_cast<int16_t>(prefix);
  EmitCode(Prefix);
  Quads = nullptr;
}
