// Time in the number of frames and blocks, against giflib in the same run.
// Each case runs at N and 8 N; a linear path costs about the same per item at
// both sizes, so the printed growth (time per item at 8 N / at N) stays near 1
// while a quadratic one grows near 8. The ratio to giflib on the same bytes
// is printed beside it:
//   load      N frames of 1 x 1, each with a graphic control block (loading
//             and freeing the document);
//   recode    the same loaded and saved again (giflib: slurp and spew);
//   optimise  N equal 4 x 4 frames on one global table, merge and crop (all
//             but the first frame become empty and go), then saved;
//   blocks    one frame after N graphic control blocks (loading and freeing).
// `scale_bench --write DIR N` writes DIR/frames-N.gif (N frames of 1 x 1)
// for bench/scale_compare.sh, which times klaptor-gif beside gifsicle.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "gif/GIFImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSmall = 10000;
constexpr int kLarge = 8 * kSmall;

void AddGlobalGreys(TGIFImage& Doc) {
  for (int c = 0; c < 4; ++c) Doc.GlobalColorMap().Add(RGBColor(uint8_t(c * 80), uint8_t(c * 80), uint8_t(c * 80)));
}

Bytes Save(TGIFImage& Doc) {
  TMemoryStream s;
  Doc.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// N frames of Size x Size, each with a graphic control block (delay 2).
Bytes FramesFile(int N, int Size) {
  TGIFImage doc;
  AddGlobalGreys(doc);
  for (int i = 0; i < N; ++i) {
    auto* f = new TGIFSubImage(&doc);
    f->SetBounds(0, 0, Size, Size);
    for (int p = 0; p < Size * Size; ++p) f->Data()[p] = static_cast<uint8_t>((p + p / Size) % 4);
    auto* gce = new TGIFGraphicControlExtension(f);
    gce->SetDelay(2);
    f->Extensions().Add(gce);
    doc.Add(f);
  }
  return Save(doc);
}

// One 1 x 1 frame after N graphic control blocks, written by hand: the
// document model would give every block the same frame anyway.
Bytes BlocksFile(int N) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < N; ++i) b.insert(b.end(), {0x21, 0xF9, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00});
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  return b;
}

const Bytes& Cached(const std::string& Key, Bytes (*Make)(int, int), int N, int Size) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(Key);
  if (it == cache.end()) it = cache.emplace(Key, Make(N, Size)).first;
  return it->second;
}

const Bytes& Frames1x1(int N) { return Cached("f1-" + std::to_string(N), FramesFile, N, 1); }
const Bytes& Frames4x4(int N) { return Cached("f4-" + std::to_string(N), FramesFile, N, 4); }
const Bytes& Blocks(int N) {
  return Cached("b-" + std::to_string(N), [](int n, int) { return BlocksFile(n); }, N, 0);
}

void LoadInto(TGIFImage& Doc, const Bytes& File) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  s.SetPosition(0);
  Doc.LoadFromStream(s);
}

GifFileType* GiflibSlurp(const Bytes& File) {
  bench::GifMemorySource src{&File};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, bench::ReadFromMemory, &err);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) std::abort();
  return gif;
}

void Items(benchmark::State& State, int N) { State.SetItemsProcessed(State.iterations() * N); }

// Loading alone, ours and giflib's, over the same generated file.
void LoadOurs(benchmark::State& State, const Bytes& (*File)(int)) {
  const int n = static_cast<int>(State.range(0));
  const Bytes& file = File(n);
  for (auto _ : State) {
    TGIFImage doc;
    LoadInto(doc, file);
    benchmark::DoNotOptimize(doc.Images().Count());
  }
  Items(State, n);
}

void LoadGiflib(benchmark::State& State, const Bytes& (*File)(int)) {
  const int n = static_cast<int>(State.range(0));
  const Bytes& file = File(n);
  for (auto _ : State) {
    GifFileType* gif = GiflibSlurp(file);
    benchmark::DoNotOptimize(gif->ImageCount);
    int err;
    DGifCloseFile(gif, &err);
  }
  Items(State, n);
}

