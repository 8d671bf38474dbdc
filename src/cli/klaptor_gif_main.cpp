// klaptor-gif: inspect, re-encode, optimise and unpack GIF files.
//
//   klaptor-gif info FILE.gif...           structure and every warning (--json)
//   klaptor-gif recode IN.gif OUT.gif      load and save again (--rle: run-length coder)
//   klaptor-gif optimize IN.gif OUT.gif    make smaller without changing the look
//   klaptor-gif frames IN.gif DIR          each frame's own pixels as PAM (RGB_ALPHA) or PNG
//   klaptor-gif convert IN.gif OUT         as WebP, animated PNG, MP4 or WebM
//
// "-" is standard input or output. Exit status: 0 success, 1 a file could not
// be read or written, 2 bad usage. Errors are one line on stderr:
// "klaptor-gif: FILE: message".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#ifndef KLAPTOR_GIF_MEDIA_PROGRAM
#include "cli/GifConvert.h"
#endif
#include "cli/GifFiles.h"
#include "cli/GifOptimizeCommand.h"
#include "gif/GIFImage.h"
#include "platform/FileUtils.h"
#include "platform/StandardStreams.h"

namespace {

// The general help: printed to stderr with exit status 2 when no command is given, and to stdout
// with status 0 for --help, -h or a bare "help".
const char kUsage[] =
    "Usage: klaptor-gif info [--json] [--check] FILE.gif...\n"
    "       klaptor-gif recode IN.gif OUT.gif [--rle] [--force]\n"
    "       klaptor-gif optimize IN.gif OUT.gif [--level=1|2|3] [--palette] [--lossy-palette]\n"
    "                                           [--merge] [--crop] [--cleanup] [--colormaps]\n"
    "                                           [--allow-larger] [--force]\n"
    "       klaptor-gif frames IN.gif DIR [--png] [--force]\n"
    "       klaptor-gif convert IN.gif OUT.{webp,png,mp4,webm} [--quality N] [--force]\n"
    "       klaptor-gif COMMAND --help\n"
    "\n"
    "  info      print each file's structure: version, logical screen, colour tables,\n"
    "            and per frame its bounds, local table, interlacing and extension\n"
    "            blocks (delay, disposal, transparency, loop count, comments), the\n"
    "            animation's length; then every warning the reader gave (--check:\n"
    "            also decode every frame and report damaged image data)\n"
    "  recode    load IN and write it to OUT with the LZW coder (--rle: run-length coder)\n"
    "  optimize  make an animation smaller without changing what it shows; with no\n"
    "            option: --level=2. --level: one shared table when the colours fit,\n"
    "            each frame cut to what it changes on the screen, per pixel the\n"
    "            transparent index or its own colour as the coder likes best (1 quick,\n"
    "            2 default, 3 slower and sometimes smaller). The other options run the\n"
    "            single classic steps. --lossy-palette: one\n"
    "            shared table even when more colours are used (rare ones take the\n"
    "            nearest kept colour; says how many pixels changed). A result larger\n"
    "            than IN is not written (IN is, unchanged) unless --allow-larger\n"
    "  frames    write each frame's own pixels to DIR/frame-NNN.pam (RGB_ALPHA;\n"
    "            the transparent colour index has alpha 0; --png: frame-NNN.png)\n"
    "  convert   write the animation as WebP, animated PNG, MP4 or WebM (by OUT's\n"
    "            extension), the pictures a viewer shows for their times\n"
    "\n"
    "A file name '-' reads standard input or writes standard output (never a terminal).\n"
    "An output is never an existing file of another kind (--force replaces it) nor,\n"
    "except for an in-place optimize or recode, the input itself.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 bad usage or\n"
    "an output refused.\n";

// Printed by "info --help", by "help info", and by "info" run with --help or -h anywhere among its
// arguments.
const char kInfoUsage[] =
    "Usage: klaptor-gif info [--json] [--check] FILE.gif...\n"
    "\n"
    "Prints each file's structure: version, logical screen, colour tables, per frame\n"
    "its rectangle, local table, interlacing and extension blocks (delay in hundredths\n"
    "and in seconds, disposal, transparency, loop count, comments), the total\n"
    "duration, then every warning the reader gave. FILE '-' is standard input.\n"
    "The blocks are read without decoding the frames' image data, so damage inside\n"
    "it is not seen; --check finds it.\n"
    "\n"
    "  --json    one JSON object per file (an array of them for several files); a\n"
    "            file that cannot be read has its object with an \"error\" member\n"
    "  --check   also decode every frame: the warnings include what decoding\n"
    "            finds, and a last line (JSON: \"image_data\") says whether the\n"
    "            image data is \"sound\" or \"damaged\"; a damaged file is named\n"
    "            on stderr and the exit status is 1\n"
    "\n"
    "A file that cannot be read is reported on stderr; the others are still shown\n"
    "and the exit status is 1.\n";

// The help text for recode, shown the same ways as the other per-command help texts through the
// kCommands table.
const char kRecodeUsage[] =
    "Usage: klaptor-gif recode IN.gif OUT.gif [--rle] [--force]\n"
    "\n"
    "Loads IN and writes it again to OUT with the LZW coder. IN or OUT may be '-'\n"
    "for standard input or output.\n"
    "\n"
    "  --rle     write with the run-length coder instead (larger, but simple)\n"
    "  --force   replace an existing OUT that is not a GIF\n";

// The help text for frames; the --png it describes needs the media build (see NeedsMedia).
const char kFramesUsage[] =
    "Usage: klaptor-gif frames IN.gif DIR [--png] [--force]\n"
    "\n"
    "Writes each frame's own pixels (not composed over earlier frames) to\n"
    "DIR/frame-NNN.pam as RGB_ALPHA; the transparent colour index has alpha 0.\n"
    "  --png     DIR/frame-NNN.png instead (8-bit RGBA)\n"
    "IN may be '-' for standard input; DIR is a folder, created when missing.\n"
    "An existing frame file of another kind is kept (--force replaces it).\n";


// A document as read, with the reader's warnings in order and the raw bytes.
struct LoadedDocument {
  // The name as given on the command line, which may be "-" for standard input; messages show it
  // through ShownName.
  std::string Path;
  // The whole file as read; FileVersion looks at its first bytes, and LoadChecked parses it a
  // second time without reading the file again.
  std::string Bytes;
  TGIFImage Doc;
  // The reader's warnings in the order it gave them; info prints them, and recode and frames send
  // them to stderr.
  std::vector<std::string> Warnings;
  // Set by a check: how many warnings only decoding the image data gave
  // (-1: not checked).
  int DecodingWarnings = -1;
};

// Reads the bytes once, then parses them. With BlocksOnly the frames' image data is not decoded,
// which is how info runs without --check.
void Load(LoadedDocument& L, const std::string& Path, bool BlocksOnly = false) {
  L.Path = Path;
  L.Bytes = ReadGifBytes(Path);
  LoadGif(L.Doc, L.Bytes, Path, L.Warnings, BlocksOnly);
}

// A full read for info --check: the warnings a read of the blocks alone does
// not give came from decoding the image data, and mean damage there.
void LoadChecked(LoadedDocument& L, const std::string& Path) {
  // First a full read, so the document and its warnings include what decoding the image data
  // found.
  Load(L, Path);
  TGIFImage blocks;
  std::vector<std::string> blockWarnings;
  // A second parse of the same bytes, blocks only. Its warnings are the ones that do not come from
  // decoding.
  LoadGif(blocks, L.Bytes, Path, blockWarnings, true);
  std::vector<std::string> all = L.Warnings;
  // Both lists are sorted because std::set_difference needs sorted input. Duplicates are counted
  // one for one: a warning seen three times in the full read and once in the block read is left
  // twice in the difference.
  std::sort(all.begin(), all.end());
  std::sort(blockWarnings.begin(), blockWarnings.end());
  std::vector<std::string> onlyDecoding;
  std::set_difference(all.begin(), all.end(), blockWarnings.begin(), blockWarnings.end(),
                      std::back_inserter(onlyDecoding));
  // A value of 0 means "sound" and any positive value means "damaged". The -1 default stays for
  // documents read without a check, and then no image_data line is written.
  L.DecodingWarnings = static_cast<int>(onlyDecoding.size());
}

// A frame with an image descriptor (read whole, or with its data skipped).
bool HasImage(const TGIFSubImage* F) { return !F->Empty() || F->ImageDataSkipped(); }

std::string YesNo(bool V) { return V ? "yes" : "no"; }

// Text from a file in double quotes, quotes and backslashes escaped; bytes
// outside printable ASCII are written with the given escape (one byte each).
std::string Escaped(const std::string& S, std::string (*Other)(unsigned char)) {
  // For example, the three bytes a"b become "a\"b" with the surrounding quotes. Each byte outside
  // 0x20..0x7E is replaced by whatever Other returns for it.
  std::string out = "\"";
  for (unsigned char c : S) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += Other(c);
    }
  }
  return out + "\"";
}

