// klaptor-window: the desktop window of klaptor, started by `klaptor [FILE.Flp]`
// (a program of its own so that headless renders never load Qt).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/RenderCommand.h"
#include "gui/Gui.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    CheckWindowArgs(args);
  } catch (const ECommandLine& e) {
    std::fprintf(stderr, "klaptor: %s\n", e.Message().c_str());
    return kExitUsage;
  }
  // The first argument that is not an option names the flip file to load.
  std::string flipFile;
  bool optionsEnded = false;
  for (const std::string& a : args) {
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || (!a.empty() && (a[0] != '-' || a == "-"))) {
      flipFile = a;
      break;
    }
  }
  if (flipFile == "-") {
    std::fputs("klaptor: the window cannot read a flip file from standard input; give its name\n", stderr);
    return kExitUsage;
  }
  // Without any display Qt would abort; say so in one line instead.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const auto unset = [](const char* v) { return v == nullptr || *v == '\0'; };
  if (unset(platform) && unset(std::getenv("DISPLAY")) && unset(std::getenv("WAYLAND_DISPLAY"))) {
    std::fputs("klaptor: cannot open the window: no display (DISPLAY is not set); "
               "use --render OUT.gif to render without one\n",
               stderr);
    return kExitError;
  }
  return RunGui(argc, argv, flipFile);
}
