// Background pictures in the formats people have: BMP (BitmapFile.cpp), PNG
// through libspng, JPEG through libjpeg-turbo, WebP through libwebp, and
// formats whose readers live above this layer (GIF, through the document
// model) by a decoder they register. The format is told by the first bytes,
// never by the name. As for BMP, the size a picture says it has is checked
// against the bitmap limit before anything is allocated, and a damaged file
// ends in one EInvalidGraphic that says what is wrong.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <spng.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace {

constexpr const char* kUnknownFormat =
    "not a picture this program reads (BMP, PNG, JPEG, WebP or GIF, told by the first bytes)";
constexpr const char* kTooLarge = "too large (more than 256 MiB of pixels)";

[[noreturn]] void Fail(const std::string& format, const std::string& what) {
  throw EInvalidGraphic("Invalid " + format + " picture: " + what);
}

std::mutex& DecodersLock() {
  static std::mutex lock;
  return lock;
}
std::vector<TPictureDecoder>& Decoders() {
  static std::vector<TPictureDecoder> decoders;
  return decoders;
}

// The rest of the stream, at most the largest picture file taken (a file
// larger than the pixels it may hold is not a picture to read).
std::vector<uint8_t> ReadRest(TStream& stream, const std::string& format) {
  constexpr int64_t kMaxFile = TBitmap::MaxPixelBytes;
  std::vector<uint8_t> bytes;
  const int64_t size = stream.Size() - stream.Position();
  if (size > kMaxFile) Fail(format, kTooLarge);
  bytes.reserve(static_cast<size_t>(std::max<int64_t>(size, 0)));
  uint8_t buf[65536];
  for (;;) {
    const int64_t n = stream.Read(buf, sizeof buf);
    if (n <= 0) break;
    if (static_cast<int64_t>(bytes.size()) + n > kMaxFile) Fail(format, kTooLarge);
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

void CheckSize(const std::string& format, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) Fail(format, "no pixels (width or height 0)");
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
      static_cast<uint64_t>(TBitmap::BytesPerRow(static_cast<int>(std::min<uint64_t>(width, 1u << 28)), pf24bit)) *
              height > static_cast<uint64_t>(TBitmap::MaxPixelBytes))
    Fail(format, kTooLarge);
}

// RGB or RGBA rows, top first, into a 24-bit bitmap; alpha is taken over
// black, as a picture with holes shows on a dark board.
void Fill(TBitmap& bitmap, const uint8_t* pixels, int width, int height, int channels) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * width * channels;
    uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, src += channels, dst += 3) {
      const unsigned a = channels == 4 ? src[3] : 255;
      dst[0] = static_cast<uint8_t>(src[2] * a / 255);
      dst[1] = static_cast<uint8_t>(src[1] * a / 255);
      dst[2] = static_cast<uint8_t>(src[0] * a / 255);
    }
  }
}

void LoadPng(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
  struct Ctx {
    spng_ctx* P = spng_ctx_new(0);
    ~Ctx() { spng_ctx_free(P); }
  } ctx;
  if (ctx.P == nullptr) throw EOutOfResources("Out of memory");
  auto check = [](int rc) {
    if (rc != 0) Fail("PNG", spng_strerror(rc));
  };
  // The same limits as every picture, before the decoder allocates.
  check(spng_set_image_limits(ctx.P, 1u << 28, 1u << 28));
  check(spng_set_chunk_limits(ctx.P, 1u << 24, 1u << 26));
  check(spng_set_png_buffer(ctx.P, bytes.data(), bytes.size()));
  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.P, &ihdr));
  CheckSize("PNG", ihdr.width, ihdr.height);
  size_t size = 0;
  check(spng_decoded_image_size(ctx.P, SPNG_FMT_RGBA8, &size));
  std::vector<uint8_t> rgba(size);
  check(spng_decode_image(ctx.P, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
  Fill(bitmap, rgba.data(), static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), 4);
}

struct JpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void LoadJpeg(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = [](j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    c->err->format_message(c, e->Message);
    std::longjmp(e->Jump, 1);
  };
  error.Manager.output_message = [](j_common_ptr) {};  // warnings: the picture is still shown
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  std::string failure;
  // No object with a destructor lives between setjmp and a longjmp to it:
  // the pixels' buffer is made before, sized after the header.
  if (setjmp(error.Jump) != 0) {
    failure = error.Message;
  } else {
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    if (info.image_width == 0 || info.image_height == 0 ||
        int64_t{TBitmap::BytesPerRow(std::min<int>(width, 1 << 28), pf24bit)} * height > TBitmap::MaxPixelBytes) {
      failure = width == 0 || height == 0 ? "no pixels (width or height 0)" : kTooLarge;
    } else {
      info.out_color_space = JCS_RGB;
      jpeg_start_decompress(&info);
      rgb.resize(static_cast<size_t>(width) * height * 3);
      while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
      }
      jpeg_finish_decompress(&info);
    }
  }
  jpeg_destroy_decompress(&info);
  if (!failure.empty()) Fail("JPEG", failure);
  Fill(bitmap, rgb.data(), width, height, 3);
}

void LoadWebP(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
    Fail("WebP", "the header is damaged or truncated");
  if (features.has_animation) Fail("WebP", "an animated WebP cannot be a background picture");
  CheckSize("WebP", static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height));
  std::vector<uint8_t> rgba(static_cast<size_t>(features.width) * features.height * 4);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(), features.width * 4) == nullptr)
    Fail("WebP", "the image data is damaged or truncated");
  Fill(bitmap, rgba.data(), features.width, features.height, 4);
}

}  // namespace

void RegisterPictureDecoder(TPictureDecoder decoder) {
  std::lock_guard<std::mutex> lock(DecodersLock());
  for (TPictureDecoder d : Decoders())
    if (d == decoder) return;
  Decoders().push_back(decoder);
}

void TBitmap::LoadPictureFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[12] = {};
  const size_t got = static_cast<size_t>(stream.ReadSome(head, sizeof head));
  stream.SetPosition(start);
  auto is = [&](size_t at, const char* magic, size_t length) {
    return got >= at + length && std::memcmp(head + at, magic, length) == 0;
  };
  // An empty file is an empty picture, as BMP reading has it; BMP also
  // answers for what is too short to tell.
  if (got < 4 || is(0, "BM", 2)) {
    LoadFromStream(stream);
    return;
  }
  if (is(0, "\x89PNG\r\n\x1a\n", 8)) return LoadPng(*this, ReadRest(stream, "PNG"));
  if (is(0, "\xFF\xD8\xFF", 3)) return LoadJpeg(*this, ReadRest(stream, "JPEG"));
  if (is(0, "RIFF", 4) && is(8, "WEBP", 4)) return LoadWebP(*this, ReadRest(stream, "WebP"));
  std::vector<TPictureDecoder> decoders;
  {
    std::lock_guard<std::mutex> lock(DecodersLock());
    decoders = Decoders();
  }
  for (TPictureDecoder decode : decoders) {
    stream.SetPosition(start);
    if (decode(stream, *this)) return;
  }
  throw EInvalidGraphic(kUnknownFormat);
}
