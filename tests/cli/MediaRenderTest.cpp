// klaptor -o OUT.{webp,png,mp4,webm} and klaptor-gif convert, end to end: the
// real programs, their files read back by ffmpeg and ffprobe and compared
// with the GIF of the same board (pictures and times); the format chosen by
// the name; errors that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace {

const std::string kBin = KLAPTOR_BINARY_DIR;
const std::string kExamples = std::string(KLAPTOR_SOURCE_DIR) + "/examples";

struct Scratch : ScratchDir {
  Scratch() : ScratchDir("klaptor-media-cli-") {}
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its exit status, and stdout (stderr too when asked).
int Shell(const std::string& command, std::string* out = nullptr) {
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[65536];
  size_t n;
  std::string text;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool HaveFfmpeg() { return Shell("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// The rendering arguments of one small board: two lines, 5 fold steps of
// 50 ms, 800 ms a line, exact colours (so that the GIF's pictures are close
// to the full-colour ones).
const std::string kBoard = " --set Width=101 --set Height=41 --set FramesPerLine=5 --set Interval=50"
                           " --set TimePerLine=800 --set Colors=Exact --quiet --text ";

std::string Lines(const Scratch& dir) {
  WriteAll(dir.File("lines.txt"), "AB\nXY\n");
  return dir.File("lines.txt");
}

// ffprobe's frame durations of the first video stream, in hundredths.
std::vector<int> Durations(const std::string& path) {
  std::string out;
  Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration_time -of csv=p=0 " + Quote(path), &out);
  std::vector<int> d;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (!line.empty()) d.push_back(static_cast<int>(std::lround(std::stod(line) * 100)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return d;
}

std::vector<std::string> DecodedFrames(const std::string& path, int w, int h) {
  std::string raw;
  Shell("ffmpeg -v error -i " + Quote(path) + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -", &raw);
  std::vector<std::string> frames;
  const size_t size = static_cast<size_t>(w) * h * 3;
  for (size_t at = 0; at + size <= raw.size(); at += size) frames.push_back(raw.substr(at, size));
  return frames;
}

double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    se += d * d;
  }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

TEST(MediaRender, TheNameOrFormatPicksTheFile) {
  Scratch dir;
  struct Case {
    const char* out;
    const char* extra;
    std::string magic;  // at the start of the file
    size_t at;
  } cases[] = {
      {"a.gif", "", "GIF89a", 0},
      {"a.webp", "", "WEBP", 8},
      {"a.WebP", "", "WEBP", 8},
      {"a.png", "", "\x89PNG", 0},
      {"a.apng", "", "\x89PNG", 0},
      {"a.mp4", "", "ftyp", 4},
      {"a.webm", "", "\x1A\x45\xDF\xA3", 0},
      {"noext", " --format webp", "WEBP", 8},
      {"a.data", " --format=mp4", "ftyp", 4},
  };
  const std::string lines = Lines(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string out = dir.File(c.out);
    ASSERT_EQ(Shell(kBin + "/klaptor -o " + Quote(out) + c.extra + kBoard + Quote(lines)), 0);
    EXPECT_EQ(ReadAll(out).substr(c.at, c.magic.size()), c.magic);
  }
  // Standard output takes --format too.
  std::string webp;
  ASSERT_EQ(Shell(kBin + "/klaptor -o - --format webp" + kBoard + Quote(lines), &webp), 0);
  EXPECT_EQ(webp.substr(8, 4), "WEBP");
  EXPECT_EQ(webp, ReadAll(dir.File("a.webp")));
  // Only the outputs and the lines are there: no temporary file left.
  EXPECT_EQ(dir.Entries().size(), std::size(cases) + 1);
}

TEST(MediaRender, MistakesWriteNothing) {
  Scratch dir;
  const std::string lines = Lines(dir);
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"-o OUT/a.xyz", 2, "gif, webp, png"},
      {"-o OUT/a.gif --format webp", 2, "--format says webp"},
      {"-o OUT/a.webp --format tiff", 2, "--format 'tiff'"},
      {"-o OUT/a.png --quality 50", 2, "--quality works only"},
      {"-o OUT/a.webp --quality 101", 2, "--quality '101'"},
      {"-o OUT/missing/a.webp", 1, "not writable"},
      {"-o /dev/full --format webp", 1, "/dev/full"},
      {"-o /dev/full --format mp4", 1, "/dev/full"},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    if (const size_t at = args.find("OUT"); at != std::string::npos) args.replace(at, 3, dir.Path().string());
    SCOPED_TRACE(args);
    std::string err;
    EXPECT_EQ(Shell(kBin + "/klaptor " + args + kBoard + Quote(lines) + " 2>&1 >/dev/null", &err), c.status);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"lines.txt"});
  }
}

// What the media outputs may replace, as for GIF: an earlier file of their
// own format, anything with --force, never a file of another kind (the
// user's notes, a PNG where a WebP goes); a refusal writes nothing.
TEST(MediaRender, OutputsKeepFilesOfOtherKinds) {
  Scratch dir;
  const std::string lines = Lines(dir);
  const std::string gif = std::string(KLAPTOR_SOURCE_DIR) + "/tests/data/peers/pillow-anim.gif";
  // A real PNG file (of another animation), which is not a WebP.
  ASSERT_EQ(Shell(kBin + "/klaptor-gif convert " + Quote(gif) + " " + Quote(dir.File("made.png"))), 0);
  const std::string png = ReadAll(dir.File("made.png"));
  const std::string render = kBin + "/klaptor" + kBoard + Quote(lines) + " -o ";
  const std::string convert = kBin + "/klaptor-gif convert " + Quote(gif) + " ";
  struct Case {
    std::string command;  // ends with the output's name
    std::string file;     // what the output held
    std::string name;     // the output
    int status;
    std::string says;     // when refused
  } cases[] = {
      {render, "my notes", "a.webp", 2, "exists and is not a WebP file: refusing to write over it (--force replaces it)"},
      {render, "my notes", "a.png", 2, "exists and is not a PNG file"},
      {render, "my notes", "a.apng", 2, "exists and is not a PNG file"},
      {render, "my notes", "a.mp4", 2, "exists and is not an MP4 file"},
      {render, "my notes", "a.webm", 2, "exists and is not a WebM file"},
      {render, png, "a.webp", 2, "is not a WebP file"},
      {convert, "my notes", "a.webp", 2, "is not a WebP file"},
      {convert, "my notes", "a.png", 2, "is not a PNG file"},
      {convert, "my notes", "a.mp4", 2, "is not an MP4 file"},
      {convert, "my notes", "a.webm", 2, "is not a WebM file"},
      {kBin + "/klaptor --force" + kBoard + Quote(lines) + " -o ", "my notes", "a.webp", 0, ""},
      {kBin + "/klaptor-gif convert --force " + Quote(gif) + " ", "my notes", "a.mp4", 0, ""},
      {render, png, "a.png", 0, ""},  // an earlier file of its own format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + c.name);
    const std::string out = dir.File(c.name);
    WriteAll(out, c.file);
    std::string err;
    EXPECT_EQ(Shell(c.command + Quote(out) + " 2>&1 >/dev/null", &err), c.status) << err;
    if (c.status != 0) {
      EXPECT_NE(err.find("'" + out + "' "), std::string::npos) << err;
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(ReadAll(out), c.file);
    } else {
      EXPECT_TRUE(ReadAll(out) != c.file) << "not replaced";
    }
    std::filesystem::remove(out);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"lines.txt", "made.png"})) << "nothing else written";
  }
}

