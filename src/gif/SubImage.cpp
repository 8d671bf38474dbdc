// One frame: descriptor, local colour map, pixels, extensions.
#include <algorithm>
#include <cstring>

#include "gif/DecodeFrame.h"
#include "gif/GIFImage.h"
#include "gif/Palettes.h"
#include "gif/codec/CodedImage.h"
#include "gif/codec/GIFEncoder.h"
#include "gif/codec/PixelLimits.h"

TGIFSubImage::TGIFSubImage(TGIFImage* Image)
    : TGIFItem(Image),
      FColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensions(std::make_unique<TGIFExtensionList>(Image)) {}

TGIFSubImage::~TGIFSubImage() {
  if (Owner() != nullptr) Owner()->Detach(this);
  // While the frame is whole: a graphic control extension updates it as it goes.
  FExtensions->Clear();
  FreeImage();  // leaves the document's pixel count
}

int TGIFSubImage::Version() const {
  return FColorMap->Sorted() || FExtensions->Count() > 0 ? 2 : 1;
}

void TGIFSubImage::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  FLeft = static_cast<uint16_t>(ALeft);
  FTop = static_cast<uint16_t>(ATop);
  FWidth = static_cast<uint16_t>(AWidth);
  FHeight = static_cast<uint16_t>(AHeight);
  if (resized) {
    FreeBitmap();
    FreeMask();
    NewImage();
  }
  if (FImage == nullptr) return;
  // The logical screen grows to hold the frame; silently for the first frame.
  bool warned = false;
  TGIFHeader& header = FImage->Header();
  const int right = std::min(FLeft + FWidth, 0xFFFF);
  const int bottom = std::min(FTop + FHeight, 0xFFFF);
  bool grown = false;
  if (header.Width() < right) {
    if (header.Width() >= 1) {
      Warning(1, gifmsg::BadWidth);
      warned = true;
    }
    header.SetWidth(right);
    grown = true;
  }
  if (header.Height() < bottom) {
    if (header.Height() > 0) {
      Warning(1, gifmsg::BadHeight);
      warned = true;
    }
    header.SetHeight(bottom);
    grown = true;
  }
  if (warned) Warning(1, gifmsg::ImageExceedsScreen);
  if (grown) {
    FImage->FreeBitmap();
    FImage->Changed();
  }
}

void TGIFSubImage::SetInterlaced(bool Value) {
  FPacked = static_cast<uint8_t>(Value ? (FPacked | 0x40) : (FPacked & ~0x40));
}

TGIFColorMap& TGIFSubImage::ActiveColorMap() {
  if (FColorMap->Count() > 0) return *FColorMap;
  if (FImage != nullptr && FImage->GlobalColorMap().Count() > 0) return FImage->GlobalColorMap();
  return *FColorMap;
}

uint8_t TGIFSubImage::Pixels(int X, int Y) {
  if (X < 0 || X > FWidth - 1) Error(gifmsg::BadPixelCoordinates);
  return Scanline(Y)[X];
}

void TGIFSubImage::SetPixels(int X, int Y, uint8_t Value) {
  if (X < 0 || X > FWidth - 1) Error(gifmsg::BadPixelCoordinates);
  Scanline(Y)[X] = Value;
}

uint8_t* TGIFSubImage::Scanline(int Y) {
  if (Y < 0 || Y > FHeight - 1) Error(gifmsg::BadPixelCoordinates);
  NeedImage();
  return FData.get() + static_cast<int64_t>(Y) * FWidth;
}

void TGIFSubImage::NeedImage() {
  if (!FData) NewImage();
  if (FDataSize == 0) Error(gifmsg::EmptyImage);
}

void TGIFSubImage::NewImage(bool Zeroed) {
  FreeImage();
  const int64_t size = static_cast<int64_t>(FWidth) * FHeight;
  if (size == 0) return;
  // Checked before allocating: a hostile descriptor must not claim gigabytes.
  if (size > kMaxFramePixels) throw EOutOfMemory(gifmsg::ImageTooLarge);
  if (Zeroed)
    SetPixelBuffer(std::make_unique<uint8_t[]>(static_cast<size_t>(size)), static_cast<int>(size));
  else
    SetPixelBuffer(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size)), static_cast<int>(size));
}

void TGIFSubImage::FreeImage() { SetPixelBuffer(nullptr, 0); }

