// Animated PNG, MP4 (H.264) and WebM (VP9) through libavcodec and
// libavformat. The muxer writes into a temporary file of its own (MP4's index
// is moved to the front at the end, which needs a file to read back); the
// caller copies it into the real output when all went well.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "media/MediaWriterImpl.h"

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct TAvFormat {
  const char* Name;     // in messages
  const char* Muxer;
  const char* Encoder;
  const char* Package;  // where the encoder usually comes from
};

TAvFormat AvFormatOf(TMediaFormat format) {
  switch (format) {
    case TMediaFormat::Mp4: return {"MP4", "mp4", "libx264", "libx264"};
    case TMediaFormat::WebM: return {"WebM", "webm", "libvpx-vp9", "libvpx"};
    default: return {"animated PNG", "apng", "apng", "libavcodec"};
  }
}

// The muxer's file: a file without a name in the temporary folder, which the
// system takes away when the last descriptor closes, even when the program is
// killed (O_TMPFILE, or a name unlinked at once where the file system has no
// O_TMPFILE). libavformat opens it again, for writing and for moving MP4's
// index to the front, through its /proc/self/fd link.
class TTempFile {
 public:
  TTempFile() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    FFd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FFd < 0) {
      std::string pattern = (dir / "klaptor-media-XXXXXX").string();
      FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (FFd < 0) throw EMediaError("cannot make a temporary file in " + dir.string() + ": " + std::strerror(errno));
      ::unlink(pattern.c_str());
    }
    FPath = "/proc/self/fd/" + std::to_string(FFd);
    if (::access(FPath.c_str(), R_OK | W_OK) != 0) {
      ::close(FFd);
      throw EMediaError("cannot reach the temporary file through " + FPath + " (is /proc mounted?)");
    }
  }
  ~TTempFile() { ::close(FFd); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Path() const { return FPath; }
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
  std::string FPath;
};

class TAvWriter : public TMediaWriter {
 public:
  TAvWriter(TMediaFormat format, const TMediaOptions& options)
      : TMediaWriter(options), FFormat(AvFormatOf(format)), FVideo(IsVideoFormat(format)) {
    try {
      Open(format);
    } catch (...) {
      Release();
      throw;
    }
  }
  ~TAvWriter() override { Release(); }

 protected:
  void Encode(const uint8_t* pixels, int stride, int delayCs) override {
    Convert(pixels, stride);
    if (FVideo) {
      // A constant frame rate: the picture is repeated until the animation's
      // clock has reached its end, rounded to whole frames, and shown at
      // least once.
      FTimeCs += delayCs;
      const int64_t end = std::llround(static_cast<double>(FTimeCs) / FPeriodCs);
      const int64_t repeats = std::max<int64_t>(1, end - FPts);
      for (int64_t k = 0; k < repeats; ++k) {
        FFrame->pts = FPts++;
        Send(FFrame);
      }
    } else {
      // Animated PNG: one frame, its delay from the next one's time stamp
      // (the last one's from final_delay), in hundredths as the GIF had it.
      FFrame->pts = FTimeCs;
      FTimeCs += delayCs;
      FLastDelayCs = delayCs;
      Send(FFrame);
    }
  }

  void Close() override {
    if (!FVideo) {
      const std::string last = std::to_string(FLastDelayCs) + "/100";
      av_opt_set(FFormatContext->priv_data, "final_delay", last.c_str(), 0);
    }
    Send(nullptr);
    Check(av_write_trailer(FFormatContext), "cannot finish the file");
    const int closed = avio_closep(&FFormatContext->pb);
    Check(closed, "cannot write the file");
  }

  void Save(TStream& stream) override {
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(FTemp.Fd(), buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EMediaError("cannot read back the " + std::string(FFormat.Name) + " file: " + std::strerror(errno));
      if (n == 0) break;
      stream.WriteBuffer(buffer.data(), static_cast<int64_t>(n));
      at += n;
    }
  }

