#include "cli/RenderCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/FlipFile.h"
#include "app/FlipRanges.h"
#include "app/TextFiles.h"
#include "app/main.h"
#include "platform/Graphics.h"
#include "platform/OutputGuard.h"
#include "platform/StandardStreams.h"

std::atomic<int> RenderInterrupted{0};

namespace {

bool IsOutputOption(const std::string& a) {
  return a == "--render" || a == "-o" || a == "--output" || a.rfind("--render=", 0) == 0 ||
         a.rfind("--output=", 0) == 0 || (a.size() > 2 && a.rfind("-o", 0) == 0);
}

}  // namespace

namespace {

bool IsFlipFileName(const std::string& path) {
  return path.size() > 4 && SameText(path.substr(path.size() - 4), ".flp");
}

// `klaptor --render mine.Flp`: the flip file was meant as the input.
std::string FlipFileOutputHint(const std::string& output) {
  return "'" + output + "' is a flip file, not a GIF: refusing to write over it (to render it: klaptor --render OUT.gif " +
         output + ")";
}

}  // namespace

bool IsRenderCommand(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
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
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      if (!file.empty()) throw ECommandLine("only one flip file can be given ('" + file + "' and '" + a + "')");
      file = a;
      continue;
    }
    const std::string name = a.substr(0, a.find('='));
    for (const char* renderOnly : {"--text", "--set", "--quiet", "-q", "--loop", "--wrap", "--format", "--quality", "--force"})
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
    if (a == "--force" || a == "-f") {
      o.Force = true;
      continue;
    }
    // Options with a value: "--opt value", "--opt=value" or "-oVALUE".
    std::string name = a, value;
    bool inlineValue = false;
    if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    } else if (a.size() > 2 && a.rfind("-o", 0) == 0) {
      name = "-o";
      value = a.substr(2);
      inlineValue = true;
    }
    if (name == "-o" || name == "--output") name = "--render";
    if (name != "--render" && name != "--text" && name != "--set" && name != "--loop" && name != "--format" &&
        name != "--quality")
      throw ECommandLine("unknown option '" + a + "' (see --help)");
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw ECommandLine(name + " needs a value (see --help)");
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
    } else if (name == "--format") {
      if (!MediaFormatByName(value)) throw ECommandLine("--format '" + value + "': one of " + KnownMediaFormats());
      o.Format = value;
    } else if (name == "--quality") {
      int quality;
      if (!TryStrToInt(value, quality) || quality < 0 || quality > 100 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        throw ECommandLine("--quality '" + value + "': a number from 0 (smallest) to 100 (best)");
      o.Quality = quality;
    } else if (name == "--loop") {
      int loops;
      if (!TryStrToInt(value, loops) || loops < 0 || loops > 65535 || value.find_first_not_of("0123456789") != std::string::npos)
        throw ECommandLine("--loop '" + value + "': a count from 0 (for ever) to 65535");
      o.Loop = loops;
    } else {
      const size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0)
        throw ECommandLine("--set needs KEY=VALUE, got '" + value + "'");
      o.Sets.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
  }
  if (!haveOutput) throw ECommandLine("--render needs an output file name");
  if (o.FlipFile == "-" && o.TextFile == "-")
    throw ECommandLine("the flip file and --text cannot both be read from standard input");
  // What the output must never replace is said before its format is asked.
  if (o.Output != "-") {
    for (const std::string& in : {o.FlipFile, o.TextFile})
      if (!in.empty() && in != "-" && SameFile(in, o.Output))
        throw ECommandLine("'" + o.Output + "' is also an input ('" + in + "'): refusing to write over it");
    std::error_code ec;
    if (o.FlipFile.empty() && IsFlipFileName(o.Output) && std::filesystem::is_regular_file(o.Output, ec))
      throw ECommandLine(FlipFileOutputHint(o.Output));
  }
  const TMediaFormat format = OutputFormat(o);
  if (o.Quality >= 0 && format != TMediaFormat::WebP && !IsVideoFormat(format))
    throw ECommandLine("--quality works only for webp, mp4 and webm (" + std::string(MediaFormatName(format)) +
                       " is lossless)");
  return o;
}