std::string HexEscape(unsigned char C) {
  char buf[8];
  // Two uppercase hex digits, so byte 0xE9 becomes \xE9. The buffer has room for the four
  // characters plus the terminator.
  std::snprintf(buf, sizeof buf, "\\x%02X", C);
  return buf;
}

// Printable form of text from a file: other bytes become \xNN.
std::string Quote(const std::string& S) { return Escaped(S, HexEscape); }

// The version text at the start of the file ("87a", "89a", ...), where the
// reader found the signature: at 0, or 4 bytes further.
std::string FileVersion(const std::string& Bytes) {
  // Zero-filled, so a file shorter than ten bytes leaves zeros that match no 'G'. It also keeps
  // the read at offset 4 (bytes 4..9) inside the buffer.
  char b[10] = {};
  Bytes.copy(b, sizeof b);
  // The signature is tried at offset 0 first, then at offset 4. The match ignores case, so
  // "gif89a" is accepted as well.
  for (int at : {0, 4}) {
    if (std::toupper(static_cast<unsigned char>(b[at])) != 'G' ||
        std::toupper(static_cast<unsigned char>(b[at + 1])) != 'I' ||
        std::toupper(static_cast<unsigned char>(b[at + 2])) != 'F')
      continue;
    const std::string v(b + at + 3, 3);
    // A known version is shown bare. Any other three bytes are quoted and escaped, so stray bytes
    // cannot disturb the output.
    return v == "87a" || v == "89a" ? v : Quote(v);
  }
  // No signature at either offset.
  return "?";
}

