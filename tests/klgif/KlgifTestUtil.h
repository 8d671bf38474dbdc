// Shared by the C interface's tests: whole-file decodes through klgif.h,
// giflib's view of the same file composed onto a screen, and tiny GIFs laid
// out by hand.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "klgif.h"

namespace klgiftest {

using Bytes = std::vector<uint8_t>;

// Everything a decoder gave for a file.
struct TDecoded {
  klgif_status Status = KLGIF_OK;  // what ended the frames (KLGIF_END when all went well)
  klgif_info Info{};
  std::vector<klgif_frame> Frames;
  std::vector<Bytes> Indexes;  // each frame's own rectangle
  std::vector<Bytes> Rgba;     // the screen after each frame
};

// Reads every frame of an open decoder, indexes and composed screen; a fed
// decoder is given Feed's bytes Chunk at a time whenever it asks for more.
inline TDecoded DecodeAll(klgif_decoder* Dec, const Bytes* Feed = nullptr, size_t Chunk = 0) {
  TDecoded out;
  size_t fed = 0;
  auto more = [&]() {
    if (Feed == nullptr) return false;
    if (fed >= Feed->size()) {
      klgif_decoder_finish(Dec);
      return fed++ == Feed->size();  // once: then the decoder knows the end
    }
    const size_t n = std::min(Chunk, Feed->size() - fed);
    klgif_decoder_feed(Dec, Feed->data() + fed, n);
    fed += n;
    return true;
  };
  klgif_status st;
  while ((st = klgif_decoder_get_info(Dec, &out.Info)) == KLGIF_NEED_MORE)
    if (!more()) break;
  if (st != KLGIF_OK) {
    out.Status = st;
    return out;
  }
  for (;;) {
    klgif_frame f;
    st = klgif_decoder_next_frame(Dec, &f);
    if (st == KLGIF_NEED_MORE && more()) continue;
    if (st != KLGIF_OK) break;
    Bytes idx(size_t{f.width} * f.height);
    Bytes rgba(size_t{out.Info.width} * out.Info.height * 4);
    if ((st = klgif_decoder_frame_indexes(Dec, idx.data(), idx.size(), &f)) != KLGIF_OK) break;
    if ((st = klgif_decoder_frame_rgba(Dec, rgba.data(), rgba.size(), &f)) != KLGIF_OK) break;
    out.Frames.push_back(f);
    out.Indexes.push_back(std::move(idx));
    out.Rgba.push_back(std::move(rgba));
  }
  out.Status = st;
  klgif_decoder_get_info(Dec, &out.Info);  // the loop count of the whole file
  return out;
}

// giflib's frames of a file, composed onto the screen by the usual rules
// (start transparent; disposal 2 clears the rectangle, 3 restores the screen
// as it was before the frame; transparent pixels left out; indexes past the
// table, or without one, opaque black). The graphic control block that
// counts is the last one before the frame.
struct TOracle {
  bool Ok = false;
  int Width = 0, Height = 0;
  struct TFrame {
    int Left, Top, Width, Height;
    int Delay, Disposal, Transparent;
    Bytes Indexes;
  };
  std::vector<TFrame> Frames;
  std::vector<Bytes> Rgba;
};

inline int OracleRead(GifFileType* Gif, GifByteType* Buf, int N) {
  auto* src = static_cast<std::pair<const Bytes*, size_t>*>(Gif->UserData);
  const size_t k = std::min<size_t>(static_cast<size_t>(N), src->first->size() - src->second);
  std::memcpy(Buf, src->first->data() + src->second, k);
  src->second += k;
  return static_cast<int>(k);
}

inline TOracle GiflibCompose(const Bytes& File) {
  TOracle o;
  std::pair<const Bytes*, size_t> src{&File, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, OracleRead, &err);
  if (gif == nullptr) return o;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return o;
  }
  o.Ok = true;
  o.Width = gif->SWidth;
  o.Height = gif->SHeight;
  Bytes screen(size_t(o.Width) * o.Height * 4, 0), saved;
  int lastIndex = -1;  // the frame drawn before (its disposal applies next)
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    TOracle::TFrame f{si.ImageDesc.Left, si.ImageDesc.Top, si.ImageDesc.Width, si.ImageDesc.Height, 0, 0, -1, {}};
    for (int e = 0; e < si.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = si.ExtensionBlocks[e];
      if (b.Function == GRAPHICS_EXT_FUNC_CODE && b.ByteCount >= 4) {
        f.Disposal = (b.Bytes[0] >> 2) & 7;
        f.Delay = b.Bytes[1] | b.Bytes[2] << 8;
        f.Transparent = (b.Bytes[0] & 1) ? b.Bytes[3] : -1;
      }
    }
    f.Indexes.assign(si.RasterBits, si.RasterBits + size_t(f.Width) * f.Height);
    const TOracle::TFrame* last = lastIndex >= 0 ? &o.Frames[size_t(lastIndex)] : nullptr;
    if (last != nullptr && last->Disposal == 2) {
      for (int y = last->Top; y < last->Top + last->Height && y < o.Height; ++y)
        for (int x = last->Left; x < last->Left + last->Width && x < o.Width; ++x)
          std::memset(&screen[(size_t(y) * o.Width + x) * 4], 0, 4);
    } else if (last != nullptr && last->Disposal == 3) {
      screen = saved;
    }
    if (f.Disposal == 3) saved = screen;
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < f.Height; ++y)
      for (int x = 0; x < f.Width; ++x) {
        const int sx = f.Left + x, sy = f.Top + y;
        const int index = f.Indexes[size_t(y) * f.Width + x];
        if (sx >= o.Width || sy >= o.Height || index == f.Transparent) continue;
        uint8_t* p = &screen[(size_t(sy) * o.Width + sx) * 4];
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
        if (map != nullptr && index < map->ColorCount) {
          p[0] = map->Colors[index].Red;
          p[1] = map->Colors[index].Green;
          p[2] = map->Colors[index].Blue;
        }
      }
    o.Frames.push_back(std::move(f));
    lastIndex = int(o.Frames.size()) - 1;
    o.Rgba.push_back(screen);
  }
  DGifCloseFile(gif, &err);
  return o;
}

// Image data that sends every pixel as a code of its own (a clear code
// before the codes would widen), so any reader decodes it: the code size
// byte, the sub-blocks and the terminator.
inline Bytes LiteralLzw(const Bytes& Pixels, int CodeSize) {
  const int clear = 1 << CodeSize, width = CodeSize + 1;
  std::vector<int> codes{clear};
  int free = clear + 2;
  for (uint8_t p : Pixels) {
    if (free == (1 << width) - 1) {
      codes.push_back(clear);
      free = clear + 2;
    }
    codes.push_back(p);
    ++free;
  }
  codes.push_back(clear + 1);
  Bytes packed;
  uint32_t bits = 0;
  int count = 0;
  for (int c : codes) {
    bits |= uint32_t(c) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed.push_back(uint8_t(bits));
  Bytes out{uint8_t(CodeSize)};
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + long(i), packed.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

// Appends little-endian 16-bit values.
inline void Put16(Bytes& B, int V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}

}  // namespace klgiftest
