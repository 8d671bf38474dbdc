#include "optimize/OptimizeTestKit.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace otest {

TColor ColorOf(const RGB& C) { return RGBColor(C.R, C.G, C.B); }

// Clearing first makes the table hold exactly Colors in their order; an empty vector leaves an
// empty global table.
void SetGlobal(TGIFImage& Doc, const std::vector<RGB>& Colors) {
  Doc.GlobalColorMap().Clear();
  for (const RGB& c : Colors) Doc.GlobalColorMap().Add(ColorOf(c));
}

// The returned pointer belongs to Doc once it is added. The bounds are set before copying so that
// Data has Width*Height bytes; Pixels must not be longer than that.
TGIFSubImage* AddFrame(TGIFImage& Doc, const FrameSpec& Spec) {
  auto frame = std::make_unique<TGIFSubImage>(&Doc);
  TGIFSubImage* f = frame.get();
  f->SetBounds(Spec.Left, Spec.Top, Spec.Width, Spec.Height);
  if (!Spec.Pixels.empty()) std::memcpy(f->Data(), Spec.Pixels.data(), Spec.Pixels.size());
  for (const RGB& c : Spec.Local) f->ColorMap().Add(ColorOf(c));
  Doc.Add(std::move(frame));
  // A control extension is made only when one is asked for or needed, so a plain frame reads back
  // with no delay, disposal or transparency.
  if (Spec.Control || Spec.Transparent >= 0 || Spec.Disposal != 0) {
    auto gce = std::make_unique<TGIFGraphicControlExtension>(f);
    gce->SetDelay(static_cast<uint16_t>(Spec.Delay));
    gce->SetDisposal(static_cast<TDisposalMethod>(Spec.Disposal));
    if (Spec.Transparent >= 0) {
      gce->SetTransparent(true);
      gce->SetTransparentColorIndex(Spec.Transparent);
    }
    f->Extensions().Add(std::move(gce));
  }
  return f;
}

// Each frame's Palette comes from its active table, so a frame without its own table gets the
// table that applies to it; Local records only whether it has its own. Transparency is copied only
// when the frame says it is transparent; otherwise PlainFrame's default stays.
PlainAnimation FromDocument(TGIFImage& Doc) {
  PlainAnimation a;
  a.Width = Doc.Width();
  a.Height = Doc.Height();
  for (int i = 0; i < Doc.GlobalColorMap().Count(); ++i) {
    const TGIFColor& c = Doc.GlobalColorMap().Entry(i);
    a.Global.push_back(RGB{c.Red, c.Green, c.Blue});
  }
  for (int i = 0; i < Doc.Images().Count(); ++i) {
    TGIFSubImage* f = Doc.Images()[i];
    // A skipped frame's delay drops out of the timeline as well.
    if (f->Empty()) continue;  // shows nothing
    PlainFrame p;
    p.Left = f->Left();
    p.Top = f->Top();
    p.Width = f->Width();
    p.Height = f->Height();
    p.Pixels.assign(f->Data(), f->Data() + f->DataSize());
    TGIFColorMap& map = f->ActiveColorMap();
    for (int k = 0; k < map.Count(); ++k) p.Palette.push_back(RGB{map.Entry(k).Red, map.Entry(k).Green, map.Entry(k).Blue});
    p.Local = f->ColorMap().Count() > 0;
    if (const TGIFGraphicControlExtension* gce = f->GraphicControlExtension()) {
      p.Delay = gce->Delay();
      p.Disposal = gce->Disposal();
      if (f->Transparent()) p.Transparent = gce->TransparentColorIndex();
    }
    a.Frames.push_back(std::move(p));
  }
  return a;
}