// Delays are hundredths of a second.
std::string Seconds(long long Hundredths) {
  char buf[32];
  // Integer division and remainder: 250 gives "2.50 s" and 7 gives "0.07 s".
  std::snprintf(buf, sizeof buf, "%lld.%02lld s", Hundredths / 100, Hundredths % 100);
  return buf;
}

// The frame's first graphic control block in extension order, or nullptr when it has none.
// InfoJson then writes its default values.
const TGIFGraphicControlExtension* ControlOf(TGIFSubImage* F) {
  for (int e = 0; e < F->Extensions().Count(); ++e)
    if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(F->Extensions()[e])) return g;
  return nullptr;
}

// The first looping block's count; -1 when the file has none (plays once).
int LoopCount(TGIFImage& Doc) {
  // Frames are scanned in order and the first looping block found wins. Any later ones are
  // ignored.
  for (int i = 0; i < Doc.Images().Count(); ++i) {
    TGIFSubImage* f = Doc.Images()[i];
    for (int e = 0; e < f->Extensions().Count(); ++e)
      if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(f->Extensions()[e])) return l->Loops();
  }
  return -1;
}

void PrintExtension(TGIFExtension* E) {
  // The casts are tried in this order, so an extension that matches more than one cast is printed
  // by the first branch that matches.
  if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(E)) {
    std::printf("  graphic control: delay %u (%s), disposal %d, user input %s, transparent ", g->Delay(),
                Seconds(g->Delay()).c_str(), static_cast<int>(g->Disposal()), YesNo(g->UserInput()).c_str());
    if (g->Transparent())
      std::printf("%u\n", g->TransparentColorIndex());
    else
      std::printf("none\n");
  } else if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(E)) {
    std::printf("  loop: %s", Quote(l->IdentifierString()).c_str());
    // A stored count of 0 means play for ever. Any other number is printed as the count.
    if (l->Loops() == 0)
      std::printf(", forever");
    else
      std::printf(", %u times", l->Loops());
    // The buffer size is printed only when it is positive.
    if (l->BufferSize() > 0) std::printf(", buffer %d", l->BufferSize());
    std::printf("\n");
  } else if (auto* u = dynamic_cast<TGIFUnknownAppExtension*>(E)) {
    // The size is the sum of the sub-block sizes. The sub-block count is printed next to it.
    size_t bytes = 0;
    for (const auto& b : u->Blocks()) bytes += b->Size();
    std::printf("  application: %s, %zu sub-blocks, %zu bytes\n", Quote(u->IdentifierBytes()).c_str(),
                u->Blocks().size(), bytes);
  } else if (auto* a = dynamic_cast<TGIFApplicationExtension*>(E)) {
    std::printf("  application: %s\n", Quote(a->IdentifierBytes()).c_str());
  } else if (auto* c = dynamic_cast<TGIFCommentExtension*>(E)) {
    std::printf("  comment: %d lines\n", c->Text().Count());
    for (int i = 0; i < c->Text().Count(); ++i) std::printf("    %s\n", Quote(c->Text()[i]).c_str());
  } else if (auto* t = dynamic_cast<TGIFTextExtension*>(E)) {
    std::printf("  plain text: grid %d,%d %dx%d, cell %ux%u, colours %u on %u, %d lines\n", t->Left(), t->Top(),
                t->GridWidth(), t->GridHeight(), t->CharWidth(), t->CharHeight(), t->ForegroundColorIndex(),
                t->BackgroundColorIndex(), t->Text().Count());
    for (int i = 0; i < t->Text().Count(); ++i) std::printf("    %s\n", Quote(t->Text()[i]).c_str());
  } else if (auto* x = dynamic_cast<TGIFUnknownExtension*>(E)) {
    // Kept raw and written back unchanged (gifsicle's frame names are 0xCE).
    std::string data;
    // All sub-blocks are joined into one string. The byte count covers the whole string, but only
    // its first 64 bytes are printed, escaped.
    for (const auto& b : x->Blocks()) data.append(reinterpret_cast<const char*>(b->Data()), b->Size());
    std::printf("  extension: label 0x%02X, %zu sub-blocks, %zu bytes\n    %s\n", x->ExtensionType(),
                x->Blocks().size(), data.size(), Quote(data.substr(0, 64)).c_str());
  } else {
    // The fallback for any extension no earlier cast matched: only its label is printed.
    std::printf("  extension: label 0x%02X\n", E->ExtensionType());
  }
}

