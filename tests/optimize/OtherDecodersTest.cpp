// What we write after optimising for size (transparent pixels chosen for the
// coder, cut rectangles, added table entries, fewer bits per code than the
// table's) must show the same frames in other decoders, not only in giflib:
// Pillow and ffmpeg decode the same files, and every pixel giflib's reading
// shows must be the same colour, frame by frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "optimize/OptimizeTestKit.h"
#include "support/TestFiles.h"

namespace {

using namespace otest;

const char* const kPython = "/usr/bin/python3";  // Debian's, with python3-pil

// Every frame's screen as giflib's reading composes it (0: nothing shown).
std::vector<Picture> GiflibFrames(const Bytes& File) {
  PlainAnimation a;
  std::string error;
  EXPECT_TRUE(FromGiflib(File, a, error)) << error;
  std::vector<Picture> out;
  Picture screen(static_cast<size_t>(a.Width) * a.Height, 0);
  for (const PlainFrame& f : a.Frames) {
    const Picture before = screen;
    for (int y = 0; y < f.Height && f.Top + y < a.Height; ++y)
      for (int x = 0; x < f.Width && f.Left + x < a.Width; ++x) {
        const int index = f.Pixels[static_cast<size_t>(y) * f.Width + x];
        if (index == f.Transparent) continue;
        uint32_t v = 0xFE000000u;  // outside the table: decoders differ, not compared
        if (index < static_cast<int>(f.Palette.size())) {
          const RGB& c = f.Palette[static_cast<size_t>(index)];
          v = 0xFF000000u | (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | c.B;
        }
        screen[static_cast<size_t>(f.Top + y) * a.Width + f.Left + x] = v;
      }
    out.push_back(screen);
    if (f.Disposal == 2) {
      for (int y = f.Top; y < std::min(a.Height, f.Top + f.Height); ++y)
        for (int x = f.Left; x < std::min(a.Width, f.Left + f.Width); ++x) screen[static_cast<size_t>(y) * a.Width + x] = 0;
    } else if (f.Disposal == 3) {
      screen = before;
    }
  }
  return out;
}

// "" when each frame of Rgba (frames of the whole screen, 4 bytes a pixel)
// shows every pixel Want shows in the same colour.
std::string CompareFrames(const std::vector<Picture>& Want, const std::string& Rgba, size_t Pixels) {
  if (Rgba.size() != Want.size() * Pixels * 4)
    return "decoded " + std::to_string(Rgba.size() / std::max<size_t>(Pixels * 4, 1)) + " frames, want " +
           std::to_string(Want.size());
  for (size_t i = 0; i < Want.size(); ++i)
    for (size_t p = 0; p < Pixels; ++p) {
      const uint32_t w = Want[i][p];
      if ((w >> 24) != 0xFF) continue;
      const auto* q = reinterpret_cast<const uint8_t*>(Rgba.data()) + (i * Pixels + p) * 4;
      const uint32_t have = (uint32_t{q[3]} << 24) | (uint32_t{q[0]} << 16) | (uint32_t{q[1]} << 8) | q[2];
      if (have != w) {
        char s[120];
        std::snprintf(s, sizeof s, "frame %zu pixel %zu: %08X, want %08X", i, p, have, w);
        return s;
      }
    }
  return "";
}

void CheckDecoders(const std::string& Name, const Bytes& File, const ScratchDir& Dir) {
  SCOPED_TRACE(Name);
  const std::string gif = Dir.File(Name + ".gif");
  WriteAll(gif, std::string(File.begin(), File.end()));
  const std::vector<Picture> want = GiflibFrames(File);
  ASSERT_FALSE(want.empty());
  const size_t pixels = want[0].size();

  const std::string pillow = Dir.File(Name + ".pillow");
  const std::string py = std::string(kPython) + " '" + KLAPTOR_SOURCE_DIR + "/tests/optimize/decoder_frames.py' '" +
                         gif + "' '" + pillow + "'";
  ASSERT_EQ(std::system(py.c_str()), 0) << py;
  EXPECT_EQ("", CompareFrames(want, ReadAll(pillow), pixels)) << "Pillow";

  const std::string ffmpeg = Dir.File(Name + ".ffmpeg");
  const std::string ff = "ffmpeg -nostdin -v error -i '" + gif +
                         "' -fps_mode passthrough -f rawvideo -pix_fmt rgba -y '" + ffmpeg + "'";
  ASSERT_EQ(std::system(ff.c_str()), 0) << ff;
  EXPECT_EQ("", CompareFrames(want, ReadAll(ffmpeg), pixels)) << "ffmpeg";
}

Bytes Optimized(const std::string& Path, int Level) {
  TGIFImage doc;
  doc.LoadFromFile(Path);
  doc.OptimizeForSize(Level);
  return SaveToBytes(doc);
}

TEST(OtherDecoders, ShowWhatGiflibShowsAfterOptimisingForSize) {
  ScratchDir dir("decoders-");
  const std::string data = KLAPTOR_TEST_DATA;
  // A render of the board, at the default level and the slow one.
  CheckDecoders("render", Optimized(data + "/optimize/folds-160x30.gif", 2), dir);
  CheckDecoders("render-level3", Optimized(data + "/optimize/folds-160x30.gif", 3), dir);
  // Other programs' animations (with their disposals and tables).
  for (const char* peer : {"gifsicle-optimized", "imagemagick-anim", "imagemagick-colours", "pillow-anim",
                           "ffmpeg-testsrc", "gifsicle-extensions"})
    CheckDecoders(peer, Optimized(data + "/peers/" + peer + ".gif", 2), dir);
  // Generated ones: restore-to-previous sprites, frames past the screen,
  // local tables, frames without control blocks after ones that dispose
  // (which Pillow misreads unless the optimiser says "leave in place").
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    TGIFImage doc;
    if (seed % 2)
      GenerateOddAnimation(rng, doc);
    else
      GenerateAnimation(rng, doc);
    doc.OptimizeForSize(2);
    CheckDecoders("generated-" + std::to_string(seed), SaveToBytes(doc), dir);
  }
}

}  // namespace
