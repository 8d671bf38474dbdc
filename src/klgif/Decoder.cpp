// The C decoder: a GIF read block by block from memory, a file, a read
// callback or bytes fed as they arrive, one frame at a time. The structure
// is parsed here; the image data goes to the LZW decoder of gif/codec.
//
// Input is kept from the first byte still needed (the current frame's image
// data, else the next block) to the last byte read, and addressed by its
// offset in the whole stream, so dropping consumed bytes moves no offset.
// A block is taken only when all of it is there: a fed decoder that lacks
// bytes answers KLGIF_NEED_MORE and starts the block again next time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/codec/LZWDecoder.h"
#include "klgif/Status.h"

namespace {

using klgif::TErrorRecord;

// A read-only stream over bytes held elsewhere, for the LZW decoder.
class TSpanStream final : public TStream {
 public:
  void Reset(const uint8_t* Data, int64_t Size) {
    FData = Data;
    FSize = Size;
    FPos = 0;
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::max<int64_t>(0, std::min(Count, FSize - FPos));
    if (n > 0) std::memcpy(Buffer, FData + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPos : FSize;
    FPos = std::clamp<int64_t>(base + Offset, 0, FSize);
    return FPos;
  }
  int64_t Size() override { return FSize; }

 private:
  const uint8_t* FData = nullptr;
  int64_t FSize = 0;
  int64_t FPos = 0;
};

enum class TSourceKind { Memory, File, Callback, Feed };

// What a look for bytes found.
enum class TAvail { Yes, NeedMore, Ended };

uint16_t Word(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

}  // namespace

struct klgif_decoder {
  TErrorRecord Error;
  klgif_limits Limits{};
  bool Started = false;  // header asked for: the limits are fixed

  // ---- input ----
  TSourceKind Kind = TSourceKind::Memory;
  const uint8_t* Memory = nullptr;  // the caller's bytes (Memory)
  uint64_t MemorySize = 0;
  int Fd = -1;                      // File
  klgif_read_fn ReadFn = nullptr;   // Callback
  void* User = nullptr;
  std::vector<uint8_t> Buffer;      // kept input (File, Callback, Feed)
  uint64_t Origin = 0;              // stream offset of Buffer[0]
  bool InputEnded = false;          // no byte will come after the kept ones

  // ---- parse state ----
  bool HaveHeader = false;
  klgif_info Info{};
  uint64_t Pos = 0;                 // stream offset of the next block
  bool Ended = false;               // trailer met (or input ended between blocks)
  // The graphic control block waiting for the next frame (the last one
  // before a frame counts).
  bool GceSeen = false;
  uint8_t GcePacked = 0;
  uint16_t GceDelay = 0;
  uint8_t GceTransparent = 0;

  // ---- current frame ----
  bool HaveFrame = false;
  klgif_frame Frame{};
  uint64_t DataStart = 0;  // offset of the LZW code size byte
  uint64_t DataEnd = 0;    // offset after the terminator (or the end of the input)
  bool DataCut = false;    // the input ended inside the image data
  bool Damaged = false;
  std::vector<uint8_t> Pixels;  // the frame's indexes, when composing
  bool PixelsReady = false;
  uint64_t FramesRead = 0;

  // ---- composition ----
  bool Composing = false;
  int64_t Composed = -1;           // index of the last frame drawn on Canvas
  std::vector<uint8_t> Canvas;     // screen RGBA
  std::vector<uint8_t> Saved;      // Canvas before the last frame (its disposal is 3)
  bool HaveLastDrawn = false;
  uint32_t LastDisposal = 0;
  uint32_t LastLeft = 0, LastTop = 0, LastWidth = 0, LastHeight = 0;

  // ---- LZW ----
  TSpanStream Span;
  std::unique_ptr<TLZWDecoder> Lzw;
  uint64_t InterlaceBytes = 0;     // the LZW decoder's row buffer for interlaced frames

  uint64_t Peak = 0;

