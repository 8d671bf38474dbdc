// The C encoder of libklaptor-gif: what it writes decodes (here and in
// giflib) to the pictures it was given, at every optimisation level; and
// its statuses for misuse and failing output.
#include <gtest/gtest.h>

#include <filesystem>

#include "klgif/KlgifTestUtil.h"
#include "support/TestFiles.h"

using namespace klgiftest;

namespace {

Bytes Load(const std::string& Path) {
  const std::string s = ReadAll(Path);
  return Bytes(s.begin(), s.end());
}

TDecoded Decode(const Bytes& File) {
  klgif_decoder* d = nullptr;
  EXPECT_EQ(klgif_decoder_open_memory(&d, File.data(), File.size()), KLGIF_OK);
  TDecoded r = DecodeAll(d);
  klgif_decoder_close(d);
  return r;
}

Bytes WriteMemory(klgif_encoder* E) {
  void* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(klgif_encoder_write_memory(E, &data, &size), KLGIF_OK) << klgif_encoder_message(E);
  Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  klgif_free(data);
  return out;
}

// The composed screens, with a frame's time: what a viewer shows and how
// long. Optimised files may merge frames that change nothing, so a picture
// stands for as many hundredths as it is shown.
std::vector<std::pair<Bytes, uint32_t>> Timeline(const TDecoded& D) {
  std::vector<std::pair<Bytes, uint32_t>> t;
  for (size_t i = 0; i < D.Frames.size(); ++i) {
    if (!t.empty() && t.back().first == D.Rgba[i])
      t.back().second += D.Frames[i].delay;
    else
      t.emplace_back(D.Rgba[i], D.Frames[i].delay);
  }
  return t;
}

// Every frame of the corpus files decoded and written again as indexed
// frames: the same pictures for the same time, read by us and by giflib.
TEST(KlgifEncoder, IndexedFramesWrittenAgainShowTheSamePictures) {
  const std::vector<std::string> files = {
      "peers/gifsicle-optimized.gif", "peers/imagemagick-anim.gif", "peers/pillow-anim.gif",
      "peers/ffmpeg-testsrc.gif",     "edge/frames-off-screen.gif", "edge/local-table-over-global.gif",
      "edge/interlaced-small-frames.gif", "optimize/folds-160x30.gif"};
  for (const std::string& name : files) {
    const Bytes file = Load(std::string(KLAPTOR_TEST_DATA) + "/" + name);
    const TDecoded want = Decode(file);
    ASSERT_EQ(want.Status, KLGIF_END) << name;
    for (int level : {0, 2}) {
      SCOPED_TRACE(name + " at level " + std::to_string(level));
      klgif_encoder* e = nullptr;
      ASSERT_EQ(klgif_encoder_new(&e, want.Info.width, want.Info.height), KLGIF_OK);
      ASSERT_EQ(klgif_encoder_set_loop_count(e, want.Info.loop_count), KLGIF_OK);
      if (want.Info.global_colors > 0) {
        ASSERT_EQ(klgif_encoder_set_global_palette(e, want.Info.global_palette, want.Info.global_colors), KLGIF_OK);
      }
      ASSERT_EQ(klgif_encoder_set_optimize(e, level), KLGIF_OK);
      for (size_t i = 0; i < want.Frames.size(); ++i)
        ASSERT_EQ(klgif_encoder_add_indexed(e, &want.Frames[i], want.Indexes[i].data(), want.Indexes[i].size()),
                  KLGIF_OK)
            << klgif_encoder_message(e);
      const Bytes written = WriteMemory(e);
      klgif_encoder_close(e);

      const TDecoded have = Decode(written);
      EXPECT_EQ(have.Status, KLGIF_END);
      EXPECT_EQ(have.Info.loop_count, want.Info.loop_count);
      EXPECT_TRUE(Timeline(have) == Timeline(want)) << "the pictures or their times differ";
      const TOracle giflib = GiflibCompose(written);
      ASSERT_TRUE(giflib.Ok) << "giflib cannot read the file";
      EXPECT_TRUE(giflib.Rgba == have.Rgba) << "giflib composes other pictures";
    }
  }
}

// RGBA pictures of an 11 x 7 screen: a few colours moving, and holes
// (alpha below 128) in the middle frame.
std::vector<Bytes> Pictures() {
  std::vector<Bytes> frames;
  for (int f = 0; f < 4; ++f) {
    Bytes px(11 * 7 * 4);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x) {
        uint8_t* p = &px[size_t(y * 11 + x) * 4];
        const int band = (x + f) / 3 % 3;
        p[0] = uint8_t(band == 0 ? 200 : 10);
        p[1] = uint8_t(band == 1 ? 180 : 20 + y);
        p[2] = uint8_t(band == 2 ? 255 : 30);
        p[3] = (f == 2 && x > 3 && x < 7 && y > 1) ? uint8_t(x * 30) : 255;  // alpha 120..180
      }
    frames.push_back(px);
  }
  return frames;
}

