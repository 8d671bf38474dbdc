// Exact colours: quality and speed of the animation colour table on a board
// with a background photo, against ImageMagick in the same run.
//
// First a quality table: one frame composed by the window (a 600 x 240 board
// over bench/data/coffee.png, a CC0 photo from scikit-image's sample data),
// reduced to 256 colours by ImageMagick (`convert -dither FloydSteinberg
// -colors 256`, its octree-based quantiser with Floyd-Steinberg) and by ours
// (TAnimationColors, 255 colours with the board's ink and hinge kept); PSNR of
// each against the frame and the time of each (ImageMagick's includes starting
// the process, so the ratio flatters us a little; see the Google Benchmark
// lines for ours alone). The octree and the cube of the plain reduction are
// listed for reference. Then the exact nearest-colour lookup against the
// per-cell cached one over the same 256-colour table and pixels.
//
// ImageMagick (Debian package imagemagick) is needed for the table only;
// without it the table says so and the benchmarks still run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/main.h"
#include "gif/color/AnimationColors.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/Reduce.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* Convert() {
  static const char* path = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  return path;
}

bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

void WritePPM(const TBitmap& bmp, const std::string& path) {
  TBitmap b(bmp);
  b.SetPixelFormat(pf24bit);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x, p += 3) out.put(char(p[2])).put(char(p[1])).put(char(p[0]));
  }
}

// A binary PPM as written by ImageMagick (maxval 255, single whitespace).
TBitmap ReadPPM(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  TBitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      char rgb[3];
      in.read(rgb, 3);
      p[2] = uint8_t(rgb[0]), p[1] = uint8_t(rgb[1]), p[0] = uint8_t(rgb[2]);
    }
  }
  return b;
}

struct Board {
  TBitmap Frame;                  // the composed frame, 24-bit
  TColor Back = 0, Ink = 0, Hinge = 0;
  bool Ok = false;
};

// The last frame of a line, composed by the window over the photo.
Board ComposeBoard(const fs::path& work) {
  Board board;
  const fs::path photo = fs::path(KLAPTOR_SOURCE_DIR) / "bench/data/coffee.png";
  const fs::path bmp = work / "coffee.bmp";
  if (!Run(std::string(Convert()) + " '" + photo.string() + "' -type TrueColor BMP3:'" + bmp.string() + "'"))
    return board;
  TScriptedHost host;
  TForm1 form(host);
  std::string text = form.FlipFileText();
  auto set = [&text](const std::string& key, const std::string& value) {
    const size_t at = text.find(key + "=");
    const size_t end = text.find("\r\n", at);
    text.replace(at, end - at, key + "=" + value);
  };
  set("Width", "600");
  set("Height", "240");
  set("Bitmap", bmp.string());
  set("FontSize", "60");
  set("Line0", "Coffee 08:15");
  form.ApplyFlipText(text);
  TFlipLabel& d = *form.Display;
  d.SetAutoAnimate(false);
  d.SetCaption("Coffee 08:15");
  d.SetCurrentFrame(d.Frames());
  d.Invalidate();
  MessageLoop().ProcessMessages();
  board.Frame = d.Surface();
  board.Frame.SetPixelFormat(pf24bit);
  board.Back = d.Color();
  board.Ink = d.Font().Color();
  board.Hinge = d.HingeColor();
  board.Ok = board.Frame.Width() == 600 && !host.Errors.size();
  return board;
}

