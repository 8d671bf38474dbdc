#include "gif/codec/LZWDecoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/GIFMessages.h"
#include "gif/codec/GIFError.h"
#include "platform/Classes.h"

namespace {

// Row order of an interlaced frame: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1. Calls Visit(row) for each, in order.
template <class F>
void ForEachInterlacedRow(int Height, F Visit) {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int row = kStart[pass]; row < Height; row += kStep[pass]) Visit(row);
}

}  // namespace

TLZWDecoder::TLZWDecoder(TStream& Source, TWarningSink Warning)
    : FSource(&Source), FWarning(std::move(Warning)) {}

void TLZWDecoder::SetSource(TStream& Source, TWarningSink Warning) {
  FSource = &Source;
  FWarning = std::move(Warning);
}

void TLZWDecoder::Decode(uint8_t* Pixels, int Width, int Height, bool Interlaced, int Fill) {
  const int64_t n = (Width > 0 && Height > 0) ? int64_t{Width} * Height : 0;
  FDecoded = 0;
  FFillAll = Fill >= 0;
  FFill = static_cast<uint8_t>(Fill);
  auto fillAll = [&] {
    if (FFillAll && n > 0) std::memset(Pixels, FFill, static_cast<size_t>(n));
  };

  uint8_t sizeByte;
  if (FSource->ReadSome(&sizeByte, 1) != 1) {
    fillAll();  // no data: every pixel keeps the fill
    return;
  }
  if (sizeByte > MaxCodeSize) {
    // The clear code would lie beyond the string table; nothing in this
    // frame's data can be trusted, but the blocks after it still can.
    fillAll();
    if (FWarning) FWarning(gifmsg::DecodeBadCodeSize);
    SkipSubBlocks();
    return;
  }

  // Entries below the previous clear code hold that decode's pixels.
  FDirtyTop = std::max(FDirtyTop, FClearCode + 2);
  FSizeByte = sizeByte;
  FClearCode = 1 << sizeByte;
  FEndCode = FClearCode + 1;
  FCodeWidth = sizeByte + 1;
  FGrowAt = 2 * FClearCode;
  FFreeSlot = FClearCode + 2;
  FB = TBitState{0, 0, FBlock.data(), FBlock.data()};
  FAtEnd = false;
  FEndSeen = false;
  FClearFirst = true;
  FStackTop = 0;
  FStopped = false;
  FPendingCode = -1;
  FLeftover = 0;
  FClean = false;
  // Pixel values above 255 (code sizes 9 to 11) are stored by their low
  // byte, so the output no longer holds the strings; walk the table then.
  FFastAllowed = !FReferenceMode && sizeByte <= 8;
  for (int i = 0; i < FClearCode; ++i) {
    FPrefixOf[static_cast<size_t>(i)] = 0;
    FSuffixOf[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    FEntry[static_cast<size_t>(i)] = PackEntry(0, 1, 0);  // a pixel is a string of one
  }
  FEntry[static_cast<size_t>(FClearCode)] = 0;
  FEntry[static_cast<size_t>(FEndCode)] = 0;
  // The first clear zeroes the string part as far as earlier decodes wrote
  // it (all of it on first use), so every decode starts from the same table.
  FDirtyTop = FFullReset ? TableSize : std::max(FDirtyTop, FClearCode + 2);
  FFullReset = false;

  const bool scatter = Interlaced && Height > 1 && n > 0;
  uint8_t* out = Pixels;
  if (scatter) {
    // Decode in stream order, then place the rows; strings are copied from
    // earlier output, which must therefore be in stream order too.
    FInterlaceBuffer.assign(static_cast<size_t>(n), FFillAll ? FFill : Pixels[0]);
    out = FInterlaceBuffer.data();
  }
  auto place = [&] {
    if (!scatter) return;
    const uint8_t* src = FInterlaceBuffer.data();
    ForEachInterlacedRow(Height, [&](int row) {
      std::memcpy(Pixels + int64_t{row} * Width, src, static_cast<size_t>(Width));
      src += Width;
    });
  };
  try {
    DecodeLinear(out, n);
  } catch (...) {
    FFullReset = true;
    place();
    throw;
  }
  place();

  // One more code after the last pixel: for well-formed data it is the end
  // code. Whatever it is, the rest of the sub-blocks is skipped so that the
  // stream stands at the next block even when the data holds more pixels
  // than the frame.
  if (!FEndSeen && !FStopped && FLeftover == 0 && FStackTop == 0) {
    int code = ReadCode(FCodeWidth);
    if (code == FEndCode) FEndSeen = true;
  }
  if (!FAtEnd) SkipSubBlocks();
}

void TLZWDecoder::DecodeLinear(uint8_t* Out, int64_t N) {
  if (N <= 0) return;
  // The fast copies may write up to 63 bytes past the string they copy; those
  // bytes are overwritten by the next string, and when decoding stops early
  // they get the fill value back.
  const uint8_t fill = FFillAll ? FFill : Out[0];
  int64_t pos = 0;
  auto restoreFill = [&] {
    if (pos < N) std::memset(Out + pos, fill, static_cast<size_t>(FFillAll ? N - pos : std::min<int64_t>(64, N - pos)));
  };
  try {
    DecodeLoop(Out, N, pos);
  } catch (...) {
    FDecoded = pos;
    restoreFill();
    throw;
  }
  FDecoded = pos;
  restoreFill();
}

void TLZWDecoder::DecodeLoop(uint8_t* Out, int64_t N, int64_t& pos) {
  while (pos < N && !FStopped) {
    if (FClean && FStackTop == 0 && FPendingCode < 0) {
      // Few colours make long strings: wider first copies pay off there.
      pos = FSizeByte <= 4 ? RunFast<64>(Out, pos, N) : RunFast<32>(Out, pos, N);
      continue;
    }
    if (FStackTop > 0) {
      int64_t k = std::min<int64_t>(FStackTop, N - pos);
      while (k-- > 0) Out[pos++] = static_cast<uint8_t>(FPixelStack[static_cast<size_t>(--FStackTop)]);
      continue;
    }
    int r;
    if (FPendingCode >= 0) {
      int code = FPendingCode;
      FPendingCode = -1;
      r = DecodeCode(code);
    } else {
      r = DecodeNext();
    }
    if (r < 0) {
      FStopped = true;
      break;
    }
    Out[pos] = static_cast<uint8_t>(r);
    if (FClean) {
      // A clear code made the table clean again: the fast loop continues
      // from this single-pixel string.
      FLastPos = pos;
      FLastLen = 1;
    }
    ++pos;
  }
}

// Inlined: it runs once every few codes in the hot loop.
[[gnu::always_inline]] inline void TLZWDecoder::Fill(TBitState& B) {
  if (B.End - B.Cur >= 8) {
    // Loads 8 bytes but counts only the whole bytes that fit; the bits of a
    // partly loaded byte are loaded again, identically, next time.
    uint64_t v;
    std::memcpy(&v, B.Cur, 8);
    B.Bits |= v << B.Count;
    const int take = (63 - B.Count) >> 3;
    B.Cur += take;
    B.Count += take << 3;
  } else {
    while (B.Count <= 56 && B.Cur < B.End) {
      B.Bits |= uint64_t{*B.Cur++} << B.Count;
      B.Count += 8;
    }
  }
}

// 16 bytes that may overlap the destination (read first, then written).
[[gnu::always_inline]] static inline void Copy16(uint8_t* Dst, const uint8_t* Src) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src)));
#else
  uint8_t v[16];
  std::memcpy(v, Src, 16);
  std::memcpy(Dst, v, 16);
