/*
 * Converts a GIF into another animation format by replaying it the way a viewer would.
 * GifConvertCommand parses the arguments, settles the output format from the extension and
 * --format, and loads the GIF. It then walks the frames twice with a TGIFScreen: the first pass
 * collects the shown delays and whether any composed picture has transparency, and the second
 * feeds each composed picture to a media writer built from those findings. Draw and Dispose must
 * alternate frame by frame, because Dispose uses the disposal, rectangle and saved pixels that
 * Draw recorded. WriteFramePng instead writes one frame's own pixels, not composed, as RGBA PNG.
 */
#include "cli/GifConvert.h"

#include <cstring>

#include "cli/GifFiles.h"
#include "gif/GIFImage.h"
#include "media/MediaWriter.h"
#include "media/PngFile.h"
#include "platform/FileUtils.h"
#include "platform/StandardStreams.h"

const char kConvertUsage[] =
    "Usage: klaptor-gif convert IN.gif OUT [--format NAME] [--quality N] [--force]\n"
    "\n"
    "Writes the animation of IN as OUT in the format its extension names: .webp\n"
    "(animated WebP, lossless), .png or .apng (animated PNG), .mp4 (H.264), .webm\n"
    "(VP9). Each picture is what a viewer shows of IN at that time (frames composed\n"
    "with their disposal and transparency) for the frame's delay; delays of 0 or 1\n"
    "hundredth are shown for a tenth of a second, as browsers do. WebP and PNG keep\n"
    "IN's loop count; video is played once (players loop it). IN may be '-' for\n"
    "standard input, OUT '-' for standard output (with --format).\n"
    "\n"
    "  --format NAME  webp, png (or apng), mp4 or webm: for OUT without an extension\n"
    "  --quality N    0 to 100: lossy WebP at that quality; MP4 and WebM the coder's\n"
    "                 quality (higher is better and larger)\n"
    "  --force        replace an existing OUT that is not of OUT's format\n";

namespace {

// The screen a viewer keeps while it plays a GIF, four bytes a pixel (blue,
// green, red, alpha), starting transparent.
class TGIFScreen {
 public:
  // The buffer holds Width*Height*4 zero bytes, so every pixel starts with alpha 0. The product is
  // taken in size_t so that a large screen does not overflow int.
  TGIFScreen(int Width, int Height)
      : FWidth(Width), FHeight(Height), FPixels(static_cast<size_t>(Width) * Height * 4, 0) {}

  // Draws frame F; Pixels() is then what the viewer shows for its delay.
  void Draw(TGIFSubImage& F) {
    const TGIFGraphicControlExtension* g = F.GraphicControlExtension();
    // With no graphic control extension the disposal is dmNone, so the frame simply stays on the
    // screen.
    FDisposal = g != nullptr ? g->Disposal() : dmNone;
    // The whole screen is copied before drawing so that Dispose can put it back afterwards.
    if (FDisposal == dmPrevious) FSaved = FPixels;
    // The rectangle is recorded before the Empty return, so an empty frame's dmBackground disposal
    // still clears its area.
    FLeft = F.Left();
    FTop = F.Top();
    FFrameWidth = F.Width();
    FFrameHeight = F.Height();
    if (F.Empty()) return;
    TGIFColorMap& map = F.ActiveColorMap();
    // An index of -1 never matches a pixel, so without the transparency flag and an extension
    // every pixel is painted.
    const int transparent = F.Transparent() && g != nullptr ? g->TransparentColorIndex() : -1;
    const uint8_t* data = F.Data();
    for (int y = 0; y < F.Height(); ++y) {
      const int sy = F.Top() + y;
      // A frame may reach past the screen, so rows and columns outside it are skipped rather than
      // written.
      if (sy < 0 || sy >= FHeight) continue;
      for (int x = 0; x < F.Width(); ++x) {
        const int sx = F.Left() + x;
        // Frame data is one index byte a pixel, row after row, each row F.Width() bytes long.
        const int c = data[static_cast<size_t>(y) * F.Width() + x];
        // A transparent pixel leaves what the earlier frames put there.
        if (sx < 0 || sx >= FWidth || c == transparent) continue;
        uint8_t* p = &FPixels[(static_cast<size_t>(sy) * FWidth + sx) * 4];
        // For example, with a 4-entry table, index 7 is painted black by the else branch.
        if (c < map.Count()) {
          const TGIFColor& e = map.Entry(c);
          p[0] = e.Blue;
          p[1] = e.Green;
          p[2] = e.Red;
        } else {
          p[0] = p[1] = p[2] = 0;  // beyond the table: black, as browsers show it
        }
        // Every painted pixel becomes fully opaque, whatever was there before.
        p[3] = 255;
      }
    }
  }

