// `klaptor-gif optimize IN OUT [--palette] [--lossy-palette] [--merge] [--crop]
// [--cleanup] [--colormaps]`: loads IN, builds the shared colour map first
// (--palette, as the main window does; --lossy-palette lets rare colours take
// near ones when more than one table holds and reports how many pixels
// changed), then runs the frame optimisation with the other options, saves
// OUT and prints the file sizes before and after. With no option it applies
// every one that keeps the pictures and the file's other blocks.
#pragma once

#include <string>
#include <vector>

// Args are the words after "optimize". Prints its own messages in the tool's
// style ("klaptor-gif: FILE: message") and returns the exit status: 0 done,
// 1 a file could not be read or written, 2 bad usage.
int GifOptimizeCommand(const std::vector<std::string>& Args);

// The command's own --help text.
extern const char kOptimizeUsage[];
