// The media writers, decoded by other code than ours where it exists:
// ffmpeg and ffprobe for animated PNG, MP4 and WebM, libwebp's animation
// decoder for WebP. Pictures and times must be those that went in.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/MediaWriter.h"
#include "media/PngFile.h"
#include "support/TestFiles.h"

namespace {

// Psnr compares only this top-left kW x kH corner when a decoded video frame is larger than the
// picture.
constexpr int kW = 33, kH = 17;  // odd sides: video grows them to 34 x 18

// Picture k: two flat halves and a bar, colours that differ per picture;
// pixels as the writers take them (blue, green, red, alpha).
std::vector<uint8_t> Picture(int k, uint8_t alpha = 255) {
  // Rows are packed with no padding, so the row stride that AddFrame receives is kW * 4.
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* d = &p[(static_cast<size_t>(y) * kW + x) * 4];
      // The bar covers rows 6 to 9 and moves 6 columns right per picture. Picture 0 covers columns
      // 4 to 13 and picture 2 covers columns 16 to 25, so for k from 0 to 2 it stays inside the 33
      // columns.
      const bool bar = y >= 6 && y < 10 && x >= 4 + 6 * k && x < 14 + 6 * k;
      // The left half is x below kW / 2 = 16. Its red is 40, 120 or 200 for k = 0, 1, 2, while the
      // right half keeps 20.
      const uint8_t r = bar ? 250 : x < kW / 2 ? static_cast<uint8_t>(40 + 80 * k) : 20;
      // The right half's green is 200, 140 or 80 for k = 0, 1, 2, so each picture differs in both
      // halves.
      const uint8_t g = bar ? 240 : x < kW / 2 ? 30 : static_cast<uint8_t>(200 - 60 * k);
      // Blue is 90, 140 or 190 for k = 0, 1, 2, except under the bar.
      const uint8_t b = bar ? 10 : static_cast<uint8_t>(90 + 50 * k);
      d[0] = b;
      d[1] = g;
      d[2] = r;
      d[3] = alpha;
    }
  return p;
}

struct Frame {
  int k;      // which picture
  int delay;  // hundredths
};

// Sizes the writer to kW x kH, feeds the pictures in order, then writes the saved bytes to path
// for the external decoders. It also returns them for checks in memory.
std::string Write(TMediaFormat format, const std::vector<Frame>& frames, TMediaOptions o, const std::string& path) {
  o.Width = kW;
  o.Height = kH;
  // A PeriodCs set by the caller is kept. Zero asks VideoFramePeriod for one, e.g. delays 5, 5,
  // 80, 10 give 5 hundredths, which is 20 frames a second.
  if (o.PeriodCs == 0) {
    std::vector<int> delays;
    for (const Frame& f : frames) delays.push_back(f.delay);
    o.PeriodCs = VideoFramePeriod(delays);
  }
  std::unique_ptr<TMediaWriter> w = CreateMediaWriter(format, o);
  for (const Frame& f : frames) {
    const std::vector<uint8_t> p = Picture(f.k);
    w->AddFrame(p.data(), kW * 4, f.delay);
  }
  // Finish comes before SaveToStream, as in every test here, and it is where a writer with no
  // frames throws.
  w->Finish();
  TMemoryStream s;
  w->SaveToStream(s);
  const std::string bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  WriteAll(path, bytes);
  return bytes;
}

// Runs the command through the shell and returns its standard output. If popen fails the result is
// empty, so later checks see no frames and no matching text.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The status is 0 only when both ffmpeg and ffprobe run.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// Frames decoded by ffmpeg as RGB (w x h each).
std::vector<std::vector<uint8_t>> DecodeRgb(const std::string& path, int w, int h) {
  // passthrough makes ffmpeg emit each stored frame once, without dropping or repeating frames to
  // fit a rate, so frame counts and positions match what was written.
  const std::string raw = Output("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  std::vector<std::vector<uint8_t>> frames;
  // One frame is w * h * 3 bytes, e.g. 34 * 18 * 3 = 1836. A trailing partial frame is ignored by
  // the loop condition.
  const size_t size = static_cast<size_t>(w) * h * 3;
  for (size_t at = 0; at + size <= raw.size(); at += size)
    frames.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + size));
  return frames;
}

