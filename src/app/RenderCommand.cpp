/*
 * Runs a render from the command line instead of opening the window. IsRenderCommand decides which
 * mode the arguments ask for, CheckWindowArgs rejects render-only options in window mode, and
 * ParseRenderArgs builds TRenderOptions. RunRender then validates each --set through CheckSetting
 * and builds a TForm1 whose dialogs and error box are answered by TCliHost. It applies the text
 * and settings as the window would, clicks render, draws terminal progress and maps the outcome to
 * an exit code. RenderInterrupted is the shared stop flag: RunRender clears it, and the host and
 * progress callback read it.
 */
#include "app/RenderCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "app/FlipFile.h"
#include "app/FlipRanges.h"
#include "app/TextFiles.h"
#include "app/main.h"
#include "gif/color/ColorLookup.h"

// volatile sig_atomic_t so a signal handler can set it; TCliHost and the GIF progress callback
// poll it.
volatile std::sig_atomic_t RenderInterrupted = 0;

namespace {

bool IsOutputOption(const std::string& a) {
  // Prefix matches via rfind(...,0); "-o" followed by more characters is an inline output name,
  // e.g. "-oout.gif".
  return a == "--render" || a == "-o" || a == "--output" || a.rfind("--render=", 0) == 0 ||
         a.rfind("--output=", 0) == 0 || (a.size() > 2 && a.rfind("-o", 0) == 0);
}

}  // namespace

bool IsRenderCommand(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // Arguments after "--" are file names, so a file called "-o" there does not make this a
    // render.
    if (a == "--") break;
    if (IsOutputOption(a)) return true;
  }
  return false;
}

void CheckWindowArgs(const std::vector<std::string>& args) {
  bool optionsEnded = false;
  std::string file;
  for (const std::string& a : args) {
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is positional, as is anything after "--"; a second positional is refused.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      if (!file.empty()) throw ECommandLine("only one flip file can be given ('" + file + "' and '" + a + "')");
      file = a;
      continue;
    }
    // Compares only the part before '=', so "--loop=3" is still recognised as render-only.
    const std::string name = a.substr(0, a.find('='));
    for (const char* renderOnly : {"--text", "--set", "--quiet", "-q", "--loop", "--wrap"})
      if (name == renderOnly) throw ECommandLine(name + " works only with --render OUT.gif or -o OUT.gif (see --help)");
    throw ECommandLine("unknown option '" + a + "' (see --help)");
  }
}

TRenderOptions ParseRenderArgs(const std::vector<std::string>& args) {
  TRenderOptions o;
  bool haveOutput = false;
  bool optionsEnded = false;
  auto positional = [&](const std::string& a) {
    if (!o.FlipFile.empty()) throw ECommandLine("only one flip file can be given ('" + o.FlipFile +
                                                "' and '" + a + "')");
    o.FlipFile = a;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Once "--" is seen, even a later "--" is taken as the flip file name.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      positional(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--quiet" || a == "-q") {
      o.Quiet = true;
      continue;
    }
    if (a == "--wrap") {
      o.Wrap = true;
      continue;
    }
    // Options with a value: "--opt value", "--opt=value" or "-oVALUE".
    std::string name = a, value;
    bool inlineValue = false;
    // Only long options split at the first '=', so "--set=Key=Val" gives name "--set" and value
    // "Key=Val".
    if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    } else if (a.size() > 2 && a.rfind("-o", 0) == 0) {
      name = "-o";
      value = a.substr(2);
      inlineValue = true;
    }
    // All three spellings share one name so that giving the output twice under different spellings
    // is caught below.
    if (name == "-o" || name == "--output") name = "--render";
    if (name != "--render" && name != "--text" && name != "--set" && name != "--loop")
      throw ECommandLine("unknown option '" + a + "' (see --help)");
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw ECommandLine(name + " needs a value (see --help)");
      // The next argument is taken as the value even if it starts with '-'.
      value = args[++i];
    }
    if (name == "--render") {
      if (haveOutput) throw ECommandLine("the output is given twice (--render, -o or --output)");
      if (value.empty()) throw ECommandLine("--render needs an output file name");
      o.Output = value;
      haveOutput = true;
    } else if (name == "--text") {
      if (value.empty()) throw ECommandLine("--text needs a file name");
      o.TextFile = value;
    } else if (name == "--loop") {
      int loops;
      // The digit check also refuses text that is not bare digits, such as "+5".
      if (!TryStrToInt(value, loops) || loops < 0 || loops > 65535 || value.find_first_not_of("0123456789") != std::string::npos)
        throw ECommandLine("--loop '" + value + "': a count from 0 (for ever) to 65535");
      o.Loop = loops;
    } else {
      const size_t eq = value.find('=');
      // eq == 0 refuses an empty key ("=5"); an empty value ("Key=") passes here and is judged by
      // CheckSetting.
      if (eq == std::string::npos || eq == 0)
        throw ECommandLine("--set needs KEY=VALUE, got '" + value + "'");
      o.Sets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
  }
  if (!haveOutput) throw ECommandLine("--render needs an output file name");
  // Standard input can be read only once.
  if (o.FlipFile == "-" && o.TextFile == "-")
    throw ECommandLine("the flip file and --text cannot both be read from standard input");
  return o;
}

