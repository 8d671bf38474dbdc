// klaptor-gif convert: a GIF as WebP, animated PNG, MP4 or WebM, with the
// pictures a viewer composes from its frames and their times.
#pragma once

#include <string>
#include <vector>

extern const char kConvertUsage[];

// Runs `klaptor-gif convert ARGS...`; throws UsageError / Failure as the
// other commands do.
int GifConvertCommand(const std::vector<std::string>& Args);

// Writes one frame's own pixels (RGBA, transparent index alpha 0) as PNG to
// Path; errors name Shown.
class TGIFSubImage;
void WriteFramePng(const std::string& Path, const std::string& Shown, TGIFSubImage& Frame);