// What a viewer shows of an RGBA picture: transparent below alpha 128.
Bytes Shown(Bytes Px) {
  for (size_t i = 0; i < Px.size(); i += 4) {
    if (Px[i + 3] < 128)
      Px[i] = Px[i + 1] = Px[i + 2] = Px[i + 3] = 0;
    else
      Px[i + 3] = 255;
  }
  return Px;
}

TEST(KlgifEncoder, RgbaPicturesComeBackExactlyAtEveryLevel) {
  const std::vector<Bytes> pictures = Pictures();
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    klgif_encoder* e = nullptr;
    ASSERT_EQ(klgif_encoder_new(&e, 11, 7), KLGIF_OK);
    ASSERT_EQ(klgif_encoder_set_optimize(e, level), KLGIF_OK);
    for (size_t i = 0; i < pictures.size(); ++i)
      ASSERT_EQ(klgif_encoder_add_rgba(e, pictures[i].data(), pictures[i].size(), uint32_t(5 + i)), KLGIF_OK);
    const Bytes written = WriteMemory(e);
    klgif_encoder_close(e);
    const TDecoded have = Decode(written);
    ASSERT_EQ(have.Status, KLGIF_END);
    EXPECT_EQ(have.Info.loop_count, 0);  // the default: for ever
    ASSERT_EQ(have.Frames.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_TRUE(have.Rgba[i] == Shown(pictures[i]));
      EXPECT_EQ(have.Frames[i].delay, 5 + i);
    }
    EXPECT_TRUE(GiflibCompose(written).Rgba == have.Rgba);
  }
}

// More colours than a table holds: quantized, still a file both readers
// take, with the frames and times given and a picture close to the input.
TEST(KlgifEncoder, ManyColoursAreQuantizedCloseToTheInput) {
  const int w = 64, h = 32;
  Bytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[size_t(y * w + x) * 4];
      p[0] = uint8_t(x * 4);
      p[1] = uint8_t(y * 8);
      p[2] = uint8_t((x + y) * 2);
      p[3] = 255;
    }
  klgif_encoder* e = nullptr;
  ASSERT_EQ(klgif_encoder_new(&e, w, h), KLGIF_OK);
  ASSERT_EQ(klgif_encoder_set_loop_count(e, -1), KLGIF_OK);
  ASSERT_EQ(klgif_encoder_add_rgba(e, px.data(), px.size(), 100), KLGIF_OK);
  const Bytes written = WriteMemory(e);
  klgif_encoder_close(e);
  const TDecoded have = Decode(written);
  ASSERT_EQ(have.Frames.size(), 1u);
  EXPECT_EQ(have.Info.loop_count, -1);
  double err = 0;
  for (size_t i = 0; i < px.size(); ++i) err += std::abs(int(px[i]) - int(have.Rgba[0][i]));
  EXPECT_LT(err / double(px.size()), 4.0) << "mean error per channel";
  EXPECT_TRUE(GiflibCompose(written).Ok);
}