void TGIFSubImage::SetPixelBuffer(std::unique_ptr<uint8_t[]> Data, int Size) {
  if (FImage != nullptr) FImage->FPixelBytes += int64_t{Size} - FDataSize;
  FData = std::move(Data);
  FDataSize = Size;
  FCoded.reset();
}

void TGIFSubImage::SetCodedImageData(std::vector<uint8_t> Bytes, int CodeSize) {
  const size_t n = static_cast<size_t>(FWidth) * FHeight;
  if (FData == nullptr || n > static_cast<size_t>(FDataSize)) return;
  FCoded = std::make_unique<TCodedImageData>(
      TCodedImageData{std::move(Bytes), std::vector<uint8_t>(FData.get(), FData.get() + n), CodeSize});
}

void TGIFSubImage::Clear() {
  FExtensions->Clear();
  FColorMap->Clear();
  FPalette.reset();
  FreeImage();
  SetHeight(0);
  SetWidth(0);
  FTransparent = false;
  FCodeSize = 0;
  FImageDataSkipped = false;
  FGraphicControlExtension = nullptr;
  FreeBitmap();
  FreeMask();
}

void TGIFSubImage::NewBitmap() {
  FBitmap = std::make_unique<TBitmap>();
  FBitmapPalette.reset();
}

void TGIFSubImage::FreeBitmap() {
  FBitmap.reset();
  FBitmapPalette.reset();
}

void TGIFSubImage::FreeMask() {
  FMask.reset();
  FNeedMask = true;
}

const TPalette* TGIFSubImage::Palette() {
  if (FBitmap && !FBitmap->Palette().empty()) {
    FBitmapPalette = std::make_unique<TPalette>(FBitmap->Palette());
    return FBitmapPalette.get();
  }
  if (FPalette) return FPalette.get();
  if (FImage != nullptr && FImage->UsesFixedPalette())
    FPalette = NetscapePalette();
  else if (FColorMap->Count() > 0)
    FPalette = FColorMap->ExportPalette();
  if (FPalette) return FPalette.get();
  return FImage != nullptr ? FImage->Palette() : nullptr;
}

void TGIFSubImage::SetPalette(std::unique_ptr<TPalette> Value) {
  if (Value.get() == FPalette.get()) return;
  const bool bitmapDiffers = BitmapPaletteDiffers(FBitmap.get(), Value.get());
  FPalette = std::move(Value);
  if (bitmapDiffers) {
    FreeBitmap();
    if (FImage != nullptr) {
      FImage->SetPaletteModified(true);
      FImage->Changed();
    }
  }
}

void TGIFSubImage::Assign(const TGIFSubImage* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr || Source->Empty()) return;
  FLeft = Source->FLeft;
  FTop = Source->FTop;
  FWidth = Source->FWidth;
  FHeight = Source->FHeight;
  FPacked = Source->FPacked;
  FCodeSize = Source->FCodeSize;
  FTransparent = Source->FTransparent;
  NewImage();
  std::memcpy(FData.get(), Source->FData.get(), static_cast<size_t>(std::min(FDataSize, Source->FDataSize)));
  FColorMap->Assign(*Source->FColorMap);
  // Fresh copies of the extensions: write them out and read them back.
  TMemoryStream ms;
  const_cast<TGIFExtensionList&>(*Source->FExtensions).SaveToStream(ms);
  ms.SetPosition(0);
  FExtensions->LoadFromStream(ms, this);
  if (Source->FBitmap) {
    NewBitmap();
    FBitmap->Assign(*Source->FBitmap);
  }
}

int TGIFSubImage::IndexBits() const {
  if (Empty()) return 0;
  return std::max(1, HighestValueBits(FData.get(), static_cast<size_t>(FDataSize)));
}

int TGIFSubImage::LocalTableBits() const { return std::max(FColorMap->BitsPerPixel(), IndexBits()); }

void TGIFSubImage::Prepare() {
  uint8_t packed = FPacked & 0x58;  // interlace and reserved bits are kept
  if (FColorMap->Count() > 0) {
    packed |= 0x80;
    if (FColorMap->Sorted()) packed |= 0x20;
    packed |= static_cast<uint8_t>((LocalTableBits() - 1) & 0x07);
  }
  FPacked = packed;
}

void TGIFSubImage::SaveToStream(TStream& Stream) {
  if (WriteHead(Stream, false)) WriteImageData(Stream);
}