namespace {

std::string KeyList() {
  std::string list;
  for (const std::string& k : FlipSettingKeys()) list += (list.empty() ? "" : ", ") + k;
  return list;
}

// Marked noreturn, so CheckSetting can end on a Refuse call without a return.
[[noreturn]] void Refuse(const std::string& key, const std::string& value, const std::string& want) {
  throw ECommandLine("--set " + key + "='" + value + "': " + want);
}

std::string Color(const std::string& key, const std::string& value) {
  // "#RRGGBB" as people write colours, or the flip file's signed integer.
  if (value.size() == 7 && value[0] == '#') {
    int rgb;
    // The hex check covers the six characters after '#'; "#ff8000" splits by shifts into bytes ff,
    // 80, 00 for RGBColor, and the result is stored as a decimal colour number.
    if (TryStrToInt("$" + value.substr(1), rgb) &&
        value.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
      return IntToStr(RGBColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb)));
  }
  int v;
  if (!TryStrToInt(value, v)) Refuse(key, value, "a colour as #RRGGBB or a flip-file colour number");
  return IntToStr(v);
}

}  // namespace

std::pair<std::string, std::string> CheckSetting(const std::string& key, const std::string& value) {
  std::string canonical;
  // Case-insensitive match yields the key's own spelling, which WithValue then writes.
  for (const std::string& k : FlipSettingKeys())
    if (SameText(k, key)) canonical = k;
  if (SameText(key, "Palette")) canonical = flipkey::Palette;  // the usual spelling
  if (canonical.empty())
    throw ECommandLine("--set: unknown setting '" + key + "' (one of " + KeyList() + ")");
  const std::string& k = canonical;

  if (k == flipkey::Alignment) {
    for (const char* a : {"Left", "Center", "Right"})
      if (SameText(value, a)) return {k, a};
    // The British spelling is accepted and stored as Center.
    if (SameText(value, "Centre")) return {k, "Center"};
    Refuse(k, value, "Left, Center or Right");
  }
  if (k == flipkey::Flaps) {
    for (const char* f : {flipkey::FlapsLine, flipkey::FlapsCharacters})
      if (SameText(value, f)) return {k, f};
    Refuse(k, value, "Line or Characters");
  }
  if (const TFlipRange* range = FlipRangeOf(k)) {
    // The same ranges as the flip-file reader.
    if (!InFlipRange(*range, value)) Refuse(k, value, FlipRangeText(*range));
    // Rounded ranges keep the text as given; the others are rewritten as a plain integer.
    if (range->Rounded) return {k, value};
    int v = 0;
    // The result is not checked because InFlipRange has already accepted the value.
    TryStrToInt(value, v);
    return {k, IntToStr(v)};
  }
  if (k == flipkey::BackColor || k == flipkey::HingeColor || k == flipkey::FontColor)
    return {k, Color(k, value)};
  if (k == flipkey::FontName) {
    if (value.empty()) Refuse(k, value, "a font name");
    return {k, value};
  }
  if (k == flipkey::Bitmap) return {k, value};
  if (k == flipkey::Colors) {
    for (const char* v : {flipkey::ColorsCube, flipkey::ColorsExact})
      if (SameText(value, v)) return {k, v};
    Refuse(k, value, "Cube or Exact");
  }
  // The switches.
  if (SameText(value, "True")) return {k, flipkey::True};
  if (SameText(value, "False")) return {k, flipkey::False};
  Refuse(k, value, "True or False");
}

namespace {

// Answers the window's dialogs from the command line and turns its error box
// into a remembered message.
class TCliHost : public TFormHost {
 public:
  explicit TCliHost(std::string output) : FOutput(std::move(output)) {}
  TForm1* Form = nullptr;
  std::string Error;

