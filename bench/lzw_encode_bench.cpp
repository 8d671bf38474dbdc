// LZW encoding speed of our TLZWEncoder against giflib's EGifPutLine on the
// same frames in the same run, both on one thread, both writing to memory:
//   text        757 x 90 frames of anti-aliased text on a flat background
//               mapped to the 216-colour cube;
//   noise       757 x 90 frames of 8-bit noise;
//   board       the 600 frames of a 40-line render (757 x 90, each with its
//               own table), as loaded from its file (optimize_bench --write,
//               run from beside this program);
//   board-opt   the 600 frames of the same render optimised (cropped, with
//               transparent pixels).
// giflib is given each frame's image descriptor and its rows; ours codes the
// frame's image data. Prints the ratios giflib's time / ours (CPU time for
// the Google Benchmark runs; wall-clock best and median of rounds that run
// the two in turn).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "gif/GIFImage.h"
#include "gif/codec/LZWEncoder.h"

namespace {

using bench::Pixels;

struct Frame {
  int Width, Height;
  Pixels Data;
};
using Frames = std::vector<Frame>;

// Several lines of text, as the flip board shows them, cube-mapped.
Frames TextFrames() {
  const char* lines[] = {"Departures 12:45 Gate 7", "Welcome to Klaptor!", "Platform 3: delayed",
                         "The quick brown fox jumps"};
  Frames frames;
  for (const char* line : lines) frames.push_back({bench::kBoardWidth, bench::kBoardHeight, bench::CubeTextFrame(line)});
  return frames;
}

Frames NoiseFrames() {
  Frames frames;
  for (Pixels& p : bench::NoiseFrames(4, 7)) frames.push_back({bench::kBoardWidth, bench::kBoardHeight, std::move(p)});
  return frames;
}

std::string gSelf;

// The frames of the render's file (or of its optimised file), loaded.
Frames BoardFrames(bool Optimised) {
  const std::string dir = "/tmp/klaptor-lzw-encode-bench-board";
  const std::string folder = gSelf.substr(0, gSelf.find_last_of('/') + 1);
  const std::string cmd = "mkdir -p " + dir + " && " + folder + "optimize_bench --write " + dir + " >/dev/null";
  Frames frames;
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "could not write the render's files\n");
    return frames;
  }
  const std::string path = dir + (Optimised ? "/folds-klaptor.gif" : "/folds.gif");
  {
    TGIFImage doc;
    doc.LoadFromFile(path);
    for (int i = 0; i < doc.Images().Count(); ++i) {
      TGIFSubImage* f = doc.Images()[i];
      if (!f->Empty()) frames.push_back({f->Width(), f->Height(), Pixels(f->Data(), f->Data() + f->DataSize())});
    }
  }
  std::remove((dir + "/folds.gif").c_str());
  std::remove((dir + "/folds-klaptor.gif").c_str());
  std::remove(dir.c_str());
  return frames;
}

const Frames& Case(int Kind) {
  static const Frames text = TextFrames();
  static const Frames noise = NoiseFrames();
  static const Frames board = BoardFrames(false);
  static const Frames boardOpt = BoardFrames(true);
  const Frames* all[] = {&text, &noise, &board, &boardOpt};
  return *all[Kind];
}
const char* const kNames[] = {"text", "noise", "board", "board-opt"};

int64_t CasePixels(int Kind) {
  int64_t n = 0;
  for (const Frame& f : Case(Kind)) n += int64_t{f.Width} * f.Height;
  return n;
}

// Every frame of the case coded by each side; returns the bytes written.
int64_t EncodeOurs(const Frames& All, TMemoryStream& Out, bool SingleSteps = false) {
  int64_t bytes = 0;
  for (const Frame& f : All) {
    Out.SetPosition(0);
    TLZWEncoder encoder;
    encoder.SetReferenceMode(SingleSteps);
    encoder.Compress(Out, 8, f.Width, f.Height, false, f.Data.data(), 256);
    bytes += Out.Position();
  }
  return bytes;
}