bool TGIFSubImage::WriteHead(TStream& Stream, bool Prepared) {
  FExtensions->SaveToStream(Stream);
  if (Empty()) return false;
  if (!Prepared) Prepare();
  // Image descriptor.
  const uint8_t desc[10] = {0x2C,
                            static_cast<uint8_t>(FLeft), static_cast<uint8_t>(FLeft >> 8),
                            static_cast<uint8_t>(FTop), static_cast<uint8_t>(FTop >> 8),
                            static_cast<uint8_t>(FWidth), static_cast<uint8_t>(FWidth >> 8),
                            static_cast<uint8_t>(FHeight), static_cast<uint8_t>(FHeight >> 8),
                            FPacked};
  Stream.WriteBuffer(desc, 10);
  // Local colour table, large enough for every pixel index (Prepare wrote
  // its size into the packed byte).
  FColorMap->SaveToStream(Stream, (FPacked & 0x07) + 1);
  return true;
}

void TGIFSubImage::WriteImageData(TStream& Stream) {
  // Pixels past the table (files from other programs hold them) are coded
  // as they are: the table written before was padded to hold them.
  int bitsPerPixel;
  if (FColorMap->Count() > 0)
    bitsPerPixel = (FPacked & 0x07) + 1;
  else
    bitsPerPixel = std::max(FImage != nullptr ? FImage->BitsPerPixel() : 0, IndexBits());
  const TGIFCompression compression = FImage != nullptr ? FImage->Compression() : gcLZW;
  if (FCodeSize > 0 && FCodeSize < bitsPerPixel && compression == gcLZW && IndexBits() <= FCodeSize)
    bitsPerPixel = FCodeSize;
  if (FCoded != nullptr) {
    // One save uses it, or finds it out of date: either way it goes.
    const std::unique_ptr<TCodedImageData> coded = std::move(FCoded);
    const size_t n = static_cast<size_t>(FWidth) * FHeight;
    if (compression == gcLZW && !Interlaced() && coded->CodeSize == std::max(2, bitsPerPixel) &&
        coded->Pixels.size() == n && n <= static_cast<size_t>(FDataSize) &&
        std::memcmp(coded->Pixels.data(), FData.get(), n) == 0) {
      Stream.WriteBuffer(coded->Bytes.data(), static_cast<int64_t>(coded->Bytes.size()));
      return;
    }
  }
  const int maxColor = 1 << bitsPerPixel;
  std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(compression);
  encoder->Compress(Stream, bitsPerPixel, FWidth, FHeight, Interlaced(), FData.get(), maxColor);
}

void TGIFSubImage::LoadFromStream(TStream& Stream) { LoadParts(Stream, nullptr); }

int TGIFSubImage::Delay() const { return FGraphicControlExtension != nullptr ? FGraphicControlExtension->Delay() : 0; }

void TGIFSubImage::AddDelay(int Hundredths) {
  if (Hundredths <= 0) return;
  if (FGraphicControlExtension == nullptr) FExtensions->Add(std::make_unique<TGIFGraphicControlExtension>(this));
  TGIFGraphicControlExtension* gce = FGraphicControlExtension;
  gce->SetDelay(static_cast<uint16_t>(std::min(gce->Delay() + Hundredths, 0xFFFF)));
}

void TGIFSubImage::KeepLastControlBlock() {
  int last = -1, count = 0;
  for (int i = 0; i < FExtensions->Count(); ++i)
    if (dynamic_cast<TGIFGraphicControlExtension*>(FExtensions->Items(i)) != nullptr) last = i, ++count;
  if (count < 2) return;
  // Browsers let each block override the one before; other readers mix
  // them. Only the last one stays, so every reader shows what browsers do.
  Warning(1, gifmsg::SeveralControlBlocks);
  for (int i = last - 1; i >= 0; --i)
    if (dynamic_cast<TGIFGraphicControlExtension*>(FExtensions->Items(i)) != nullptr) FExtensions->Delete(i);
  auto* kept = static_cast<TGIFGraphicControlExtension*>(FExtensions->Items(last - (count - 1)));
  FGraphicControlExtension = kept;
  FTransparent = kept->Transparent();
}

