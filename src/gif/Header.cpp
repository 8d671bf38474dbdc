// Signature, logical screen descriptor and global colour table.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "gif/GIFImage.h"

TGIFHeader::TGIFHeader(TGIFImage* Image)
    : TGIFItem(Image), FColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() = default;

void TGIFHeader::Clear() {
  FColorMap->Clear();
  // -1 lets Prepare derive the colour-resolution field instead of writing a read value.
  FColorResolutionField = -1;
  FWidth = FHeight = 0;
  FPacked = FBackgroundColorIndex = FAspectRatio = 0;
}

void TGIFHeader::Assign(const TGIFHeader& Source) {
  if (&Source == this) return;
  FColorMap->Assign(Source.ColorMap());
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FPacked = Source.FPacked;
  FBackgroundColorIndex = Source.FBackgroundColorIndex;
  FAspectRatio = Source.FAspectRatio;
  FColorResolutionField = Source.FColorResolutionField;
}

void TGIFHeader::Assign(const TGIFColorMap& Source) {
  // Taking a colour map also zeroes the screen size and the packed, background and aspect bytes.
  Clear();
  FColorMap->Assign(Source);
}

TColor TGIFHeader::BackgroundColor() { return FColorMap->Colors(FBackgroundColorIndex); }

int TGIFHeader::BitsPerPixel() const { return FColorMap->BitsPerPixel(); }

// An 8-bit map gives 7, the value the 3-bit field holds.
int TGIFHeader::ColorResolution() const { return FColorMap->BitsPerPixel() - 1; }

void TGIFHeader::Prepare() {
  const bool hasTable = FColorMap->Count() > 0;
  int resolution = FColorResolutionField;
  // A negative field means none was read, so it is derived from the document, or from this map
  // when there is no document.
  if (resolution < 0) resolution = FImage != nullptr ? FImage->ColorResolution() : ColorResolution();
  const int bpp = FImage != nullptr ? FImage->BitsPerPixel() : BitsPerPixel();
  // The table holds every index that the frames using it hold (files may
  // carry pixels past their table; they are kept, over black entries).
  FTableBits = FColorMap->BitsPerPixel();
  // Only frames without a local map count: a global table of 4 entries (2 bits) with such a frame
  // holding index 9 (4 bits) is written with 16 entries.
  if (hasTable && FImage != nullptr) {
    const TGIFImageList& frames = FImage->Images();
    for (int i = 0; i < frames.Count(); ++i) {
      const TGIFSubImage* f = frames.Items(i);
      if (!f->Empty() && f->ColorMap().Count() == 0) FTableBits = std::max(FTableBits, f->IndexBits());
    }
  }
  uint8_t packed = 0;
  if (hasTable) packed |= 0x80;
  packed |= static_cast<uint8_t>((resolution & 0x07) << 4);
  if (hasTable && FColorMap->Sorted()) packed |= 0x08;
  // The size field holds bits minus one; with no table it still carries the document's depth.
  packed |= static_cast<uint8_t>(((hasTable ? FTableBits : bpp) - 1) & 0x07);
  FPacked = packed;
}

void TGIFHeader::SaveToStream(TStream& Stream) { SaveToStream(Stream, FImage != nullptr ? FImage->Version() : 0); }

void TGIFHeader::SaveToStream(TStream& Stream, int version) {
  if (version < 1 || version > 2) Error(gifmsg::BadVersion);
  // Signature and version.
  Stream.WriteBuffer(version == 1 ? "GIF87a" : "GIF89a", 6);
  // Prepare runs before the descriptor is built: FPacked and FTableBits, both written below, come
  // from it.
  Prepare();
  // Logical screen descriptor.
  const uint8_t lsd[7] = {static_cast<uint8_t>(FWidth), static_cast<uint8_t>(FWidth >> 8),
                          static_cast<uint8_t>(FHeight), static_cast<uint8_t>(FHeight >> 8),
                          FPacked, FBackgroundColorIndex, FAspectRatio};
  Stream.WriteBuffer(lsd, 7);
  // Global colour table.
  if (FPacked & 0x80) FColorMap->SaveToStream(Stream, FTableBits);
}

namespace {
bool IsSignature(const char* b) {
  return std::toupper(static_cast<unsigned char>(b[0])) == 'G' &&
         std::toupper(static_cast<unsigned char>(b[1])) == 'I' &&
         std::toupper(static_cast<unsigned char>(b[2])) == 'F';
}
}  // namespace

void TGIFHeader::LoadFromStream(TStream& Stream) {
  // Remembered so the second signature try starts four bytes past where this read began, not past
  // the first six bytes.
  const int64_t start = Stream.Position();
  char sig[6];
  ReadCheck(Stream, sig, 6);
  if (!IsSignature(sig)) {
    // Some containers put a 4-byte length before the file.
    Stream.SetPosition(start + 4);
    ReadCheck(Stream, sig, 6);
    if (!IsSignature(sig)) Error(gifmsg::BadSignature);
  }
  // The version is not examined.
  uint8_t lsd[7];
  ReadCheck(Stream, lsd, 7);
  FWidth = static_cast<uint16_t>(lsd[0] | (lsd[1] << 8));
  FHeight = static_cast<uint16_t>(lsd[2] | (lsd[3] << 8));
  FPacked = lsd[4];
  FBackgroundColorIndex = lsd[5];
  FAspectRatio = lsd[6];
  // Kept as read so saving the document again writes the same colour-resolution field.
  FColorResolutionField = (FPacked >> 4) & 0x07;
  if (FPacked & 0x80) {
    // The 3-bit size n means 2^(n+1) entries: 0 gives 2, 7 gives 256.
    FColorMap->LoadFromStream(Stream, 2 << (FPacked & 0x07));
    FColorMap->SetSortFlag((FPacked & 0x08) != 0);
  } else {
    FColorMap->Clear();
  }
}
