// libklaptor-gif's decoder through its C interface against giflib's
// DGifSlurp, in the same run on the same files held in memory: board
// animations (the examples, our renders) and the peers' corpus files.
//   raw      every frame's colour indexes into a buffer of its own (what
//            DGifSlurp gives: like for like)
//   composed every frame's picture composed as RGBA (giflib has no such step)
// Each round times giflib, ours raw and ours composed in turn; the ratios are
// giflib's time over ours, best of the rounds.
//   klgif_bench [ROUNDS] [FILE.gif...]
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "klgif.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct TReader {
  const Bytes* Data;
  size_t Pos;
  static int Read(GifFileType* Gif, GifByteType* Buf, int N) {
    auto* r = static_cast<TReader*>(Gif->UserData);
    const size_t k = std::min<size_t>(size_t(N), r->Data->size() - r->Pos);
    std::memcpy(Buf, r->Data->data() + r->Pos, k);
    r->Pos += k;
    return int(k);
  }
};

int Giflib(const Bytes& File) {
  TReader r{&File, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, TReader::Read, &err);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) std::abort();
  const int n = gif->ImageCount;
  DGifCloseFile(gif, &err);
  return n;
}

int Ours(const Bytes& File, bool Composed) {
  klgif_decoder* d = nullptr;
  klgif_decoder_open_memory(&d, File.data(), File.size());
  klgif_info info;
  klgif_decoder_get_info(d, &info);
  // Buffers left uninitialised, as giflib's are.
  std::vector<std::unique_ptr<uint8_t[]>> frames;
  Bytes screen(size_t{info.width} * info.height * 4);
  klgif_frame f;
  while (klgif_decoder_next_frame(d, &f) == KLGIF_OK) {
    if (Composed) {
      klgif_decoder_frame_rgba(d, screen.data(), screen.size(), &f);
    } else {
      const size_t n = size_t{f.width} * f.height;
      frames.emplace_back(new uint8_t[n]);
      klgif_decoder_frame_indexes(d, frames.back().get(), n, &f);
    }
  }
  klgif_decoder_close(d);
  return int(f.index + 1);
}

template <class F>
double Seconds(F&& Body) {
  const auto t0 = Clock::now();
  Body();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) files.push_back(argv[i]);
  if (files.empty())
    for (const char* name : {"examples/board.gif", "examples/departures.gif", "examples/scoreboard.gif",
                             "tests/data/optimize/folds-160x30.gif", "tests/data/peers/ffmpeg-testsrc.gif",
                             "tests/data/peers/imagemagick-colours.gif"})
      files.push_back(std::string(KLAPTOR_SOURCE_DIR) + "/" + name);
  std::printf("%-28s %7s %10s %10s %10s %8s %8s\n", "file", "frames", "giflib ms", "raw ms", "rgba ms", "raw x",
              "rgba x");
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Enough repetitions per timing that a small file takes a few ms.
    const int reps = std::max<int>(1, int(2000000 / std::max<size_t>(file.size(), 1)));
    double g = 1e9, raw = 1e9, rgba = 1e9;
    int frames = 0;
    for (int r = 0; r < rounds; ++r) {
      g = std::min(g, Seconds([&] { for (int k = 0; k < reps; ++k) frames = Giflib(file); }) / reps);
      raw = std::min(raw, Seconds([&] { for (int k = 0; k < reps; ++k) Ours(file, false); }) / reps);
      rgba = std::min(rgba, Seconds([&] { for (int k = 0; k < reps; ++k) Ours(file, true); }) / reps);
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%-28s %7d %10.3f %10.3f %10.3f %8.2f %8.2f\n", name.c_str(), frames, g * 1e3, raw * 1e3, rgba * 1e3,
                g / raw, g / rgba);
  }
  return 0;
}