void PrintInfo(LoadedDocument& L) {
  TGIFImage& doc = L.Doc;
  TGIFHeader& h = doc.Header();
  std::printf("file: %s\n", ShownName(L.Path).c_str());
  std::printf("version: %s\n", FileVersion(L.Bytes).c_str());
  std::printf("screen: %dx%d\n", h.Width(), h.Height());
  std::printf("background index: %u\n", h.BackgroundColorIndex());
  std::printf("aspect ratio: %u\n", h.AspectRatio());
  // Bits 4 to 6 of the packed field, plus one. A packed value of 0xF7 gives (0xF7 >> 4) & 7 = 7,
  // so 8 bits.
  std::printf("colour resolution: %d bits\n", ((h.PackedFields() >> 4) & 7) + 1);
  const TGIFGlobalColorMap& gm = h.ColorMap();
  // The table counts as present only when the colour map has entries. Bit 3 of the same packed
  // field gives the sorted flag.
  if (gm.Count() > 0)
    std::printf("global colour table: %d entries, sorted %s\n", gm.Count(), YesNo((h.PackedFields() & 0x08) != 0).c_str());
  else
    std::printf("global colour table: none\n");
  std::printf("frames: %d\n", doc.Images().Count());
  for (int i = 0; i < doc.Images().Count(); ++i) {
    TGIFSubImage* f = doc.Images()[i];
    // A frame with neither decoded pixels nor skipped image data has no rectangle to show. Its
    // extensions are still listed below.
    if (!HasImage(f)) {
      std::printf("frame %d: no image\n", i);
    } else {
      std::printf("frame %d: %dx%d at %d,%d, ", i, f->Width(), f->Height(), f->Left(), f->Top());
      if (f->ColorMap().Count() > 0)
        std::printf("local colour table %d entries", f->ColorMap().Count());
      else
        std::printf("no local colour table");
      std::printf(", interlaced %s\n", YesNo(f->Interlaced()).c_str());
    }
    for (int e = 0; e < f->Extensions().Count(); ++e) PrintExtension(f->Extensions()[e]);
  }
  // -1 (no looping block), 0 and positive counts are told apart, the same way as the "loop_count"
  // member in the JSON.
  const int loops = LoopCount(doc);
  if (loops < 0)
    std::printf("loop count: none (plays once)\n");
  else if (loops == 0)
    std::printf("loop count: 0 (for ever)\n");
  else
    std::printf("loop count: %d\n", loops);
  // AnimationLength is in hundredths of a second, so it is formatted the same way as the delays.
  std::printf("duration: %s\n", Seconds(doc.AnimationLength()).c_str());
  std::printf("warnings: %zu\n", L.Warnings.size());
  for (const std::string& w : L.Warnings) std::printf("warning: %s\n", w.c_str());
  // Printed only after info --check, when LoadChecked has set the count.
  if (L.DecodingWarnings >= 0) std::printf("check: image data %s\n", L.DecodingWarnings > 0 ? "damaged" : "sound");
}

// JSON text of bytes from a file: bytes beyond ASCII are taken as Latin-1,
// so that any file gives valid JSON.
std::string JsonString(const std::string& S) {
  return Escaped(S, [](unsigned char C) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", C);
    return std::string(buf);
  });
}

std::string JsonBool(bool V) { return V ? "true" : "false"; }

std::string JsonSeconds(long long Hundredths) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", Hundredths / 100, Hundredths % 100);
  return buf;
}

std::string JsonTable(int Entries, bool Sorted) {
  // Zero or fewer entries means there is no table, written as JSON null instead of an object.
  if (Entries <= 0) return "null";
  return "{\"entries\": " + std::to_string(Entries) + ", \"sorted\": " + JsonBool(Sorted) + "}";
}

// Indent is "" for a single file and two spaces when the object sits inside the array that Info
// prints for several files. Every line of the object, and its members, start from it.
std::string InfoJson(LoadedDocument& L, const std::string& Indent) {
  TGIFImage& doc = L.Doc;
  TGIFHeader& h = doc.Header();
  const std::string in = Indent + "  ";
  std::string j = Indent + "{\n";
  j += in + "\"file\": " + JsonString(ShownName(L.Path)) + ",\n";
  j += in + "\"version\": " + JsonString(FileVersion(L.Bytes)) + ",\n";
  j += in + "\"screen\": {\"width\": " + std::to_string(h.Width()) + ", \"height\": " + std::to_string(h.Height()) +
       ", \"background_index\": " + std::to_string(h.BackgroundColorIndex()) +
       ", \"aspect_ratio\": " + std::to_string(h.AspectRatio()) +
       ", \"colour_resolution\": " + std::to_string(((h.PackedFields() >> 4) & 7) + 1) + "},\n";
  // Uses the same packed-field bit as the text output. Local tables are always reported with
  // "sorted": false.
  j += in + "\"global_colour_table\": " + JsonTable(h.ColorMap().Count(), (h.PackedFields() & 0x08) != 0) + ",\n";
  const int loops = LoopCount(doc);
  // JSON null stands for "no looping block", so readers can tell it apart from 0 (for ever).
  j += in + "\"loop_count\": " + (loops < 0 ? std::string("null") : std::to_string(loops)) + ",\n";
  j += in + "\"duration_cs\": " + std::to_string(doc.AnimationLength()) + ",\n";
  j += in + "\"duration_s\": " + JsonSeconds(doc.AnimationLength()) + ",\n";
  j += in + "\"frames\": [";
  for (int i = 0; i < doc.Images().Count(); ++i) {
    TGIFSubImage* f = doc.Images()[i];
    const TGIFGraphicControlExtension* g = ControlOf(f);
    // The first frame opens on a new line and each later one is preceded by a comma, so the array
    // never has a trailing comma.
    j += i == 0 ? "\n" : ",\n";
    j += in + "  {\"index\": " + std::to_string(i);
    if (!HasImage(f)) {
      j += ", \"image\": false";
    } else {
      j += ", \"left\": " + std::to_string(f->Left()) + ", \"top\": " + std::to_string(f->Top()) +
           ", \"width\": " + std::to_string(f->Width()) + ", \"height\": " + std::to_string(f->Height()) +
           ", \"local_colour_table\": " + JsonTable(f->ColorMap().Count(), false) +
           ", \"interlaced\": " + JsonBool(f->Interlaced());
    }
    if (g != nullptr) {
      j += ", \"delay_cs\": " + std::to_string(g->Delay()) + ", \"delay_s\": " + JsonSeconds(g->Delay()) +
           ", \"disposal\": " + std::to_string(static_cast<int>(g->Disposal())) +
           ", \"user_input\": " + JsonBool(g->UserInput()) + ", \"transparent_index\": " +
           (g->Transparent() ? std::to_string(g->TransparentColorIndex()) : std::string("null"));
    } else {
      // Without a graphic control block the frame still gets every timing member. These are
      // written as zero, false and null, so each frame object has the same members.
      j += ", \"delay_cs\": 0, \"delay_s\": 0.00, \"disposal\": 0, \"user_input\": false, \"transparent_index\": null";
    }
    // Comment text from all the frame's comment blocks goes into one array. The member is left out
    // when the frame has no comments.
    std::string comments;
    for (int e = 0; e < f->Extensions().Count(); ++e)
      if (auto* c = dynamic_cast<TGIFCommentExtension*>(f->Extensions()[e]))
        for (int t = 0; t < c->Text().Count(); ++t) comments += (comments.empty() ? "" : ", ") + JsonString(c->Text()[t]);
    if (!comments.empty()) j += ", \"comments\": [" + comments + "]";
    j += "}";
  }
  // With no frames this gives "[]" on one line. Otherwise the closing bracket goes on its own
  // indented line.
  j += doc.Images().Count() > 0 ? "\n" + in + "],\n" : "],\n";
  j += in + "\"warnings\": [";
  for (size_t i = 0; i < L.Warnings.size(); ++i) j += (i ? ", " : "") + JsonString(L.Warnings[i]);
  j += "]";
  // Added only after --check. It follows "warnings" with a leading comma because "warnings" has
  // none of its own.
  if (L.DecodingWarnings >= 0) j += ",\n" + in + "\"image_data\": " + (L.DecodingWarnings > 0 ? "\"damaged\"" : "\"sound\"");
  j += "\n" + Indent + "}";
  return j;
}