  bool Execute(TFileDialog& dialog) override {
    // Only the save dialog is answered; after Ctrl+C it is declined, so nothing new is written.
    if (dialog.Name != "SaveGifDialog" || RenderInterrupted) return false;
    dialog.FileName = FOutput;
    return true;
  }
  bool Execute(TColorDialog&) override { return false; }
  bool Execute(TFontDialog&) override { return false; }
  void ShowError(const std::string& message) override {
    // Only the first message is kept; RunRender prints that one.
    if (Error.empty()) Error = message;
  }
  void ProcessMessages() override {
    TFormHost::ProcessMessages();
    // Ctrl+C is the Cancel button.
    if (RenderInterrupted && Form) Form->CancelRenderClick(nullptr);
  }
  bool KeepWrittenFile() override {
    // Lets RunRender tell an interrupt after the file was replaced, which goes on to the normal
    // checks, from one before it.
    Committed = !RenderInterrupted;
    return Committed;
  }
  bool Committed = false;  // the output file was replaced

 private:
  std::string FOutput;
};

std::string OneLine(std::string s) {
  // Keeps each message on a single "klaptor:" line.
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// A progress line on a terminal, redrawn in place.
class TProgressLine {
 public:
  TProgressLine(std::FILE* out, bool enabled) : FOut(out), FEnabled(enabled) {}
  ~TProgressLine() { Finish(); }
  void Frames(int done, int total) {
    // The window empties its bar at the end; the terminal keeps the last state.
    if (!FEnabled || total <= 0 || (done == 0 && FLast > 0)) return;
    FLast = done;
    constexpr int kWidth = 30;
    // int64 keeps done * 30 from overflowing; 45 of 120 frames gives 11 filled cells.
    const int filled = static_cast<int>(int64_t{done} * kWidth / total);
    // "\r\033[K" returns to the line start and clears it, so each update overwrites the last.
    std::fprintf(FOut, "\r\033[KRendering [%s%s] %d/%d frames", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), done, total);
    std::fflush(FOut);
    FDrawn = true;
  }
  void Stage(const std::string& message, int percent) {
    if (!FEnabled) return;
    std::fprintf(FOut, "\r\033[K%s %d%%", message.c_str(), percent);
    std::fflush(FOut);
    FDrawn = true;
  }
  void Finish() {
    // Called again by the destructor; FDrawn makes the second call do nothing.
    if (FDrawn) std::fprintf(FOut, "\r\033[K");
    FDrawn = false;
  }

 private:
  std::FILE* FOut;
  bool FEnabled;
  bool FDrawn = false;
  int FLast = 0;
};

// Replaces the value of `key` in flip-file text (the first line with it).
std::string WithValue(const std::string& text, const std::string& key, const std::string& value) {
  std::string out;
  bool done = false;
  // Blank lines are dropped and every kept line is ended with CRLF; a missing key is appended at
  // the end.
  for (const std::string& line : SplitLines(text)) {
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (!done && eq != std::string::npos && SameText(line.substr(0, eq), key)) {
      out += key + "=" + value + "\r\n";
      done = true;
    } else {
      out += line + "\r\n";
    }
  }
  if (!done) out += key + "=" + value + "\r\n";
  return out;
}

std::string Hex(TColor rgb) {
  char buf[8];
  // Eight bytes hold '#', six hex digits and the terminator.
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  return buf;
}

}  // namespace

std::string CubeColorsNote(TForm1& form) {
  // With exact colours on, nothing is moved to the cube.
  if (form.ExactColorsCheckBox.Checked()) return {};
  const std::vector<TColor> colors = form.BoardColors();
  const char* names[] = {"background", "ink", "hinge"};
  std::string changes;
  for (size_t i = 0; i < colors.size(); ++i) {
    const TColor c = colors[i];
    // Each channel's cube level times 51, the step of a six-level cube, so level 5 gives 255.
    const TColor cube = RGBColor(static_cast<uint8_t>(51 * CubeLevel(GetRValue(c))),
                                 static_cast<uint8_t>(51 * CubeLevel(GetGValue(c))),
                                 static_cast<uint8_t>(51 * CubeLevel(GetBValue(c))));
    if (cube == c) continue;
    changes += (changes.empty() ? "" : ", ") + std::string(names[i]) + " " + Hex(c) + " becomes " + Hex(cube);
  }
  if (changes.empty()) return {};
  return "note: colours off the 216-colour cube: " + changes + " (--set Colors=Exact keeps them)";
}