 private:
  void Open(TMediaFormat format) {
    const AVCodec* codec = avcodec_find_encoder_by_name(FFormat.Encoder);
    if (codec == nullptr)
      throw EMediaError(std::string("cannot write ") + FFormat.Name + ": this system's libavcodec has no " +
                        FFormat.Encoder + " encoder (install a libavcodec built with " + FFormat.Package + ")");
    Check(avformat_alloc_output_context2(&FFormatContext, nullptr, FFormat.Muxer, FTemp.Path().c_str()),
          std::string("cannot write ") + FFormat.Name + ": this system's libavformat has no " + FFormat.Muxer + " muxer");
    FStream = avformat_new_stream(FFormatContext, nullptr);
    FCodec = avcodec_alloc_context3(codec);
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    if (!FStream || !FCodec || !FPacket || !FFrame) throw EOutOfMemory("out of memory starting the coder");

    const int width = FVideo ? EvenSide(FOptions.Width) : FOptions.Width;
    const int height = FVideo ? EvenSide(FOptions.Height) : FOptions.Height;
    FCodec->width = width;
    FCodec->height = height;
    FPeriodCs = FOptions.PeriodCs > 0 ? FOptions.PeriodCs : 1;
    AVDictionary* codecOptions = nullptr;
    if (FVideo) {
      FCodec->time_base = AVRational{FPeriodCs, 100};
      FCodec->framerate = AVRational{100, FPeriodCs};
      FCodec->pix_fmt = AV_PIX_FMT_YUV420P;
      // Pictures are sRGB; the video says it is BT.709, which is what
      // browsers assume for untagged video too.
      FCodec->colorspace = AVCOL_SPC_BT709;
      FCodec->color_primaries = AVCOL_PRI_BT709;
      FCodec->color_trc = AVCOL_TRC_BT709;
      FCodec->color_range = AVCOL_RANGE_MPEG;
      FCodec->thread_count = 2;
      // Long stretches of repeated pictures: few key frames.
      FCodec->gop_size = std::max(10, 1000 / FPeriodCs);  // about every 10 s
      if (format == TMediaFormat::Mp4) {
        // Quality -1: the usual crf 23; with the slow preset and the
        // animation tuning smaller than x264's defaults at the same PSNR.
        const int crf = FOptions.Quality < 0 ? 23 : (100 - FOptions.Quality) * 51 / 100;
        av_dict_set(&codecOptions, "crf", std::to_string(crf).c_str(), 0);
        av_dict_set(&codecOptions, "preset", "slow", 0);
        // Flat colours and large still areas.
        av_dict_set(&codecOptions, "tune", "animation", 0);
        av_dict_set(&codecOptions, "profile", "high", 0);
      } else {
        const int crf = FOptions.Quality < 0 ? 31 : (100 - FOptions.Quality) * 63 / 100;
        av_dict_set(&codecOptions, "crf", std::to_string(crf).c_str(), 0);
        FCodec->bit_rate = 0;  // constant quality
        av_dict_set(&codecOptions, "deadline", "good", 0);
        av_dict_set(&codecOptions, "cpu-used", "2", 0);
        av_dict_set(&codecOptions, "row-mt", "1", 0);
      }
    } else {
      FCodec->time_base = AVRational{1, 100};
      // RGBA even for opaque pictures: on RGB the encoder takes a frame
      // disposed to the background for black, where viewers make it
      // transparent (holes in a black board).
      FCodec->pix_fmt = AV_PIX_FMT_RGBA;
      FCodec->compression_level = 9;
      av_dict_set(&codecOptions, "pred", "mixed", 0);
    }
    if (FFormatContext->oformat->flags & AVFMT_GLOBALHEADER) FCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(FCodec, codec, &codecOptions);
    av_dict_free(&codecOptions);
    Check(opened, std::string("cannot start the ") + FFormat.Encoder + " encoder for " + std::to_string(width) + " x " +
                      std::to_string(height));
    Check(avcodec_parameters_from_context(FStream->codecpar, FCodec), "cannot start the muxer");
    FStream->time_base = FCodec->time_base;
    if (FVideo) FStream->avg_frame_rate = FCodec->framerate;

    Check(avio_open(&FFormatContext->pb, FTemp.Path().c_str(), AVIO_FLAG_WRITE), "cannot open the temporary file");
    AVDictionary* muxerOptions = nullptr;
    if (format == TMediaFormat::Mp4) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    // Animated PNG: how often it plays, 0 for ever.
    if (format == TMediaFormat::Apng) av_dict_set(&muxerOptions, "plays", std::to_string(FOptions.Loops).c_str(), 0);
    const int header = avformat_write_header(FFormatContext, &muxerOptions);
    av_dict_free(&muxerOptions);
    Check(header, "cannot write the file's header");

    FFrame->format = FCodec->pix_fmt;
    FFrame->width = width;
    FFrame->height = height;
    Check(av_frame_get_buffer(FFrame, 0), "out of memory for a frame");
    const AVPixelFormat source = FOptions.Alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    FScale = sws_getContext(width, height, source, width, height, FCodec->pix_fmt,
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (FScale == nullptr) throw EMediaError("cannot convert the pictures' colours for the coder");
    if (FVideo) {
      sws_setColorspaceDetails(FScale, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                               1 << 16, 1 << 16);
      if (width != FOptions.Width || height != FOptions.Height)
        FPadded.resize(static_cast<size_t>(width) * height * 4);
    }
  }

  // The picture into FFrame, grown to even sides for video.
  void Convert(const uint8_t* pixels, int stride) {
    Check(av_frame_make_writable(FFrame), "out of memory for a frame");
    const uint8_t* source = pixels;
    int sourceStride = stride;
    if (!FPadded.empty()) {
      const int w = FOptions.Width, h = FOptions.Height, pw = FFrame->width;
      for (int y = 0; y < FFrame->height; ++y) {
        const uint8_t* in = pixels + static_cast<ptrdiff_t>(stride) * std::min(y, h - 1);
        uint8_t* out = FPadded.data() + static_cast<size_t>(pw) * 4 * static_cast<size_t>(y);
        std::memcpy(out, in, static_cast<size_t>(w) * 4);
        if (pw > w) std::memcpy(out + static_cast<size_t>(w) * 4, in + static_cast<size_t>(w - 1) * 4, 4);
      }
      source = FPadded.data();
      sourceStride = pw * 4;
    }
    const uint8_t* planes[4] = {source, nullptr, nullptr, nullptr};
    const int strides[4] = {sourceStride, 0, 0, 0};
    sws_scale(FScale, planes, strides, 0, FFrame->height, FFrame->data, FFrame->linesize);
  }

  void Send(AVFrame* frame) {
    Check(avcodec_send_frame(FCodec, frame), std::string("the ") + FFormat.Encoder + " encoder failed");
    for (;;) {
      const int got = avcodec_receive_packet(FCodec, FPacket);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
      Check(got, std::string("the ") + FFormat.Encoder + " encoder failed");
      av_packet_rescale_ts(FPacket, FCodec->time_base, FStream->time_base);
      FPacket->stream_index = FStream->index;
      Check(av_interleaved_write_frame(FFormatContext, FPacket), "cannot write the file");
    }
    if (FFormatContext->pb && FFormatContext->pb->error < 0) Check(FFormatContext->pb->error, "cannot write the file");
  }

  void Check(int code, const std::string& what) const {
    if (code >= 0) return;
    throw EMediaError(what + " (" + FFormat.Name + "): " + AvError(code));
  }

  void Release() {
    if (FScale) sws_freeContext(FScale);
    FScale = nullptr;
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FCodec);
    if (FFormatContext) {
      if (FFormatContext->pb) avio_closep(&FFormatContext->pb);
      avformat_free_context(FFormatContext);
      FFormatContext = nullptr;
    }
  }

  const TAvFormat FFormat;
  const bool FVideo;
  TTempFile FTemp;
  AVFormatContext* FFormatContext = nullptr;
  AVStream* FStream = nullptr;
  AVCodecContext* FCodec = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  SwsContext* FScale = nullptr;
  std::vector<uint8_t> FPadded;
  int FPeriodCs = 1;
  int64_t FTimeCs = 0;  // the animation's clock: where the next picture starts
  int64_t FPts = 0;     // video frames sent
  int FLastDelayCs = 0;
};

}  // namespace

std::unique_ptr<TMediaWriter> CreateAvWriter(TMediaFormat format, const TMediaOptions& options) {
  // Failures come back as one line of ours; the libraries say nothing.
  av_log_set_level(AV_LOG_QUIET);
  return std::make_unique<TAvWriter>(format, options);
}