// A lone "-" counts as a file (standard input), not an option, because an option must be longer
// than one character.
int Info(const std::vector<std::string>& Args) {
  bool json = false, check = false;
  std::vector<std::string> files;
  for (const std::string& a : Args) {
    if (a == "--json")
      json = true;
    else if (a == "--check")
      check = true;
    else if (a.size() > 1 && a[0] == '-')
      throw UsageError{"info: unknown option '" + a + "'"};
    else
      files.push_back(a);
  }
  // All files are read before the check for an empty list matters, so this stops a run that has
  // options but no file.
  if (files.empty()) throw UsageError{"info takes one or more files"};
  // Every file is tried; a bad one is reported and the others still shown.
  int status = 0;
  std::vector<std::string> shown;
  for (const std::string& path : files) {
    LoadedDocument l;
    try {
      // Without --check, only the blocks are read. Damage inside the image data then goes
      // unnoticed, as the info help says.
      if (check)
        LoadChecked(l, path);
      else
        Load(l, path, true);
    } catch (const Failure& f) {
      // stdout is flushed first so that, when both streams go to one terminal, the error appears
      // after the output of earlier files.
      std::fflush(stdout);
      std::fprintf(stderr, "klaptor-gif: %s\n", f.Message.c_str());
      status = 1;
      // In JSON every file named has its entry, so that a reader can match
      // them up; the error is said without the file's name in front.
      if (json) {
        const std::string prefix = ShownName(path) + ": ";
        // The file name is removed from the front of the message because the object already names
        // the file. For example, "a.gif: not a GIF" shown for a.gif becomes "not a GIF". A message
        // without that prefix is kept whole.
        const std::string why = f.Message.rfind(prefix, 0) == 0 ? f.Message.substr(prefix.size()) : f.Message;
        // Matches the indentation InfoJson gives to objects inside the array.
        const std::string indent = files.size() > 1 ? "  " : "";
        shown.push_back(indent + "{\n" + indent + "  \"file\": " + JsonString(ShownName(path)) + ",\n" + indent +
                        "  \"error\": " + JsonString(why) + "\n" + indent + "}");
      }
      // A failed file gets no damage check; it is already counted in the exit status.
      continue;
    }
    if (json) {
      shown.push_back(InfoJson(l, files.size() > 1 ? "  " : ""));
    } else {
      // In text mode, shown is only used to know whether a file has been printed before, so a
      // blank line can separate files.
      if (!shown.empty()) std::printf("\n");
      PrintInfo(l);
      shown.push_back(path);
    }
    // The file was shown, but its image data had warnings that only decoding found. It is named on
    // stderr, and the exit status becomes 1 even though the file could be read.
    if (l.DecodingWarnings > 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "klaptor-gif: %s: damaged image data\n", ShownName(path).c_str());
      status = 1;
    }
  }
  if (json) {
    // One file gives a bare object. Several files give an array with one element per file, in
    // command-line order, including objects for files that failed.
    if (files.size() == 1) {
      if (!shown.empty()) std::printf("%s\n", shown[0].c_str());
    } else {
      std::printf("[");
      // Each element starts on a new line, with a comma before every element except the first.
      for (size_t i = 0; i < shown.size(); ++i) std::printf("%s\n%s", i ? "," : "", shown[i].c_str());
      std::printf("%s]\n", shown.empty() ? "" : "\n");
    }
  }
  // 0 only when every file was read and, with --check, every file's image data was sound.
  return status;
}

