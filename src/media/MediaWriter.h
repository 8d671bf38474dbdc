// Writing an animation as WebP, animated PNG, MP4 or WebM. Frames go in one
// at a time in full colour with their delays and are coded as they come, so
// a writer keeps only coded bytes (video in a temporary file, WebP and PNG in
// memory), never the pictures. Use: CreateMediaWriter, AddFrame for every
// frame, Finish, then SaveToStream into the file being written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaFormat.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

// A format that cannot be written here, or a coder that failed; one line.
class EMediaError : public Exception {
 public:
  using Exception::Exception;
};

struct TMediaOptions {
  int Width = 0;
  int Height = 0;
  // -1: the format's own default (lossless WebP, the video coders' usual
  // quality); 0 to 100: lossy, higher is better and larger.
  int Quality = -1;
  // How often the animation plays: 0 for ever (WebP, animated PNG; video
  // files play once, players loop them).
  int Loops = 0;
  // Video: the time of one frame in hundredths of a second
  // (VideoFramePeriod of the delays to come). 0: from the first delay.
  int PeriodCs = 0;
  // The fourth byte of each pixel is alpha; otherwise it is ignored and the
  // pictures are opaque.
  bool Alpha = false;
};

class TMediaWriter {
 public:
  virtual ~TMediaWriter();

  // One picture: Width x Height pixels of four bytes (blue, green, red, alpha
  // or unused, as the platform's 32-bit bitmaps keep them), rows top first,
  // `stride` bytes apart; shown for delayCs hundredths of a second. A picture
  // shown for no time is left out (a later one replaces it at once), unless
  // no other comes.
  void AddFrame(const uint8_t* pixels, int stride, int delayCs);
  // Every frame is in: the coders are flushed.
  void Finish();
  // The finished file.
  void SaveToStream(TStream& stream);

  // Pictures coded so far (after Finish: in the file).
  int Frames() const { return FFrames; }
  // One play of what was added, in hundredths of a second.
  int64_t LengthCs() const { return FLengthCs; }

 protected:
  explicit TMediaWriter(const TMediaOptions& options) : FOptions(options) {}
  virtual void Encode(const uint8_t* pixels, int stride, int delayCs) = 0;
  virtual void Close() = 0;
  virtual void Save(TStream& stream) = 0;
  const TMediaOptions FOptions;

 private:
  int FFrames = 0;
  int64_t FLengthCs = 0;
  bool FFinished = false;
  std::vector<uint8_t> FHeld;  // the last picture shown for no time, while no other came
};

// A writer for WebP, animated PNG, MP4 or WebM (not GIF). EMediaError when
// the format's coder is missing from this system's libraries or refuses the
// size.
std::unique_ptr<TMediaWriter> CreateMediaWriter(TMediaFormat format, const TMediaOptions& options);

// The video frame time that shows every delay exactly as a whole number of
// frames: the largest common divisor of the delays that are not 0 (1
// hundredth when none is), in hundredths of a second.
int VideoFramePeriod(const std::vector<int>& delaysCs);

// The pixel size video is coded at: odd sides grow by one (4:2:0 colour
// needs even sides); the new column or row repeats the edge.
inline int EvenSide(int side) { return side + (side & 1); }

// Messages of the writers.
namespace mediatext {
inline const char kAfterFinish[] = "the animation is already finished";
inline const char kNoFrames[] = "the animation has no frames";
}  // namespace mediatext