  // ------------------------------------------------------------------
  uint64_t Held() const {
    return Buffer.capacity() + Pixels.capacity() + Canvas.capacity() + Saved.capacity() + InterlaceBytes;
  }
  void NotePeak() { Peak = std::max(Peak, Held()); }
  // KLGIF_OK when Extra more bytes stay within the memory limit.
  klgif_status Allow(uint64_t Extra, const char* What) {
    if (Held() + Extra > Limits.max_memory)
      return Error.Set(KLGIF_ERR_LIMIT_MEMORY, std::string(What) + " needs " + std::to_string(Extra) +
                                                   " bytes beyond the " + std::to_string(Held()) +
                                                   " held; the memory limit is " + std::to_string(Limits.max_memory));
    return KLGIF_OK;
  }

  const uint8_t* Base() const { return Kind == TSourceKind::Memory ? Memory : Buffer.data(); }
  uint64_t End() const { return Kind == TSourceKind::Memory ? MemorySize : Origin + Buffer.size(); }
  const uint8_t* At(uint64_t Offset) const { return Base() + (Offset - (Kind == TSourceKind::Memory ? 0 : Origin)); }
  // The first byte still needed.
  // (the current frame's pixels can be asked for until the next frame).
  uint64_t Keep() const { return HaveFrame ? std::min(Pos, DataStart) : Pos; }

  // Drops kept bytes before Keep().
  void Compact() {
    if (Kind == TSourceKind::Memory) return;
    const uint64_t drop = std::min<uint64_t>(Keep() - Origin, Buffer.size());
    if (drop == 0) return;
    Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(drop));
    Origin += drop;
    // Give back the room of a large frame's data once it is gone.
    if (Buffer.capacity() > (uint64_t{1} << 20) && Buffer.size() < Buffer.capacity() / 4) Buffer.shrink_to_fit();
  }

  // Makes the bytes up to stream offset Need available. An error status goes
  // to Status (and the answer is Ended).
  TAvail Ensure(uint64_t Need, klgif_status& Status) {
    Status = KLGIF_OK;
    while (End() < Need) {
      if (InputEnded || Kind == TSourceKind::Memory) return TAvail::Ended;
      if (Kind == TSourceKind::Feed) return TAvail::NeedMore;
      Compact();
      const uint64_t want = std::max<uint64_t>(Need - End(), 64 * 1024);
      const uint64_t size = Buffer.size();
      if (size + want > Buffer.capacity()) {
        const uint64_t grown = std::max<uint64_t>(size + want, Buffer.capacity() * 2);
        if ((Status = Allow(grown - Buffer.capacity(), "reading ahead")) != KLGIF_OK) return TAvail::Ended;
        Buffer.reserve(grown);
        NotePeak();
      }
      Buffer.resize(size + want);
      ptrdiff_t got;
      if (Kind == TSourceKind::File) {
        do got = ::read(Fd, Buffer.data() + size, want);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
          Buffer.resize(size);
          Status = Error.Set(KLGIF_ERR_IO, std::string("cannot read the file: ") + std::strerror(errno));
          return TAvail::Ended;
        }
      } else {
        got = ReadFn(User, Buffer.data() + size, want);
        if (got < 0 || static_cast<uint64_t>(got) > want) {
          Buffer.resize(size);
          Status = Error.Set(KLGIF_ERR_IO, "the read callback reported an error");
          return TAvail::Ended;
        }
      }
      Buffer.resize(size + static_cast<uint64_t>(got));
      if (got == 0) InputEnded = true;
    }
    return TAvail::Yes;
  }