namespace {
// A read cursor over Bytes, handed to giflib as UserData; Pos never passes the end of Data.
struct MemoryReader {
  const Bytes* Data;
  size_t Pos;
};
// This hands out at most what is left, so near the end it returns fewer bytes than asked, and 0
// once the data is used up, rather than reading past the buffer.
int ReadMemory(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t k = std::min<size_t>(static_cast<size_t>(n), r->Data->size() - r->Pos);
  std::memcpy(buf, r->Data->data() + r->Pos, k);
  r->Pos += k;
  return static_cast<int>(k);
}
// A missing table gives an empty vector, which Play draws as black.
std::vector<RGB> TableOf(const ColorMapObject* map) {
  std::vector<RGB> out;
  if (map == nullptr) return out;
  for (int i = 0; i < map->ColorCount; ++i)
    out.push_back(RGB{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  return out;
}
}  // namespace

// Out is replaced only after giflib has read the whole file. On failure, Error carries giflib's
// message and Out is left as it was. The handle is closed on both the slurp-failure path and the
// success path.
bool FromGiflib(const Bytes& File, PlainAnimation& Out, std::string& Error) {
  MemoryReader reader{&File, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, &ReadMemory, &err);
  if (gif == nullptr) {
    Error = std::string("DGifOpen: ") + GifErrorString(err);
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    Error = std::string("DGifSlurp: ") + GifErrorString(gif->Error);
    DGifCloseFile(gif, &err);
    return false;
  }
  Out = PlainAnimation{};
  Out.Width = gif->SWidth;
  Out.Height = gif->SHeight;
  Out.Global = TableOf(gif->SColorMap);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    PlainFrame p;
    p.Left = s.ImageDesc.Left;
    p.Top = s.ImageDesc.Top;
    p.Width = s.ImageDesc.Width;
    p.Height = s.ImageDesc.Height;
    // The product is taken in size_t: 65535 * 65535 = 4294836225 does not fit in an int.
    p.Pixels.assign(s.RasterBits, s.RasterBits + static_cast<size_t>(p.Width) * p.Height);
    p.Local = s.ImageDesc.ColorMap != nullptr;
    // A frame without its own table shows the global one, as Play needs a palette per frame.
    p.Palette = p.Local ? TableOf(s.ImageDesc.ColorMap) : Out.Global;
    GraphicsControlBlock gcb;
    // A frame with no control block fails this call, so its delay, disposal and transparency keep
    // their defaults.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      p.Delay = gcb.DelayTime;
      p.Disposal = gcb.DisposalMode;
      p.Transparent = gcb.TransparentColor;
    }
    Out.Frames.push_back(std::move(p));
  }
  DGifCloseFile(gif, &err);
  return true;
}

// Only frames that had their own table get one again, so frames that used the global table keep
// using it.
void ToDocument(const PlainAnimation& Anim, TGIFImage& Doc) {
  Doc.Clear();
  SetGlobal(Doc, Anim.Global);
  for (const PlainFrame& p : Anim.Frames) {
    FrameSpec s;
    s.Left = p.Left;
    s.Top = p.Top;
    s.Width = p.Width;
    s.Height = p.Height;
    s.Pixels = p.Pixels;
    if (p.Local) s.Local = p.Palette;
    s.Delay = p.Delay;
    s.Disposal = p.Disposal;
    s.Transparent = p.Transparent;
    AddFrame(Doc, s);
  }
  // The screen is set after the frames and only ever grown, because adding frames can already have
  // made it larger than Anim's screen.
  if (Doc.Width() < Anim.Width) Doc.SetWidth(Anim.Width);
  if (Doc.Height() < Anim.Height) Doc.SetHeight(Anim.Height);
}

