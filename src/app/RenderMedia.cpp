// TForm1's render into the formats other than GIF: the display is stepped
// through every frame as for a GIF, and each picture goes in full colour
// (before any GIF colour table) to a media writer with the GIF's delay.
#include <algorithm>
#include <cstring>
#include <set>

#include "app/main.h"
#include "platform/FileUtils.h"

namespace {

// A picture as four bytes a pixel (blue, green, red, unused), rows top first
// and packed.
void PixelsOf(const TBitmap& Picture, std::vector<uint8_t>& Out) {
  const int w = Picture.Width(), h = Picture.Height();
  Out.resize(static_cast<size_t>(w) * h * 4);
  const size_t row = static_cast<size_t>(w) * 4;
  if (Picture.BitsPerPixel() == 32) {
    for (int y = 0; y < h; ++y) std::memcpy(Out.data() + row * static_cast<size_t>(y), Picture.ScanLine(y), row);
  } else if (Picture.BitsPerPixel() == 24) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = Picture.ScanLine(y);
      uint8_t* out = Out.data() + row * static_cast<size_t>(y);
      for (int x = 0; x < w; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
    }
  } else {
    TBitmap copy(w, h, pf32bit);
    BitBlt(copy, 0, 0, w, h, Picture, 0, 0);
    PixelsOf(copy, Out);
  }
}

}  // namespace

bool TForm1::RenderMedia(TMediaFormat Format, const std::vector<std::string>& Lines, int64_t Total) {
  RenderedMedia.reset();
  TMediaOptions options;
  options.Width = Display->Width();
  options.Height = Display->Height();
  options.Quality = RenderQuality;
  options.Loops = GifLoops;
  if (IsVideoFormat(Format)) {
    // Every delay the frames will have, so that one frame time shows each
    // of them exactly (the same steps as PlayRenderFrames takes).
    const bool continuous = cbContinuous.Checked();
    std::set<int> delays;
    for (size_t i = 0; i < Lines.size(); ++i) {
      const std::string& from = i == 0 ? Lines.back() : Lines[i - 1];
      const int steps = std::max(Display->FoldStepsBetween(from, Lines[i]), 0);
      if (steps > 0) delays.insert(DelayOfStep(0, steps));
      if (!(continuous && steps > 0)) delays.insert(DelayOfStep(steps, steps));
    }
    options.PeriodCs = VideoFramePeriod(std::vector<int>(delays.begin(), delays.end()));
  }
  std::unique_ptr<TMediaWriter> writer = CreateMediaWriter(Format, options);

  auto capture = std::make_unique<TBitmap>(Display->Width(), Display->Height(), Display->Surface().PixelFormat());
  std::vector<uint8_t> pixels;
  int64_t counter = 0;
  const bool done = PlayRenderFrames(Lines, *capture, [&](const TBitmap& c) {
    PixelsOf(c, pixels);
    writer->AddFrame(pixels.data(), c.Width() * 4, FrameDelay());
    ++counter;
    ProgressBar.SetPosition(static_cast<int>(std::min<int64_t>(counter, Total)));
  });
  if (!done) return false;
  writer->Finish();
  RenderedFrames = writer->Frames();
  RenderedLength = writer->LengthCs();
  RenderedMedia = std::move(writer);
  RenderedMediaFormat = Format;
  return true;
}

void TForm1::WriteRender(const std::string& FileName, const std::vector<std::string>& Lines, int64_t Total) {
  // The name says which format goes into the file; a render made for
  // another one is played again in the format asked for.
  const TMediaFormat made = RenderedMedia ? RenderedMediaFormat : TMediaFormat::Gif;
  const TMediaFormat wanted = MediaFormatOfFileName(FileName).value_or(made);
  if (wanted != made) {
    if (Lines.empty()) throw EMediaError("the text is empty: nothing to write as " + std::string(MediaFormatName(wanted)));
    StatusBar.SetPanelText(0, formtext::RenderingGIF);
    const bool wasAnimating = Display->AutoAnimate();
    Display->SetAutoAnimate(false);
    const bool done = RenderMedia(wanted, Lines, Total);
    Display->SetAutoAnimate(wasAnimating);
    if (!done) {
      RenderedMedia.reset();
      StatusBar.SetPanelText(0, formtext::Cancelled);
      return;
    }
    StatusBar.SetPanelText(0, formtext::Done);
  }
  WriteFileAtomically(
      FileName, [this](TStream& s) { SaveRenderTo(s); }, [this] { return ConfirmWrite(); });
}