int RunRender(const TRenderOptions& options, std::FILE* err, bool showProgress) {
  // Cleared so an interrupt left from an earlier run does not stop this one.
  RenderInterrupted = 0;
  auto fail = [err](const std::string& message, int code) {
    std::fprintf(err, "klaptor: %s\n", OneLine(message).c_str());
    return code;
  };

  std::vector<std::pair<std::string, std::string>> sets;
  try {
    // Every --set is checked before any file is touched; the first bad one exits with the usage
    // code.
    for (const auto& [k, v] : options.Sets) sets.push_back(CheckSetting(k, v));
  } catch (const ECommandLine& e) {
    return fail(e.Message(), kExitUsage);
  }
  // Find out before a long render that the result cannot be written.
  {
    const size_t slash = options.Output.find_last_of('/');
    // "out/a.gif" checks "out/", "/a.gif" checks "/", and a bare name checks ".".
    const std::string dir = slash == std::string::npos ? "." : options.Output.substr(0, slash + 1);
    if (::access(dir.c_str(), W_OK) != 0)
      return fail("cannot write '" + options.Output + "': the folder does not exist or is not writable",
                  kExitError);
    std::error_code ec;
    // The error_code overload keeps a missing output from throwing.
    if (std::filesystem::is_directory(options.Output, ec))
      return fail("cannot write '" + options.Output + "': it is a folder", kExitError);
  }

  TCliHost host(options.Output);
  std::vector<std::string> params;
  if (!options.FlipFile.empty()) params.push_back(options.FlipFile);
  // Load errors during construction reach host.Error even though host.Form is not yet set.
  TForm1 form(host, params);  // FormCreate loads the flip file
  host.Form = &form;
  if (!host.Error.empty()) return fail(host.Error, kExitError);

  // The settings fields as shown, applied as leaving each field does.
  for (TEdit* e : {&form.IntervalEdit, &form.FramesPerLineEdit, &form.HingeSizeEdit, &form.TimePerLineEdit,
                   &form.StaggerEdit, &form.CycleLimitEdit})
    e->Exit();
  // A false Perform means the window reported an error, which the host kept in Error.
  if (!options.TextFile.empty() && !form.Perform([&] { form.TextArea.LoadFromFile(options.TextFile); }))
    return fail(host.Error, kExitError);
  if (!sets.empty()) {
    // Settings are applied by rewriting the current flip text and loading it again, after --text,
    // so they pass through the same checks as a flip file.
    std::string text = form.FlipFileText();
    for (const auto& [k, v] : sets) text = WithValue(text, k, v);
    if (!form.Perform([&] { form.ApplyFlipText(text); })) return fail(host.Error, kExitError);
  }
  // Checked after --text and --set, since either can change the text.
  if (form.TextArea.LineCount() == 0) return fail("the text is empty: nothing to render", kExitError);

  TProgressLine progress(err, showProgress);
  form.ProgressBar.OnUpdate = [&] { progress.Frames(form.ProgressBar.Position(), form.ProgressBar.Max()); };
  form.GIFDocument->OnProgress = [&](void*, TProgressStage stage, uint8_t percent, bool, const TRect&,
                                     const std::string& message) {
    // Optimising and saving report after every frame: Ctrl+C stops them there
    // (the save's temporary file goes with the exception).
    if (RenderInterrupted && stage == psRunning) throw Exception("interrupted");
    progress.Stage(message, percent);
  };

  const bool ok = form.Perform([&] { form.tbRenderClick(nullptr); });
  progress.Finish();
  // The callback captures progress, which dies with this function, so it is unhooked.
  form.ProgressBar.OnUpdate = nullptr;
  if (RenderInterrupted && !host.Committed)
    return fail("interrupted; nothing was written to '" + options.Output + "'", kExitInterrupted);
  if (!ok) return fail(host.Error, kExitError);
  // A cancelled render returns normally, so the status panel is what shows it finished.
  if (form.StatusBar.PanelText(0) != formtext::Done) return fail("the rendering did not finish", kExitError);
  if (!options.Quiet) {
    const std::string note = CubeColorsNote(form);
    if (!note.empty()) std::fprintf(err, "klaptor: %s\n", note.c_str());
  }
  if (showProgress) {
    std::error_code ec;
    // File size rounds up to KiB: 1500 bytes prints 2; an unreadable size prints 0.
    const auto bytes = std::filesystem::file_size(options.Output, ec);
    std::fprintf(err, "klaptor: wrote %s: %d frames, %lld KiB\n", options.Output.c_str(),
                 form.GIFDocument->Images().Count(), ec ? 0LL : static_cast<long long>((bytes + 1023) / 1024));
  }
  return kExitOk;
}
