// A frame: its descriptor, local colour table, extension blocks and pixels;
// and the trailer. Part of gif/GIFImage.h, which callers include.
#pragma once

#include "gif/Header.h"

// ---------------------------------------------------------------------------
// Frame

class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* Image);
  // Leaves the document's Images first.
  ~TGIFSubImage() override;

  int Version() const override;
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;
  // LoadFromStream without decoding: the pixel buffer is made and the image
  // data set aside in ImageData (gif/codec/CodedImage.h) for DecodeFramePixels
  // to decode later, on any thread. False for a frame without image data.
  bool LoadDeferred(TStream& Stream, TCodedImage& ImageData);
  // Recomputes the descriptor's packed fields.
  void Prepare();
  // Frees extensions, colours, pixels, caches; size 0.
  void Clear();

  // Descriptor. The setters go through SetBounds.
  int Left() const { return FLeft; }
  void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  int Top() const { return FTop; }
  void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  int Width() const { return FWidth; }
  void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  int Height() const { return FHeight; }
  void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  // Stores all four; a changed size re-creates the pixels (zeros); grows the
  // document's logical screen when needed, with warnings after the first frame.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  uint8_t PackedFields() const { return FPacked; }
  bool Interlaced() const { return (FPacked & 0x40) != 0; }
  void SetInterlaced(bool Value);

  TGIFLocalColorMap& ColorMap() { return *FColorMap; }
  const TGIFLocalColorMap& ColorMap() const { return *FColorMap; }
  // Local map when it has colours, else the global map when it has colours,
  // else the (empty) local map.
  TGIFColorMap& ActiveColorMap();
  int BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
  int ColorResolution() const { return BitsPerPixel() - 1; }
  // Bits that the largest pixel index needs (0 without pixels). A file may
  // hold indexes past its table; the table is written large enough for them.
  int IndexBits() const;
  // Bits the local table (when it has colours) is written with: its own, or
  // more for pixels past its entries.
  int LocalTableBits() const;

  bool Empty() const { return !FData || FDataSize == 0 || FWidth == 0 || FHeight == 0; }
  // Read by TGIFImage::LoadStructureFromStream: the frame has an image whose
  // data was skipped (it is Empty, without pixels).
  bool ImageDataSkipped() const { return FImageDataSkipped; }
  // Colour index at (X, Y); "Invalid pixel coordinates" outside the frame.
  uint8_t Pixels(int X, int Y);
  void SetPixels(int X, int Y, uint8_t Value);
  uint8_t* Scanline(int Y);
  // Pixel buffer: Width x Height bytes, top row first, no padding.
  uint8_t* Data() { return FData.get(); }
  const uint8_t* Data() const { return FData.get(); }
  int DataSize() const { return FDataSize; }
  // Creates the buffer when missing; "Image is empty" for a 0-size frame.
  void NeedImage();
  // (Re)allocates Width x Height zero bytes; not Zeroed: bytes of any value,
  // for a caller that writes every one (the decoder, which the first core to
  // touch them should be).
  void NewImage(bool Zeroed = true);
  void FreeImage();

  TGIFExtensionList& Extensions() { return *FExtensions; }
  const TGIFExtensionList& Extensions() const { return *FExtensions; }
  // True while a graphic control extension with the transparent flag exists.
  bool Transparent() const { return FTransparent; }
  // The first graphic control extension made for this frame (not owned).
  TGIFGraphicControlExtension* GraphicControlExtension() const { return FGraphicControlExtension; }
  // How long the frame shows, in hundredths of a second (0 without a
  // graphic control extension).
  int Delay() const;
  // Lengthens the frame by Hundredths (at most 0xFFFF in all), adding a
  // graphic control extension when there is none; how a frame that goes
  // hands its time to the one before. Nothing for 0 or less.
  void AddDelay(int Hundredths);

  // Caches.
  bool HasBitmap() const { return FBitmap != nullptr; }
  // True renders the Bitmap now, false drops it.
  void SetHasBitmap(bool Value);
  void NewBitmap();
  void FreeBitmap();
  TBitmap* Mask() const { return FMask.get(); }
  bool NeedMask() const { return FNeedMask; }
  void FreeMask();
  // Rebuilds the bitmap (and with it the mask) when the mask is stale.
  bool HasMask();
  // The bitmap's palette, else the cached one, else the fixed cube or the
  // local map's palette, else the document's. Owned by the frame; valid until
  // the frame's colours or bitmap change. Null when there is none.
  const TPalette* Palette();
  void SetPalette(std::unique_ptr<TPalette> Value);

  // Deep copy of another frame (pixels, colours, extensions, bitmap).
  void Assign(const TGIFSubImage* Source);

  // --- Bitmap import and rendering: defined in gif/color/.
  // Replaces the frame's content with the bitmap, colour-reduced by the
  // document's settings when it is not 1, 4 or 8 bits per pixel.
  void Assign(const TBitmap& Source);
  // The frame rendered (built on first use, then cached); null when empty.
  TBitmap* Bitmap();
  // Pixels whose mask pixel is non-zero become transparent.
  void ApplyMask(const TBitmap& Mask);

  // --- Frame optimisation: defined in gif/optimize/.
  void MergeFrame(TGIFSubImage* Below);
  void CropFrame();
  int PickTransparentIndex();
  bool CanAddColor();
  // Gives the frame a new rectangle and its Width x Height pixels. The
  // descriptor changes in place: the logical screen is never touched.
  void ReplacePixels(int ALeft, int ATop, int AWidth, int AHeight, std::unique_ptr<uint8_t[]> AData);
  // The LZW code size to write the pixels with when smaller than the
  // table's (fewer bits per code for a frame using only the first entries);
  // 0 for the table's. Written only while every pixel fits, so later edits
  // of the pixels never make an unreadable file.
  int CodeSize() const { return FCodeSize; }
  void SetCodeSize(int Bits) { FCodeSize = static_cast<uint8_t>(Bits >= 2 && Bits <= 8 ? Bits : 0); }
  // The image data (code size, sub-blocks, terminator) of the current
  // pixels, not interlaced, as the LZW coder made it at CodeSize (the size
  // optimiser's trial of the pixels it chose). The next save writes it
  // instead of coding them again when the pixels (compared: an edit
  // through Data() is noticed), interlacing, coder and code size still
  // match, and lets it go either way; new pixels drop it.
  void SetCodedImageData(std::vector<uint8_t> Bytes, int CodeSize);
  bool HasCodedImageData() const { return FCoded != nullptr; }

 private:
  friend class TGIFGraphicControlExtension;
  friend class TGIFImage;

  // Reads the image data that follows the descriptor and local table into
  // the pixel buffer. The one place where the decoder plugs in.
  void ReadImageData(TStream& Stream);
  bool LoadParts(TStream& Stream, TCodedImage* ImageData);
  // A frame of width or height 0 read from a file: one transparent pixel.
  void BecomeInvisiblePixel();
  // Of several graphic control blocks read for the frame, the last stays.
  void KeepLastControlBlock();
  // Writes code size, sub-blocks and terminator with the document's coder.
  void WriteImageData(TStream& Stream);
  // Extensions, descriptor and local table: all of the frame but its image
  // data. False for a frame without pixels (which writes no more). Prepared:
  // Prepare has run since the last change (the save's coder thread did it).
  bool WriteHead(TStream& Stream, bool Prepared);
  // Every change of the pixel buffer goes through here, so the document's
  // PixelBytes stays right.
  void SetPixelBuffer(std::unique_ptr<uint8_t[]> Data, int Size);

  std::unique_ptr<TBitmap> FBitmap;
  std::unique_ptr<TBitmap> FMask;
  bool FNeedMask = true;
  std::unique_ptr<TPalette> FPalette;
  std::unique_ptr<TPalette> FBitmapPalette;  // copy of the bitmap's colour table
  std::unique_ptr<uint8_t[]> FData;
  int FDataSize = 0;
  struct TCodedImageData {
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Pixels;  // those it codes
    int CodeSize;
  };
  std::unique_ptr<TCodedImageData> FCoded;
  std::unique_ptr<TGIFLocalColorMap> FColorMap;
  // Image descriptor, as in the file (the separator is always 0x2C).
  uint16_t FLeft = 0;
  uint16_t FTop = 0;
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  uint8_t FPacked = 0;
  uint8_t FCodeSize = 0;  // see CodeSize
  bool FImageDataSkipped = false;
  std::unique_ptr<TGIFExtensionList> FExtensions;
  bool FTransparent = false;
  TGIFGraphicControlExtension* FGraphicControlExtension = nullptr;
};

// The one-byte end marker; made for the duration of a save or load.
class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;
};