ptrdiff_t FailingWrite(void*, const void*, size_t) { return -1; }

TEST(KlgifEncoder, MisuseAndFailingOutputAreStatuses) {
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  const uint8_t px[4] = {0, 1, 1, 0};
  klgif_frame f{};
  f.width = 2;
  f.height = 2;
  f.transparent_index = -1;
  klgif_encoder* e = nullptr;

  EXPECT_EQ(klgif_encoder_new(&e, 0, 5), KLGIF_ERR_ARGUMENT);
  EXPECT_EQ(klgif_encoder_new(&e, 70000, 5), KLGIF_ERR_ARGUMENT);
  ASSERT_EQ(klgif_encoder_new(&e, 2, 2), KLGIF_OK);
  // No table at all, then an index past it: refused, the encoder goes on.
  EXPECT_EQ(klgif_encoder_add_indexed(e, &f, px, 4), KLGIF_ERR_ARGUMENT);
  ASSERT_EQ(klgif_encoder_set_global_palette(e, palette, 2), KLGIF_OK);
  const uint8_t past[4] = {0, 2, 0, 0};
  EXPECT_EQ(klgif_encoder_add_indexed(e, &f, past, 4), KLGIF_ERR_ARGUMENT);
  EXPECT_NE(std::string(klgif_encoder_message(e)), "");
  EXPECT_EQ(klgif_encoder_add_indexed(e, &f, px, 3), KLGIF_ERR_BUFFER);
  EXPECT_EQ(klgif_encoder_write_callback(e, FailingWrite, nullptr), KLGIF_ERR_STATE);  // no frames yet
  klgif_encoder_close(e);

  ASSERT_EQ(klgif_encoder_new(&e, 2, 2), KLGIF_OK);
  ASSERT_EQ(klgif_encoder_set_global_palette(e, palette, 2), KLGIF_OK);
  ASSERT_EQ(klgif_encoder_add_indexed(e, &f, px, 4), KLGIF_OK);
  const uint8_t rgba[16] = {};
  EXPECT_EQ(klgif_encoder_add_rgba(e, rgba, 16, 1), KLGIF_ERR_STATE);  // one kind of frame
  klgif_encoder_close(e);

  ScratchDir dir("klgif-");
  for (bool failing : {true, false}) {
    ASSERT_EQ(klgif_encoder_new(&e, 2, 2), KLGIF_OK);
    ASSERT_EQ(klgif_encoder_set_global_palette(e, palette, 2), KLGIF_OK);
    ASSERT_EQ(klgif_encoder_add_indexed(e, &f, px, 4), KLGIF_OK);
    if (failing) {
      EXPECT_EQ(klgif_encoder_write_callback(e, FailingWrite, nullptr), KLGIF_ERR_IO);
    } else {
      EXPECT_EQ(klgif_encoder_write_file(e, (dir.Path() / "none" / "x.gif").c_str()), KLGIF_ERR_IO);
      EXPECT_TRUE(dir.Entries().empty()) << "something was left behind";
    }
    klgif_encoder_close(e);
  }

  // A written file is complete; the encoder writes it again, takes no more.
  ASSERT_EQ(klgif_encoder_new(&e, 2, 2), KLGIF_OK);
  ASSERT_EQ(klgif_encoder_set_global_palette(e, palette, 2), KLGIF_OK);
  ASSERT_EQ(klgif_encoder_add_indexed(e, &f, px, 4), KLGIF_OK);
  const std::string path = dir.File("two.gif");
  ASSERT_EQ(klgif_encoder_write_file(e, path.c_str()), KLGIF_OK);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"two.gif"});
  EXPECT_EQ(Load(path), WriteMemory(e));
  EXPECT_EQ(klgif_encoder_add_indexed(e, &f, px, 4), KLGIF_ERR_STATE);
  klgif_encoder_close(e);
}

}  // namespace