// PSNR of a decoded RGB frame (w wide) against picture k, over kW x kH.
double Psnr(const std::vector<uint8_t>& rgb, int w, int k) {
  const std::vector<uint8_t> want = Picture(k);
  double se = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        // The decoded data is R, G, B with row stride w, while the picture is B, G, R with stride
        // kW. Hence the index 2 - c on the wanted side.
        const double d = rgb[(static_cast<size_t>(y) * w + x) * 3 + c] - want[(static_cast<size_t>(y) * kW + x) * 4 + 2 - c];
        se += d * d;
      }
  // The mean is over 33 * 17 * 3 = 1683 samples.
  const double mse = se / (kW * kH * 3);
  // Identical frames have no finite PSNR, so they score 99, which the exact tests compare against.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct ScratchMedia : ScratchDir {
  ScratchMedia() : ScratchDir("klaptor-media-") {}
};

// Zero delays are ignored ({0, 5, 0} gives 5). An empty or all-zero list gives 1, and delays with
// no common factor, such as 3 and 80, also give 1.
TEST(VideoFramePeriod, IsTheLargestTimeThatShowsEveryDelayExactly) {
  struct Case {
    std::vector<int> delays;
    int want;
  } cases[] = {
      {{5, 5, 80}, 5}, {{4, 6}, 2}, {{7}, 7}, {{6, 9, 15}, 3}, {{0, 5, 0}, 5}, {{0}, 1}, {{}, 1}, {{3, 80}, 1},
  };
  // PrintToString names the failing case's delays.
  for (const Case& c : cases) EXPECT_EQ(VideoFramePeriod(c.delays), c.want) << ::testing::PrintToString(c.delays);
}

TEST(WebPWriter, LosslessByDefaultWithTheDelaysAndPlays) {
  ScratchMedia dir;
  TMediaOptions o;
  o.Loops = 3;
  const std::string bytes = Write(TMediaFormat::WebP, {{0, 5}, {1, 7}, {2, 80}, {0, 12}}, o, dir.File("a.webp"));
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions opts;
  WebPAnimDecoderOptionsInit(&opts);
  // BGRA makes the decoded canvas byte-for-byte comparable with Picture's layout, so memcmp can
  // test for an exact match.
  opts.color_mode = MODE_BGRA;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opts);
  ASSERT_NE(dec, nullptr);
  WebPAnimInfo info;
  ASSERT_TRUE(WebPAnimDecoderGetInfo(dec, &info));
  EXPECT_EQ(info.canvas_width, uint32_t{kW});
  EXPECT_EQ(info.canvas_height, uint32_t{kH});
  EXPECT_EQ(info.loop_count, 3u);
  EXPECT_EQ(info.frame_count, 4u);
  const int pictures[] = {0, 1, 2, 0};
  // These are running sums of the delays 5, 7, 80 and 12 hundredths, in milliseconds: 50, 50 + 70,
  // 120 + 800, 920 + 120.
  const int ends[] = {50, 120, 920, 1040};  // milliseconds
  for (int i = 0; WebPAnimDecoderHasMoreFrames(dec); ++i) {
    uint8_t* buf;
    int timestamp;
    ASSERT_TRUE(WebPAnimDecoderGetNext(dec, &buf, &timestamp));
    // This keeps the indexes into pictures and ends within their four entries if the file held
    // more frames.
    ASSERT_LT(i, 4);
    EXPECT_EQ(timestamp, ends[i]) << "frame " << i;
    // An exact match holds only because the default encoding is lossless.
    EXPECT_EQ(std::memcmp(buf, Picture(pictures[i]).data(), static_cast<size_t>(kW) * kH * 4), 0) << "frame " << i;
  }
  WebPAnimDecoderDelete(dec);
}

