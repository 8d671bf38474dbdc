/*
 * Implements optimize: the flags become a set of TGIFOptimizeOptions bits, a level and palette
 * switches. The input is loaded and the chosen passes run in a fixed order: colour map, frame
 * options, size optimisation. The encoded result or the original bytes are then written and the
 * sizes reported. Usage and read/write errors are printed here and become exit status 2 or 1
 * rather than escaping, but a Refused from CheckOutput is not caught.
 */
#include "cli/GifOptimizeCommand.h"

#include <cstdint>
#include <cstdio>

#include "cli/GifFiles.h"
#include "gif/GIFImage.h"

namespace {

int Usage(const std::string& Message) {
  // Prints the message in the tool's style and gives the usage exit status 2.
  std::fprintf(stderr, "klaptor-gif: %s; see --help\n", Message.c_str());
  return 2;
}

}  // namespace

const char kOptimizeUsage[] =
    "Usage: klaptor-gif optimize IN.gif OUT.gif [--level=1|2|3] [--palette] [--lossy-palette]\n"
    "                            [--merge] [--crop] [--cleanup] [--colormaps] [--allow-larger]\n"
    "                            [--force]\n"
    "\n"
    "Makes an animation smaller without changing what it shows. IN or OUT may be\n"
    "'-' for standard input or output. With no option: --level=2.\n"
    "\n"
    "  --level=N    one shared table when the colours fit, each frame cut to what it\n"
    "               changes, per pixel the transparent index or its own colour as the\n"
    "               coder likes best (1 quick, 2 default, 3 slower, sometimes smaller)\n"
    "  --palette    build one shared colour table first (as the window does)\n"
    "  --lossy-palette  the same, letting close colours merge to make room\n"
    "  --merge      leave pixels that do not change transparent\n"
    "  --crop       shrink each frame to the rectangle that changes\n"
    "  --cleanup    drop frames and blocks that show nothing\n"
    "  --colormaps  drop unused colour table entries\n"
    "  --allow-larger  write the result even when it is larger than IN (else IN\n"
    "               is written unchanged)\n"
    "  --force      replace an existing OUT that is not a GIF\n"
    "\n"
    "Prints the sizes before and after (on stderr when OUT is '-').\n";

int GifOptimizeCommand(const std::vector<std::string>& Args) {
  std::vector<std::string> files;
  bool palette = false, lossyPalette = false, allowLarger = false, force = false;
  int level = 0;
  TGIFOptimizeOptions options = 0;
  // Only the "--level=N" form is accepted; a separate "--level 2" ends in the unknown option
  // branch.
  for (const std::string& a : Args) {
    if (a == "--palette")
      palette = true;
    else if (a == "--allow-larger")
      allowLarger = true;
    else if (a.rfind("--level=", 0) == 0) {
      const std::string v = a.substr(8);
      if (v != "1" && v != "2" && v != "3") return Usage("optimize: --level takes 1, 2 or 3");
      // Turns the checked digit into 1, 2 or 3.
      level = v[0] - '0';
    } else if (a == "--lossy-palette")
      palette = lossyPalette = true;
    else if (a == "--merge")
      options |= foMerge;
    else if (a == "--crop")
      options |= foCrop;
    else if (a == "--cleanup")
      options |= foCleanup;
    else if (a == "--colormaps")
      options |= foColorMaps;
    else if (a == "--force" || a == "-f")
      force = true;
    else if (a.size() > 1 && a[0] == '-')
      return Usage("optimize: unknown option '" + a + "'");
    else
      files.push_back(a);
  }
  if (files.size() != 2) return Usage("optimize takes an input and an output file");
  // No option: everything that keeps the pictures and the file's other
  // blocks (cleanup drops comments and application data, so it is asked for).
  if (!palette && options == 0 && level == 0) level = 2;
  const std::string& in = files[0];
  const std::string& out = files[1];
  // In place is fine: the new file replaces the old one only when complete.
  CheckOutput(out, {in}, TFileKind::Gif, force, true);

  try {
    const std::string bytes = ReadGifBytes(in);
    TGIFImage gif;
    int64_t changed = 0;
    std::vector<std::string> warnings;
    LoadGif(gif, bytes, in, warnings);
    for (const std::string& w : warnings)
      std::fprintf(stderr, "klaptor-gif: %s: warning: %s\n", ShownName(in).c_str(), w.c_str());
    // image is false when no frame holds an image; the warning has already been printed by then.
    const bool image = !WarnWhenNoImage(gif, in);
    try {
      if (!image) {
        // Nothing to make smaller: written as recode writes it, without
        // the blocks that show nothing when that is asked for.
        if ((options & foCleanup) != 0) gif.Optimize(foCleanup, ReduceNone, DitherNone, 0);
      } else {
        // The shared colour map first: merging then finds room for a
        // transparent entry in it.
        if (palette) changed = gif.OptimizeColorMaps(lossyPalette);
        if (options != 0) gif.Optimize(options, ReduceNone, DitherNone, 0);
        if (level > 0) gif.OptimizeForSize(level, true);
      }
    } catch (const Exception& e) {
      throw Failure{ShownName(in) + ": " + e.Message()};
    }
    // The result is encoded in memory first so its size can be compared with the input before
    // anything is written.
    const std::string coded = EncodeGif(gif, out);
    // Nothing gained: the input as it was, unless a larger file is asked for.
    const bool unchanged = coded.size() > bytes.size() && !allowLarger;
    const long long after = WriteGifBytes(unchanged ? bytes : coded, out);
    const long long before = static_cast<long long>(bytes.size());
    // The report goes to stderr when stdout carries the GIF, so it does not mix into the file.
    std::FILE* report = IsStdStream(out) ? stderr : stdout;
    std::fprintf(report, "%s: %lld bytes\n%s: %lld bytes", ShownName(in).c_str(), before,
                 ShownName(out, true).c_str(), after);
    if (unchanged)
      std::fprintf(report, " (the input unchanged: optimised it took %zu bytes; --allow-larger writes that)", coded.size());
    else if (before > 0)
      std::fprintf(report, " (%.1f%% of the input)", 100.0 * static_cast<double>(after) / static_cast<double>(before));
    std::fprintf(report, "\n");
    if (lossyPalette) std::fprintf(report, "%lld pixels changed colour\n", static_cast<long long>(changed));
  } catch (const Failure& f) {
    std::fprintf(stderr, "klaptor-gif: %s\n", f.Message.c_str());
    return 1;
  }
  return 0;
}
