// A frame of the document filled from its image data: the pixel buffer
// allocated within the limits (gif/codec/PixelLimits.h) and decoded by the
// LZW decoder, its warnings going to the frame.
#pragma once

#include "gif/codec/LZWDecoder.h"

class TGIFSubImage;
class TStream;

// Fills the frame's pixel buffer from the image data at the stream's
// position: allocates Width x Height bytes (after checking the pixel buffer
// limits), fills them with the transparent colour index or 0, and decodes.
// Warnings go through the frame; data that ends before the frame is full
// warns MissingPixels with the frame's number and how many pixels are missing.
void DecodeFrame(TGIFSubImage& Frame, TStream& Source);

// The two halves of DecodeFrame, for readers that decode frames later or on
// other threads. PrepareFramePixels checks the limits and allocates (on the
// reading thread, in frame order, so the document's running total stays
// right). DecodeFramePixels fills and decodes; its warnings, MissingPixels
// with frame number Index included, go to Warning alone, so it touches
// nothing outside the frame.
void PrepareFramePixels(TGIFSubImage& Frame);
void DecodeFramePixels(TGIFSubImage& Frame, TStream& Source, int Index, const TLZWDecoder::TWarningSink& Warning);