void TGIFSubImage::BecomeInvisiblePixel() {
  // Browsers draw nothing of a frame of width or height 0 and show the
  // picture before it for its time. One transparent pixel on the screen does
  // the same in every reader (some refuse a frame of no pixels).
  const int screenWidth = FImage != nullptr ? FImage->Width() : 1, screenHeight = FImage != nullptr ? FImage->Height() : 1;
  FLeft = static_cast<uint16_t>(std::min<int>(FLeft, std::max(0, screenWidth - 1)));
  FTop = static_cast<uint16_t>(std::min<int>(FTop, std::max(0, screenHeight - 1)));
  FWidth = FHeight = 1;
  FPacked &= static_cast<uint8_t>(~0x40);  // one row: nothing to interlace
  FColorMap->Clear();                      // no pixel uses it
  TGIFGraphicControlExtension* gce = FGraphicControlExtension;
  if (gce == nullptr) {
    FExtensions->Add(std::make_unique<TGIFGraphicControlExtension>(this));
    gce = FGraphicControlExtension;
  }
  if (!gce->Transparent()) {
    gce->SetTransparentColorIndex(0);
    gce->SetTransparent(true);
  }
  // Restoring nothing to the background leaves the screen as it is.
  if (gce->Disposal() == dmBackground) gce->SetDisposal(dmNoDisposal);
  NewImage(false);
  FData[0] = gce->TransparentColorIndex();
}

bool TGIFSubImage::LoadDeferred(TStream& Stream, TCodedImage& ImageData) {
  return LoadParts(Stream, &ImageData);
}

bool TGIFSubImage::LoadParts(TStream& Stream, TCodedImage* ImageData) {
  Clear();
  FExtensions->LoadFromStream(Stream, this);
  KeepLastControlBlock();

  // Only extensions before the trailer, a zero byte or the end: a frame
  // without image, which keeps the blocks in their place when saved again.
  uint8_t next;
  if (!TryReadByte(Stream, next)) return false;
  Stream.Seek(-1, soCurrent);
  if (next == 0x3B || next == 0x00) return false;

  // Image descriptor (the separator byte is not examined).
  uint8_t desc[10];
  ReadCheck(Stream, desc, 10);
  FLeft = static_cast<uint16_t>(desc[1] | (desc[2] << 8));
  FTop = static_cast<uint16_t>(desc[3] | (desc[4] << 8));
  FWidth = static_cast<uint16_t>(desc[5] | (desc[6] << 8));
  FHeight = static_cast<uint16_t>(desc[7] | (desc[8] << 8));
  FPacked = desc[9];
  // Local colour table and its sort flag.
  if (FPacked & 0x80) {
    FColorMap->LoadFromStream(Stream, 2 << (FPacked & 0x07));
    FColorMap->SetSortFlag((FPacked & 0x20) != 0);
  }
  if (FWidth == 0 || FHeight == 0) {
    Warning(1, gifmsg::ZeroSizeFrame);
    std::vector<uint8_t> skipped;
    CopyImageData(Stream, skipped);
    BecomeInvisiblePixel();
    return false;
  }

  if (FImage != nullptr && FImage->FSkipImageData) {
    // The limits a full read would check, on the pixels the frames would hold.
    CheckPixelLimits(FWidth, FHeight, FImage->PixelBytes() + FImage->FSkippedPixelBytes);
    FImage->FSkippedPixelBytes += int64_t{FWidth} * FHeight;
    TCodedImage skipped;
    TakeImageData(Stream, skipped);
    FImageDataSkipped = true;
    // A file cut inside a sub-block of the image data: the decoder would
    // find it short, and say so. (One cut between sub-blocks it passes
    // silently once every pixel is decoded.)
    int64_t at = 1;
    while (at < skipped.Size) {
      const uint8_t n = skipped.Data[at++];
      if (n == 0) break;
      at += n;
    }
    if (at > skipped.Size) Warning(1, gifmsg::OutOfData);
    return true;
  }
  if (ImageData != nullptr) {
    PrepareFramePixels(*this);
    TakeImageData(Stream, *ImageData);
    return true;
  }
  ReadImageData(Stream);
  if (RenderOnLoad) Bitmap();
  return true;
}

// ---------------------------------------------------------------------------
// Image data reading: the LZW decoder fills the pixel buffer (after checking
// the pixel buffer limits) and leaves the stream after the terminator.
void TGIFSubImage::ReadImageData(TStream& Stream) { DecodeFrame(*this, Stream); }