// One line per warning, each led by the file name, in the reader's order.
void PrintWarnings(const std::string& Path, const std::vector<std::string>& Warnings) {
  for (const std::string& w : Warnings)
    std::fprintf(stderr, "klaptor-gif: %s: warning: %s\n", ShownName(Path).c_str(), w.c_str());
}

int Recode(const std::vector<std::string>& Args) {
  std::vector<std::string> files;
  bool rle = false, force = false;
  for (const std::string& a : Args) {
    if (a == "--rle")
      rle = true;
    else if (a == "--force" || a == "-f")
      force = true;
    else if (a.size() > 1 && a[0] == '-')
      throw UsageError{"recode: unknown option '" + a + "'"};
    else
      files.push_back(a);
  }
  // Options may come anywhere. Exactly two non-option arguments must be left: input first, then
  // output.
  if (files.size() != 2) throw UsageError{"recode takes an input and an output file"};
  // The output is checked before the input is read, so a refused output ends the run without
  // loading anything. The input is passed along so it can be compared with the output.
  CheckOutput(files[1], {files[0]}, TFileKind::Gif, force, true);
  LoadedDocument l;
  Load(l, files[0]);
  PrintWarnings(files[0], l.Warnings);
  WarnWhenNoImage(l.Doc, files[0]);
  // The coder is chosen only now, so recode re-encodes the loaded document with whichever coder
  // was asked for.
  l.Doc.SetCompression(rle ? gcRLE : gcLZW);
  SaveGif(l.Doc, files[1]);
  return 0;
}

int Optimize(const std::vector<std::string>& Args) { return GifOptimizeCommand(Args); }

// One frame's own pixels (not composed over earlier frames) as a PAM file at
// Path; errors name Shown, where the file is to end up.
void WritePam(const std::string& Path, const std::string& Shown, TGIFSubImage& F) {
  // The frame's active colour table maps indices to RGB. The transparent index applies only when
  // the frame is transparent and has a graphic control block; otherwise -1 matches no index.
  TGIFColorMap& map = F.ActiveColorMap();
  const int transparent = F.Transparent() && F.GraphicControlExtension() != nullptr
                              ? F.GraphicControlExtension()->TransparentColorIndex()
                              : -1;
  // Four bytes per pixel (R, G, B, A) over every index in the frame's data.
  std::vector<uint8_t> px(static_cast<size_t>(F.DataSize()) * 4);
  const uint8_t* src = F.Data();
  for (int i = 0; i < F.DataSize(); ++i) {
    const int c = src[i];
    uint8_t* d = &px[static_cast<size_t>(i) * 4];
    // Index 5 in a 4-entry table is black. Index 5 with no table at all is grey 5,5,5. Either way,
    // alpha is decided separately below.
    if (c < map.Count()) {
      const TGIFColor& e = map.Entry(c);
      d[0] = e.Red;
      d[1] = e.Green;
      d[2] = e.Blue;
    } else if (map.Count() == 0) {
      d[0] = d[1] = d[2] = static_cast<uint8_t>(c);  // no colour table at all: the index as grey
    } else {
      d[0] = d[1] = d[2] = 0;  // beyond the table
    }
    // Only the transparent index gets alpha 0; every other pixel, including ones beyond the table,
    // is opaque.
    d[3] = c == transparent ? 0 : 255;
  }
  // The header gives width, height and four channels of 8 bits each, followed by the pixel bytes
  // without padding.
  const std::string header = "P7\nWIDTH " + std::to_string(F.Width()) + "\nHEIGHT " + std::to_string(F.Height()) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // The file is created at Path (the staging folder), while every message names Shown, where the
  // frame ends up.
  try {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw EFCreateError(FileFailureText(TFileFailure::Create, Shown, errno));
    TFileStream out(fd, Shown);
    out.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
    out.WriteBuffer(px.data(), static_cast<int64_t>(px.size()));
    out.Flush();
  } catch (const EStreamError& e) {
    // The stream error's message is passed on unchanged.
    throw Failure{e.Message()};
  } catch (const Exception& e) {
    // Any other exception gets the final name in front of its message.
    throw Failure{Shown + ": " + e.Message()};
  }
}

// Makes sure what was written to a folder (its files' data, or the names in
// it) is on the disk; errors name Shown.
void SyncFolder(const std::string& Folder, const std::string& Shown, bool WholeFileSystem) {
  // A directory is opened read-only, which is enough for fsync and syncfs to use it.
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Failure{Shown + ": " + std::strerror(errno)};
  // syncfs flushes the whole file system that holds the folder, which writes the data of every
  // staged frame in one call. fsync on the folder writes only its list of names, which is what a
  // rename changes.
  const int rc = WholeFileSystem ? ::syncfs(fd) : ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw Failure{Shown + ": cannot write: " + std::strerror(err)};
}

