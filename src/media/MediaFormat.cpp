/*
 * Turns file-name extensions and format words into a TMediaFormat through one shared table, and
 * turns a format back into its name and its output file kind. An extension is looked up exactly
 * like a word, so every word in the table is also an accepted extension.
 */
#include "media/MediaFormat.h"

#include <algorithm>
#include <cctype>

namespace {

struct TFormatWord {
  const char* Word;
  TMediaFormat Format;
};

// Extensions and --format words alike.
constexpr TFormatWord kWords[] = {
    {"gif", TMediaFormat::Gif},   {"webp", TMediaFormat::WebP}, {"png", TMediaFormat::Apng},
    {"apng", TMediaFormat::Apng}, {"mp4", TMediaFormat::Mp4},   {"webm", TMediaFormat::WebM},
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Takes the text after the last dot of the part after the last slash: "out/a.WebM" gives "WebM",
// while "out/.webp", "a.b/c" and "c." all give an empty string, which means no extension.
std::string Extension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return base.substr(dot + 1);
}

}  // namespace

bool HasExtension(const std::string& fileName) { return !Extension(fileName).empty(); }

std::optional<TMediaFormat> MediaFormatByName(const std::string& name) {
  // Lower-cased first, so "PNG" and "png" both match; each char goes through unsigned char before
  // tolower.
  const std::string word = Lower(name);
  for (const TFormatWord& w : kWords)
    if (word == w.Word) return w.Format;
  return std::nullopt;
}

std::optional<TMediaFormat> MediaFormatOfFileName(const std::string& fileName) {
  const std::string ext = Extension(fileName);
  if (ext.empty()) return std::nullopt;
  return MediaFormatByName(ext);
}

const char* MediaFormatName(TMediaFormat format) {
  switch (format) {
    case TMediaFormat::Gif: return "gif";
    case TMediaFormat::WebP: return "webp";
    // The word "png" also selects Apng, but this name is "apng", so a name does not always come
    // back as it went in.
    case TMediaFormat::Apng: return "apng";
    case TMediaFormat::Mp4: return "mp4";
    case TMediaFormat::WebM: return "webm";
  }
  return "gif";
}

TFileKind FileKindOf(TMediaFormat format) {
  switch (format) {
    case TMediaFormat::Gif: return TFileKind::Gif;
    case TMediaFormat::WebP: return TFileKind::WebP;
    case TMediaFormat::Apng: return TFileKind::Png;
    case TMediaFormat::Mp4: return TFileKind::Mp4;
    case TMediaFormat::WebM: return TFileKind::WebM;
  }
  return TFileKind::Gif;
}

std::string KnownMediaFormats() { return "gif, webp, png or apng (animated PNG), mp4, webm"; }