#endif
}

// 32 bytes, all read before any is written.
[[gnu::always_inline]] static inline void Copy32(uint8_t* Dst, const uint8_t* Src) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 16), b);
#else
  uint8_t v[32];
  std::memcpy(v, Src, 32);
  std::memcpy(Dst, v, 32);
#endif
}

template <int kFirst>
int64_t TLZWDecoder::RunFast(uint8_t* Out, int64_t Pos, int64_t N) {
  static_assert(kFirst == 32 || kFirst == 64);
  // Every pixel value as a one-byte string, with room for 64-byte reads.
  static constexpr auto kLiterals = [] {
    std::array<uint8_t, 256 + 64> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return a;
  }();
  TBitState b = FB;
  int width = FCodeWidth;
  const int clearCode = FClearCode;
  int freeSlot = FFreeSlot;
  int growAt = FGrowAt;
  uint64_t* const entry = FEntry.data();
  uint8_t* dst = Out + Pos;
  uint8_t* const end = Out + N;
  uint8_t spare;
  // The entry the next code may define (the previous string plus its own
  // first pixel) is written ahead, so that code takes the common path. It
  // also keeps the previous string's place and code while the loop runs.
  entry[freeSlot] = PackEntry(FLastPos, FLastLen + 1, FPrevCode);

  while (dst < end) {
    int code;
    if (b.Count <= width) Fill(b);
    if (b.Count > width) [[likely]] {
      code = static_cast<int>(b.Bits & ((1u << width) - 1u));
      b.Bits >>= width;
      b.Count -= width;
    } else {
      FB = b;
      code = ReadCodeSlow(width);
      b = FB;
      if (code < 0) {
        FStopped = true;
        break;
      }
    }

    // One path for pixels (length 1, read from kLiterals), strings already in
    // the table (read from the output where they were first written) and the
    // string being defined. The clear and end codes have length 0, like codes
    // beyond the table.
    const uint64_t e = code <= freeSlot ? entry[code] : 0;
    const int64_t len = EntryLength(e);
    if (len == 0) [[unlikely]] {
      // Clear code, end code, or a code beyond the table: the table walk
      // handles these exactly.
      if (code > freeSlot) {
        FClean = false;
        // The walk needs every string's prefix and last pixel; in the fast
        // loop they are only in the entries and the output.
        for (int k = clearCode + 2; k < freeSlot; ++k) {
          const uint64_t ek = entry[k];
          FPrefixOf[static_cast<size_t>(k)] = EntryPrefix(ek);
          FSuffixOf[static_cast<size_t>(k)] = Out[EntryStart(ek) + EntryLength(ek) - 1];
        }
      }
      FPendingCode = code;
      break;
    }
    const uint8_t* src = code < clearCode ? kLiterals.data() + code : Out + EntryStart(e);
    if (len + kFirst <= end - dst) [[likely]] {
      // kFirst bytes, then 16 at a time; the overshoot lands on output not yet
      // written, and a string never starts less than its length before this
      // one, so what is read has been written. The string being defined
      // ends with its own first pixel, which the copy reads where this
      // string starts, before writing it: it is set afterwards.
      Copy32(dst, src);
      if constexpr (kFirst == 64) Copy32(dst + 32, src + 32);
      if (len > kFirst) [[unlikely]] {
        const uint8_t* s = src + kFirst;
        uint8_t* d = dst + kFirst;
        uint8_t* const stop = dst + len;
        do {
          Copy16(d, s);
          s += 16;
          d += 16;
        } while (d < stop);
      }
      // Only the string being defined needs it; other strings put it aside.
      uint8_t* fix = code == freeSlot ? dst + len - 1 : &spare;
      *fix = *src;
    } else {
      const int64_t k = std::min<int64_t>(len, end - dst);
      const bool defining = code == freeSlot;
      const uint8_t first = *src;
      for (int64_t i = 0; i < k; ++i) dst[i] = (defining && i == len - 1) ? first : src[i];
    }

    if (freeSlot < TableSize) {
      if (++freeSlot >= growAt && growAt < TableSize) {
        growAt <<= 1;
        ++width;
      }
    }
    // Ahead again; with a full table this lands on the spare slot.
    entry[freeSlot] = PackEntry(dst - Out, len + 1, code);
    dst += len;
  }
  if (dst > end) {
    FLeftover = dst - end;
    dst = end;
  }

  FB = b;
  FCodeWidth = width;
  FFreeSlot = freeSlot;
  FDirtyTop = std::max(FDirtyTop, freeSlot);
  FGrowAt = growAt;
  const uint64_t last = entry[freeSlot];
  FLastPos = EntryStart(last);
  FLastLen = EntryLength(last) - 1;
  FPrevCode = EntryPrefix(last);
  FFirstPixel = Out[FLastPos];
  return dst - Out;
}