  // What the frame drawn last leaves for the next one.
  void Dispose() {
    // swap puts back the copy made in Draw. FSaved then holds the drawn picture, but the next
    // dmPrevious frame copies the screen into it again before it is used.
    if (FDisposal == dmPrevious && !FSaved.empty()) {
      FPixels.swap(FSaved);
    } else if (FDisposal == dmBackground) {
      // Browsers clear to transparent rather than to the background colour.
      for (int y = std::max(0, FTop); y < std::min(FHeight, FTop + FFrameHeight); ++y)
        for (int x = std::max(0, FLeft); x < std::min(FWidth, FLeft + FFrameWidth); ++x)
          std::memset(&FPixels[(static_cast<size_t>(y) * FWidth + x) * 4], 0, 4);
    }
  }

  const uint8_t* Pixels() const { return FPixels.data(); }
  // Checks only the alpha byte of each pixel (every fourth byte from offset 3). A single pixel
  // below 255 makes the screen count as not opaque.
  bool Opaque() const {
    for (size_t i = 3; i < FPixels.size(); i += 4)
      if (FPixels[i] != 255) return false;
    return true;
  }

 private:
  int FWidth, FHeight;
  std::vector<uint8_t> FPixels, FSaved;
  TDisposalMethod FDisposal = dmNone;
  int FLeft = 0, FTop = 0, FFrameWidth = 0, FFrameHeight = 0;
};

// A frame's delay as browsers show it: 0 and 1 hundredth mean a tenth.
int ShownDelay(TGIFSubImage& F) {
  const TGIFGraphicControlExtension* g = F.GraphicControlExtension();
  const int d = g != nullptr ? g->Delay() : 0;
  // Delays are in hundredths of a second. For example, 0 or 1 gives 10, and 5 stays 5.
  return d <= 1 ? 10 : d;
}

// How often the GIF plays: 0 for ever, else once and its repeats.
int PlaysOf(TGIFImage& Doc) {
  // Looks through every frame's extensions and takes the first loop extension found. For example,
  // Loops 3 gives 4 plays and Loops 0 gives 0 (for ever). A file without one plays once.
  for (int i = 0; i < Doc.Images().Count(); ++i) {
    TGIFExtensionList& list = Doc.Images()[i]->Extensions();
    for (int k = 0; k < list.Count(); ++k)
      if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list[k])) return loop->Loops() == 0 ? 0 : loop->Loops() + 1;
  }
  return 1;
}

int QualityArg(const std::string& Value) {
  int q = -1;
  // The digit check rejects signs, spaces and an empty value before TryStrToInt, so "-5" and " 5"
  // fail; "101" fails on the range.
  if (Value.empty() || Value.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(Value, q) || q > 100)
    throw UsageError{"convert: --quality '" + Value + "': a number from 0 to 100"};
  return q;
}

}  // namespace

