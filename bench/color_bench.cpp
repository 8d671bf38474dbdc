// Colour reduction speed on 757 x 90 frames (the size the render pipeline
// captures): text on a flat background, noise, and the board (its yellow text
// on the dark background, as a render captures it). Each reduction is
// reported in megapixels per second next to a plain loop that maps every pixel
// through a 256-entry table, over the same pixels in the same run; that loop
// is the practical limit for a per-pixel colour mapping. The import of a
// 32-bit capture (what a render does with every frame) is also set beside a
// plain copy of the capture's bytes, with the ratios printed at the end.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/Reduce.h"
#include "platform/Graphics.h"

namespace {

constexpr int kWidth = 757;
constexpr int kHeight = 90;

TBitmap TextFrame() {
  TBitmap bmp(kWidth, kHeight, pf24bit);
  TCanvas& c = bmp.Canvas();
  c.Brush().SetColor(RGBColor(0x20, 0x30, 0x50));
  c.FillRect(Rect(0, 0, kWidth, kHeight));
  c.Brush().SetStyle(bsClear);
  c.Font().SetName("Arial");
  c.Font().SetHeight(-48);
  c.Font().SetColor(RGBColor(0xF0, 0xE0, 0x60));
  c.TextOut(10, 15, "Departures 12:45 Amsterdam Centraal");
  c.Pen().SetColor(RGBColor(0x10, 0x10, 0x10));
  c.MoveTo(0, kHeight / 2);
  c.LineTo(kWidth, kHeight / 2);
  return bmp;
}

TBitmap NoiseFrame() {
  TBitmap bmp(kWidth, kHeight, pf24bit);
  std::mt19937 rng(12345);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int i = 0; i < 3 * kWidth; ++i) row[i] = static_cast<uint8_t>(rng() >> 24);
  }
  return bmp;
}

// A board line with anti-aliased edges: long runs of the background and the
// text colour, short ramps between them.
TBitmap BoardFrame() {
  TBitmap bmp;
  bench::SetUpBoard(bmp);
  TRect r = Rect(0, 9, kWidth, kHeight);
  bmp.Canvas().DrawText("06:26  LISBON  Platform 4", r, DT_CENTER);
  return bmp;
}

constexpr const char* kKinds[] = {"text", "noise", "board"};

TBitmap& Frame(int kind) {
  static TBitmap text = TextFrame();
  static TBitmap noise = NoiseFrame();
  static TBitmap board = BoardFrame();
  return kind == 0 ? text : kind == 1 ? noise : board;
}

// The frame as a render captures it: in the screen's 32-bit format.
TBitmap& Capture(int kind) {
  static std::array<TBitmap, 3> captures = [] {
    std::array<TBitmap, 3> c;
    for (int k = 0; k < 3; ++k) {
      c[k] = TBitmap(Frame(k));
      c[k].SetPixelFormat(pfDevice);
    }
    return c;
  }();
  return captures[kind];
}

void SetPixelRate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(kKinds[state.range(0)]);
}

// The peer: one 256-entry table read per pixel (keyed on all three bytes),
// written to an 8-bit row.
void BM_PlainTableLookup(benchmark::State& state) {
  TBitmap& src = Frame(static_cast<int>(state.range(0)));
  std::array<uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>((i * 7) % 216);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* p = src.ScanLine(y);
      uint8_t* o = out.data() + static_cast<size_t>(y) * kWidth;
      for (int x = 0; x < kWidth; ++x, p += 3) o[x] = table[p[0] ^ p[1] ^ p[2]];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}

void Reduce(benchmark::State& state, int method, int dither) {
  TBitmap& src = Frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = ReduceColors(src, method, dither, 8, nullptr);
    benchmark::DoNotOptimize(result.get());
  }
  SetPixelRate(state);
}

void BM_ReduceDefault(benchmark::State& state) { Reduce(state, ReduceNetscape216, DitherNone); }
void BM_ReduceFloydSteinberg(benchmark::State& state) { Reduce(state, ReduceNetscape216, DitherFloydSteinberg); }
void BM_ReduceOctree(benchmark::State& state) { Reduce(state, ReduceOctree, DitherNone); }

// The whole import of a captured frame as the render pipeline does it: a
// screen-format (32-bit) capture added to a document with default settings
// (the cube, no dithering), the frame then deleted.
void BM_AddCapturedFrame(benchmark::State& state) {
  const TBitmap& capture = Capture(static_cast<int>(state.range(0)));
  TGIFImage doc;
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc.Add(capture));
    doc.Images().Delete(0);
  }
  SetPixelRate(state);
}

// The general reduction of the same capture (what the import did before it
// wrote the cube's indices straight into the frame): an 8-bit bitmap.
void BM_ReduceCapture(benchmark::State& state) {
  const TBitmap& capture = Capture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = ReduceColorsOf(capture, ReduceNetscape216, DitherNone, 8, nullptr);
    benchmark::DoNotOptimize(result.get());
  }
  SetPixelRate(state);
}

// The cube indices of the capture's rows alone, into a frame-sized buffer.
void BM_CubeIndicesOfCapture(benchmark::State& state) {
  const TBitmap& capture = Capture(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      CubeIndices(capture.ScanLine(y), 4, out.data() + static_cast<size_t>(y) * kWidth, kWidth);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}

// The peer of the capture's import: a plain copy of its bytes (4 per pixel)
// into a buffer of the same size.
void BM_CopyCapture(benchmark::State& state) {
  const TBitmap& capture = Capture(static_cast<int>(state.range(0)));
  const size_t row = 4 * static_cast<size_t>(kWidth);
  std::vector<uint8_t> out(row * kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) std::memcpy(out.data() + y * row, capture.ScanLine(y), row);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state);
}

}  // namespace

BENCHMARK(BM_PlainTableLookup)->Arg(0)->Arg(1);
BENCHMARK(BM_ReduceDefault)->Arg(0)->Arg(1);
BENCHMARK(BM_ReduceFloydSteinberg)->Arg(0)->Arg(1);
BENCHMARK(BM_ReduceOctree)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyCapture)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_AddCapturedFrame)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_CubeIndicesOfCapture)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ReduceCapture)->Arg(0)->Arg(1)->Arg(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  constexpr double kPixels = double{kWidth} * kHeight;
  std::printf("\n32-bit capture of 757 x 90, CPU time per pixel; ratio = time / the copy of its bytes:\n");
  for (int k = 0; k < 3; ++k) {
    const std::string arg = "/" + std::to_string(k);
    const double copy = reporter.Get("BM_CopyCapture" + arg);
    if (copy <= 0) continue;
    std::printf("  %-5s copy %.3f ns/px", kKinds[k], copy * 1e3 / kPixels);
    for (const char* name : {"BM_AddCapturedFrame", "BM_CubeIndicesOfCapture", "BM_ReduceCapture"}) {
      const double t = reporter.Get(name + arg);
      if (t > 0) std::printf(" | %s %.3f ns/px (%.2fx)", name + 3, t * 1e3 / kPixels, t / copy);
    }
    std::printf("\n");
  }
  return 0;
}
