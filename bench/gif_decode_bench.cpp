// GIF decoding speed of TGIFImage::LoadFromStream against giflib's DGifSlurp
// on the same files in the same run. Both read the file from memory and end
// with every frame's colour indexes in a buffer of its own (frame-sized, not
// composed onto the screen), its extensions and colour table: like for like.
//   text        90 frames of 757 x 90: anti-aliased text on a flat
//               background mapped to the 216-colour cube, shifted from frame
//               to frame (written by our LZW coder);
//   noise       30 frames of 757 x 90 random pixels of 216 colours;
//   board       a 40-line render: 600 frames of 757 x 90, each with its own
//               table (optimize_bench --write, run from beside this program);
//   board-opt   the same render optimised (shared map, merge, crop).
// Ours is measured on one thread (KLAPTOR_THREADS=1) and on two (frames
// decoded on both cores). The ratios are wall-clock, giflib's time / ours,
// from rounds that run giflib, ours on one thread and ours on two in turn
// (best of the rounds, and the median of the rounds' ratios). Then the peak
// memory of loading a 600-frame text animation, measured in a child process.
//   gif_decode_bench --profile NAME N   loads file NAME N times, for a profiler
//                                       (NAME with a '/' is a file's path)
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Graphics.h"


namespace {

constexpr int kWidth = 757;
constexpr int kHeight = 90;

using Bytes = std::vector<uint8_t>;

// One line of text on the board, cube-mapped, drawn Shift pixels lower.
Bytes TextFrame(const std::string& Line, int Shift) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(kWidth, kHeight);
  TCanvas& c = bmp.Canvas();
  c.Brush().SetColor(RGBColor(56, 56, 56));
  c.FillRect(Rect(0, 0, kWidth, kHeight));
  c.Brush().SetStyle(bsClear);
  c.Font().SetName("Arial");
  c.Font().SetHeight(-64);
  c.Font().SetColor(RGBColor(213, 213, 0));
  TRect r = Rect(0, 9 + Shift, kWidth, kHeight + Shift);
  c.DrawText(Line, r, DT_CENTER);
  Bytes px(static_cast<size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const int b = (row[x * 3] + 25) / 51, g = (row[x * 3 + 1] + 25) / 51, rr = (row[x * 3 + 2] + 25) / 51;
      px[static_cast<size_t>(y * kWidth + x)] = static_cast<uint8_t>(36 * rr + 6 * g + b);
    }
  }
  return px;
}

// A document of 216-colour frames over one global table, LZW-coded.
Bytes MakeFile(const std::vector<Bytes>& Frames) {
  TGIFImage doc;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) doc.GlobalColorMap().Add(RGBColor(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)));
  for (const Bytes& px : Frames) {
    auto* f = new TGIFSubImage(&doc);
    f->SetBounds(0, 0, kWidth, kHeight);
    std::memcpy(f->Data(), px.data(), px.size());
    auto* gce = new TGIFGraphicControlExtension(f);
    gce->SetDelay(4);
    f->Extensions().Add(gce);
    doc.Add(f);
  }
  TMemoryStream s;
  doc.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

Bytes TextFile(int Count) {
  const char* lines[] = {"Departures 12:45 Gate 7", "Welcome to Klaptor!", "Platform 3: delayed"};
  // Render each distinct picture once; frames repeat them as the board does.
  std::map<std::pair<int, int>, Bytes> cache;
  std::vector<Bytes> frames;
  for (int i = 0; i < Count; ++i) {
    const int line = (i / 30) % 3, shift = (i % 30) % 10;
    auto key = std::make_pair(line, shift);
    if (!cache.count(key)) cache[key] = TextFrame(lines[line], shift);
    frames.push_back(cache[key]);
  }
  return MakeFile(frames);
}

Bytes NoiseFile() {
  std::mt19937 rng(7);
  std::vector<Bytes> frames(30, Bytes(static_cast<size_t>(kWidth * kHeight)));
  for (auto& f : frames)
    for (auto& p : f) p = static_cast<uint8_t>(rng() % 216);
  return MakeFile(frames);
}

Bytes ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The render's files, written once by optimize_bench into a temporary folder.
std::string gSelf;
const Bytes& BoardFile(bool Optimised) {
  static const std::pair<Bytes, Bytes> files = [] {
    const std::string dir = "/tmp/klaptor-gif-decode-bench-board";
    const std::string folder = gSelf.substr(0, gSelf.find_last_of('/') + 1);
    const std::string cmd = "mkdir -p " + dir + " && " + folder + "optimize_bench --write " + dir + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not write the render's files\n");
    std::pair<Bytes, Bytes> p{ReadFile(dir + "/folds.gif"), ReadFile(dir + "/folds-klaptor.gif")};
    std::remove((dir + "/folds.gif").c_str());
    std::remove((dir + "/folds-klaptor.gif").c_str());
    std::remove(dir.c_str());
    return p;
  }();
  return Optimised ? files.second : files.first;
}

