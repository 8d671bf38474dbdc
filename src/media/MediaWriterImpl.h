// Inside the media library: the writers behind CreateMediaWriter.
#pragma once

#include "media/MediaWriter.h"

std::unique_ptr<TMediaWriter> CreateWebPWriter(const TMediaOptions& options);
// Animated PNG, MP4 and WebM through libavformat and libavcodec.
std::unique_ptr<TMediaWriter> CreateAvWriter(TMediaFormat format, const TMediaOptions& options);