TEST(WebPWriter, LossyWhenAQualityIsGiven) {
  ScratchMedia dir;
  TMediaOptions o;
  o.Quality = 50;
  const std::string bytes = Write(TMediaFormat::WebP, {{0, 5}, {1, 5}}, o, dir.File("a.webp"));
  // A lossy frame is a VP8 bitstream; lossless ones are VP8L.
  EXPECT_NE(bytes.find("VP8 "), std::string::npos);
  EXPECT_EQ(bytes.find("VP8L"), std::string::npos);
}

TEST(MediaWriter, APictureShownForNoTimeIsLeftOut) {
  ScratchMedia dir;
  // The two zero-delay pictures vanish from the file, leaving pictures 0 and 2.
  const std::string bytes = Write(TMediaFormat::WebP, {{0, 5}, {1, 0}, {2, 5}, {0, 0}}, {}, dir.File("a.webp"));
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, nullptr);
  ASSERT_NE(dec, nullptr);
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(dec, &info);
  EXPECT_EQ(info.frame_count, 2u);
  WebPAnimDecoderDelete(dec);

  // Only such pictures: the last one stands, for a tenth of a second.
  TMediaOptions o;
  o.Width = kW;
  o.Height = kH;
  // This goes through the writer directly, since only its counts are checked and nothing is saved.
  auto w = CreateMediaWriter(TMediaFormat::WebP, o);
  const std::vector<uint8_t> p = Picture(1);
  w->AddFrame(p.data(), kW * 4, 0);
  w->Finish();
  EXPECT_EQ(w->Frames(), 1);
  EXPECT_EQ(w->LengthCs(), 10);
}

TEST(MediaWriter, RefusesWhatItCannotWrite) {
  TMediaOptions none;
  // Default options carry no size, so creation fails before any frame.
  EXPECT_THROW(CreateMediaWriter(TMediaFormat::WebP, none), EMediaError);
  TMediaOptions huge;
  huge.Width = 20000;
  huge.Height = 20;
  EXPECT_THROW(CreateMediaWriter(TMediaFormat::WebP, huge), EMediaError);
  TMediaOptions o;
  o.Width = o.Height = 4;
  // Each of these formats creates fine but throws at Finish when it has no frame, with the
  // kNoFrames text.
  for (TMediaFormat f : {TMediaFormat::WebP, TMediaFormat::Apng, TMediaFormat::Mp4}) {
    auto w = CreateMediaWriter(f, o);
    try {
      w->Finish();
      ADD_FAILURE() << "no frames, no error";
    } catch (const EMediaError& e) {
      EXPECT_STREQ(e.what(), mediatext::kNoFrames);
    }
  }
  // GIF is not among the formats this factory writes.
  EXPECT_THROW(CreateMediaWriter(TMediaFormat::Gif, o), EMediaError);
}

TEST(ApngWriter, FfmpegShowsThePicturesExactlyForTheirTimes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  ScratchMedia dir;
  TMediaOptions o;
  o.Loops = 0;
  const std::string path = dir.File("a.png");
  const std::string bytes = Write(TMediaFormat::Apng, {{0, 5}, {1, 7}, {2, 80}}, o, path);
  // acTL: frame count, then plays (0: for ever).
  const size_t actl = bytes.find("acTL");
  ASSERT_NE(actl, std::string::npos);
  // The four bytes after the tag are the big-endian frame count, 3, followed by four bytes of
  // plays.
  EXPECT_EQ(bytes.substr(actl + 4, 8), std::string("\0\0\0\3\0\0\0\0", 8));
  // fcTL delays: numerator, denominator after sequence, size, offset, (26 bytes in).
  std::vector<std::pair<int, int>> delays;
  // Each search restarts just past the previous tag, so every fcTL chunk is visited once.
  for (size_t at = bytes.find("fcTL"); at != std::string::npos; at = bytes.find("fcTL", at + 4)) {
    auto u16 = [&](size_t i) { return (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]); };
    // After the tag come sequence, width, height, x and y offsets, four bytes each. The delay
    // numerator and denominator follow as big-endian 16-bit values at 20 and 22.
    const int num = u16(at + 4 + 20), den = u16(at + 4 + 22);
    // This turns num / den seconds into whole hundredths plus a remainder, with den 0 read as 100.
    // E.g. num 1, den 20 gives (5, 0), and any remainder would mark a time that is not whole
    // hundredths.
    delays.emplace_back(num * 100 / (den == 0 ? 100 : den), (num * 100) % (den == 0 ? 100 : den));
  }
  EXPECT_EQ(delays, (std::vector<std::pair<int, int>>{{5, 0}, {7, 0}, {80, 0}}));
  const auto frames = DecodeRgb(path, kW, kH);
  ASSERT_EQ(frames.size(), 3u);
  // 99 means the decoded pixels equal the picture exactly.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Psnr(frames[static_cast<size_t>(i)], kW, i), 99) << "frame " << i << " not exact";
}