  // ------------------------------------------------------------------
  klgif_status ReadHeader() {
    if (HaveHeader) return KLGIF_OK;
    Started = true;
    klgif_status st;
    // Look at the signature as soon as its bytes are there, so that a file
    // of another kind is named as such even when it is short.
    TAvail a = Ensure(6, st);
    if (st != KLGIF_OK) return st;
    const uint64_t have = std::min<uint64_t>(End(), 3);
    if (have > 0 && std::memcmp(At(0), "GIF", have) != 0)
      return Error.Set(KLGIF_ERR_NOT_GIF, "the data does not start with \"GIF\"");
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    a = Ensure(13, st);
    if (st != KLGIF_OK) return st;
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    if (a == TAvail::Ended) return Error.Set(KLGIF_ERR_TRUNCATED, "the data ends inside the GIF header");
    const uint8_t* h = At(0);
    const uint8_t packed = h[10];
    const uint32_t colors = (packed & 0x80) ? 2u << (packed & 7) : 0;
    a = Ensure(13 + 3 * uint64_t{colors}, st);
    if (st != KLGIF_OK) return st;
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    if (a == TAvail::Ended) return Error.Set(KLGIF_ERR_TRUNCATED, "the data ends inside the global colour table");
    h = At(0);
    Info = klgif_info{};
    Info.width = Word(h + 6);
    Info.height = Word(h + 8);
    Info.global_colors = colors;
    std::memcpy(Info.global_palette, h + 13, 3 * colors);
    Info.background_index = h[11];
    Info.loop_count = -1;
    Info.version = std::memcmp(h + 3, "87a", 3) == 0 ? 87 : 89;
    Pos = 13 + 3 * uint64_t{colors};
    HaveHeader = true;
    return KLGIF_OK;
  }

  // Walks the data sub-blocks from P to past their terminator. Complete is
  // false when the input ended before it (P then stands at the end).
  klgif_status SkipSubBlocks(uint64_t& P, bool& Complete) {
    klgif_status st;
    for (;;) {
      TAvail a = Ensure(P + 1, st);
      if (st != KLGIF_OK) return st;
      if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
      if (a == TAvail::Ended) {
        Complete = false;
        P = End();
        return KLGIF_OK;
      }
      const uint8_t len = *At(P);
      if (len == 0) {
        ++P;
        Complete = true;
        return KLGIF_OK;
      }
      // Take the whole sub-block in one look when a feed has it.
      a = Ensure(P + 1 + len, st);
      if (st != KLGIF_OK) return st;
      if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
      if (a == TAvail::Ended) {
        Complete = false;
        P = End();
        return KLGIF_OK;
      }
      P += 1 + len;
    }
  }