// Screen pixels hold 0 where nothing was drawn or a disposal cleared, 0xFF000000|RGB for a table
// colour, and 0xFE000000|index for an index past the table. Both compared sides are played the
// same way, so these markers need not match any real viewer's background.
std::vector<Shown> Play(const PlainAnimation& Anim) {
  const int w = Anim.Width, h = Anim.Height;
  Picture screen(static_cast<size_t>(w) * h, 0);
  std::vector<Shown> out;
  for (const PlainFrame& f : Anim.Frames) {
    // The copy is taken before drawing, so disposal 3 can restore the screen as it was under this
    // frame.
    const Picture before = screen;
    for (int y = 0; y < f.Height; ++y) {
      const int sy = f.Top + y;
      // Rows and columns are clipped at the bottom and right edges; every later row or column is
      // off screen too, hence break.
      if (sy >= h) break;
      for (int x = 0; x < f.Width; ++x) {
        const int sx = f.Left + x;
        if (sx >= w) break;
        const int index = f.Pixels[static_cast<size_t>(y) * f.Width + x];
        if (index == f.Transparent) continue;
        uint32_t value = 0xFE000000u | static_cast<uint32_t>(index);  // outside the table: marked, not guessed
        if (f.Palette.empty()) {
          value = 0xFF000000u;  // no table at all: browsers show black
        } else if (index < static_cast<int>(f.Palette.size())) {
          const RGB& c = f.Palette[static_cast<size_t>(index)];
          value = 0xFF000000u | (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | c.B;
        }
        screen[static_cast<size_t>(sy) * w + sx] = value;
      }
    }
    // Consecutive frames that leave the same picture add their delays together. For example, a
    // frame of delay 10 followed by a fully transparent frame of delay 5 gives one picture shown
    // for 15. Because of this, merging or dropping frames that change nothing still compares
    // equal.
    if (!out.empty() && out.back().Screen == screen)
      out.back().Time += f.Delay;
    else
      out.push_back(Shown{screen, f.Delay});
    // Disposal 2 clears only the frame's own rectangle, clipped to the screen, back to the
    // never-drawn value 0.
    if (f.Disposal == 2) {
      for (int y = f.Top; y < std::min(h, f.Top + f.Height); ++y)
        for (int x = f.Left; x < std::min(w, f.Left + f.Width); ++x) screen[static_cast<size_t>(y) * w + x] = 0;
    } else if (f.Disposal == 3) {
      screen = before;
    }
  }
  return out;
}

// Counts are compared first, so the per-picture indexes below stay in range. Then, for each
// picture, the first differing pixel is reported before any difference in time. The pixel number
// is a flat index y*width+x: on a 40-wide screen, pixel 85 is x 5, y 2.
std::string CompareTimelines(const std::vector<Shown>& Want, const std::vector<Shown>& Have) {
  std::ostringstream s;
  if (Want.size() != Have.size()) {
    s << "have " << Have.size() << " distinct pictures, want " << Want.size();
    return s.str();
  }
  for (size_t i = 0; i < Want.size(); ++i) {
    if (Want[i].Screen != Have[i].Screen) {
      size_t k = 0;
      while (Want[i].Screen[k] == Have[i].Screen[k]) ++k;
      s << "picture " << i << " differs at pixel " << k << ": have " << std::hex << Have[i].Screen[k] << ", want "
        << Want[i].Screen[k];
      return s.str();
    }
    // A single picture stays for ever: its time says nothing.
    if (Want.size() > 1 && Want[i].Time != Have[i].Time) {
      s << "picture " << i << " shown for " << Have[i].Time << ", want " << Want[i].Time;
      return s.str();
    }
  }
  return "";
}

// The document is saved through an in-memory stream, and the stream's bytes are copied out.
Bytes SaveToBytes(TGIFImage& Doc) {
  TMemoryStream ms;
  Doc.SaveToStream(ms);
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(p, p + ms.Size());
}

// Makes a screen from 4x3 to 40x30 with 2 to 7 frames. It draws a block background with a moving
// block, and sometimes one stray pixel. Frames cover either the whole screen or a random rectangle
// inside it. A global table is used 60% of the time, and frames have their own tables otherwise or
// by chance.
void GenerateAnimation(std::mt19937& Rng, TGIFImage& Doc, int MaxColors) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  auto chance = [&](int percent) { return uniform(0, 99) < percent; };
  auto randomColor = [&] {
    return RGB{static_cast<uint8_t>(uniform(0, 255)), static_cast<uint8_t>(uniform(0, 255)),
               static_cast<uint8_t>(uniform(0, 255))};
  };

  Doc.Clear();
  const int w = uniform(4, 40), h = uniform(3, 30);
  // There are at least 2 colours whatever MaxColors is; for example, MaxColors 8 gives 2 to 8 and
  // MaxColors 1 gives exactly 2.
  const int k = uniform(2, std::max(2, std::min(MaxColors, 12)));
  std::vector<RGB> colors;
  for (int i = 0; i < k; ++i) colors.push_back(randomColor());
  // Often black, the colour a shared table's transparent entry gets: the
  // frames' drawn pixels then repeat the colour of that entry.
  if (colors[0].R < 64) colors[0] = RGB{0, 0, 0};
  // Sometimes the same colour twice: tables then hold duplicates.
  if (k > 2 && chance(40)) colors[1] = colors[0];

  // Background of blocks over the colours: large repeated areas.
  std::vector<int> background(static_cast<size_t>(w) * h);
  const int bs = uniform(2, 6);
  // w/bs+1 columns cover a partial block at the right edge: with w=10 and bs=3 there are 4
  // columns, and x=9 falls in column 3.
  std::vector<int> blocks(static_cast<size_t>((w / bs + 1) * (h / bs + 1)));
  for (int& b : blocks) b = uniform(0, k - 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) background[static_cast<size_t>(y) * w + x] = blocks[static_cast<size_t>((y / bs) * (w / bs + 1) + x / bs)];

  // Tables: a permutation of the colours, then spare entries for transparency.
  auto makeTable = [&](int spare, bool full) {
    // The first k entries are always the colours in shuffled order. Spare random colours follow,
    // and full pads the table to 256 entries.
    std::vector<RGB> t = colors;
    std::shuffle(t.begin(), t.end(), Rng);
    for (int i = 0; i < spare; ++i) t.push_back(randomColor());
    if (full)
      while (t.size() < 256) t.push_back(randomColor());
    return t;
  };
  auto indexOf = [&](const std::vector<RGB>& table, int color) {
    // Any entry of that colour among the real ones, chosen at random.
    std::vector<int> found;
    // Only the first k entries are searched, so a spare that happens to match a real colour is
    // never used. found is never empty because those k entries are a permutation of colors.
    for (int i = 0; i < k; ++i)
      if (table[static_cast<size_t>(i)] == colors[static_cast<size_t>(color)]) found.push_back(i);
    return found[static_cast<size_t>(uniform(0, static_cast<int>(found.size()) - 1))];
  };

  const bool useGlobal = chance(60);
  std::vector<RGB> global;
  if (useGlobal) {
    global = makeTable(2, false);
    SetGlobal(Doc, global);
  }

  const int frames = uniform(2, 7);
  const int blockW = uniform(1, std::max(1, w / 2)), blockH = uniform(1, std::max(1, h / 2));
  const int blockColor = uniform(0, k - 1);
  for (int c = 0; c < frames; ++c) {
    // The scene at time c: the background with a block that moves.
    std::vector<int> scene = background;
    // Multiplying by c keeps the block at the origin in frame 0; the modulo keeps its left edge
    // where the whole block fits.
    const int bx = (c * uniform(0, 3)) % std::max(1, w - blockW + 1);
    const int by = (c * uniform(0, 2)) % std::max(1, h - blockH + 1);
    for (int y = by; y < std::min(h, by + blockH); ++y)
      for (int x = bx; x < std::min(w, bx + blockW); ++x) scene[static_cast<size_t>(y) * w + x] = blockColor;
    if (chance(30)) scene[static_cast<size_t>(uniform(0, w * h - 1))] = uniform(0, k - 1);

    FrameSpec s;
    if (c == 0 || chance(50)) {
      s.Width = w;
      s.Height = h;
    } else {
      // Left is 0..w-1 and Width is 1..w-Left, so such a frame always lies on the screen.
      s.Left = uniform(0, w - 1);
      s.Top = uniform(0, h - 1);
      s.Width = uniform(1, w - s.Left);
      s.Height = uniform(1, h - s.Top);
    }
    const bool local = !useGlobal || chance(40);
    std::vector<RGB> table;
    if (local) {
      table = makeTable(1, chance(20));
      s.Local = table;
    } else {
      table = global;
    }
    const bool transparent = chance(40);
    // Mostly a spare entry; sometimes a real colour, which other frames on
    // the same table then show as an opaque colour.
    if (transparent)
      s.Transparent = chance(70) ? uniform(k, static_cast<int>(table.size()) - 1) : uniform(0, k - 1);
    s.Disposal = chance(50) ? 0 : uniform(0, 3);
    s.Delay = uniform(0, 30);
    // With transparency or disposal, AddFrame makes an extension anyway. Otherwise 70% of frames
    // still get one, carrying only the delay.
    s.Control = transparent || s.Disposal != 0 || chance(70);
    // Which pixels are left out when the frame is transparent.
    const int holeMode = uniform(0, 2);
    for (int y = 0; y < s.Height; ++y) {
      for (int x = 0; x < s.Width; ++x) {
        int v = indexOf(table, scene[static_cast<size_t>(s.Top + y) * w + s.Left + x]);
        if (transparent) {
          // holeMode 2 makes every pixel transparent, so the frame changes nothing and Play merges
          // it into the previous picture.
          const bool hole = holeMode == 0 ? chance(30) : holeMode == 1 ? (x < s.Width / 3 || y < s.Height / 4) : true;
          if (hole) v = s.Transparent;
        }
        s.Pixels.push_back(static_cast<uint8_t>(v));
      }
    }
    AddFrame(Doc, s);
  }
}

