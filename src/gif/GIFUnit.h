// The GIF model's vocabulary: its settings and enumerations, the
// process-wide switches, the event types and the unit routines the model
// shares. Part of gif/GIFImage.h, which callers include.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif/GIFMessages.h"
#include "gif/codec/Compression.h"
#include "gif/codec/GIFError.h"
#include "gif/codec/StreamBytes.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/Types.h"

class TGIFImage;
class TGIFHeader;
class TGIFSubImage;
class TGIFItem;
class TGIFList;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFColorMap;
class TGIFGlobalColorMap;
class TGIFLocalColorMap;
class TGIFExtensionList;
class TGIFImageList;
struct TCodedImage;

// ---------------------------------------------------------------------------
// Settings and enumerations

// Colour reduction methods used when a true-colour bitmap becomes a frame.
enum TColorReduction : uint8_t {
  ReduceNone = 0,
  ReduceSystem20 = 1,
  ReduceHalftone = 2,
  ReduceGray4 = 3,
  ReduceMonochrome = 4,
  ReduceGray256 = 5,
  ReduceNetscape216 = 6,
  ReduceOctree = 7,
  ReduceOctreeSystem = 8,
  ReducePalette = 9,
};

// Dithering applied by colour reduction.
enum TDitherMode : uint8_t {
  DitherNone = 0,
  DitherFloydSteinberg = 1,
  DitherStucki = 2,
  DitherSierra = 3,
  DitherJaJuNi = 4,
  DitherSteveArche = 5,
  DitherBurkes = 6,
};

// Drawing and playback flags (bit numbers of DrawOptions).
enum TGIFDrawOption : uint16_t {
  doAsync = 1 << 0,
  doTransparent = 1 << 1,
  doAnimate = 1 << 2,
  doLoop = 1 << 3,
  doLoopForever = 1 << 4,
  doValidateCanvas = 1 << 5,
  doDirectDraw = 1 << 6,
  doClearOnLoop = 1 << 7,
  doTile = 1 << 8,
  doFixedPalette = 1 << 9,
  doPaletteDeviceOnly = 1 << 10,
};
using TGIFDrawOptions = uint16_t;

// Painter thread priority on the seven-step scale (0 idle .. 6 time-critical).
using TThreadPriority = uint8_t;

// Frame optimisation options (TGIFImage::Optimize).
enum TGIFOptimizeOption : uint8_t {
  foCrop = 1,
  foMerge = 2,
  foCleanup = 4,
  foColorMaps = 8,
  foReduceColors = 16,
};
using TGIFOptimizeOptions = uint8_t;

// Disposal methods of the graphic control extension (values 4..7 are kept
// as read but have no name).
enum TDisposalMethod : uint8_t { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

// The initial values every new document takes.
struct TGIFImageDefaults {
  TGIFDrawOptions DrawOptions;
  TColorReduction ColorReduction;
  int32_t ReductionBits;
  TDitherMode DitherMode;
  TGIFCompression Compression;
  TThreadPriority ThreadPriority;
  int32_t AnimationSpeed;  // percent of the stored frame delays
  TColor BackgroundColor;
};

inline constexpr TGIFImageDefaults GIFImageDefaults = {
    /*DrawOptions*/ 0x060F,
    /*ColorReduction*/ ReduceNetscape216,
    /*ReductionBits*/ 8,
    /*DitherMode*/ DitherNone,
    /*Compression*/ gcLZW,
    /*ThreadPriority*/ 3,
    /*AnimationSpeed*/ 100,
    /*BackgroundColor*/ clNone,
};

// Process-wide switches of the GIF unit.
// True when the screen has at most 8 bits per pixel; a headless process has a
// true-colour "screen", so this starts false.
extern bool PaletteDevice;
// When true every frame renders its Bitmap right after it is read.
extern bool RenderOnLoad;
// When true the document optimises itself before it is streamed as a property.
extern bool OptimizeOnStream;

// ---------------------------------------------------------------------------
// Events

enum TProgressStage { psStarting = 0, psRunning = 1, psEnding = 2 };

using TProgressEvent = std::function<void(void* Sender, TProgressStage Stage, uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;
using TGIFWarning = std::function<void(void* Sender, int Severity, const std::string& Message)>;

// ---------------------------------------------------------------------------
// Unit routines of the model (Error and the single-byte reads and writes the
// coders share are in gif/codec/GIFError.h and gif/codec/StreamBytes.h)

// Text lines as data sub-blocks of at most 255 bytes, then the 0 terminator.
void WriteStrings(TStream& Stream, const TStringList& Strings);
// Each sub-block becomes one line; stops at the terminator or the end of the
// stream; a short sub-block raises "Premature end of data", or, when OnCut is
// given, keeps the bytes that are there as its line and calls OnCut.
void ReadStrings(TStream& Stream, TStringList& Strings, const std::function<void()>& OnCut = nullptr);
// 0 for 0 colours, else the smallest b >= 1 with 2^b >= Colors.
int ColorsToBits(int Colors);
// The bits the highest of Count pixel values needs (0 when all are 0). The
// values ORed together share its top bit, and OR takes eight a step.
int HighestValueBits(const uint8_t* Pixels, size_t Count);
// Bytes of one row of Width pixels at BitsPerPixel, padded to Alignment bits.
int BytesPerScanline(int Width, int BitsPerPixel, int Alignment);
// True when a cached Bitmap exists and its palette is not Palette's entries
// (none for a null Palette): setting Palette must drop that bitmap.
bool BitmapPaletteDiffers(const TBitmap* Bitmap, const TPalette* Palette);
// Largest pixel buffer of one frame (width x height), checked before allocating.
inline constexpr int64_t kMaxFramePixels = int64_t{256} * 1024 * 1024;
// Returns Handle when non-null, else raises EOutOfResources.
void CheckHandleFailed();
template <class T>
T* CheckHandle(T* Handle) {
  if (Handle == nullptr) CheckHandleFailed();
  return Handle;
}