// The video's frames with the even sides' extra column and row dropped.
std::vector<std::string> VideoFrames(const std::string& path, int w, int h) {
  std::vector<std::string> frames;
  for (const std::string& f : DecodedFrames(path, w + w % 2, h + h % 2)) {
    std::string cropped;
    for (int y = 0; y < h; ++y) cropped += f.substr(static_cast<size_t>(y) * (w + w % 2) * 3, static_cast<size_t>(w) * 3);
    frames.push_back(cropped);
  }
  return frames;
}

// The full-colour files show the GIF's frames for the GIF's times.
TEST(MediaRender, ApngAndVideoShowTheGifsPicturesForItsTimes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  Scratch dir;
  const std::string lines = Lines(dir);
  // The GIF as captured, every frame whole (no frame merged into the one
  // before, as the full-colour files keep them).
  const std::string whole = " --set Merge=False --set Crop=False --set Pallete=False";
  for (const char* name : {"a.gif", "a.png", "a.mp4", "a.webm"})
    ASSERT_EQ(Shell(kBin + "/klaptor -o " + Quote(dir.File(name)) + kBoard + Quote(lines) + whole), 0) << name;
  // Two lines of 6 frames: 5 x 5 hundredths and the rest of 80.
  const std::vector<int> gifTimes = Durations(dir.File("a.gif"));
  ASSERT_EQ(gifTimes, (std::vector<int>{5, 5, 5, 5, 5, 55, 5, 5, 5, 5, 5, 55}));
  const auto gif = DecodedFrames(dir.File("a.gif"), 101, 41);
  ASSERT_EQ(gif.size(), 12u);

  // Animated PNG: frame for frame, the same times.
  EXPECT_EQ(Durations(dir.File("a.png")), gifTimes);
  const auto png = DecodedFrames(dir.File("a.png"), 101, 41);
  ASSERT_EQ(png.size(), gif.size());
  for (size_t i = 0; i < gif.size(); ++i) EXPECT_GT(Psnr(png[i], gif[i]), 30) << "frame " << i;

  // What 4:2:0 video can show of these pictures at best: the animated PNG's
  // frames coded losslessly in the same colours. Yellow letters crossed by
  // a black hinge line on a board this small lose much of their colour at
  // every edge whatever the coder does (about 25 dB from the originals).
  // The odd sides grow by their last column and row, as the writer does.
  ASSERT_EQ(Shell("ffmpeg -v error -i " + Quote(dir.File("a.png")) +
                  " -vf pad=102:42,fillborders=right=1:bottom=1:mode=smear,"
                  "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -fps_mode passthrough -c:v libx264 -qp 0"
                  " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv " +
                  Quote(dir.File("best.mp4"))),
            0);
  const auto best = VideoFrames(dir.File("best.mp4"), 101, 41);
  ASSERT_EQ(best.size(), gif.size());

  // Video: 20 frames a second, each GIF frame as often as its time takes;
  // every video frame is its GIF frame, as near as the lossless coding of
  // it, and far from the others (a frame early or late stands out).
  for (const char* name : {"a.mp4", "a.webm"}) {
    SCOPED_TRACE(name);
    std::string rate;
    Shell("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate,width,height -of csv=p=0 " +
            Quote(dir.File(name)),
        &rate);
    EXPECT_EQ(rate, "102,42,20/1\n");
    const auto video = VideoFrames(dir.File(name), 101, 41);
    ASSERT_EQ(video.size(), 32u);  // 2 x (5 + 11)
    size_t v = 0;
    for (size_t i = 0; i < gif.size(); ++i)
      for (int k = 0; k < gifTimes[i] / 5; ++k, ++v) {
        const double own = Psnr(video[v], gif[i]);
        EXPECT_GT(own, Psnr(best[i], gif[i]) - 1.5) << "video frame " << v;
        for (size_t j = 0; j < gif.size(); ++j)
          if (Psnr(gif[j], gif[i]) < 30) {
            EXPECT_GT(own, Psnr(video[v], gif[j]) + 5) << "video frame " << v << " vs " << j;
          }
      }
  }
}

