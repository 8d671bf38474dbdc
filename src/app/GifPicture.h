// A GIF file as a background picture: its first frame on its logical screen,
// read by our own GIF reader. Registered with the bitmap's picture reading
// (platform/Graphics.h) when the window is made.
#pragma once

#include "platform/Graphics.h"

// TPictureDecoder for GIF: false when the stream does not start with a GIF
// signature; EInvalidGraphic for a damaged file or a screen too large.
bool DecodeGifPicture(TStream& Stream, TBitmap& Bitmap);
