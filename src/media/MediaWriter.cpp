#include "media/MediaWriter.h"

#include <cstring>
#include <numeric>

TMediaWriter::~TMediaWriter() = default;

void TMediaWriter::AddFrame(const uint8_t* pixels, int stride, int delayCs) {
  if (FFinished) throw EMediaError(mediatext::kAfterFinish);
  const size_t row = static_cast<size_t>(FOptions.Width) * 4;
  if (delayCs <= 0) {
    // Viewers skip a picture held for no time; it is kept only in case no
    // picture follows it at all.
    FHeld.resize(row * static_cast<size_t>(FOptions.Height));
    for (int y = 0; y < FOptions.Height; ++y)
      std::memcpy(FHeld.data() + row * static_cast<size_t>(y), pixels + static_cast<ptrdiff_t>(stride) * y, row);
    return;
  }
  FHeld.clear();
  Encode(pixels, stride, delayCs);
  ++FFrames;
  FLengthCs += delayCs;
}

void TMediaWriter::Finish() {
  if (FFinished) return;
  if (FFrames == 0 && !FHeld.empty()) {
    // Only pictures held for no time: the last one stands, for the tenth of a
    // second that browsers give such a GIF frame.
    Encode(FHeld.data(), FOptions.Width * 4, 10);
    ++FFrames;
    FLengthCs += 10;
  }
  FHeld.clear();
  if (FFrames == 0) throw EMediaError(mediatext::kNoFrames);
  FFinished = true;
  Close();
}

void TMediaWriter::SaveToStream(TStream& stream) {
  Finish();
  Save(stream);
}

int VideoFramePeriod(const std::vector<int>& delaysCs) {
  int period = 0;
  for (int d : delaysCs)
    if (d > 0) period = std::gcd(period, d);
  return period > 0 ? period : 1;
}

#include "media/MediaWriterImpl.h"

std::unique_ptr<TMediaWriter> CreateMediaWriter(TMediaFormat format, const TMediaOptions& options) {
  if (options.Width <= 0 || options.Height <= 0) throw EMediaError("cannot write an animation of no pixels");
  switch (format) {
    case TMediaFormat::WebP: return CreateWebPWriter(options);
    case TMediaFormat::Apng:
    case TMediaFormat::Mp4:
    case TMediaFormat::WebM: return CreateAvWriter(format, options);
    case TMediaFormat::Gif: break;
  }
  throw EMediaError("GIF files are written by the GIF document");
}