// name serves as the file extension and the test name, and codec is the name ffprobe must report.
struct VideoCase {
  const char* name;
  TMediaFormat format;
  const char* codec;
};

class VideoWriter : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoWriter, EveryPictureAtAConstantRateForItsWholeTime) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  const VideoCase& c = GetParam();
  ScratchMedia dir;
  const std::string path = dir.File(std::string("a.") + c.name);
  // 5 + 5 + 80 + 10 hundredths at 20 frames a second: 1, 1, 16 and 2 frames.
  Write(c.format, {{0, 5}, {1, 5}, {2, 80}, {1, 10}}, {}, path);
  // -count_frames makes ffprobe decode the stream, so nb_read_frames is the real frame count.
  const std::string probe = Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames -of "
                                "default=nw=1 '" + path + "'");
  // yuv420p needs even sides, hence 34 x 18. Twenty frames at 20 per second cover the 100
  // hundredths written.
  for (const std::string& want : {std::string("codec_name=") + c.codec, std::string("pix_fmt=yuv420p"),
                                 std::string("width=34"), std::string("height=18"), std::string("r_frame_rate=20/1"),
                                 std::string("nb_read_frames=20")})
    EXPECT_NE(probe.find(want), std::string::npos) << "want " << want << ", have:\n" << probe;
  const auto frames = DecodeRgb(path, 34, 18);
  ASSERT_EQ(frames.size(), 20u);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frame 0 shows picture 0 and frame 1 shows picture 1. Frames 2 to 17 are the sixteen of
    // picture 2, and frames 18 and 19 are picture 1 again.
    const int k = i == 0 ? 0 : i == 1 ? 1 : i < 18 ? 2 : 1;
    // A wrong picture scores below 15; the tiny frames code a little worse
    // than a board does.
    EXPECT_GT(Psnr(frames[i], 34, k), 25) << "video frame " << i << " against picture " << k;
  }
}