int GifConvertCommand(const std::vector<std::string>& Args) {
  std::vector<std::string> files;
  std::string formatName;
  int quality = -1;
  bool force = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    // Takes the value from "--name=value" when it is written inline. Otherwise it takes the next
    // argument and advances i past it, so "--quality 80" consumes "80". The option must not be the
    // last word.
    auto value = [&](const std::string& name) -> std::string {
      if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
      if (i + 1 >= Args.size()) throw UsageError{"convert: " + name + " needs a value"};
      return Args[++i];
    };
    if (a == "--format" || a.rfind("--format=", 0) == 0) {
      formatName = value("--format");
    } else if (a == "--quality" || a.rfind("--quality=", 0) == 0) {
      quality = QualityArg(value("--quality"));
    } else if (a == "--force" || a == "-f") {
      force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{"convert: unknown option '" + a + "'"};
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) throw UsageError{"convert takes an input GIF and an output file"};
  const std::string& out = files[1];
  std::optional<TMediaFormat> format;
  if (!formatName.empty()) {
    format = MediaFormatByName(formatName);
    if (!format) throw UsageError{"convert: --format '" + formatName + "': one of " + KnownMediaFormats()};
  }
  // Only a real path with an extension takes part. For standard output or a bare name, --format
  // alone decides.
  if (!IsStdStream(out) && HasExtension(out)) {
    const std::optional<TMediaFormat> named = MediaFormatOfFileName(out);
    if (!named && !format)
      throw UsageError{"convert: cannot tell the format of '" + out + "' from its name: use one of " +
                       KnownMediaFormats() + " as its extension, or --format"};
    if (named && format && *named != *format)
      throw UsageError{"convert: '" + out + "' names a " + MediaFormatName(*named) + " file but --format says " +
                       MediaFormatName(*format)};
    // When both are given they agree here, so taking the extension's format changes nothing in
    // that case.
    if (named) format = named;
  }
  if (!format) throw UsageError{"convert: say the format of '" + ShownName(out, true) + "' with --format"};
  if (*format == TMediaFormat::Gif) throw UsageError{"convert writes webp, png, mp4 or webm; for a GIF use recode or optimize"};
  // quality stays -1 when --quality is absent, so this fires only when it was given.
  if (quality >= 0 && *format == TMediaFormat::Apng) throw UsageError{"convert: --quality works only for webp, mp4 and webm"};
  // Passing false for SameFileAllowed means the output may never be the input file.
  CheckOutput(out, {files[0]}, FileKindOf(*format), force, false);

  TGIFImage doc;
  std::vector<std::string> warnings;
  LoadGif(doc, ReadGifBytes(files[0]), files[0], warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "klaptor-gif: %s: warning: %s\n", ShownName(files[0]).c_str(), w.c_str());
  const int w = doc.Width(), h = doc.Height();
  // A zero-sized screen would give the writer no pixels, so it is refused before any frame is
  // drawn.
  if (w <= 0 || h <= 0) throw Failure{ShownName(files[0]) + ": the GIF's screen has no pixels"};

  // One look over the pictures first: whether any shows transparency, and
  // every delay (video needs one frame time that shows them all).
  std::vector<int> delays;
  bool opaque = true;
  {
    // A scratch screen that repeats the second pass's Draw/Dispose order, so the delays and
    // opacity found here match the pictures written later.
    TGIFScreen screen(w, h);
    for (int i = 0; i < doc.Images().Count(); ++i) {
      TGIFSubImage* f = doc.Images()[i];
      screen.Draw(*f);
      // Empty frames add no picture and no delay but still dispose. This keeps the count of delays
      // equal to the frames AddFrame receives.
      if (!f->Empty()) {
        // A single composed picture with any transparent pixel makes the output ask for an alpha
        // channel.
        opaque = opaque && screen.Opaque();
        delays.push_back(ShownDelay(*f));
      }
      screen.Dispose();
    }
  }
  if (delays.empty()) throw Failure{ShownName(files[0]) + ": the GIF has no pictures"};

  TMediaOptions options;
  options.Width = w;
  options.Height = h;
  options.Quality = quality;
  options.Loops = PlaysOf(doc);
  // The period is derived from every shown delay gathered above, not from any one frame.
  options.PeriodCs = VideoFramePeriod(delays);
  options.Alpha = !opaque;
  try {
    std::unique_ptr<TMediaWriter> writer = CreateMediaWriter(*format, options);
    TGIFScreen screen(w, h);
    for (int i = 0; i < doc.Images().Count(); ++i) {
      TGIFSubImage* f = doc.Images()[i];
      screen.Draw(*f);
      // The row stride is w*4 bytes, one BGRA pixel per four bytes, matching the screen buffer.
      if (!f->Empty()) writer->AddFrame(screen.Pixels(), w * 4, ShownDelay(*f));
      screen.Dispose();
    }
    // Finish is called before any SaveToStream, whichever branch saves.
    writer->Finish();
    if (IsStdStream(out)) {
      // For standard output the whole file is encoded in memory before any byte is written.
      TMemoryStream s;
      writer->SaveToStream(s);
      WriteStandardOutput(std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
    } else {
      WriteFileAtomically(out, [&](TStream& s) { writer->SaveToStream(s); });
    }
  } catch (const EStreamError& e) {
    throw Failure{e.Message()};
  } catch (const Exception& e) {
    throw Failure{ShownName(out, true) + ": " + e.Message()};
  }
  return 0;
}

void WriteFramePng(const std::string& Path, const std::string& Shown, TGIFSubImage& F) {
  // Uses the frame's own rectangle only: no composing with earlier frames and no disposal.
  TGIFColorMap& map = F.ActiveColorMap();
  const int transparent = F.Transparent() && F.GraphicControlExtension() != nullptr
                              ? F.GraphicControlExtension()->TransparentColorIndex()
                              : -1;
  // One 4-byte pixel for each data byte.
  std::vector<uint8_t> px(static_cast<size_t>(F.DataSize()) * 4);
  const uint8_t* src = F.Data();
  for (int i = 0; i < F.DataSize(); ++i) {
    const int c = src[i];
    uint8_t* d = &px[static_cast<size_t>(i) * 4];
    if (c < map.Count()) {
      const TGIFColor& e = map.Entry(c);
      d[0] = e.Blue;
      d[1] = e.Green;
      d[2] = e.Red;
    } else if (map.Count() == 0) {
      d[0] = d[1] = d[2] = static_cast<uint8_t>(c);  // no colour table at all: the index as grey
    } else {
      // A table exists but the index is past its end: black, as Draw paints it.
      d[0] = d[1] = d[2] = 0;
    }
    // Unlike Draw, a transparent pixel keeps its table colour and only gets alpha 0.
    d[3] = c == transparent ? 0 : 255;
  }
  try {
    WriteFileAtomically(Path, [&](TStream& out) { WritePng(out, px.data(), F.Width() * 4, F.Width(), F.Height(), true); });
  } catch (const EStreamError& e) {
    throw Failure{e.Message()};
  } catch (const Exception& e) {
    throw Failure{Shown + ": " + e.Message()};
  }
}