int TLZWDecoder::DecodeNext() {
  int code = ReadCode(FCodeWidth);
  if (code < 0) return code;
  return DecodeCode(code);
}

void TLZWDecoder::Push(int Pixel) { FPixelStack[static_cast<size_t>(FStackTop++)] = static_cast<uint16_t>(Pixel); }

int TLZWDecoder::DecodeCode(int Code) {
  if (Code == FClearCode) {
    ResetTable();
    do {
      Code = ReadCode(FCodeWidth);
    } while (Code == FClearCode);
    if (Code < 0) return Code;
    if (Code == FEndCode) {
      // An end code right after a clear ends the data like any end code.
      if (!FAtEnd) SkipSubBlocks();
      FEndSeen = true;
      return -2;
    }
    // The first code after a clear is taken as a pixel, whatever it is.
    FFirstPixel = FPrevCode = Code;
    FClean = FFastAllowed && Code < FClearCode;
    return Code;
  }
  if (Code == FEndCode) {
    if (!FAtEnd) SkipSubBlocks();
    FEndSeen = true;
    return -2;
  }

  const int inCode = Code;
  if (Code >= FFreeSlot) {
    // Not in the table yet: the previous string plus its first pixel. A code
    // beyond the next free slot is treated the same way.
    if (Code > FFreeSlot) FClean = false;
    Push(FFirstPixel);
    Code = FPrevCode;
  }
  // A chain longer than the table can hold means the entries form a loop.
  int steps = 0;
  while (Code >= FClearCode) {
    Push(FSuffixOf[static_cast<size_t>(Code)]);
    const int prefix = FPrefixOf[static_cast<size_t>(Code)];
    if (prefix == Code || ++steps >= TableSize) Error(gifmsg::DecodeCircular);
    Code = prefix;
  }
  FFirstPixel = FSuffixOf[static_cast<size_t>(Code)];
  Push(FFirstPixel);

  if (FFreeSlot < TableSize) {
    FPrefixOf[static_cast<size_t>(FFreeSlot)] = static_cast<uint16_t>(FPrevCode);
    FSuffixOf[static_cast<size_t>(FFreeSlot)] = static_cast<uint16_t>(FFirstPixel);
    ++FFreeSlot;
    FDirtyTop = std::max(FDirtyTop, FFreeSlot);
    if (FFreeSlot >= FGrowAt && FGrowAt < TableSize) {
      FGrowAt *= 2;
      ++FCodeWidth;
    }
  }
  FPrevCode = inCode;
  return FPixelStack[static_cast<size_t>(--FStackTop)];
}

