// Background pictures in PNG, JPEG, WebP and GIF besides BMP: each written
// here by its own library (or our GIF writer) and read back through the
// picture reading the window and the flip file use; damaged and oversized
// files end in one clear error before any large allocation.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <spng.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>

#include "AppFixture.h"
#include "app/GifPicture.h"
#include "gif/GIFImage.h"

namespace {

constexpr int kW = 32, kH = 32;

// Four 16 x 16 blocks of plain colours on the web cube (JPEG keeps them
// within a few levels: a block is a whole coding unit; the GIF writer keeps
// cube colours exactly).
TColor Expected(int x, int y) {
  static const TColor blocks[4] = {RGBColor(204, 0, 0), RGBColor(0, 204, 51), RGBColor(0, 51, 204),
                                   RGBColor(255, 255, 51)};
  return blocks[(y / 16) * 2 + x / 16];
}

std::vector<uint8_t> Rgb() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColor c = Expected(x, y);
      rgb.insert(rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  return rgb;
}

std::string Png() {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = kW;
  ihdr.height = kH;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  const std::vector<uint8_t> rgb = Rgb();
  EXPECT_EQ(spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t len = 0;
  int error = 0;
  void* buf = spng_get_png_buffer(ctx, &len, &error);
  std::string png(static_cast<const char*>(buf), len);
  std::free(buf);
  spng_ctx_free(ctx);
  return png;
}

std::string Jpeg() {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kW;
  info.image_height = kH;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // Full-resolution colour (4:4:4): subsampled chroma is blended across the
  // blocks' edges by every decoder, which says nothing about ours.
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> rgb = Rgb();
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + info.next_scanline * kW * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return jpeg;
}

std::string WebP() {
  const std::vector<uint8_t> rgb = Rgb();
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGB(rgb.data(), kW, kH, kW * 3, &out);
  std::string webp(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return webp;
}

// Two frames; the picture is the first one.
std::string Gif() {
  TGIFImage gif;
  TBitmap first(kW, kH, pf24bit), second(kW, kH, pf24bit);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      first.SetPixelColor(x, y, Expected(x, y));
      second.SetPixelColor(x, y, clBlack);
    }
  gif.Add(first);
  gif.Add(second);
  TMemoryStream s;
  gif.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string Bmp() {
  TBitmap b(kW, kH, pf24bit);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.SetPixelColor(x, y, Expected(x, y));
  TMemoryStream s;
  b.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

class PictureTest : public AppTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The load's error message, or "" when it loaded.
  std::string LoadError(const std::string& path, TBitmap& picture) {
    try {
      picture.LoadFromFile(path);
    } catch (const EInvalidGraphic& e) {
      return e.Message();
    }
    return "";
  }
};

}  // namespace

TEST_F(PictureTest, EveryFormatLoadsWithItsColours) {
  struct Case {
    const char* Name;
    std::string Bytes;
    int Tolerance;
  };
  // Files named without their extension: the first bytes tell the format.
  const Case cases[] = {{"bmp", Bmp(), 0}, {"png", Png(), 0}, {"jpeg", Jpeg(), 12}, {"webp", WebP(), 0},
                        {"gif", Gif(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap picture;
    ASSERT_EQ(LoadError(Write(std::string("picture-") + c.Name, c.Bytes), picture), "");
    ASSERT_EQ(picture.Width(), kW);
    ASSERT_EQ(picture.Height(), kH);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TColor have = picture.GetPixelColor(x, y), want = Expected(x, y);
        worst = std::max({worst, std::abs(GetRValue(have) - GetRValue(want)), std::abs(GetGValue(have) - GetGValue(want)),
                          std::abs(GetBValue(have) - GetBValue(want))});
      }
    EXPECT_LE(worst, c.Tolerance);
  }
}

TEST_F(PictureTest, DamagedUnknownAndOversizedFilesEndInOneClearError) {
  std::string png = Png(), webp = WebP(), gif = Gif();
  // A PNG whose header says 100000 x 100000 (the header's CRC made to match).
  std::string huge = png;
  const unsigned char big[8] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0};
  huge.replace(16, 8, reinterpret_cast<const char*>(big), 8);
  {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
      crc ^= static_cast<uint8_t>(huge[i]);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) huge[static_cast<size_t>(29 + k)] = static_cast<char>(crc >> (24 - 8 * k));
  }
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Says;
  };
  const Case cases[] = {
      {"notes", "just some text\n", "not a picture this program reads (BMP, PNG, JPEG, WebP or GIF"},
      {"cut.png", png.substr(0, png.size() / 2), "Invalid PNG picture: "},
      {"huge.png", huge, "Invalid PNG picture: too large (more than 256 MiB of pixels)"},
      {"cut.webp", webp.substr(0, 20), "Invalid WebP picture: "},
      {"cut.gif", gif.substr(0, 10), "Invalid GIF picture: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(c.Name, c.Bytes);
    TBitmap picture;
    const std::string error = LoadError(path, picture);
    EXPECT_EQ(error.rfind("Cannot load \"" + path + "\": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// What the user does: a PNG chosen as the background in the window, and a
// flip file naming a JPEG.
TEST_F(PictureTest, TheWindowAndFlipFilesTakeThem) {
  const std::string png = Write("back.png", Png());
  Host.FileAnswers.push_back(png);
  ASSERT_TRUE(Form->Perform([this] { Form->LoadPictureClick(nullptr); }));
  EXPECT_EQ(Form->PictureFileName, png);
  EXPECT_TRUE(Host.Errors.empty());
  const std::string jpeg = Write("back.jpg", Jpeg());
  std::string flip = Form->FlipFileText();
  const size_t at = flip.find("Bitmap=");
  flip.replace(at, flip.find('\r', at) - at, "Bitmap=" + jpeg);
  ASSERT_TRUE(Form->Perform([&] { Form->ApplyFlipText(flip); }));
  EXPECT_EQ(Form->PictureFileName, jpeg);
  EXPECT_TRUE(Host.Errors.empty()) << Host.Errors.front();
}