// Makes cases the main generator does not, chosen by kind. Kind 0 gives full frames with large own
// tables, more than 256 colours in all. The other kinds place sprites that may hang past the right
// or bottom edge. Kind 2 gives transparent indexes past the global table. Kind 3 disposes every
// sprite to the previous picture.
void GenerateOddAnimation(std::mt19937& Rng, TGIFImage& Doc) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  auto chance = [&](int percent) { return uniform(0, 99) < percent; };
  auto randomColor = [&] {
    return RGB{static_cast<uint8_t>(uniform(0, 255)), static_cast<uint8_t>(uniform(0, 255)),
               static_cast<uint8_t>(uniform(0, 255))};
  };
  Doc.Clear();
  const int w = uniform(4, 24), h = uniform(3, 16);
  const int frames = uniform(2, 6);
  const int kind = uniform(0, 3);

  // The still background: a global table of 2..12 colours, not a power of
  // two, so that indexes past the table but below its written size exist.
  std::vector<RGB> global;
  const int k = uniform(2, 12);
  for (int i = 0; i < k; ++i) global.push_back(randomColor());
  // This is the smallest power of two holding k entries: k=2 gives 2, k=5 gives 8, k=9 gives 16.
  const int bits = k > 8 ? 4 : (k > 4 ? 3 : (k > 2 ? 2 : 1));
  const int written = 1 << bits;  // the table as a file holds it
  // The frames are made with the whole written table, which is cut back to
  // k entries at the end, as a reader leaves a table shorter than the
  // indexes that its frames use.
  while (static_cast<int>(global.size()) < written) global.push_back(randomColor());
  SetGlobal(Doc, global);
  {
    FrameSpec s;
    s.Width = w;
    s.Height = h;
    const int bs = uniform(1, 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.Pixels.push_back(static_cast<uint8_t>(((x / bs) * 7 + (y / bs) * 3) % k));
    s.Delay = uniform(0, 20);
    AddFrame(Doc, s);
  }

  for (int c = 1; c < frames; ++c) {
    FrameSpec s;
    s.Delay = uniform(0, 20);
    if (kind == 0) {
      // Many colours: a full-screen frame with a local table of 200..256
      // colours of its own, so all frames together use far more than 256.
      s.Width = w;
      s.Height = h;
      const int n = uniform(200, 256);
      for (int i = 0; i < n; ++i) s.Local.push_back(randomColor());
      // An index is at most n-1 and n is at most 256, so it always fits in a byte.
      for (int i = 0; i < w * h; ++i) s.Pixels.push_back(static_cast<uint8_t>(chance(60) ? i % n : uniform(0, n - 1)));
      if (chance(30)) {
        s.Transparent = uniform(0, n - 1);
      }
    } else {
      // A sprite, sometimes hanging past the right or bottom edge.
      s.Width = uniform(1, std::max(1, w / 2));
      s.Height = uniform(1, std::max(1, h / 2));
      // Adding Width/2+1 pushes the sprite past the edge: with w=10, Left 9 and Width 4, it starts
      // at 12.
      s.Left = uniform(0, w - 1) + (chance(40) ? s.Width / 2 + 1 : 0);
      s.Top = uniform(0, h - 1) + (chance(30) ? s.Height / 2 + 1 : 0);
      s.Disposal = kind == 3 ? 3 : (chance(50) ? uniform(0, 3) : 0);
      const int spriteColor = uniform(0, k - 1);
      if (kind == 2 || chance(30)) {
        // A transparent index past the table, inside the written table.
        if (k < written) s.Transparent = uniform(k, written - 1);
      } else if (chance(40)) {
        s.Transparent = uniform(0, k - 1);
      }
      for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x) {
          int v = (x + y) % 3 == 0 ? uniform(0, k - 1) : spriteColor;
          if (s.Transparent >= 0 && chance(30)) v = s.Transparent;
          s.Pixels.push_back(static_cast<uint8_t>(v));
        }
    }
    AddFrame(Doc, s);
  }
  // Only the first k entries are kept, so frames made with the written table may now use indexes
  // past its end.
  std::vector<TGIFColor> kept;
  for (int i = 0; i < k; ++i) kept.push_back(Doc.GlobalColorMap().Entry(i));
  Doc.GlobalColorMap().ImportColors(kept.data(), k);
  // Frames placed past the edge grew the screen; the file says it is smaller.
  Doc.Header().SetWidth(w);
  Doc.Header().SetHeight(h);
}

