// `klaptor --render OUT.gif [FILE.Flp]`: the main window run headless. The
// window is created (loading FILE), its settings fields are applied, the
// overrides of --text and --set go in, and the Render command runs with the
// save dialog answered by OUT. Errors become one line on stderr and a
// non-zero exit; an interrupt cancels cleanly (no file, or the old one kept).
#pragma once

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "media/MediaFormat.h"
#include "platform/SysUtils.h"

// A command line that cannot be run as given; the message is one line.
class ECommandLine : public Exception {
 public:
  using Exception::Exception;
};

// "-" stands for standard output (Output) or standard input (FlipFile,
// TextFile).
struct TRenderOptions {
  std::string Output;                                      // OUT.gif
  std::string FlipFile;                                    // optional
  std::string TextFile;                                    // --text
  std::vector<std::pair<std::string, std::string>> Sets;   // --set, in order
  bool Quiet = false;
  int Loop = 0;       // --loop: the looping block's count, 0 = for ever
  bool Wrap = false;  // --wrap: lines wrapped to the board as Wrap to Fit does
  std::string Format;  // --format: for a name that says nothing ("-", no extension)
  int Quality = -1;    // --quality: lossy WebP, video quality; -1 the format's default
  bool Force = false; // --force: an existing file of another kind may be replaced
};

// The format the output gets: from its name, else --format, else GIF. An
// extension that names no known format (without --format), or one that
// --format contradicts, is an ECommandLine naming the formats known.
TMediaFormat OutputFormat(const TRenderOptions& options);

// True when the arguments ask for a headless render (--render, -o, --output).
bool IsRenderCommand(const std::vector<std::string>& args);

// Checks the arguments of `klaptor [FILE.Flp]` (the window): ECommandLine for
// an unknown option or one that only a render takes, before any window opens.
void CheckWindowArgs(const std::vector<std::string>& args);

// Parses the arguments after the program name. ECommandLine on a mistake.
TRenderOptions ParseRenderArgs(const std::vector<std::string>& args);

// A --set value checked and written as the flip file writes it; ECommandLine
// naming the key for a value the window would ignore or refuse.
// Returns (canonical key, value).
std::pair<std::string, std::string> CheckSetting(const std::string& key, const std::string& value);

// Frames shorter than this are shown for 100 ms by browsers and most players.
constexpr int kShortestShownDelayMs = 20;

// Exit codes of the renderer.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Set (from a signal handler) to cancel the render at the next frame. Read
// by the streamed render's worker thread too, so an atomic (lock-free, so a
// signal handler may set it), not a volatile sig_atomic_t.
extern std::atomic<int> RenderInterrupted;
static_assert(std::atomic<int>::is_always_lock_free);

// Runs the render. `err` receives the one-line error and, when `showProgress`,
// the progress bar. Returns an exit code.
int RunRender(const TRenderOptions& options, std::FILE* err, bool showProgress);
