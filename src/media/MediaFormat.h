// The file formats an animation can be written in, and how a file name or a
// --format word picks one. GIF is written by the GIF document itself; the
// others by a TMediaWriter (MediaWriter.h).
#pragma once

#include <optional>
#include <string>

#include "platform/OutputGuard.h"

enum class TMediaFormat { Gif, WebP, Apng, Mp4, WebM };

// The format a file name's extension asks for (".gif", ".webp", ".png",
// ".apng", ".mp4", ".webm"; any case), or none for an unknown extension.
std::optional<TMediaFormat> MediaFormatOfFileName(const std::string& fileName);

// True when the name has an extension at all (a dot in its last component,
// not at its start).
bool HasExtension(const std::string& fileName);

// The format a --format word names ("gif", "webp", "png" or "apng", "mp4",
// "webm"; any case), or none.
std::optional<TMediaFormat> MediaFormatByName(const std::string& name);

// The usual name of a format ("gif", "webp", "apng", "mp4", "webm").
const char* MediaFormatName(TMediaFormat format);

// The kind of file a format writes, for the output checks (OutputGuard.h).
TFileKind FileKindOf(TMediaFormat format);

// "gif, webp, png (animated), apng, mp4, webm": for messages that list them.
std::string KnownMediaFormats();

// True for the formats made of video frames at a constant rate.
inline bool IsVideoFormat(TMediaFormat format) { return format == TMediaFormat::Mp4 || format == TMediaFormat::WebM; }