TMediaFormat OutputFormat(const TRenderOptions& options) {
  std::optional<TMediaFormat> asked;
  if (!options.Format.empty()) asked = MediaFormatByName(options.Format);
  const bool named = options.Output != "-" && HasExtension(options.Output);
  const std::optional<TMediaFormat> byName = named ? MediaFormatOfFileName(options.Output) : std::nullopt;
  if (named && !byName && !asked)
    throw ECommandLine("cannot tell the format of '" + options.Output + "' from its name: use one of " +
                       KnownMediaFormats() + " as its extension, or --format");
  if (byName && asked && *byName != *asked)
    throw ECommandLine("'" + options.Output + "' names a " + MediaFormatName(*byName) + " file but --format says " +
                       MediaFormatName(*asked));
  return byName.value_or(asked.value_or(TMediaFormat::Gif));
}

namespace {

std::string KeyList() {
  std::string list;
  for (const std::string& k : FlipSettingKeys()) list += (list.empty() ? "" : ", ") + k;
  return list;
}

[[noreturn]] void Refuse(const std::string& key, const std::string& value, const std::string& want) {
  throw ECommandLine("--set " + key + "='" + value + "': " + want);
}

}  // namespace

std::pair<std::string, std::string> CheckSetting(const std::string& key, const std::string& value) {
  const TFlipKeyInfo* info = FindFlipKey(SameText(key, "Palette") ? flipkey::Palette : key);  // the usual spelling
  if (info == nullptr) throw ECommandLine("--set: unknown setting '" + key + "' (one of " + KeyList() + ")");
  const std::string k = info->Key;
  switch (info->Kind) {
    case TFlipValueKind::Alignment:
      for (const char* a : {"Left", "Center", "Right"})
        if (SameText(value, a)) return {k, a};
      if (SameText(value, "Centre")) return {k, "Center"};
      Refuse(k, value, "Left, Center or Right");
    case TFlipValueKind::Whole:
    case TFlipValueKind::Size: {
      // The same ranges as the flip-file reader.
      const TFlipRange* range = FlipRangeOf(k);
      if (range == nullptr) return {k, value};
      if (!InFlipRange(*range, value)) Refuse(k, value, FlipRangeText(*range));
      if (range->Rounded) return {k, value};
      int v = 0;
      TryStrToInt(value, v);
      return {k, IntToStr(v)};
    }
    case TFlipValueKind::Color: {
      // The file keeps the stored integer, so that older readers read it.
      TColor c;
      if (!ParseFlipColor(value, c)) Refuse(k, value, "a colour as #RRGGBB or a flip-file colour number");
      return {k, IntToStr(c)};
    }
    case TFlipValueKind::Text:
      if (value.empty()) Refuse(k, value, "a font name");
      return {k, value};
    case TFlipValueKind::Path:
      return {k, value};
    case TFlipValueKind::Choice: {
      // Choices are "A|B|C"; the value is written as the table spells it.
      std::string list, choice;
      for (const char* c = info->Choices; ; ++c) {
        if (*c == '|' || *c == '\0') {
          if (SameText(value, choice)) return {k, choice};
          list += (list.empty() ? "" : *c == '\0' ? " or " : ", ") + choice;
          choice.clear();
          if (*c == '\0') break;
        } else {
          choice += *c;
        }
      }
      Refuse(k, value, list);
    }
    case TFlipValueKind::Switch:
      if (SameText(value, "True")) return {k, flipkey::True};
      if (SameText(value, "False")) return {k, flipkey::False};
      Refuse(k, value, "True or False");
  }
  Refuse(k, value, "a value");
}

namespace {

// Answers the window's dialogs from the command line and turns its error box
// into a remembered message and its warnings into a list.
class TCliHost : public TFormHost {
 public:
  explicit TCliHost(std::string output) : FOutput(std::move(output)) {}
  TForm1* Form = nullptr;
  std::string Error;
  std::vector<std::string> Warnings;
  bool MuteWarnings = false;
  // While the render runs: warnings are said at once.
  std::function<void(const std::string&)> LiveWarning;

