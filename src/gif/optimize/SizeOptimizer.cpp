// TSizeOptimizer (see SizeOptimizer.h) and the document-wide OptimizeForSize.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "gif/optimize/SizeOptimizer.h"

#include "gif/GIFImage.h"
#include "gif/codec/LZWChooser.h"
#include "gif/codec/LZWEncoder.h"

namespace {

constexpr uint32_t kNothing = 0;  // a screen pixel that shows nothing

int TransparentIndexOf(const TGIFSubImage* Frame) {
  if (!Frame->Transparent() || Frame->GraphicControlExtension() == nullptr) return -1;
  return Frame->GraphicControlExtension()->TransparentColorIndex();
}

TDisposalMethod DisposalOf(const TGIFSubImage* Frame) {
  const TGIFGraphicControlExtension* gce = Frame->GraphicControlExtension();
  return gce != nullptr ? gce->Disposal() : dmNone;
}

int CodeSizeOf(int Colors) { return std::max(2, ColorsToBits(std::max(Colors, 2))); }

// Bytes of the image data of Pixels coded with LZW.
int64_t CodedSize(const std::vector<uint8_t>& Pixels, int Width, int Height, int CodeSize) {
  TMemoryStream s;
  TLZWEncoder encoder;
  encoder.Compress(s, CodeSize, Width, Height, false, Pixels.data(), 256);
  return s.Size();
}

}  // namespace

TSizeOptimizer::TSizeOptimizer(int ScreenWidth, int ScreenHeight, int Level)
    : FLevel(Level),
      FWidth(ScreenWidth),
      FHeight(ScreenHeight),
      FScreen(static_cast<size_t>(ScreenWidth) * ScreenHeight, kNothing) {}