// Pixels of two RGBA pictures that differ, where neither is transparent in
// both (a transparent pixel's colour is not shown): the first one's index.
long FirstDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i + 4 <= a.size(); i += 4) {
    if (a[i + 3] == 0 && b[i + 3] == 0) continue;
    if (a.compare(i, 4, b, i, 4) != 0) return static_cast<long>(i / 4);
  }
  return -1;
}

// ImageMagick starts the screen with the background colour where browsers
// start it transparent: an opaque animation of whole frames is compared
// here, the peers with transparency and disposal in tools/media-check.sh
// (against what Chromium shows of the GIF).
TEST(GifConvert, ComposedPicturesAsImageMagickShowsThem) {
  if (!HaveFfmpeg() || Shell("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg or ImageMagick is missing";
  Scratch dir;
  for (const char* name : {"ffmpeg-testsrc.gif"}) {
    SCOPED_TRACE(name);
    const std::string gif = std::string(KLAPTOR_SOURCE_DIR) + "/tests/data/peers/" + name;
    const std::string apng = dir.File(std::string(name) + ".apng");
    ASSERT_EQ(Shell(kBin + "/klaptor-gif convert " + Quote(gif) + " " + Quote(apng) + " 2>/dev/null"), 0);
    std::string size;
    Shell("identify -format '%W %H\\n' " + Quote(gif) + " | head -1", &size);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2);
    std::string coalesced, shown;
    Shell("convert " + Quote(gif) + " -coalesce +adjoin -depth 8 rgba:-", &coalesced);
    Shell("ffmpeg -v error -i " + Quote(apng) + " -fps_mode passthrough -f rawvideo -pix_fmt rgba -", &shown);
    const size_t frame = static_cast<size_t>(w) * h * 4;
    ASSERT_GT(coalesced.size(), 0u);
    EXPECT_EQ(shown.size() / frame, coalesced.size() / frame) << "frames";
    for (size_t at = 0; at + frame <= std::min(shown.size(), coalesced.size()); at += frame)
      EXPECT_EQ(FirstDifference(shown.substr(at, frame), coalesced.substr(at, frame)), -1) << "frame " << at / frame;
  }
  std::string err;
  const std::string gif = std::string(KLAPTOR_SOURCE_DIR) + "/tests/data/peers/pillow-anim.gif";
  EXPECT_EQ(Shell(kBin + "/klaptor-gif convert " + Quote(gif) + " " + Quote(dir.File("a.tiff")) + " 2>&1", &err), 2);
  EXPECT_NE(err.find("cannot tell the format"), std::string::npos) << err;
  EXPECT_EQ(Shell(kBin + "/klaptor-gif convert " + Quote(gif) + " - 2>&1", &err), 2);
  EXPECT_NE(err.find("--format"), std::string::npos) << err;
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(GifFrames, PngFilesHoldEachFramesOwnPixels) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  Scratch dir;
  const std::string gif = std::string(KLAPTOR_SOURCE_DIR) + "/tests/data/peers/pillow-anim.gif";
  ASSERT_EQ(Shell(kBin + "/klaptor-gif frames " + Quote(gif) + " " + Quote(dir.File("png")) + " --png >/dev/null"), 0);
  ASSERT_EQ(Shell(kBin + "/klaptor-gif frames " + Quote(gif) + " " + Quote(dir.File("pam")) + " >/dev/null"), 0);
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("pam"))) {
    const std::string pam = ReadAll(e.path());
    const std::string pixels = pam.substr(pam.find("ENDHDR\n") + 7);
    std::string png;
    const std::string pngPath = dir.File("png/" + e.path().stem().string() + ".png");
    Shell("ffmpeg -v error -i " + Quote(pngPath) + " -fps_mode passthrough -f rawvideo -pix_fmt rgba -", &png);
    EXPECT_EQ(png, pixels) << pngPath;
    ++compared;
  }
  EXPECT_GT(compared, 1);
}

}  // namespace