  bool Execute(TFileDialog& dialog) override {
    // Standard output is written by the command line itself, after the render.
    if (dialog.Name != "SaveGifDialog" || RenderInterrupted || FOutput == "-") return false;
    dialog.FileName = FOutput;
    return true;
  }
  bool Execute(TColorDialog&) override { return false; }
  bool Execute(TFontDialog&) override { return false; }
  void ShowError(const std::string& message) override {
    if (Error.empty()) Error = message;
  }
  void ShowWarning(const std::string& message) override {
    if (MuteWarnings) return;
    if (LiveWarning)
      LiveWarning(message);
    else
      Warnings.push_back(message);
  }
  void ProcessMessages() override {
    TFormHost::ProcessMessages();
    // Ctrl+C is the Cancel button.
    if (RenderInterrupted && Form) Form->CancelRenderClick(nullptr);
  }
  bool KeepWrittenFile() override {
    Committed = !RenderInterrupted;
    return Committed;
  }
  bool Committed = false;  // the output file was replaced

 private:
  std::string FOutput;
};

std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// One progress bar on a terminal for the whole render. It follows the
// window's bar, which runs once from 0 to the frame count over every pass
// (composing, optimising, writing), and names the pass. It is redrawn only
// when what it shows changes.
class TProgressLine {
 public:
  TProgressLine(std::FILE* out, bool enabled) : FOut(out), FEnabled(enabled) {}
  ~TProgressLine() { Finish(); }
  void Update(int position, int max, const std::string& step) {
    // The window empties its bar at the end; the terminal keeps the last state.
    if (!FEnabled || max <= 0 || position <= 0) return;
    const int percent = static_cast<int>(int64_t{std::min(position, max)} * 100 / max);
    const std::string text = std::to_string(std::min(position, max)) + "/" + std::to_string(max) +
                             (step.empty() ? "" : " " + step);
    // The bar never goes back.
    if (percent < FPercent || (percent == FPercent && step == FStep && FDrawn)) return;
    FPercent = percent;
    FStep = step;
    const int filled = percent * kWidth / 100;
    std::fprintf(FOut, "\r\033[KRendering [%s%s] %3d%% %s", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent, text.c_str());
    std::fflush(FOut);
    FDrawn = true;
    ++FRedraws;
  }
  // Empties the line (for a message, or at the end); the next update draws it again.
  void Finish() {
    if (FDrawn) std::fprintf(FOut, "\r\033[K");
    std::fflush(FOut);
    FDrawn = false;
  }
  int Redraws() const { return FRedraws; }

