// Animated WebP through libwebp's animation encoder: each picture is coded
// against the one before (only the changed rectangle, blended or not, as
// comes out smaller), lossless unless a quality is asked for.
#include <webp/encode.h>
#include <webp/mux.h>

#include "media/MediaWriterImpl.h"

namespace {

class TWebPWriter : public TMediaWriter {
 public:
  explicit TWebPWriter(const TMediaOptions& options) : TMediaWriter(options) {
    if (!WebPConfigInit(&FConfig)) throw EMediaError("cannot write WebP: this system's libwebp does not match");
    if (options.Quality < 0) {
      // Level 6 of 9 (method 4, quality 75): on the boards, level 9 saves
      // about 1 % for twenty times the work.
      WebPConfigLosslessPreset(&FConfig, 6);
    } else {
      FConfig.lossless = 0;
      FConfig.quality = static_cast<float>(options.Quality);
      FConfig.method = 4;
    }
    WebPAnimEncoderOptions anim;
    if (!WebPAnimEncoderOptionsInit(&anim)) throw EMediaError("cannot write WebP: this system's libwebp does not match");
    // Loop count: how often it plays, 0 for ever (as browsers read it).
    anim.anim_params.loop_count = options.Loops;
    anim.allow_mixed = 0;
    // Each frame tried as a key frame and against the one before, with each
    // way of leaving it: about 5 % smaller on the boards, at little cost.
    anim.minimize_size = 1;
    // Sides are 14-bit numbers in the file.
    constexpr int kLargestSide = 16383;
    if (options.Width <= kLargestSide && options.Height <= kLargestSide)
      FEncoder = WebPAnimEncoderNew(options.Width, options.Height, &anim);
    if (FEncoder == nullptr)
      throw EMediaError("cannot write WebP: libwebp refuses a picture of " + std::to_string(options.Width) + " x " +
                        std::to_string(options.Height) + " (at most 16383 x 16383)");
  }
  ~TWebPWriter() override {
    WebPDataClear(&FData);
    if (FEncoder) WebPAnimEncoderDelete(FEncoder);
  }

 protected:
  void Encode(const uint8_t* pixels, int stride, int delayCs) override {
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw EMediaError("cannot write WebP: this system's libwebp does not match");
    picture.width = FOptions.Width;
    picture.height = FOptions.Height;
    picture.use_argb = 1;
    const int imported = FOptions.Alpha ? WebPPictureImportBGRA(&picture, pixels, stride)
                                        : WebPPictureImportBGRX(&picture, pixels, stride);
    if (!imported) {
      WebPPictureFree(&picture);
      throw EOutOfMemory("out of memory coding a WebP frame");
    }
    const int ok = WebPAnimEncoderAdd(FEncoder, &picture, FTimestampMs, &FConfig);
    WebPPictureFree(&picture);
    if (!ok) throw EMediaError(std::string("cannot code a WebP frame: ") + WebPAnimEncoderGetError(FEncoder));
    // Timestamps in milliseconds; GIF delays are hundredths.
    FTimestampMs += delayCs * 10;
  }
  void Close() override {
    if (!WebPAnimEncoderAdd(FEncoder, nullptr, FTimestampMs, nullptr) ||
        !WebPAnimEncoderAssemble(FEncoder, &FData))
      throw EMediaError(std::string("cannot finish the WebP file: ") + WebPAnimEncoderGetError(FEncoder));
    WebPAnimEncoderDelete(FEncoder);
    FEncoder = nullptr;
  }
  void Save(TStream& stream) override { stream.WriteBuffer(FData.bytes, static_cast<int64_t>(FData.size)); }

 private:
  WebPConfig FConfig{};
  WebPAnimEncoder* FEncoder = nullptr;
  WebPData FData{nullptr, 0};
  int FTimestampMs = 0;
};

}  // namespace

std::unique_ptr<TMediaWriter> CreateWebPWriter(const TMediaOptions& options) {
  return std::make_unique<TWebPWriter>(options);
}