  // Reads one extension block at Pos (its 0x21 is there) and takes what it
  // says for the frames: the graphic control block and the loop count.
  klgif_status ReadExtension() {
    klgif_status st;
    uint64_t p = Pos;
    TAvail a = Ensure(p + 2, st);
    if (st != KLGIF_OK) return st;
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    if (a == TAvail::Ended) return EndBetweenBlocks();
    const uint8_t label = *At(p + 1);
    p += 2;
    const uint64_t first = p;
    bool complete = true;
    if ((st = SkipSubBlocks(p, complete)) != KLGIF_OK) return st;
    if (!complete) return EndBetweenBlocks();
    // The block is all here: read its sub-blocks in place.
    if (label == 0xF9) {
      const uint8_t* b = At(first);
      if (b[0] >= 4) {
        GceSeen = true;
        GcePacked = b[1];
        GceDelay = Word(b + 2);
        GceTransparent = b[4];
      }
    } else if (label == 0xFF) {
      const uint8_t* b = At(first);
      if (b[0] == 11 && (std::memcmp(b + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(b + 1, "ANIMEXTS1.0", 11) == 0)) {
        uint64_t q = first + 12;
        while (q < p && *At(q) != 0) {
          const uint8_t* s = At(q);
          if ((s[1] & 7) == 1 && s[0] >= 3) Info.loop_count = Word(s + 2);
          q += 1 + s[0];
        }
      }
    }
    Pos = p;
    return KLGIF_OK;
  }

  // The input ended where a block should start or inside one before the
  // image data: the file ends there, as if the trailer stood there.
  klgif_status EndBetweenBlocks() {
    Ended = true;
    Pos = End();
    return KLGIF_END;
  }

  // Reads blocks up to the next image descriptor (Pos stands on it: OK), the
  // trailer (END), or fails.
  klgif_status SeekImage() {
    klgif_status st;
    for (;;) {
      if (Ended) return KLGIF_END;
      TAvail a = Ensure(Pos + 1, st);
      if (st != KLGIF_OK) return st;
      if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
      if (a == TAvail::Ended) return EndBetweenBlocks();
      const uint8_t b = *At(Pos);
      if (b == 0x2C) return KLGIF_OK;
      if (b == 0x3B) {
        Ended = true;
        ++Pos;
        return KLGIF_END;
      }
      if (b != 0x21) {
        char text[96];
        std::snprintf(text, sizeof text, "byte 0x%02X at offset %llu starts no GIF block", b,
                      static_cast<unsigned long long>(Pos));
        return Error.Set(KLGIF_ERR_FORMAT, text);
      }
      if ((st = ReadExtension()) != KLGIF_OK) return st;
    }
  }

  klgif_status NextFrame(klgif_frame* Out) {
    klgif_status st = ReadHeader();
    if (st != KLGIF_OK) return st;
    // A composed animation needs every frame drawn in turn.
    if (Composing && HaveFrame && Composed < static_cast<int64_t>(Frame.index)) {
      if ((st = Compose()) != KLGIF_OK) return st;
    }
    if (HaveFrame) {
      HaveFrame = false;
      PixelsReady = false;
    }
    Compact();
    if ((st = SeekImage()) != KLGIF_OK) return st;

    uint64_t p = Pos;
    TAvail a = Ensure(p + 10, st);
    if (st != KLGIF_OK) return st;
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    if (a == TAvail::Ended) return Error.Set(KLGIF_ERR_TRUNCATED, "the data ends inside an image descriptor");
    const uint8_t* d = At(p);
    klgif_frame f{};
    f.index = static_cast<uint32_t>(FramesRead);
    f.left = Word(d + 1);
    f.top = Word(d + 3);
    f.width = Word(d + 5);
    f.height = Word(d + 7);
    const uint8_t packed = d[9];
    f.interlaced = (packed & 0x40) ? 1 : 0;
    // Limits before anything of the frame is kept.
    if (FramesRead >= Limits.max_frames)
      return Error.Set(KLGIF_ERR_LIMIT_FRAMES, "frame " + std::to_string(FramesRead) + " is past the limit of " +
                                                   std::to_string(Limits.max_frames) + " frames");
    const uint64_t pixels = uint64_t{f.width} * f.height;
    if (pixels > Limits.max_frame_pixels)
      return Error.Set(KLGIF_ERR_LIMIT_PIXELS, "frame " + std::to_string(FramesRead) + " is " +
                                                   std::to_string(f.width) + " x " + std::to_string(f.height) +
                                                   " pixels; the limit is " + std::to_string(Limits.max_frame_pixels));
    p += 10;
    const uint32_t local = (packed & 0x80) ? 2u << (packed & 7) : 0;
    a = Ensure(p + 3 * uint64_t{local}, st);
    if (st != KLGIF_OK) return st;
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    if (a == TAvail::Ended) return Error.Set(KLGIF_ERR_TRUNCATED, "the data ends inside a local colour table");
    if (local > 0) {
      f.local_table = 1;
      f.colors = local;
      std::memcpy(f.palette, At(p), 3 * local);
    } else {
      f.colors = Info.global_colors;
      std::memcpy(f.palette, Info.global_palette, 3 * Info.global_colors);
    }
    p += 3 * uint64_t{local};
    const uint64_t dataStart = p;
    // The code size byte, then the sub-blocks.
    a = Ensure(p + 1, st);
    if (st != KLGIF_OK) return st;
    if (a == TAvail::NeedMore) return KLGIF_NEED_MORE;
    bool complete = false;
    if (a == TAvail::Yes) {
      ++p;
      if ((st = SkipSubBlocks(p, complete)) != KLGIF_OK) return st;
    } else {
      p = End();
    }

    if (GceSeen) {
      f.delay = GceDelay;
      f.disposal = (GcePacked >> 2) & 7;
      f.user_input = (GcePacked >> 1) & 1;
      f.transparent_index = (GcePacked & 1) ? GceTransparent : -1;
    } else {
      f.transparent_index = -1;
    }
    GceSeen = false;
    Frame = f;
    DataStart = dataStart;
    DataEnd = p;
    DataCut = !complete;
    Damaged = DataCut;
    HaveFrame = true;
    PixelsReady = false;
    ++FramesRead;
    Pos = p;
    if (DataCut) {
      // Nothing follows the cut data.
      Ended = true;
    }
    if (Out != nullptr) *Out = Frame;
    return KLGIF_OK;
  }

  // Decodes the current frame's indexes into Out (width x height bytes).
  void DecodeInto(uint8_t* Out) {
    const uint64_t n = uint64_t{Frame.width} * Frame.height;
    const int fill = Frame.transparent_index >= 0 ? Frame.transparent_index : 0;
    if (!Lzw) Lzw = std::make_unique<TLZWDecoder>(Span, nullptr);
    Span.Reset(At(DataStart), static_cast<int64_t>(DataEnd - DataStart));
    bool warned = false;
    Lzw->SetSource(Span, [&warned](const char*) { warned = true; });
    Lzw->Decode(Out, static_cast<int>(Frame.width), static_cast<int>(Frame.height), Frame.interlaced != 0, fill);
    if (warned || static_cast<uint64_t>(Lzw->Decoded()) < n) Damaged = true;
  }

  klgif_status CheckInterlaceRoom() {
    const uint64_t n = uint64_t{Frame.width} * Frame.height;
    if (Frame.interlaced && Frame.height > 1 && n > InterlaceBytes) {
      klgif_status st = Allow(n - InterlaceBytes, "the rows of an interlaced frame");
      if (st != KLGIF_OK) return st;
      InterlaceBytes = n;
      NotePeak();
    }
    return KLGIF_OK;
  }

  klgif_status FramePixels(uint8_t* Out, size_t Size) {
    if (!HaveFrame) return Error.Set(KLGIF_ERR_STATE, "no current frame: call klgif_decoder_next_frame first");
    const uint64_t n = uint64_t{Frame.width} * Frame.height;
    if (Size < n) return KLGIF_ERR_BUFFER;
    if (n == 0) return KLGIF_OK;
    if (Out == nullptr) return KLGIF_ERR_ARGUMENT;
    if (PixelsReady) {
      std::memcpy(Out, Pixels.data(), n);
      return KLGIF_OK;
    }
    klgif_status st = CheckInterlaceRoom();
    if (st != KLGIF_OK) return st;
    if (Composing) {
      if ((st = EnsurePixels()) != KLGIF_OK) return st;
      std::memcpy(Out, Pixels.data(), n);
      return KLGIF_OK;
    }
    DecodeInto(Out);
    return KLGIF_OK;
  }

  klgif_status EnsurePixels() {
    if (PixelsReady) return KLGIF_OK;
    const uint64_t n = uint64_t{Frame.width} * Frame.height;
    klgif_status st = CheckInterlaceRoom();
    if (st != KLGIF_OK) return st;
    if (n > Pixels.capacity()) {
      if ((st = Allow(n - Pixels.capacity(), "the frame's pixels")) != KLGIF_OK) return st;
      Pixels.reserve(n);
      NotePeak();
    }
    Pixels.resize(n);
    if (n > 0) DecodeInto(Pixels.data());
    PixelsReady = true;
    return KLGIF_OK;
  }

  // Draws the current frame onto the canvas, after disposing of the last one.
  klgif_status Compose() {
    const uint64_t w = Info.width, h = Info.height;
    const uint64_t screen = w * h;
    klgif_status st;
    if (Canvas.empty() && screen > 0) {
      if (screen > Limits.max_frame_pixels)
        return Error.Set(KLGIF_ERR_LIMIT_PIXELS, "the screen is " + std::to_string(w) + " x " + std::to_string(h) +
                                                     " pixels; the limit is " +
                                                     std::to_string(Limits.max_frame_pixels));
      if ((st = Allow(screen * 4, "the composed picture")) != KLGIF_OK) return st;
      Canvas.assign(screen * 4, 0);
      NotePeak();
    }
    if ((st = EnsurePixels()) != KLGIF_OK) return st;

    auto clip = [&](uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Height, uint64_t& x0, uint64_t& y0,
                    uint64_t& x1, uint64_t& y1) {
      x0 = std::min<uint64_t>(Left, w);
      y0 = std::min<uint64_t>(Top, h);
      x1 = std::min<uint64_t>(uint64_t{Left} + Width, w);
      y1 = std::min<uint64_t>(uint64_t{Top} + Height, h);
    };
    uint64_t x0, y0, x1, y1;
    if (HaveLastDrawn && screen > 0) {
      if (LastDisposal == 2) {
        clip(LastLeft, LastTop, LastWidth, LastHeight, x0, y0, x1, y1);
        for (uint64_t y = y0; y < y1; ++y) std::memset(&Canvas[(y * w + x0) * 4], 0, (x1 - x0) * 4);
      } else if (LastDisposal == 3) {
        Canvas = Saved;
      }
    }
    if (Frame.disposal == 3 && screen > 0) {
      if (Saved.capacity() < Canvas.size() &&
          (st = Allow(Canvas.size() - Saved.capacity(), "the copy for \"restore to previous\"")) != KLGIF_OK)
        return st;
      Saved = Canvas;
      NotePeak();
    }

    // Each index's colour, opaque; black past the table.
    uint32_t lut[256];
    for (uint32_t i = 0; i < 256; ++i) {
      uint8_t px[4] = {0, 0, 0, 255};
      if (i < Frame.colors) std::memcpy(px, Frame.palette + 3 * i, 3);
      std::memcpy(&lut[i], px, 4);
    }
    const int transparent = Frame.transparent_index;
    clip(Frame.left, Frame.top, Frame.width, Frame.height, x0, y0, x1, y1);
    for (uint64_t y = y0; y < y1; ++y) {
      const uint8_t* src = Pixels.data() + (y - Frame.top) * Frame.width + (x0 - Frame.left);
      uint8_t* dst = &Canvas[(y * w + x0) * 4];
      for (uint64_t x = x0; x < x1; ++x, ++src, dst += 4)
        if (*src != transparent) std::memcpy(dst, &lut[*src], 4);
    }
    HaveLastDrawn = true;
    LastDisposal = Frame.disposal;
    LastLeft = Frame.left;
    LastTop = Frame.top;
    LastWidth = Frame.width;
    LastHeight = Frame.height;
    Composed = Frame.index;
    return KLGIF_OK;
  }

  klgif_status FrameRgba(uint8_t* Out, size_t Size) {
    if (!HaveFrame) return Error.Set(KLGIF_ERR_STATE, "no current frame: call klgif_decoder_next_frame first");
    const uint64_t n = uint64_t{Info.width} * Info.height * 4;
    // Composed first: the limits are checked before the caller's buffer
    // matters (NULL and 0 only compose).
    const bool composeOnly = Out == nullptr && Size == 0;
    if (!composeOnly && n > 0 && Out == nullptr) return KLGIF_ERR_ARGUMENT;
    if (!Composing) {
      if (Frame.index != 0)
        return Error.Set(KLGIF_ERR_STATE, "composing must start at the first frame; frame " +
                                              std::to_string(Frame.index) + " was asked for first");
      Composing = true;
    }
    klgif_status st;
    if (Composed < static_cast<int64_t>(Frame.index) && (st = Compose()) != KLGIF_OK) return st;
    if (composeOnly) return KLGIF_OK;
    if (Size < n) return KLGIF_ERR_BUFFER;
    if (n > 0) std::memcpy(Out, Canvas.data(), n);
    return KLGIF_OK;
  }
};

namespace {

klgif_status NewDecoder(klgif_decoder** Out, TSourceKind Kind, klgif_decoder** Made) {
  if (Out == nullptr) return KLGIF_ERR_ARGUMENT;
  *Out = nullptr;
  klgif_decoder* d = new (std::nothrow) klgif_decoder;
  if (d == nullptr) return KLGIF_ERR_NO_MEMORY;
  d->Kind = Kind;
  klgif_default_limits(&d->Limits);
  *Made = d;
  return KLGIF_OK;
}

// A handle's call: argument check, the sticky error, the exception guard.
template <class F>
klgif_status Call(klgif_decoder* D, F&& Body) {
  if (D == nullptr) return KLGIF_ERR_ARGUMENT;
  if (D->Error.Status < 0) return D->Error.Status;
  D->Error.Message.clear();
  klgif_status st = klgif::Guard(D->Error, Body);
  // Argument and buffer errors leave the handle usable.
  if (st == KLGIF_ERR_ARGUMENT || st == KLGIF_ERR_BUFFER) D->Error.Status = KLGIF_OK;
  return st;
}

}  // namespace

extern "C" {

klgif_status klgif_decoder_open_memory(klgif_decoder** out, const void* data, size_t size) {
  if (data == nullptr && size > 0) return KLGIF_ERR_ARGUMENT;
  klgif_decoder* d = nullptr;
  klgif_status st = NewDecoder(out, TSourceKind::Memory, &d);
  if (st != KLGIF_OK) return st;
  d->Memory = static_cast<const uint8_t*>(data);
  d->MemorySize = size;
  d->InputEnded = true;
  *out = d;
  return KLGIF_OK;
}

klgif_status klgif_decoder_open_file(klgif_decoder** out, const char* path) {
  if (path == nullptr) return KLGIF_ERR_ARGUMENT;
  klgif_decoder* d = nullptr;
  klgif_status st = NewDecoder(out, TSourceKind::File, &d);
  if (st != KLGIF_OK) return st;
  d->Fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (d->Fd < 0) {
    delete d;
    return KLGIF_ERR_IO;
  }
  *out = d;
  return KLGIF_OK;
}

klgif_status klgif_decoder_open_callback(klgif_decoder** out, klgif_read_fn read, void* user) {
  if (read == nullptr) return KLGIF_ERR_ARGUMENT;
  klgif_decoder* d = nullptr;
  klgif_status st = NewDecoder(out, TSourceKind::Callback, &d);
  if (st != KLGIF_OK) return st;
  d->ReadFn = read;
  d->User = user;
  *out = d;
  return KLGIF_OK;
}

klgif_status klgif_decoder_open_feed(klgif_decoder** out) {
  klgif_decoder* d = nullptr;
  klgif_status st = NewDecoder(out, TSourceKind::Feed, &d);
  if (st != KLGIF_OK) return st;
  *out = d;
  return KLGIF_OK;
}

klgif_status klgif_decoder_feed(klgif_decoder* dec, const void* data, size_t size) {
  return Call(dec, [&]() -> klgif_status {
    if (data == nullptr && size > 0) return KLGIF_ERR_ARGUMENT;
    if (dec->Kind != TSourceKind::Feed) return dec->Error.Set(KLGIF_ERR_STATE, "only a fed decoder takes bytes");
    if (dec->InputEnded) return dec->Error.Set(KLGIF_ERR_STATE, "bytes fed after klgif_decoder_finish");
    dec->Compact();
    const uint64_t need = dec->Buffer.size() + size;
    if (need > dec->Buffer.capacity()) {
      const uint64_t grown = std::max<uint64_t>(need, dec->Buffer.capacity() * 3 / 2);
      const uint64_t room = std::max<uint64_t>(need, std::min<uint64_t>(grown, dec->Limits.max_memory));
      klgif_status st = dec->Allow(room - dec->Buffer.capacity(), "the fed bytes");
      if (st != KLGIF_OK) return st;
      dec->Buffer.reserve(room);
      dec->NotePeak();
    }
    const uint8_t* b = static_cast<const uint8_t*>(data);
    dec->Buffer.insert(dec->Buffer.end(), b, b + size);
    return KLGIF_OK;
  });
}

klgif_status klgif_decoder_finish(klgif_decoder* dec) {
  return Call(dec, [&]() -> klgif_status {
    if (dec->Kind != TSourceKind::Feed) return dec->Error.Set(KLGIF_ERR_STATE, "only a fed decoder is finished");
    dec->InputEnded = true;
    return KLGIF_OK;
  });
}

klgif_status klgif_decoder_set_limits(klgif_decoder* dec, const klgif_limits* limits) {
  return Call(dec, [&]() -> klgif_status {
    if (limits == nullptr) return KLGIF_ERR_ARGUMENT;
    if (dec->Started) return dec->Error.Set(KLGIF_ERR_STATE, "limits are set before decoding starts");
    klgif_limits defaults;
    klgif_default_limits(&defaults);
    dec->Limits.max_frame_pixels = limits->max_frame_pixels ? limits->max_frame_pixels : defaults.max_frame_pixels;
    dec->Limits.max_frames = limits->max_frames ? limits->max_frames : defaults.max_frames;
    dec->Limits.max_memory = limits->max_memory ? limits->max_memory : defaults.max_memory;
    return KLGIF_OK;
  });
}

klgif_status klgif_decoder_get_info(klgif_decoder* dec, klgif_info* info) {
  return Call(dec, [&]() -> klgif_status {
    if (info == nullptr) return KLGIF_ERR_ARGUMENT;
    klgif_status st = dec->ReadHeader();
    if (st != KLGIF_OK) return st;
    // The blocks before the first frame (the loop count is among them).
    if (dec->FramesRead == 0 && !dec->HaveFrame) {
      st = dec->SeekImage();
      if (st < 0 || st == KLGIF_NEED_MORE) return st;
    }
    *info = dec->Info;
    return KLGIF_OK;
  });
}

klgif_status klgif_decoder_next_frame(klgif_decoder* dec, klgif_frame* frame) {
  return Call(dec, [&]() { return dec->NextFrame(frame); });
}

klgif_status klgif_decoder_frame_indexes(klgif_decoder* dec, uint8_t* out, size_t size, klgif_frame* frame) {
  return Call(dec, [&]() -> klgif_status {
    klgif_status st = dec->FramePixels(out, size);
    if (st == KLGIF_OK) {
      dec->Frame.damaged = dec->Damaged ? 1 : 0;
      if (frame != nullptr) *frame = dec->Frame;
    }
    return st;
  });
}

klgif_status klgif_decoder_frame_rgba(klgif_decoder* dec, uint8_t* out, size_t size, klgif_frame* frame) {
  return Call(dec, [&]() -> klgif_status {
    klgif_status st = dec->FrameRgba(out, size);
    if (st == KLGIF_OK) {
      dec->Frame.damaged = dec->Damaged ? 1 : 0;
      if (frame != nullptr) *frame = dec->Frame;
    }
    return st;
  });
}

const char* klgif_decoder_message(const klgif_decoder* dec) {
  return dec == nullptr ? "" : dec->Error.Message.c_str();
}

uint64_t klgif_decoder_peak_memory(const klgif_decoder* dec) { return dec == nullptr ? 0 : dec->Peak; }

void klgif_decoder_close(klgif_decoder* dec) {
  if (dec == nullptr) return;
  if (dec->Fd >= 0) ::close(dec->Fd);
  delete dec;
}

}  // extern "C"