void TLZWDecoder::ResetTable() {
  for (int i = FClearCode; i < FDirtyTop; ++i) {
    FPrefixOf[static_cast<size_t>(i)] = 0;
    FSuffixOf[static_cast<size_t>(i)] = 0;
  }
  FDirtyTop = FClearCode;
  FCodeWidth = FSizeByte + 1;
  FGrowAt = 2 * FClearCode;
  FFreeSlot = FClearCode + 2;
  FStackTop = 0;
}


int TLZWDecoder::ReadCode(int Width) {
  if (FClearFirst) {
    // Decoding always starts with a table reset.
    FClearFirst = false;
    return FClearCode;
  }
  if (FB.Count <= Width) return ReadCodeSlow(Width);
  const int code = static_cast<int>(FB.Bits & ((1u << Width) - 1u));
  FB.Bits >>= Width;
  FB.Count -= Width;
  return code;
}

int TLZWDecoder::ReadCodeSlow(int Width) {
  Fill(FB);
  // A code that would end exactly at the last bit still reads the next
  // sub-block's length first, so an end code there also consumes the
  // terminator.
  while (FB.Count <= Width) {
    if (FEndSeen) return -1;
    if (FAtEnd) {
      if (FB.Count == 0 && FWarning) FWarning(gifmsg::DecodeUnderrun);
      return -1;
    }
    uint8_t len;
    if (FSource->ReadSome(&len, 1) != 1) return -1;
    if (len == 0) {
      FAtEnd = true;
      if (FB.Count == Width) break;
      return -1;  // only part of a code is left
    }
    const int64_t got = FSource->ReadSome(FBlock.data(), len);
    if (got < len && FWarning) FWarning(gifmsg::OutOfData);
    FB.Cur = FBlock.data();
    FB.End = FBlock.data() + got;
    Fill(FB);
  }
  const int code = static_cast<int>(FB.Bits & ((1u << Width) - 1u));
  FB.Bits >>= Width;
  FB.Count -= Width;
  return code;
}

void TLZWDecoder::SkipSubBlocks() {
  for (;;) {
    uint8_t len;
    if (FSource->ReadSome(&len, 1) != 1) return;
    if (len == 0) {
      FAtEnd = true;
      return;
    }
    if (FSource->ReadSome(FBlock.data(), len) < len) return;
  }
}

