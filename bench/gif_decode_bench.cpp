// GIF decoding speed of TGIFImage::LoadFromStream against giflib's DGifSlurp
// on the same files in the same run:
//   text   90 frames of 757 x 90: anti-aliased text on a flat background
//          mapped to the 216-colour cube, shifted from frame to frame as the
//          flip board's lines move (what a rendering writes);
//   noise  30 frames of 757 x 90 random 8-bit pixels.
// Both files are written by our own LZW coder. Prints the throughput ratio
// ours / giflib at the end (CPU time: the machine is shared), also as the best
// of alternating runs, which other work disturbs least; then the peak
// memory of loading a 600-frame text animation, measured in a child process.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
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

const Bytes& File(const std::string& Name) {
  static const Bytes text = TextFile(90);
  static const Bytes noise = NoiseFile();
  return Name == "text" ? text : noise;
}

int64_t FilePixels(const std::string& Name) { return int64_t{kWidth} * kHeight * (Name == "text" ? 90 : 30); }

void Ours(benchmark::State& State, const std::string& Name) {
  const Bytes& file = File(Name);
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  for (auto _ : State) {
    s.SetPosition(0);
    TGIFImage doc;
    doc.LoadFromStream(s);
    benchmark::DoNotOptimize(doc.Images()[0]->Data());
  }
  State.SetItemsProcessed(State.iterations() * FilePixels(Name));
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

void Giflib(benchmark::State& State, const std::string& Name) {
  const Bytes& file = File(Name);
  for (auto _ : State) {
    Cursor cur{&file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&cur, ReadMem, &err);
    if (!gif || DGifSlurp(gif) != GIF_OK) State.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &err);
  }
  State.SetItemsProcessed(State.iterations() * FilePixels(Name));
}

BENCHMARK_CAPTURE(Ours, text, std::string("text"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Giflib, text, std::string("text"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, noise, std::string("noise"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Giflib, noise, std::string("noise"))->Unit(benchmark::kMillisecond);

// One decode of a file by each side, as plain functions for the ratio runs.
void DecodeOurs(const Bytes& File) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  s.SetPosition(0);
  TGIFImage doc;
  doc.LoadFromStream(s);
  benchmark::DoNotOptimize(doc.Images()[0]->Data());
}

void DecodeGiflib(const Bytes& File) {
  Cursor cur{&File, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&cur, ReadMem, &err);
  if (gif) {
    DGifSlurp(gif);
    benchmark::DoNotOptimize(gif->SavedImages);
    DGifCloseFile(gif, &err);
  }
}

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Ours and giflib alternately, Rounds times; the best time of each side, so
// that other work on the shared machine disturbs the ratio as little as
// possible. Returns giflib's best / ours' best.
double BestOfRatio(const Bytes& File, int Rounds) {
  double ours = 1e9, theirs = 1e9;
  for (int i = 0; i < Rounds; ++i) {
    double t = ThreadCpuSeconds();
    DecodeOurs(File);
    ours = std::min(ours, ThreadCpuSeconds() - t);
    t = ThreadCpuSeconds();
    DecodeGiflib(File);
    theirs = std::min(theirs, ThreadCpuSeconds() - t);
  }
  return theirs / ours;
}

// Collects CPU times per benchmark name for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& r : Runs)
      if (r.run_type == Run::RT_Iteration) Times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Times;
};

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
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"text", "noise"}) {
    const std::string ours = std::string("Ours/") + name, theirs = std::string("Giflib/") + name;
    if (reporter.Times.count(ours) && reporter.Times.count(theirs))
      std::printf("throughput ours / giflib (%s): %.2fx (mean CPU times above); %.2fx (best of 40 alternating runs)\n",
                  name, reporter.Times[theirs] / reporter.Times[ours], BestOfRatio(File(name), 40));
  }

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