void BM_Load(benchmark::State& State) { LoadOurs(State, Frames1x1); }

void BM_PeerGiflibLoad(benchmark::State& State) { LoadGiflib(State, Frames1x1); }

void BM_Recode(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  const Bytes& file = Frames1x1(n);
  for (auto _ : State) {
    TGIFImage doc;
    LoadInto(doc, file);
    benchmark::DoNotOptimize(Save(doc).size());
  }
  Items(State, n);
}

void BM_PeerGiflibRecode(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  const Bytes& file = Frames1x1(n);
  for (auto _ : State) {
    GifFileType* in = GiflibSlurp(file);
    bench::GifMemorySink sink;
    int err = 0;
    GifFileType* out = EGifOpen(&sink, bench::WriteToMemory, &err);
    out->SWidth = in->SWidth;
    out->SHeight = in->SHeight;
    out->SColorResolution = in->SColorResolution;
    out->SBackGroundColor = in->SBackGroundColor;
    out->SColorMap = GifMakeMapObject(in->SColorMap->ColorCount, in->SColorMap->Colors);
    for (int i = 0; i < in->ImageCount; ++i) GifMakeSavedImage(out, &in->SavedImages[i]);
    if (EGifSpew(out) != GIF_OK) std::abort();
    benchmark::DoNotOptimize(sink.Data.size());
    DGifCloseFile(in, &err);
  }
  Items(State, n);
}

void BM_Optimise(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  const Bytes& file = Frames4x4(n);
  for (auto _ : State) {
    TGIFImage doc;
    LoadInto(doc, file);
    doc.Optimize(foMerge | foCrop, ReduceNone, DitherNone, 0);
    benchmark::DoNotOptimize(Save(doc).size());
  }
  Items(State, n);
}

void BM_PeerGiflibLoad4x4(benchmark::State& State) { LoadGiflib(State, Frames4x4); }

void BM_Blocks(benchmark::State& State) { LoadOurs(State, Blocks); }

void BM_PeerGiflibBlocks(benchmark::State& State) { LoadGiflib(State, Blocks); }

#define SIZES Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Load)->SIZES;
BENCHMARK(BM_PeerGiflibLoad)->SIZES;
BENCHMARK(BM_Recode)->SIZES;
BENCHMARK(BM_PeerGiflibRecode)->SIZES;
BENCHMARK(BM_Optimise)->SIZES;
BENCHMARK(BM_PeerGiflibLoad4x4)->SIZES;
BENCHMARK(BM_Blocks)->SIZES;
BENCHMARK(BM_PeerGiflibBlocks)->SIZES;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    const int n = std::atoi(argv[3]);
    const Bytes file = FramesFile(n, 1);
    const std::string path = std::string(argv[2]) + "/frames-" + std::to_string(n) + ".gif";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
    std::fclose(f);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {{"BM_Load", "BM_PeerGiflibLoad"},
                                                       {"BM_Recode", "BM_PeerGiflibRecode"},
                                                       {"BM_Optimise", "BM_PeerGiflibLoad4x4"},
                                                       {"BM_Blocks", "BM_PeerGiflibBlocks"}};
  std::printf("\nPer item at %d and %d (CPU time; growth 1 = linear, 8 = quadratic):\n", kSmall, kLarge);
  for (const auto& [ours, peer] : pairs) {
    const std::string s = "/" + std::to_string(kSmall), l = "/" + std::to_string(kLarge);
    const double o1 = reporter.Get(ours + s), o8 = reporter.Get(ours + l);
    const double p1 = reporter.Get(peer + s), p8 = reporter.Get(peer + l);
    if (o1 <= 0 || o8 <= 0 || p1 <= 0 || p8 <= 0) continue;
    std::printf("  %-12s growth %5.2f (giflib %5.2f)   ours / giflib: %6.2f at %d, %6.2f at %d\n", ours + 3,
                o8 / o1 / 8, p8 / p1 / 8, o1 / p1, kSmall, o8 / p8, kLarge);
  }
  benchmark::Shutdown();
  return 0;
}
