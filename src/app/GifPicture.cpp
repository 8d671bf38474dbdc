/*
 * Reads a GIF stream into a bitmap: checks the signature without consuming it, loads the whole
 * file with TGIFImage, turns its read and format errors into EInvalidGraphic, refuses an empty or
 * oversized screen, then copies the reader's bitmap into the caller's.
 */
#include "app/GifPicture.h"

#include <cctype>

#include "gif/GIFImage.h"

bool DecodeGifPicture(TStream& Stream, TBitmap& Bitmap) {
  const int64_t start = Stream.Position();
  char signature[3] = {};
  if (Stream.Read(signature, 3) != 3 || std::toupper(static_cast<unsigned char>(signature[0])) != 'G' ||
      std::toupper(static_cast<unsigned char>(signature[1])) != 'I' ||
      std::toupper(static_cast<unsigned char>(signature[2])) != 'F')
    return false;
  // Rewinds so the loader sees the signature it checks itself.
  Stream.SetPosition(start);
  TGIFImage gif;
  try {
    gif.LoadFromStream(Stream);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic("Invalid GIF picture: " + e.Message());
  } catch (const EReadError& e) {
    // A short read is reported as the same exception type as a damaged file.
    throw EInvalidGraphic("Invalid GIF picture: the file is truncated (" + e.Message() + ")");
  }
  // The screen is made as a bitmap of its own: the same limit as any picture.
  const int64_t bytes = int64_t{TBitmap::BytesPerRow(gif.Width(), pf24bit)} * gif.Height();
  if (gif.Width() <= 0 || gif.Height() <= 0 || gif.Images().Count() == 0)
    throw EInvalidGraphic("Invalid GIF picture: no frame to show");
  if (bytes > TBitmap::MaxPixelBytes) throw EInvalidGraphic("Invalid GIF picture: too large (more than 256 MiB of pixels)");
  TBitmap* screen = gif.Bitmap();
  if (screen == nullptr) throw EInvalidGraphic("Invalid GIF picture: no frame to show");
  Bitmap.Assign(*screen);
  return true;
}