// Flat blocks of saturated and grey colours keep their values away from
// the edges: the colour matrix and range the file is tagged with are the ones
// it was coded in (a mismatch moves yellow's green by about 11).
TEST_P(VideoWriter, FlatColoursKeepTheirValues) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  const VideoCase& c = GetParam();
  ScratchMedia dir;
  const uint8_t colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {213, 213, 0}, {0, 0, 0},
                                {255, 255, 255}, {128, 128, 128}, {250, 120, 30}, {40, 200, 220}};
  // Nine 16-pixel blocks give a 144 x 16 picture.
  constexpr int kBlock = 16, kCount = std::size(colours), w = kBlock * kCount;
  std::vector<uint8_t> p(static_cast<size_t>(w) * kBlock * 4);
  for (int y = 0; y < kBlock; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* d = &p[(static_cast<size_t>(y) * w + x) * 4];
      const uint8_t* rgb = colours[x / kBlock];
      d[0] = rgb[2], d[1] = rgb[1], d[2] = rgb[0], d[3] = 255;
    }
  TMediaOptions o;
  o.Width = w;
  o.Height = kBlock;
  // One picture held 20 hundredths at a 10-hundredth period must come out as exactly two frames.
  o.PeriodCs = 10;
  std::unique_ptr<TMediaWriter> writer = CreateMediaWriter(c.format, o);
  writer->AddFrame(p.data(), w * 4, 20);
  writer->Finish();
  TMemoryStream s;
  writer->SaveToStream(s);
  const std::string path = dir.File(std::string("flat.") + c.name);
  WriteAll(path, std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
  const auto frames = DecodeRgb(path, w, kBlock);
  ASSERT_EQ(frames.size(), 2u);
  for (int b = 0; b < kCount; ++b)
    for (int ch = 0; ch < 3; ++ch) {
      // Each sample is taken at the centre of its block, 8 pixels from every edge, in the second
      // frame, so it tests the colour rather than edge blur.
      const uint8_t got = frames[1][(static_cast<size_t>(kBlock / 2) * w + b * kBlock + kBlock / 2) * 3 + ch];
      EXPECT_NEAR(got, colours[b][ch], 3) << "block " << b << " channel " << ch;
    }
}

// The generator names each instance after the case, "mp4" or "webm".
INSTANTIATE_TEST_SUITE_P(Formats, VideoWriter,
                         ::testing::Values(VideoCase{"mp4", TMediaFormat::Mp4, "h264"},
                                           VideoCase{"webm", TMediaFormat::WebM, "vp9"}),
                         [](const auto& Case) { return std::string(Case.param.name); });

// The coders' temporary file has no name at any time: a writer killed
// half-way leaves nothing in the temporary folder.
TEST(MediaWriter, TheTemporaryFileIsNeverSeen) {
  ScratchMedia dir;
  // The old value is kept so it can be restored, or unset if it was absent.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  struct Case {
    TMediaFormat format;
    std::string magic;
    size_t at;
  } cases[] = {{TMediaFormat::Apng, "\x89PNG", 0}, {TMediaFormat::Mp4, "ftyp", 4}, {TMediaFormat::WebM, "\x1A\x45\xDF\xA3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TMediaOptions o;
    o.Width = kW;
    o.Height = kH;
    o.PeriodCs = 10;
    std::unique_ptr<TMediaWriter> w = CreateMediaWriter(c.format, o);
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint8_t> p = Picture(k);
      w->AddFrame(p.data(), kW * 4, 10);
    }
    // This is checked both while frames are pending and after saving, so a named file at either
    // point fails.
    EXPECT_TRUE(dir.Entries().empty());
    w->Finish();
    TMemoryStream s;
    w->SaveToStream(s);
    EXPECT_TRUE(dir.Entries().empty());
    const std::string bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    EXPECT_EQ(bytes.substr(c.at, c.magic.size()), c.magic);
  }
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(Mp4Writer, IndexAtTheFrontForPlayingWhileLoading) {
  ScratchMedia dir;
  const std::string bytes = Write(TMediaFormat::Mp4, {{0, 5}, {1, 5}}, {}, dir.File("a.mp4"));
  // Finding moov before mdat means the index precedes the media data.
  const size_t moov = bytes.find("moov"), mdat = bytes.find("mdat");
  ASSERT_NE(moov, std::string::npos);
  ASSERT_NE(mdat, std::string::npos);
  EXPECT_LT(moov, mdat);
}

TEST(PngFile, FfmpegReadsThePixelsBack) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  ScratchMedia dir;
  const std::vector<uint8_t> p = Picture(2);
  TMemoryStream s;
  WritePng(s, p.data(), kW * 4, kW, kH, false);
  WriteAll(dir.File("a.png"), std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
  const auto frames = DecodeRgb(dir.File("a.png"), kW, kH);
  ASSERT_EQ(frames.size(), 1u);
  // 99 means the single PNG frame decodes to picture 2 exactly.
  EXPECT_EQ(Psnr(frames[0], kW, 2), 99);
}

}  // namespace
