// klaptor: the split-flap GIF maker. With --render it works headless; without,
// it opens the window of the desktop front end.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/RenderCommand.h"
#include "platform/FileUtils.h"
#include "platform/StandardStreams.h"

namespace {

// --help or -h prints this text to standard output and exits with status 0, before any other
// argument is checked.
const char kUsage[] =
    "Usage: klaptor [FILE.Flp]\n"
    "       klaptor --render OUT.gif [FILE.Flp] [--text LINES.txt] [--set KEY=VALUE]...\n"
    "               [--loop N] [--wrap] [--force] [--quiet] [--format NAME] [--quality N]\n"
    "\n"
    "Turns lines of text into a looping animated GIF that looks like a split-flap board.\n"
    "\n"
    "  FILE.Flp            flip file with the settings and text to load at start\n"
    "                      ('-': read it from standard input)\n"
    "  --render OUT.gif    render the animation headless and write it to OUT.gif; the\n"
    "                      name's extension picks the format: .gif, .webp (animated,\n"
    "                      lossless), .png or .apng (animated PNG), .mp4 (H.264), .webm\n"
    "                      (VP9); all but GIF in the board's full colour\n"
    "  -o, --output OUT.gif  the same ('-': write the GIF to standard output)\n"
    "                      (without FILE: the welcome text and the initial settings)\n"
    "  --text LINES.txt    take the lines from a text file, one line per line ('-': stdin)\n"
    "  --set KEY=VALUE     override a flip-file setting, for example --set FramesPerLine=14,\n"
    "                      --set Width=640, --set BackColor=#203040, --set Merge=False,\n"
    "                      --set Continuous=True\n"
    "                      (keys: Alignment, Interval, FramesPerLine, HingeSize, TimePerLine,\n"
    "                      Width, Height, Bitmap, Stretch, Merge, Crop, Pallete, BackColor,\n"
    "                      HingeColor, FontColor, FontName, FontSize, Bold, Italic,\n"
    "                      Underline, StrikeOut, Continuous, Colors, Flaps, Stagger, Cycle, CycleLimit,\n"
    "                      Look, CardColor, Bounce, Land, Rows)\n"
    "                      Colors=Ramps (the default) keeps the board's colours exactly and\n"
    "                      puts its edges on short ramps between them; Colors=Cube puts\n"
    "                      frames on the 216-colour web cube; Colors=Exact keeps every colour\n"
    "                      Flaps=Characters folds each character on its own flap; Stagger=N\n"
    "                      starts changing characters N frames apart; Cycle=True passes\n"
    "                      at most CycleLimit characters between the old and the new one\n"
    "                      Look=Cards draws each flap as a card (CardColor=#RRGGBB, else a\n"
    "                      shade of BackColor), shaded as it turns; Bounce=True lets a\n"
    "                      landing flap rebound; Land=Together lands every changing character\n"
    "                      on one frame; Rows=N shows the text in pages of N lines (an empty\n"
    "                      line ends a page early); {#RRGGBB}, {red}, {orange}, {yellow},\n"
    "                      {green}, {blue}, {violet}, {white}, {black} in the text are colour\n"
    "                      tiles and {{ is one brace (these three need Flaps=Characters)\n"
    "                      Colours: #RRGGBB, or a bare number in the flip file's stored\n"
    "                      form, blue-green-red: 0xFF0000 and 16711680 are blue, #FF0000 red.\n"
    "  --loop N            play N times (the looping block holds the N-1 repeats;\n"
    "                      1 writes no block; 0, the default, loops for ever)\n"
    "  --format NAME       gif, webp, png (or apng), mp4 or webm, for a name without an\n"
    "                      extension or '-' (the default there: gif)\n"
    "  --quality N         0 to 100: lossy WebP at that quality (instead of lossless);\n"
    "                      for MP4 and WebM the coder's quality (higher is larger)\n"
    "  --wrap              wrap lines wider than the board to it, as Wrap to Fit does\n"
    "                      (without it such lines are cut off, with a warning)\n"
    "  -f, --force         replace an existing OUT that is not a GIF (never one of the\n"
    "                      render's own inputs)\n"
    "  --quiet             no progress, notes or warnings on stderr\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "OUT is never one of the render's inputs, nor an existing file of another kind\n"
    "(without --force); '-' writes to standard output, but not to a terminal.\n"
    "Ctrl+C during --render cancels it: OUT.gif is not written (an existing one is kept).\n"
    "\n"
    "Exit status: 0 success; 1 an error (a file that cannot be read or written, a flip\n"
    "file with a bad value, no display for the window); 2 a mistake on the command line;\n"
    "130 interrupted.\n";

// Installed for both SIGINT and SIGTERM, so either one counts as an interrupt. The first signal
// only sets RenderInterrupted and returns. The C linkage matches the plain function pointer that
// sa_handler takes.
extern "C" void OnInterrupt(int Signal) {
  // A second Ctrl+C ends the program at once, without a temporary file left.
  if (RenderInterrupted) RemoveTemporaryFilesAndDie(Signal);
  RenderInterrupted = 1;
}

// This is called only on the render path, after its arguments parse, so a command-line error and
// the window keep the default signal behaviour.
void CatchInterrupts() {
  // Value-initialising sa leaves sa_flags at zero. Without SA_RESETHAND the handler stays
  // installed, so a second signal reaches OnInterrupt again. Without SA_RESTART, a blocking call
  // cut short by the signal fails with EINTR instead of resuming.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  // No other signal is blocked while the handler runs. The signal being handled is still held back
  // until it returns.
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// klaptor-window beside this program (the build folder, or where both are
// installed), else in the installed helper folder.
std::string WindowProgram() {
  std::vector<char> self(4096);
  // readlink writes no terminating NUL and returns the length, or -1 on failure such as no /proc.
  // Only n bytes are used, and a failure falls through to the installed path.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    std::string path(self.data(), static_cast<size_t>(n));
    // For "/usr/bin/klaptor" this gives "/usr/bin/klaptor-window". If there were no slash, npos +
    // 1 wraps to 0 and the bare name is tried relative to the working directory.
    const size_t slash = path.find_last_of('/');
    const std::string beside = path.substr(0, slash + 1) + "klaptor-window";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  // This path is not checked here; Main tests it with access before exec.
  return KLAPTOR_WINDOW_PROGRAM;
}

}  // namespace

namespace {

// Returns the exit status. Render options are parsed and run in this process. Any other command
// line is checked and then handed to klaptor-window by exec, so that branch returns only if it
// cannot start.
int Main(int argc, char** argv) {
  // argv[0] is left out, so args holds only the options and operands.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    // Anything after "--" is an operand, so a flip file named "--help" can still be given there.
    if (a == "--") break;
    // These are scanned before any parsing, so "klaptor --render --help" shows help even though
    // --render lacks its OUT.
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
      // A command-line mistake exits with the usage status, which the help text gives as 2, not
      // the general error status.
      return kExitUsage;
    }
    CatchInterrupts();
    // Progress is shown only when stderr is a terminal, so redirected logs and pipes get no
    // progress output.
    const bool progress = !options.Quiet && ::isatty(STDERR_FILENO) == 1;
    return RunRender(options, stderr, progress);
  }
  try {
    // The arguments are validated before exec, so a mistake is reported with the klaptor prefix
    // and the usage status without starting the window.
    CheckWindowArgs(args);
  } catch (const ECommandLine& e) {
    std::fprintf(stderr, "klaptor: %s\n", e.Message().c_str());
    return kExitUsage;
  }
  // The window lives in a program of its own, next to this one, so that a
  // headless render does not load the window's libraries.
  const std::string window = WindowProgram();
  // This turns a missing helper into a one-line hint instead of an execv error message.
  if (::access(window.c_str(), X_OK) != 0) {
    std::fputs("klaptor: the window is not part of this build (no klaptor-window next to klaptor); "
               "use --render OUT.gif (see --help)\n",
               stderr);
    return kExitUsage;
  }
  ::execv(window.c_str(), argv);
  // execv returns only on failure and leaves errno set, which strerror turns into the reason.
  std::fprintf(stderr, "klaptor: cannot start %s: %s\n", window.c_str(), std::strerror(errno));
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  GuardStandardStreams();
  // Main's status goes through FinishStandardOutput under the program name before it becomes the
  // exit status. A successful execv never returns here.
  return FinishStandardOutput("klaptor", Main(argc, argv));
}