bool TSizeOptimizer::Step(TGIFSubImage& Frame, TGIFSubImage* Prev) {
  const int Level = FLevel;
  const int lookahead = Level <= 1 ? 32 : (Level == 2 ? 256 : 2048);
  const int sw = FWidth, sh = FHeight;
  std::vector<uint32_t>& screen = FScreen;
  std::vector<uint32_t>& saved = FSaved;
  TGIFSubImage* f = &Frame;
  if (f->Empty() || int64_t{f->Width()} * f->Height() > f->DataSize()) return true;
  TGIFColorMap& map = f->ActiveColorMap();
  std::array<uint32_t, 256> keys;
  for (int v = 0; v < 256; ++v) {
    if (v < map.Count()) {
      const TGIFColor& c = map.Entry(v);
      keys[static_cast<size_t>(v)] = 0xFF000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    } else {
      keys[static_cast<size_t>(v)] = 0xFE000000u | static_cast<uint32_t>(v);  // past the table: only itself
    }
  }
  const int t = TransparentIndexOf(f);
  const TDisposalMethod disposal = DisposalOf(f);
  const int fw = f->Width(), fh = f->Height(), fl = f->Left(), ft = f->Top();
  const uint8_t* px = f->Data();
  // The part of the frame on the screen, in frame coordinates.
  const int x1 = std::clamp(sw - fl, 0, fw), y1 = std::clamp(sh - ft, 0, fh);

  // What the frame changes: the smallest rectangle holding every pixel
  // that shows something other than the screen beneath it.
  int l = fw, r = -1, tp = fh, b = -1;
  std::vector<uint8_t> must(static_cast<size_t>(fw) * fh, 0);
  std::array<bool, 256> mustUses{};
  for (int y = 0; y < y1; ++y) {
    const uint8_t* row = px + static_cast<int64_t>(y) * fw;
    const uint32_t* under = screen.data() + static_cast<int64_t>(ft + y) * sw + fl;
    for (int x = 0; x < x1; ++x) {
      const int p = row[x];
      if (p == t || keys[static_cast<size_t>(p)] == under[x]) continue;
      must[static_cast<size_t>(y) * fw + x] = 1;
      mustUses[static_cast<size_t>(p)] = true;
      l = std::min(l, x), r = std::max(r, x), tp = std::min(tp, y), b = std::max(b, y);
    }
  }

  if (disposal == dmBackground) {
    // Its whole rectangle is cleared when it ends: the rectangle stays.
    l = 0, r = fw - 1, tp = 0, b = fh - 1;
  } else if (r < 0) {
    // The frame changes nothing. Its time goes to the frame before when
    // that one stays on the screen meanwhile; otherwise it keeps its place
    // as one pixel that shows what is there.
    TGIFSubImage* prev = Prev;
    TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
    const bool onlyControl =
        f->Extensions().Count() == (gce != nullptr ? 1 : 0) && (gce == nullptr || !gce->UserInput());
    if (prev != nullptr && !prev->Empty() && onlyControl && (DisposalOf(prev) == dmNone || DisposalOf(prev) == dmNoDisposal)) {
      const int delay = gce != nullptr ? gce->Delay() : 0;
      if (delay > 0) {
        if (prev->GraphicControlExtension() == nullptr)
          prev->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(prev));
        TGIFGraphicControlExtension* pg = prev->GraphicControlExtension();
        pg->SetDelay(static_cast<uint16_t>(std::min(pg->Delay() + delay, 0xFFFF)));
      }
      return false;
    }
    if (x1 == 0 || y1 == 0) return true;  // nothing on the screen at all: left as it is
    l = r = 0, tp = b = 0;
  }

  const int nw = r - l + 1, nh = b - tp + 1;
  const size_t n = static_cast<size_t>(nw) * nh;
  std::vector<uint8_t> plain(n);
  for (int y = 0; y < nh; ++y)
    std::memcpy(plain.data() + static_cast<size_t>(y) * nw, px + static_cast<int64_t>(tp + y) * fw + l,
                static_cast<size_t>(nw));

  // The transparent index: the frame's own, else an entry that no pixel
  // to be drawn uses, else a new entry when the table has room below the
  // next code size.
  int tt = t;
  bool addEntry = false;
  if (tt < 0) {
    for (int v = 0; v < map.Count() && tt < 0; ++v)
      if (!mustUses[static_cast<size_t>(v)]) tt = v;
    if (tt < 0 && map.Count() < 256 && CodeSizeOf(map.Count() + 1) == CodeSizeOf(map.Count())) {
      tt = map.Count();
      addEntry = true;
    }
  }
  const int codeSize = CodeSizeOf(map.Count() + (addEntry ? 1 : 0));
  std::vector<uint8_t> best = plain;
  bool useT = false;
  int64_t bestSize = CodedSize(plain, nw, nh, codeSize);
  if (tt >= 0) {
    std::vector<uint8_t> alt(n), all(n);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        const size_t k = static_cast<size_t>(y) * nw + x;
        const bool drawn = must[static_cast<size_t>(tp + y) * fw + l + x] != 0;
        alt[k] = drawn ? plain[k] : static_cast<uint8_t>(tt);
        all[k] = alt[k];
      }
    // A control block costs 8 bytes when the frame has none.
    const int64_t extra = f->GraphicControlExtension() == nullptr ? 8 : 0;
    for (const bool altFirst : {true, false}) {
      std::vector<uint8_t> chosen =
          ChooseLZWPixels(plain.data(), alt.data(), static_cast<int64_t>(n), codeSize, lookahead, altFirst);
      const int64_t chosenSize = CodedSize(chosen, nw, nh, codeSize) + extra;
      if (chosenSize < bestSize) {
        best = std::move(chosen);
        bestSize = chosenSize;
        useT = true;
      }
    }
    if (Level >= 3) {
      const int64_t allSize = CodedSize(all, nw, nh, codeSize) + extra;
      if (allSize < bestSize) {
        best = std::move(all);
        bestSize = allSize;
        useT = true;
      }
    }
  }

  // What the frame shows, drawn on the screen model (before any change).
  if (disposal == dmPrevious) saved = screen;
  for (int y = 0; y < y1; ++y) {
    const uint8_t* row = px + static_cast<int64_t>(y) * fw;
    uint32_t* under = screen.data() + static_cast<int64_t>(ft + y) * sw + fl;
    for (int x = 0; x < x1; ++x)
      if (row[x] != t) under[x] = keys[row[x]];
  }

  if (useT && t < 0) {
    if (addEntry) map.Add(0);
    if (f->GraphicControlExtension() == nullptr)
      f->Extensions().Add(std::make_unique<TGIFGraphicControlExtension>(f));
    f->GraphicControlExtension()->SetTransparent(true);
    f->GraphicControlExtension()->SetTransparentColorIndex(tt);
  }
  if (nw != fw || nh != fh || useT) {
    auto data = std::make_unique_for_overwrite<uint8_t[]>(n);
    std::memcpy(data.get(), best.data(), n);
    f->ReplacePixels(fl + l, ft + tp, nw, nh, std::move(data));
  }
  f->SetInterlaced(false);

  if (disposal == dmBackground) {
    for (int y = 0; y < y1; ++y)
      std::fill_n(screen.data() + static_cast<int64_t>(ft + y) * sw + fl, x1, kNothing);
  } else if (disposal == dmPrevious) {
    screen.swap(saved);
  }
  return true;
}

void TGIFImage::OptimizeForSize(int Level, bool SharedTable) {
  if (Empty()) return;
  std::lock_guard<std::recursive_mutex> lock(PainterLock());
  StopDraw();

  if (SharedTable) OptimizeColorMaps();
  // Tables sorted by use and cut to the colours used; transparent indexes
  // brought inside their tables.
  Optimize(foColorMaps, ReduceNone, DitherNone, 0);

  TSizeOptimizer optimizer(Header().Width(), Header().Height(), Level);
  TGIFImageList& frames = Images();
  for (int i = 0; i < frames.Count(); ++i) {
    if (!optimizer.Step(*frames[i], i > 0 ? frames[i - 1] : nullptr)) {
      frames.Delete(i);
      --i;
    }
  }
}