 private:
  static constexpr int kWidth = 30;
  std::FILE* FOut;
  bool FEnabled;
  bool FDrawn = false;
  int FPercent = -1;
  int FRedraws = 0;
  std::string FStep;
};

// Replaces the value of `key` in flip-file text (the first line with it).
std::string WithValue(const std::string& text, const std::string& key, const std::string& value) {
  std::string out;
  bool done = false;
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

}  // namespace


namespace {

// Warnings about what the GIF will show differently from what was asked.
void CheckFit(TForm1& form, std::vector<std::string>& warnings) {
  TBitmap scratch(1, 1, pf24bit);
  TCanvas& canvas = scratch.Canvas();
  canvas.SetFont(form.Display->Font());
  const int board = form.Display->Width();
  const std::vector<std::string> lines = form.TextArea.Lines();
  // A character board grows to its text instead (the render says so).
  const bool cells = form.Display->Flaps() == fmCharacters;
  int cut = 0, widest = 0;
  size_t widestLine = 0;
  for (size_t i = 0; i < lines.size() && !cells; ++i) {
    const int width = canvas.TextWidth(lines[i]);
    if (width <= board) continue;
    ++cut;
    if (width > widest) {
      widest = width;
      widestLine = i;
    }
  }
  // One line however many are cut: a long text must not bury the rest.
  if (cut == 1)
    warnings.push_back("line " + std::to_string(widestLine + 1) + " is " + std::to_string(widest) +
                       " px wide, the board " + std::to_string(board) + " px: it will be cut off (--wrap wraps it)");
  else if (cut > 1)
    warnings.push_back(std::to_string(cut) + " lines are wider than the board (" + std::to_string(board) +
                       " px) and will be cut off; the widest, line " + std::to_string(widestLine + 1) + ", is " +
                       std::to_string(widest) + " px (--wrap wraps them)");
  const int interval = form.Display->Interval();
  if (interval < kShortestShownDelayMs)
    warnings.push_back("the frame interval is " + std::to_string(interval) + " ms: browsers and most players show "
                       "frames shorter than " + std::to_string(kShortestShownDelayMs) +
                       " ms for 100 ms (--set Interval=20 or more)");
}

}  // namespace

namespace {

// The render writes files of its output's format; a file of another kind
// is the user's.
std::string OutputRefusalFor(const TRenderOptions& options, const std::vector<std::string>& inputs) {
  TOutputCheck check;
  check.Output = options.Output;
  check.Inputs = inputs;
  check.Kind = FileKindOf(OutputFormat(options));
  check.Force = options.Force;
  std::string refusal = OutputRefusal(check);
  if (!refusal.empty() && options.FlipFile.empty() && IsFlipFileName(options.Output) &&
      refusal.find("is also an input") == std::string::npos)
    refusal = FlipFileOutputHint(options.Output);
  return refusal;
}

}  // namespace

int RunRender(const TRenderOptions& options, std::FILE* err, bool showProgress) {
  RenderInterrupted = 0;
  auto fail = [err, &options](const std::string& message, int code) {
    // Ctrl+C at any point ends as an interruption, whatever it broke on the
    // way (a wait for a FIFO's writer ends with "Interrupted system call").
    if (RenderInterrupted) {
      std::fprintf(err, "klaptor: interrupted; nothing was written to '%s'\n", options.Output.c_str());
      return kExitInterrupted;
    }
    std::fprintf(err, "klaptor: %s\n", OneLine(message).c_str());
    return code;
  };

  std::vector<std::pair<std::string, std::string>> sets;
  try {
    for (const auto& [k, v] : options.Sets) sets.push_back(CheckSetting(k, v));
  } catch (const ECommandLine& e) {
    return fail(e.Message(), kExitUsage);
  }
  // A picture named on the command line must be there (a flip file's may
  // have moved; that one only warns).
  for (const auto& [k, v] : sets)
    if (k == flipkey::Bitmap && !v.empty() && ::access(v.c_str(), F_OK) != 0)
      return fail("--set Bitmap='" + v + "': no such picture file", kExitError);
  const bool toStdout = options.Output == "-";
  // What the render must never write over: its own inputs, and a file of
  // another kind (the user's flip file, text or picture).
  std::vector<std::string> inputs = {options.FlipFile, options.TextFile};
  for (const auto& [k, v] : sets)
    if (k == flipkey::Bitmap) inputs.push_back(v);
  if (const std::string refusal = OutputRefusalFor(options, inputs); !refusal.empty()) return fail(refusal, kExitUsage);
  // Find out before a long render that the result cannot be written.
  if (!toStdout) {
    const size_t slash = options.Output.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : options.Output.substr(0, slash + 1);
    if (::access(dir.c_str(), W_OK) != 0)
      return fail("cannot write '" + options.Output + "': the folder does not exist or is not writable",
                  kExitError);
    std::error_code ec;
    if (std::filesystem::is_directory(options.Output, ec))
      return fail("cannot write '" + options.Output + "': it is a folder", kExitError);
  }

  TCliHost host(options.Output);
  TForm1 form(host);
  host.Form = &form;
  if (!host.Error.empty()) return fail(host.Error, kExitError);
  form.StrictFlipFields = true;
  form.GifLoops = static_cast<uint16_t>(options.Loop);
  form.RenderFormat = OutputFormat(options);
  form.RenderQuality = options.Quality;
  auto printWarnings = [&] {
    if (!options.Quiet)
      for (const std::string& w : host.Warnings) std::fprintf(err, "klaptor: warning: %s\n", OneLine(w).c_str());
    host.Warnings.clear();
  };
  if (options.FlipFile == "-") {
    std::string text;
    if (!form.Perform([&] { text = DecodeText(ReadStandardInput()); }) ||
        !form.Perform([&] { form.ApplyFlipText(text, "<stdin>"); }))
      return fail(host.Error, kExitError);
  } else if (!options.FlipFile.empty()) {
    if (!form.Perform([&] { form.LoadFlipFile(options.FlipFile); })) return fail(host.Error, kExitError);
  }
  printWarnings();

  // The settings fields as shown, applied as leaving each field does.
  for (TEdit* e : {&form.IntervalEdit, &form.FramesPerLineEdit, &form.HingeSizeEdit, &form.TimePerLineEdit,
                   &form.StaggerEdit, &form.CycleLimitEdit, &form.RowsEdit})
    e->Exit();
  if (options.TextFile == "-") {
    if (!form.Perform([&] { form.TextArea.SetText(DecodeText(ReadStandardInput())); }))
      return fail(host.Error, kExitError);
  } else if (!options.TextFile.empty() && !form.Perform([&] { form.TextArea.LoadFromFile(options.TextFile); })) {
    return fail(host.Error, kExitError);
  }
  if (!sets.empty()) {
    std::string text = form.FlipFileText();
    for (const auto& [k, v] : sets) text = WithValue(text, k, v);
    // The file's own warnings were given already.
    host.MuteWarnings = true;
    const bool applied = form.Perform([&] { form.ApplyFlipText(text); });
    host.MuteWarnings = false;
    if (!applied) return fail(host.Error, kExitError);
  }
  if (options.Wrap) form.WrapClick(nullptr);
  // The flip file's picture is an input too.
  if (!form.PictureFileName.empty()) {
    inputs.push_back(form.PictureFileName);
    if (const std::string refusal = OutputRefusalFor(options, inputs); !refusal.empty())
      return fail(refusal, kExitUsage);
  }
  if (form.TextArea.LineCount() == 0) return fail("the text is empty: nothing to render", kExitError);
  CheckFit(form, host.Warnings);
  printWarnings();

  TProgressLine progress(err, showProgress);
  form.ProgressBar.OnUpdate = [&] {
    progress.Update(form.ProgressBar.Position(), form.ProgressBar.Max(), form.RenderStep);
  };
  form.GIFDocument->OnProgress = [&](void*, TProgressStage stage, uint8_t percent, bool, const TRect&,
                                     const std::string&) {
    // Optimising and saving report after every frame: Ctrl+C stops them there
    // (the save's temporary file goes with the exception).
    if (RenderInterrupted && stage == psRunning) throw Exception("interrupted");
    // The window's bar follows the passes; the line follows the bar.
    (void)percent;
  };

  host.LiveWarning = [&](const std::string& w) {
    if (options.Quiet) return;
    progress.Finish();
    std::fprintf(err, "klaptor: warning: %s\n", OneLine(w).c_str());
  };
  const bool ok = form.Perform([&] { form.tbRenderClick(nullptr); });
  host.LiveWarning = nullptr;
  form.ProgressBar.OnUpdate = nullptr;
  if (RenderInterrupted && (toStdout || !host.Committed)) {
    progress.Finish();
    return fail("", kExitInterrupted);
  }
  if (!ok) {
    progress.Finish();
    return fail(host.Error, kExitError);
  }
  if (form.StatusBar.PanelText(0) != formtext::Done) {
    progress.Finish();
    return fail("the rendering did not finish", kExitError);
  }
  long long bytes = 0;
  if (toStdout) {
    // The whole file is made before any of it goes out: a failed render
    // leaves nothing half written in the pipe.
    TMemoryStream stream;
    const bool saved = form.Perform([&] {
      form.SaveRenderTo(stream);
      WriteStandardOutput(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())));
    });
    progress.Finish();
    if (!saved) return fail(host.Error, kExitError);
    bytes = stream.Size();
  } else {
    progress.Finish();
    std::error_code ec;
    const auto size = std::filesystem::file_size(options.Output, ec);
    bytes = ec ? 0 : static_cast<long long>(size);
  }
  printWarnings();  // those of the render itself (a board grown to its text)
  if (showProgress) {
    const bool held = form.RenderedGIF.Empty() && !form.RenderedMedia;
    const int64_t length = held ? form.GIFDocument->AnimationLength() : form.RenderedLength;
    // The frames the file holds; frames that changed nothing gave their
    // time to the one before.
    const int written = held ? form.GIFDocument->Images().Count() : form.RenderedFrames;
    const int rendered = form.ProgressBar.Max();
    const std::string merged =
        rendered > written ? " (" + std::to_string(rendered) + " rendered; " + std::to_string(rendered - written) +
                                 " that changed nothing joined the one before)"
                           : "";
    std::fprintf(err, "klaptor: wrote %s: %d frames%s, %lld bytes, %lld.%02lld s\n",
                 toStdout ? "standard output" : options.Output.c_str(), written, merged.c_str(), bytes,
                 static_cast<long long>(length / 100), static_cast<long long>(length % 100));
  }
  return kExitOk;
}