std::unique_ptr<TBitmap> Ours(const Board& board) {
  TAnimationColors colors(255);
  for (TColor c : {board.Back, board.Ink, board.Hinge})
    colors.Keep(GetRValue(ColorToRGB(c)), GetGValue(ColorToRGB(c)), GetBValue(ColorToRGB(c)));
  colors.AddFrame(board.Frame);
  colors.Finish();
  return colors.NextFrame();
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void QualityTable() {
  const fs::path work = fs::temp_directory_path() / ("klaptor-quantize-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const Board board = ComposeBoard(work);
  if (!board.Ok) {
    std::printf("ImageMagick's convert is not available (apt-get install imagemagick): no quality table\n\n");
    fs::remove_all(work);
    return;
  }
  const std::string frame = (work / "frame.ppm").string(), gif = (work / "im.gif").string(),
                    back = (work / "im.ppm").string();
  WritePPM(board.Frame, frame);

  auto t0 = Clock::now();
  const bool im = Run(std::string(Convert()) + " '" + frame + "' -dither FloydSteinberg -colors 256 '" + gif + "'");
  const double imTime = Seconds(t0, Clock::now());
  double imPSNR = 0;
  if (im && Run(std::string(Convert()) + " '" + gif + "' '" + back + "'")) imPSNR = ColorPSNR(board.Frame, ReadPPM(back));

  t0 = Clock::now();
  std::unique_ptr<TBitmap> ours = Ours(board);
  const double ourTime = Seconds(t0, Clock::now());
  const double ourPSNR = ColorPSNR(board.Frame, *ours);

  TBitmap copy(board.Frame);
  const double octree = ColorPSNR(board.Frame, *ReduceColors(copy, ReduceOctree, DitherFloydSteinberg, 8, nullptr));
  const double cube = ColorPSNR(board.Frame, *ReduceColors(copy, ReduceNetscape216, DitherNone, 8, nullptr));

  std::printf("Background photo, one composed 600 x 240 frame (%zu colours):\n", CountColors(board.Frame).size());
  std::printf("  %-48s %8s %10s\n", "", "PSNR dB", "time ms");
  std::printf("  %-48s %8.2f %10.1f\n", "ImageMagick -dither FloydSteinberg -colors 256", imPSNR, imTime * 1e3);
  std::printf("  %-48s %8.2f %10.1f\n", "klaptor Colors=Exact (255, ink/hinge kept)", ourPSNR, ourTime * 1e3);
  std::printf("  %-48s %8.2f\n", "klaptor octree 256 + Floyd-Steinberg", octree);
  std::printf("  %-48s %8.2f\n", "klaptor Colors=Cube (216, nearest level)", cube);
  std::printf("  PSNR ours - ImageMagick: %+.2f dB; time ours / ImageMagick: %.2f\n\n", ourPSNR - imPSNR,
              ourTime / imTime);
  fs::remove_all(work);
}

// --- Speed -------------------------------------------------------------------------

struct LookupInput {
  std::vector<TPaletteEntry> table;
  std::vector<uint8_t> pixels;  // blue, green, red
  int count = 0;
};

const LookupInput& Input() {
  static const LookupInput input = [] {
    LookupInput in;
    std::mt19937 rng(15);
    std::vector<TWeightedColor> colors;
    for (int i = 0; i < 20000; ++i) colors.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 1});
    in.table = QuantizeColors(colors, 256);
    // Smooth gradients with grain: photo-like runs of near colours.
    in.count = 600 * 240;
    for (int i = 0; i < in.count; ++i) {
      const int x = i % 600, y = i / 600;
      in.pixels.push_back(uint8_t(std::clamp(40 + 150 * y / 240 + int(rng() % 9) - 4, 0, 255)));
      in.pixels.push_back(uint8_t(std::clamp(30 + 180 * x / 600 + int(rng() % 9) - 4, 0, 255)));
      in.pixels.push_back(uint8_t(std::clamp(220 - 150 * (x + y) / 840 + int(rng() % 9) - 4, 0, 255)));
    }
    return in;
  }();
  return input;
}

template <class Lookup>
void LookupRows(benchmark::State& state) {
  const LookupInput& in = Input();
  TPalette palette(in.table);
  std::vector<uint8_t> out(static_cast<size_t>(in.count));
  for (auto _ : state) {
    Lookup lookup(&palette);  // a fresh lookup per picture, as a reduction makes one
    lookup.LookupRow(in.pixels.data(), out.data(), in.count, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(in.count / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The peer: the per-cell cached lookup (inexact: one answer per 15-bit cell).
void BM_CachedLookup(benchmark::State& state) { LookupRows<TFastColorLookup>(state); }
void BM_ExactLookup(benchmark::State& state) { LookupRows<TExactColorLookup>(state); }

void BM_AnimationColorsPhotoFrame(benchmark::State& state) {
  static const Board board = [] {
    const fs::path work = fs::temp_directory_path() / ("klaptor-quantize-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    Board b = ComposeBoard(work);
    fs::remove_all(work);
    return b;
  }();
  if (!board.Ok) {
    state.SkipWithError("no ImageMagick to load the photo");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Ours(board).get());
}

}  // namespace

BENCHMARK(BM_CachedLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimationColorsPhotoFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QualityTable();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