const Bytes& File(const std::string& Name) {
  static const Bytes text = TextFile(90);
  static const Bytes noise = NoiseFile();
  if (Name == "board") return BoardFile(false);
  if (Name == "board-opt") return BoardFile(true);
  return Name == "text" ? text : noise;
}

void SetThreads(int N) { setenv("KLAPTOR_THREADS", std::to_string(N).c_str(), 1); }

// One load of a file by each side.
void DecodeOurs(TMemoryStream& S) {
  S.SetPosition(0);
  TGIFImage doc;
  doc.LoadFromStream(S);
  benchmark::DoNotOptimize(doc.Images()[0]->Data());
}

struct Cursor {
  const Bytes* Data;
  size_t Pos;
};

int ReadMem(GifFileType* Gif, GifByteType* Buf, int Len) {
  auto* c = static_cast<Cursor*>(Gif->UserData);
  const size_t n = std::min(static_cast<size_t>(Len), c->Data->size() - c->Pos);
  std::memcpy(Buf, c->Data->data() + c->Pos, n);
  c->Pos += n;
  return static_cast<int>(n);
}

bool DecodeGiflib(const Bytes& File) {
  Cursor cur{&File, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&cur, ReadMem, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  benchmark::DoNotOptimize(gif->SavedImages);
  DGifCloseFile(gif, &err);
  return ok;
}

// Pixels of every frame, for the throughput figures.
int64_t FilePixels(const std::string& Name) {
  static std::map<std::string, int64_t> known;
  auto it = known.find(Name);
  if (it != known.end()) return it->second;
  const Bytes& file = File(Name);
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  s.SetPosition(0);
  TGIFImage doc;
  doc.LoadFromStream(s);
  int64_t n = 0;
  for (int i = 0; i < doc.Images().Count(); ++i) n += doc.Images()[i]->DataSize();
  return known[Name] = n;
}

void Ours(benchmark::State& State, const std::string& Name, int Threads) {
  const Bytes& file = File(Name);
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  SetThreads(Threads);
  for (auto _ : State) DecodeOurs(s);
  State.SetItemsProcessed(State.iterations() * FilePixels(Name));
}

void Giflib(benchmark::State& State, const std::string& Name) {
  const Bytes& file = File(Name);
  for (auto _ : State)
    if (!DecodeGiflib(file)) State.SkipWithError("giflib failed");
  State.SetItemsProcessed(State.iterations() * FilePixels(Name));
}

BENCHMARK_CAPTURE(Giflib, text, std::string("text"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, text_1thread, std::string("text"), 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, text_2threads, std::string("text"), 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Giflib, noise, std::string("noise"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, noise_1thread, std::string("noise"), 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, noise_2threads, std::string("noise"), 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Giflib, board, std::string("board"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, board_1thread, std::string("board"), 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, board_2threads, std::string("board"), 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Giflib, board_opt, std::string("board-opt"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, board_opt_1thread, std::string("board-opt"), 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, board_opt_2threads, std::string("board-opt"), 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of the whole process (all its threads).
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct TRatios {
  double Best1, Best2, Median1, Median2;  // giflib's time / ours, one and two threads
  double GiflibMs, Ours1Ms, Ours2Ms;      // best times
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// giflib, ours on one thread, ours on two, in turn, Rounds times.
TRatios Interleaved(const Bytes& File, int Rounds) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  std::vector<double> g, o1, o2, r1, r2;
  for (int i = 0; i < Rounds; ++i) {
    double t = Now();
    DecodeGiflib(File);
    g.push_back(Now() - t);
    SetThreads(1);
    t = Now();
    DecodeOurs(s);
    o1.push_back(Now() - t);
    SetThreads(2);
    t = Now();
    DecodeOurs(s);
    o2.push_back(Now() - t);
    r1.push_back(g.back() / o1.back());
    r2.push_back(g.back() / o2.back());
  }
  const double bg = *std::min_element(g.begin(), g.end()), b1 = *std::min_element(o1.begin(), o1.end()),
               b2 = *std::min_element(o2.begin(), o2.end());
  return TRatios{bg / b1, bg / b2, Median(r1), Median(r2), bg * 1e3, b1 * 1e3, b2 * 1e3};
}

long StatusKb(const char* Key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(Key, 0) == 0) return std::stol(line.substr(std::strlen(Key)));
  return -1;
}

// Peak memory growth (kB) of loading Path in a fresh process (this program
// started again with --peak-load), so that memory freed earlier in this
// process cannot hide the growth.
long PeakGrowthKb(const char* Self, const std::string& Which, const std::string& Path) {
  const std::string cmd = std::string(Self) + " --peak-load " + Which + " " + Path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long growth = -1;
  if (std::fscanf(p, "%ld", &growth) != 1) growth = -1;
  pclose(p);
  return growth;
}

void LoadOurs(const std::string& Path) {
  TGIFImage doc;
  doc.LoadFromFile(Path);
}

void LoadGiflib(const std::string& Path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(Path.c_str(), &err);
  if (gif) {
    DGifSlurp(gif);
    DGifCloseFile(gif, &err);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak-load") == 0) {
    const long before = StatusKb("VmRSS:");
    if (std::strcmp(argv[2], "ours") == 0)
      LoadOurs(argv[3]);
    else
      LoadGiflib(argv[3]);
    std::printf("%ld\n", StatusKb("VmHWM:") - before);
    return 0;
  }
  gSelf = argv[0];
  if (argc == 4 && std::strcmp(argv[1], "--profile") == 0) {
    // Loads one of the files over and over, nothing else: for a profiler.
    TMemoryStream s;
    const Bytes file = std::strchr(argv[2], '/') != nullptr ? ReadFile(argv[2]) : File(argv[2]);
    s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    const int n = std::atoi(argv[3]);
    const double t = Now(), c = CpuNow();
    for (int i = n; i > 0; --i) DecodeOurs(s);
    std::fprintf(stderr, "%.3f ms per load, %.3f ms of processor time\n", (Now() - t) * 1e3 / std::max(n, 1),
                 (CpuNow() - c) * 1e3 / std::max(n, 1));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nRounds of giflib, ours on 1 thread, ours on 2 threads in turn; wall-clock; ratio = giflib's "
              "time / ours (above 1: ours is faster)\n");
  for (const char* name : {"text", "noise", "board", "board-opt"}) {
    const Bytes& file = File(name);
    const int rounds = file.size() > 1000000 ? 15 : 40;
    const TRatios r = Interleaved(file, rounds);
    std::printf("%-9s %8.1f KiB, %2d rounds: best giflib %7.2f ms, ours 1 thread %7.2f ms, 2 threads %7.2f ms | "
                "ours/giflib 1 thread %5.2fx (median %5.2fx), 2 threads %5.2fx (median %5.2fx)\n",
                name, file.size() / 1024.0, rounds, r.GiflibMs, r.Ours1Ms, r.Ours2Ms, r.Best1, r.Median1, r.Best2,
                r.Median2);
  }
  // What klaptor-gif recode does, in memory: load and save the render's file.
  {
    const Bytes& file = File("board");
    TMemoryStream in;
    in.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    std::vector<double> t1, t2;
    for (int i = 0; i < 9; ++i)
      for (int threads : {1, 2}) {
        SetThreads(threads);
        const double t = Now();
        in.SetPosition(0);
        TGIFImage doc;
        doc.LoadFromStream(in);
        TMemoryStream out;
        doc.SaveToStream(out);
        (threads == 1 ? t1 : t2).push_back(Now() - t);
      }
    const double b1 = *std::min_element(t1.begin(), t1.end()), b2 = *std::min_element(t2.begin(), t2.end());
    std::printf("recode of the board file in memory (load + save), 9 rounds: 1 thread %.2f ms, 2 threads %.2f ms: "
                "%.2fx (median %.2fx)\n",
                b1 * 1e3, b2 * 1e3, b1 / b2, Median(t1) / Median(t2));
  }
  SetThreads(2);

  // Peak memory of loading a 600-frame animation.
  const std::string path = "/tmp/klaptor-gif-decode-bench-600.gif";
  {
    const Bytes file = TextFile(600);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
  }
  const double pixelsMb = 600.0 * kWidth * kHeight / (1024 * 1024);
  const long ours = PeakGrowthKb(argv[0], "ours", path), theirs = PeakGrowthKb(argv[0], "giflib", path);
  std::printf("600 frames of %dx%d: pixel bytes %.1f MiB; peak growth while loading: ours %.1f MiB (%.2fx), "
              "giflib %.1f MiB (%.2fx)\n",
              kWidth, kHeight, pixelsMb, ours / 1024.0, ours / 1024.0 / pixelsMb, theirs / 1024.0,
              theirs / 1024.0 / pixelsMb);
  std::remove(path.c_str());
  benchmark::Shutdown();
  return 0;
}