int Frames(const std::vector<std::string>& Args) {
  std::vector<std::string> files;
  bool png = false, force = false;
  for (const std::string& a : Args) {
    if (a == "--png")
      png = true;
    else if (a == "--force" || a == "-f")
      force = true;
    else if (a.size() > 1 && a[0] == '-')
      throw UsageError{"frames: unknown option '" + a + "'"};
    else
      files.push_back(a);
  }
  if (files.size() != 2) throw UsageError{"frames takes an input file and a directory"};
  // Checked before the input is read, so that "-" as the folder is refused at once.
  if (IsStdStream(files[1])) throw UsageError{"frames writes a folder of files, not to standard output"};
  LoadedDocument l;
  Load(l, files[0]);
  PrintWarnings(files[0], l.Warnings);
  // Trailing slashes are removed, but a bare "/" is kept: "out///" becomes "out".
  std::string target = files[1];
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const std::filesystem::path dir(target);
  // Every file is checked before the first is written.
  for (int i = 0; i < l.Doc.Images().Count(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, png ? "frame-%03d.png" : "frame-%03d.pam", i);
    // All frame names, including those of frames that will be skipped, are checked before the
    // folder is created or anything is written. A refused name therefore leaves the disk
    // untouched.
    CheckOutput((dir / name).string(), {files[0]}, png ? TFileKind::Png : TFileKind::Pam, force, false);
  }
  std::error_code ec;
  // Errors are ignored here: an unreadable path counts as "not a folder" and is dealt with by the
  // checks that follow.
  const bool existed = std::filesystem::is_directory(dir, ec);
  if (!existed && std::filesystem::exists(std::filesystem::symlink_status(dir, ec)))
    throw Failure{files[1] + ": cannot create directory: it exists and is not a directory"};
  // A bare name such as "out" has no parent path, so the current folder is used. Its temporary
  // files are cleaned, and it is synced after the rename.
  const std::filesystem::path parent = dir.has_parent_path() ? dir.parent_path() : std::filesystem::path(".");
  // Only the parent folders are created, never DIR itself. DIR appears in one rename of the
  // finished staging folder.
  if (!existed) {
    std::filesystem::create_directories(parent, ec);
    if (ec) throw Failure{files[1] + ": cannot create directory: " + ec.message()};
  }
  // The frames are written into a hidden folder (inside DIR when it exists,
  // else beside it) and moved into place only once all are there and synced
  // once: a failure half way leaves no frames behind, and a run killed half
  // way leaves a folder the next write there removes.
  const std::string stage = TemporaryNameBeside(existed ? (dir / "frames").string() : dir.string());
  // Stale staging folders from killed runs are removed in the folder where the new one is about to
  // go.
  RemoveStaleTemporaryFiles(existed ? dir.string() : parent.string());
  if (::mkdir(stage.c_str(), 0777) != 0)
    throw Failure{files[1] + ": cannot create directory: " + std::strerror(errno)};
  // Removes the staging folder on every exit from here, including a throw. Clearing Path keeps a
  // staging folder that has already become DIR.
  struct TRemoveStage {
    std::string Path;
    ~TRemoveStage() {
      std::error_code ignored;
      if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
  } removeStage{stage};
  std::vector<std::string> names;
  for (int i = 0; i < l.Doc.Images().Count(); ++i) {
    TGIFSubImage* f = l.Doc.Images()[i];
    // Frames without image data are skipped, but the names keep the frame's index. If frame 0 has
    // only extensions, the files are frame-001 and frame-002. %03d is a minimum width, so index
    // 1000 gives frame-1000.
    if (f->Empty()) continue;  // extension blocks only
    char name[32];
    std::snprintf(name, sizeof name, png ? "frame-%03d.png" : "frame-%03d.pam", i);
    if (png)
#ifdef KLAPTOR_GIF_MEDIA_PROGRAM
      throw Failure{"PNG frames are written by klaptor-gif-media"};  // started before this
#else
      // Written to the staging folder under the final name; errors name the path in DIR.
      WriteFramePng(stage + "/" + name, (dir / name).string(), *f);
#endif
    else
      WritePam(stage + "/" + name, (dir / name).string(), *f);
    // Only the frames actually written are moved later and counted in the final message.
    names.push_back(name);
  }
  // One flush of the file system makes every frame's data durable before any name in DIR changes.
  SyncFolder(stage, files[1], true);
  if (!existed) {
    // For a new folder, one rename makes the whole set appear at once. Then the parent's list of
    // names is synced so the new folder stays after a crash.
    if (::rename(stage.c_str(), dir.c_str()) != 0)
      throw Failure{files[1] + ": cannot create directory: " + std::strerror(errno)};
    removeStage.Path.clear();
    SyncFolder(parent.string(), files[1], false);
  } else {
    // A name taken by a folder would stop the moves half way: checked first.
    for (const std::string& name : names)
      if (std::filesystem::is_directory(dir / name, ec))
        throw Failure{(dir / name).string() + ": cannot write: it is a folder"};
    // Each file is moved into the existing folder, replacing any file of the same name. The
    // then-empty staging folder is removed by removeStage.
    for (const std::string& name : names)
      if (::rename((stage + "/" + name).c_str(), (dir / name).c_str()) != 0)
        throw Failure{(dir / name).string() + ": cannot write: " + std::strerror(errno)};
    // Syncs DIR's names so the moved files stay there after a crash.
    SyncFolder(dir.string(), files[1], false);
  }
  // The count leaves out frames skipped for having no image data.
  std::printf("%zu frames written to %s\n", names.size(), files[1].c_str());
  return 0;
}

// One subcommand: its name as typed, the function that runs it with the arguments after the name,
// and its help text.
struct Command {
  const char* Name;
  int (*Run)(const std::vector<std::string>& Args);
  const char* Usage;
};

// Searched in order by FindCommand. convert exists only when this program is not the one that
// hands media commands to klaptor-gif-media.
const Command kCommands[] = {
    {"info", Info, kInfoUsage},
    {"recode", Recode, kRecodeUsage},
    {"optimize", Optimize, kOptimizeUsage},
    {"frames", Frames, kFramesUsage},
#ifndef KLAPTOR_GIF_MEDIA_PROGRAM
    {"convert", GifConvertCommand, kConvertUsage},
#endif
};

// An exact, case-sensitive match; nullptr for a name not in the table.
const Command* FindCommand(const char* Name) {
  for (const Command& c : kCommands)
    if (std::strcmp(Name, c.Name) == 0) return &c;
  return nullptr;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  // With no arguments the usage is an error (stderr, status 2). Asked for with --help or -h, it
  // goes to stdout with status 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("klaptor-gif %s\n", KLAPTOR_VERSION);
    return 0;
  }
  // "help COMMAND" as git and friends have it.
  if (std::strcmp(argv[1], "help") == 0) {
    // Plain "help" prints the general usage. "help NAME" prints that command's help, or status 2
    // for an unknown name.
    const Command* c = argc > 2 ? FindCommand(argv[2]) : nullptr;
    if (argc > 2 && c == nullptr) {
      std::fprintf(stderr, "klaptor-gif: unknown command '%s'; see --help\n", argv[2]);
      return 2;
    }
    std::fputs(c ? c->Usage : kUsage, stdout);
    return 0;
  }
  const Command* cmd = FindCommand(argv[1]);
  if (cmd == nullptr) {
    std::fprintf(stderr, "klaptor-gif: unknown command '%s'; see --help\n", argv[1]);
    return 2;
  }
  // Ctrl+C or a kill while a file is written leaves no temporary file.
  RemoveTemporaryFilesOnSignals();
  // Set up only once the command is known, so help and usage errors leave signal handling
  // untouched.
  const std::vector<std::string> args(argv + 2, argv + argc);
  // A --help or -h anywhere after the command prints its help and exits with status 0 without
  // running it, whatever the other arguments are.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(cmd->Usage, stdout);
      return 0;
    }
  // Exit codes: 2 for usage mistakes and refused outputs, 1 for failures and any other standard
  // exception. Each is reported on one line.
  try {
    return cmd->Run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "klaptor-gif: %s; see --help\n", e.Message.c_str());
    return 2;
  } catch (const Failure& e) {
    std::fprintf(stderr, "klaptor-gif: %s\n", e.Message.c_str());
    return 1;
  } catch (const Refused& e) {
    std::fprintf(stderr, "klaptor-gif: %s\n", e.Message.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "klaptor-gif: %s\n", e.what());
    return 1;
  }
}

