// klaptor: the split-flap GIF maker. With --render it works headless; without,
// it opens the window of the desktop front end.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/RenderCommand.h"
#include "platform/FileUtils.h"
#if __has_include("gui/Gui.h")
#include "gui/Gui.h"
#define KLAPTOR_HAVE_GUI 1
#endif

namespace {

const char kUsage[] =
    "Usage: klaptor [FILE.Flp]\n"
    "       klaptor --render OUT.gif [FILE.Flp] [--text LINES.txt] [--set KEY=VALUE]...\n"
    "               [--loop N] [--wrap] [--quiet]\n"
    "\n"
    "Turns lines of text into a looping animated GIF that looks like a split-flap board.\n"
    "\n"
    "  FILE.Flp            flip file with the settings and text to load at start\n"
    "                      ('-': read it from standard input)\n"
    "  --render OUT.gif    render the animation headless and write it to OUT.gif\n"
    "  -o, --output OUT.gif  the same ('-': write the GIF to standard output)\n"
    "                      (without FILE: the welcome text and the initial settings)\n"
    "  --text LINES.txt    take the lines from a text file, one line per line ('-': stdin)\n"
    "  --set KEY=VALUE     override a flip-file setting, for example --set FramesPerLine=14,\n"
    "                      --set Width=640, --set BackColor=#203040, --set Merge=False,\n"
    "                      --set Continuous=True\n"
    "                      (keys: Alignment, Interval, FramesPerLine, HingeSize, TimePerLine,\n"
    "                      Width, Height, Bitmap, Stretch, Merge, Crop, Pallete, BackColor,\n"
    "                      HingeColor, FontColor, FontName, FontSize, Bold, Italic,\n"
    "                      Underline, StrikeOut, Continuous, Colors, Flaps, Stagger, Cycle, CycleLimit)\n"
    "                      Colors=Cube (the default) puts frames on the 216-colour web cube,\n"
    "                      Colors=Exact keeps the board's colours exactly\n"
    "                      Flaps=Characters folds each character on its own flap; Stagger=N\n"
    "                      starts changing characters N frames apart; Cycle=True passes\n"
    "                      at most CycleLimit characters between the old and the new one\n"
    "                      Colours: #RRGGBB, or a bare number in the flip file's stored\n"
    "                      form, blue-green-red: 0xFF0000 and 16711680 are blue, #FF0000 red.\n"
    "  --loop N            play N times (the looping block holds the N-1 repeats;\n"
    "                      1 writes no block; 0, the default, loops for ever)\n"
    "  --wrap              wrap lines wider than the board to it, as Wrap to Fit does\n"
    "                      (without it such lines are cut off, with a warning)\n"
    "  --quiet             no progress, notes or warnings on stderr\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Ctrl+C during --render cancels it: OUT.gif is not written (an existing one is kept).\n"
    "\n"
    "Exit status: 0 success; 1 an error (a file that cannot be read or written, a flip\n"
    "file with a bad value, no display for the window); 2 a mistake on the command line;\n"
    "130 interrupted.\n";

extern "C" void OnInterrupt(int Signal) {
  // A second Ctrl+C ends the program at once, without a temporary file left.
  if (RenderInterrupted) RemoveTemporaryFilesAndDie(Signal);
  RenderInterrupted = 1;
}

void CatchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("klaptor %s\n", KLAPTOR_VERSION);
      return 0;
    }
  }
  if (IsRenderCommand(args)) {
    TRenderOptions options;
    try {
      options = ParseRenderArgs(args);
    } catch (const ECommandLine& e) {
      std::fprintf(stderr, "klaptor: %s\n", e.Message().c_str());
      return kExitUsage;
    }
    CatchInterrupts();
    const bool progress = !options.Quiet && ::isatty(STDERR_FILENO) == 1;
    return RunRender(options, stderr, progress);
  }
  try {
    CheckWindowArgs(args);
  } catch (const ECommandLine& e) {
    std::fprintf(stderr, "klaptor: %s\n", e.Message().c_str());
    return kExitUsage;
  }
#ifdef KLAPTOR_HAVE_GUI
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
#else
  std::fputs("klaptor: the window is not part of this build; use --render OUT.gif (see --help)\n", stderr);
  return kExitUsage;
#endif
}
