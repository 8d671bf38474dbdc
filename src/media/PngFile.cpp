/*
 * Repacks one four-byte-per-pixel frame into tightly packed RGB or RGBA rows, then codes it with
 * libspng into a memory buffer and writes that buffer to the stream in one call.
 */
#include "media/PngFile.h"

#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "media/MediaWriter.h"

void WritePng(TStream& stream, const uint8_t* pixels, int stride, int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * channels);
  uint8_t* out = image.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = pixels + static_cast<ptrdiff_t>(stride) * y;
    // The source bytes are blue, green, red, alpha, and PNG wants red, green, blue, so bytes 2, 1
    // and 0 are taken, and the fourth byte only with alpha.
    for (int x = 0; x < width; ++x, in += 4) {
      *out++ = in[2];
      *out++ = in[1];
      *out++ = in[0];
      if (alpha) *out++ = in[3];
    }
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) throw EOutOfMemory("out of memory writing a PNG file");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  int error = spng_set_ihdr(ctx.get(), &ihdr);
  if (!error) error = spng_encode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (error) throw EMediaError(std::string("cannot code a PNG file: ") + spng_strerror(error));
  size_t size = 0;
  void* png = spng_get_png_buffer(ctx.get(), &size, &error);
  if (png == nullptr) throw EMediaError(std::string("cannot code a PNG file: ") + spng_strerror(error));
  // The PNG buffer belongs to the caller and is freed with free, also when WriteBuffer throws.
  std::unique_ptr<void, decltype(&std::free)> owned(png, &std::free);
  stream.WriteBuffer(png, static_cast<int64_t>(size));
}