int64_t EncodeGiflib(const Frames& All, bench::GifMemorySink& Sink, ColorMapObject* Map) {
  int64_t bytes = 0;
  for (const Frame& f : All) {
    Sink.Data.clear();
    int err = 0;
    GifFileType* gif = EGifOpen(&Sink, bench::WriteToMemory, &err);
    EGifPutScreenDesc(gif, f.Width, f.Height, 8, 0, Map);
    EGifPutImageDesc(gif, 0, 0, f.Width, f.Height, false, nullptr);
    uint8_t* px = const_cast<uint8_t*>(f.Data.data());
    for (int y = 0; y < f.Height; ++y) EGifPutLine(gif, px + int64_t{y} * f.Width, f.Width);
    EGifCloseFile(gif, &err);
    bytes += static_cast<int64_t>(Sink.Data.size());
  }
  return bytes;
}

void BM_Ours(benchmark::State& state) {
  const Frames& frames = Case(static_cast<int>(state.range(0)));
  TMemoryStream out;
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes += EncodeOurs(frames, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * CasePixels(static_cast<int>(state.range(0))));
  state.counters["out_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Ours)->DenseRange(0, 3)->ArgNames({"case"})->Unit(benchmark::kMillisecond);

void BM_Giflib(benchmark::State& state) {
  const Frames& frames = Case(static_cast<int>(state.range(0)));
  bench::GifMemorySink sink;
  sink.Data.reserve(1 << 20);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes += EncodeGiflib(frames, sink, map);
    benchmark::ClobberMemory();
  }
  GifFreeMapObject(map);
  state.SetItemsProcessed(state.iterations() * CasePixels(static_cast<int>(state.range(0))));
  state.counters["out_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Giflib)->DenseRange(0, 3)->ArgNames({"case"})->Unit(benchmark::kMillisecond);

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  gSelf = argv[0];
  if (argc == 4 && std::string(argv[1]) == "--profile") {
    // Codes one case over and over, nothing else: for a profiler.
    const int kind = static_cast<int>(std::find(std::begin(kNames), std::end(kNames), std::string(argv[2])) -
                                      std::begin(kNames));
    if (kind > 3) return 2;
    TMemoryStream out;
    for (int i = std::atoi(argv[3]); i > 0; --i) EncodeOurs(Case(kind), out);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nGoogle Benchmark runs, CPU time, ratio = giflib's time / ours:\n");
  for (int k = 0; k < 4; ++k) {
    const double ours = reporter.Get("BM_Ours/case:" + std::to_string(k));
    const double theirs = reporter.Get("BM_Giflib/case:" + std::to_string(k));
    if (ours > 0 && theirs > 0)
      std::printf("  %-9s %3zu frames: ours %9.1f us, giflib %9.1f us: %.2fx\n", kNames[k], Case(k).size(), ours, theirs,
                  theirs / ours);
  }
  std::printf("Rounds of giflib and ours in turn, wall-clock, one thread; ratio = giflib's time / ours:\n");
  bench::GifMemorySink sink;
  sink.Data.reserve(1 << 20);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  TMemoryStream out;
  for (int k = 0; k < 4; ++k) {
    const Frames& frames = Case(k);
    if (frames.empty()) continue;
    const int rounds = frames.size() > 100 ? 9 : 60;
    std::vector<double> g, o, o1, r;
    int64_t ourBytes = 0, theirBytes = 0;
    for (int i = 0; i < rounds; ++i) {
      double t = Now();
      theirBytes = EncodeGiflib(frames, sink, map);
      g.push_back(Now() - t);
      t = Now();
      ourBytes = EncodeOurs(frames, out);
      o.push_back(Now() - t);
      t = Now();
      EncodeOurs(frames, out, true);
      o1.push_back(Now() - t);
      r.push_back(g.back() / o.back());
    }
    const double bg = *std::min_element(g.begin(), g.end()), bo = *std::min_element(o.begin(), o.end()),
                 b1 = *std::min_element(o1.begin(), o1.end());
    std::printf("  %-9s %2d rounds: best giflib %8.2f ms, ours %8.2f ms: %.2fx (median %.2fx) | ours with "
                "single-pixel steps only %8.2f ms: %.2fx | bytes ours %lld, giflib %lld (with its header)\n",
                kNames[k], rounds, bg * 1e3, bo * 1e3, bg / bo, Median(r), b1 * 1e3, bg / b1,
                static_cast<long long>(ourBytes), static_cast<long long>(theirBytes));
  }
  GifFreeMapObject(map);
  benchmark::Shutdown();
  return 0;
}