#ifdef KLAPTOR_GIF_MEDIA_PROGRAM
// The commands that write other formats, which only klaptor-gif-media has.
bool NeedsMedia(int argc, char** argv) {
  // Media is needed for convert, for "help convert" (whose text only that program has), and for
  // frames with --png anywhere among its arguments.
  if (argc < 2) return false;
  const std::string cmd = argv[1];
  if (cmd == "convert") return true;
  if (cmd == "help") return argc > 2 && std::strcmp(argv[2], "convert") == 0;
  if (cmd != "frames") return false;
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--png") == 0) return true;
  return false;
}

// klaptor-gif-media beside this program (the build folder), else in the
// installed helper folder.
std::string MediaProgram() {
  std::vector<char> self(4096);
  // readlink writes no terminator, so the returned length n is used. One byte is left unused in
  // the buffer.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    std::string path(self.data(), static_cast<size_t>(n));
    // The folder part of this program's path, including its slash, plus the helper's name. It is
    // used only if it exists and is executable.
    const std::string beside = path.substr(0, path.find_last_of('/') + 1) + "klaptor-gif-media";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  // A path fixed when the program is built. It is used when /proc cannot be read or no helper sits
  // beside this program.
  return KLAPTOR_GIF_MEDIA_PROGRAM;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KLAPTOR_GIF_MEDIA_PROGRAM
  // Started before anything else, so that it finds the standard streams as
  // they were given.
  if (NeedsMedia(argc, argv)) {
    // execv replaces this process and passes argv unchanged, so the helper parses the same command
    // line. It returns only on failure.
    const std::string media = MediaProgram();
    ::execv(media.c_str(), argv);
    // Status 1, the same as a file that could not be read or written.
    std::fprintf(stderr, "klaptor-gif: cannot start %s: %s\n", media.c_str(), std::strerror(errno));
    return 1;
  }
#endif
  GuardStandardStreams();
  // Main's exit status goes through FinishStandardOutput, which returns the status the process
  // ends with.
  return FinishStandardOutput("klaptor-gif", Main(argc, argv));
}