// The global table holds the k colours plus a spare entry at index k. A frame's own table holds
// the same colours reversed, and half the time shuffled, with no spare. The first frame always has
// its own table. Frames on the global table are always transparent through the spare; frames with
// their own table are sometimes transparent through a real colour.
void GenerateLocalOverGlobalAnimation(std::mt19937& Rng, TGIFImage& Doc) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  auto chance = [&](int percent) { return uniform(0, 99) < percent; };
  Doc.Clear();
  const int w = uniform(4, 20), h = uniform(3, 14);
  const int k = uniform(2, 9);  // colours
  std::vector<RGB> colors;
  for (int i = 0; i < k; ++i)
    colors.push_back(RGB{static_cast<uint8_t>(uniform(0, 255)), static_cast<uint8_t>(uniform(0, 255)),
                         static_cast<uint8_t>(uniform(0, 255))});
  // The global table: the colours and a spare entry for transparency.
  std::vector<RGB> global = colors;
  global.push_back(RGB{1, 2, 3});
  SetGlobal(Doc, global);
  const int spare = k;
  auto reversed = [&] {
    std::vector<RGB> t(colors.rbegin(), colors.rend());
    if (chance(50)) std::shuffle(t.begin(), t.end(), Rng);
    return t;
  };

  const int frames = uniform(2, 6);
  for (int c = 0; c < frames; ++c) {
    FrameSpec s;
    const bool full = c == 0 || chance(30);
    s.Left = full ? 0 : uniform(0, w - 1);
    s.Top = full ? 0 : uniform(0, h - 1);
    s.Width = full ? w : uniform(1, w - s.Left);
    s.Height = full ? h : uniform(1, h - s.Top);
    const bool local = c == 0 || chance(25);
    if (local) s.Local = reversed();
    // The table is taken by reference to s.Local, which is already filled, so indexOf sees this
    // frame's table.
    const std::vector<RGB>& table = local ? s.Local : global;
    // Each pixel a colour by its value, found in the frame's table.
    auto indexOf = [&](int color) {
      for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == colors[static_cast<size_t>(color)]) return static_cast<int>(i);
      return 0;
    };
    const bool transparent = !local || chance(30);
    if (transparent) s.Transparent = local ? indexOf(uniform(0, k - 1)) : spare;
    s.Disposal = chance(70) ? uniform(0, 1) : uniform(2, 3);
    s.Delay = uniform(1, 20);
    const int pattern = uniform(0, 2);
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x) {
        // Pattern 2 draws horizontal bands: with Height 6 and k 3, rows 0-1 get colour 0, rows 2-3
        // colour 1, and rows 4-5 colour 2.
        const int color = pattern == 0 ? uniform(0, k - 1) : pattern == 1 ? ((x + y + c) % k) : (y * k / s.Height);
        int v = indexOf(color);
        // In pattern 2, every even column of a transparent frame is left out, on top of the random
        // holes.
        if (transparent && (chance(40) || (pattern == 2 && x % 2 == 0))) v = s.Transparent;
        s.Pixels.push_back(static_cast<uint8_t>(v));
      }
    AddFrame(Doc, s);
  }
}

}  // namespace otest
