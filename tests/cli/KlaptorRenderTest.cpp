// klaptor --render end to end: the real program on every example, its output
// read by giflib; errors, Ctrl+C and the progress bar on a terminal. The
// argument checks run in-process.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/RenderCommand.h"
#include "platform/Graphics.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string kKlaptor = std::string(KLAPTOR_BINARY_DIR) + "/klaptor";
const std::string kExamples = std::string(KLAPTOR_SOURCE_DIR) + "/examples";

// Each test's own folder.
struct Scratch : ScratchDir {
  Scratch() : ScratchDir("klaptor-cli-") {}
};

struct Outcome {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
  std::string out;
};

// Starts klaptor with `args`; stderr goes to a pipe, or to a terminal when
// `pty` is set. `during` runs with the child's pid while it works; `shown`
// turns true once the progress bar has been drawn (on a terminal).
Outcome Klaptor(const std::vector<std::string>& args, bool pty = false,
            const std::function<void(pid_t, const std::atomic<bool>& shown)>& during = {}) {
  Outcome r;
  int errFds[2] = {-1, -1};
  int master = -1;
  std::string slaveName;
  if (pty) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slaveName = ptsname(master);
  } else if (pipe(errFds) != 0) {
    ADD_FAILURE() << "pipe";
    return r;
  }
  int outFds[2];
  if (pipe(outFds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    int errFd = pty ? open(slaveName.c_str(), O_RDWR) : errFds[1];
    dup2(errFd, STDERR_FILENO);
    dup2(outFds[1], STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>(kKlaptor.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kKlaptor.c_str(), argv.data());
    _exit(127);
  }
  close(outFds[1]);
  if (!pty) close(errFds[1]);
  const int errRead = pty ? master : errFds[0];
  // Collect the output on a thread so that the child never blocks on a pipe.
  std::string err, out;
  std::atomic<bool> shown{false};
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(errRead, buf, sizeof buf)) > 0) {
      err.append(buf, static_cast<size_t>(n));
      if (!shown && err.find("Rendering [") != std::string::npos) shown = true;
    }
  });
  std::thread outReader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(outFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  });
  if (during) during(pid, shown);
  int status = 0;
  waitpid(pid, &status, 0);
  // A terminal's reads end with EIO once the child (its only user) has gone.
  reader.join();
  outReader.join();
  if (pty) close(master);
  if (!pty) close(errFds[0]);
  close(outFds[0]);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = err;
  r.out = out;
  return r;
}

struct Gif {
  int frames = -1;
  std::vector<int> delays;
  int width = 0, height = 0;
  int total() const {
    int t = 0;
    for (int d : delays) t += d;
    return t;
  }
};

Gif Decode(const std::string& path) {
  Gif g;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    ADD_FAILURE() << "giflib cannot open " << path << ": " << GifErrorString(error);
    return g;
  }
  if (DGifSlurp(gif) == GIF_OK) {
    g.frames = gif->ImageCount;
    g.width = gif->SWidth;
    g.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(gif, i, &gcb);
      g.delays.push_back(gcb.DelayTime);
    }
  } else {
    ADD_FAILURE() << "giflib cannot read " << path << ": " << GifErrorString(gif->Error);
  }
  DGifCloseFile(gif, &error);
  return g;
}

// The settings of an example as the flip file states them.
struct Example {
  const char* file;
  int lines, frames, interval, timePerLine, width, height;
};
const Example kExampleFiles[] = {
    {"welcome.Flp", 5, 14, 50, 1500, 757, 90},
    {"departures.Flp", 5, 12, 40, 2000, 640, 80},
    {"countdown.Flp", 4, 10, 30, 1000, 260, 160},
    {"greetings.Flp", 4, 16, 60, 1800, 560, 84},
};

// What each redraw of the terminal's progress line showed.
struct BarState {
  int percent = -1, done = -1, of = -1;
  std::string step;
};

std::vector<BarState> BarStates(const std::string& err) {
  std::vector<BarState> states;
  const std::string mark = "\r\033[KRendering [";
  for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
    const size_t close = err.find("] ", at);
    const size_t end = err.find_first_of("\r\n", close);
    std::istringstream line(err.substr(close + 2, end - close - 2));
    BarState b;
    char percentSign = 0, slash = 0;
    line >> b.percent >> percentSign >> b.done >> slash >> b.of;
    std::getline(line >> std::ws, b.step);
    states.push_back(b);
  }
  return states;
}

}  // namespace

TEST(KlaptorRender, EveryExampleRendersRawWithTheExpectedFramesAndDelays) {
  Scratch dir;
  for (const Example& e : kExampleFiles) {
    SCOPED_TRACE(e.file);
    const std::string out = dir.File(std::string(e.file) + ".gif");
    const Outcome r = Klaptor({"--render", out, kExamples + "/" + e.file, "--set", "Merge=False", "--set",
                           "Crop=False", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Gif g = Decode(out);
    EXPECT_EQ(g.frames, e.lines * (e.frames + 1));
    EXPECT_EQ(g.width, e.width);
    EXPECT_EQ(g.height, e.height);
    std::vector<int> want;
    for (int l = 0; l < e.lines; ++l) {
      for (int f = 0; f < e.frames; ++f) want.push_back(e.interval / 10);
      want.push_back((e.timePerLine - e.interval * e.frames) / 10);
    }
    EXPECT_EQ(g.delays, want);
  }
}

TEST(KlaptorRender, OptimisedRendersKeepTheTotalTimeAndShrink) {
  Scratch dir;
  for (const Example& e : kExampleFiles)
    for (const char* colors : {"Colors=Ramps", "Colors=Cube", "Colors=Exact"}) {
      SCOPED_TRACE(std::string(e.file) + ", " + colors);
      const std::string raw = dir.File("raw.gif"), small = dir.File("small.gif");
      ASSERT_EQ(Klaptor({"--render", raw, kExamples + "/" + e.file, "--set", "Merge=False", "--set",
                         "Crop=False", "--set", "Palette=False", "--set", colors})
                    .status,
                0);
      const Outcome r = Klaptor({"--render", small, kExamples + "/" + e.file, "--set", colors});
      ASSERT_EQ(r.status, 0) << r.err;
      const Gif g = Decode(small);
      EXPECT_GT(g.frames, 0);
      EXPECT_LE(g.frames, e.lines * (e.frames + 1));
      EXPECT_EQ(g.total(), e.lines * (e.timePerLine / 10));
      EXPECT_LT(fs::file_size(small), fs::file_size(raw));
    }
}

// The scoreboard folds one flap per character: each line keeps its time, and
// since only a digit's cell moves, merge and crop make it smaller than the
// same board folding whole lines.
TEST(KlaptorRender, TheScoreboardFoldsItsChangedCellsOnly) {
  Scratch dir;
  const std::string cells = dir.File("cells.gif"), line = dir.File("line.gif");
  const Outcome r = Klaptor({"--render", cells, kExamples + "/scoreboard.Flp", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Klaptor({"--render", line, kExamples + "/scoreboard.Flp", "--set", "Flaps=Line", "--quiet"}).status, 0);
  const Gif g = Decode(cells);
  EXPECT_EQ(g.total(), 4 * 160);
  EXPECT_GT(g.frames, 4 * 11);  // the stagger and the drum add frames to the 11 of a line fold
  EXPECT_LT(fs::file_size(cells), fs::file_size(line));
  const Outcome bad = Klaptor({"--render", cells, kExamples + "/scoreboard.Flp", "--set", "Flaps=Words"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("Line or Characters"), std::string::npos) << bad.err;
}

TEST(KlaptorRender, WithoutAFileItRendersTheWelcomeTextWithTheShownSettings) {
  Scratch dir;
  const std::string out = dir.File("w.gif");
  const Outcome r = Klaptor({"--render", out, "--set", "Crop=False", "--set", "Merge=False"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Gif g = Decode(out);
  EXPECT_EQ(g.frames, 5 * 15);
  EXPECT_EQ(g.width, 757);
  EXPECT_EQ(g.height, 90);
  EXPECT_EQ(g.total(), 5 * 150);
}

TEST(KlaptorRender, TextAndSettingsFromTheCommandLine) {
  Scratch dir;
  const std::string text = dir.File("lines.txt");
  WriteAll(text, "first\nsecond\r\nthird\n");
  const std::string out = dir.File("t.gif");
  const Outcome r = Klaptor({"--render=" + out, "--text", text, "--set", "framesperline=4", "--set=Interval=20",
                         "--set", "Width=320.4", "--set", "Height=40", "--set", "BackColor=#102030",
                         "--set", "Crop=false", "--set", "Merge=False", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Gif g = Decode(out);
  EXPECT_EQ(g.frames, 3 * 5);
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.height, 40);
  EXPECT_EQ(g.delays, (std::vector<int>{2, 2, 2, 2, 142, 2, 2, 2, 2, 142, 2, 2, 2, 2, 142}));
}

TEST(KlaptorRender, MistakesEndWithOneLineAndNoFile) {
  Scratch dir;
  const std::string out = dir.File("never.gif");
  const std::string notAFlip = dir.File("notes.txt");
  WriteAll(notAFlip, "just some notes\r\n");
  const std::string badTime = dir.File("bad.Flp");
  {
    std::string flp = ReadAll(kExamples + "/countdown.Flp");
    flp.replace(flp.find("TimePerLine=1000"), 16, "TimePerLine=1s");
    WriteAll(badTime, flp);
  }
  // A background picture that is no picture at all (and has no end).
  const std::string zeroPicture = dir.File("zero.Flp");
  {
    std::string flp = ReadAll(kExamples + "/countdown.Flp");
    const size_t at = flp.find("Bitmap=");
    ASSERT_NE(at, std::string::npos);
    flp.replace(at, flp.find('\r', at) - at, "Bitmap=/dev/zero");
    WriteAll(zeroPicture, flp);
  }
  ASSERT_TRUE(fs::create_directory(dir.File("folder")));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the one line
  };
  const std::vector<Case> cases = {
      {"missing flip file", {"--render", out, dir.File("nope.Flp")}, 1, "nope.Flp"},
      {"not a flip file", {"--render", out, notAFlip}, 1,
       "klaptor: " + notAFlip + ": not a flip file (none of its lines is a flip-file setting such as Interval=50 or Line0=...)\n"},
      {"time per line not a number", {"--render", out, badTime}, 1,
       "klaptor: " + badTime + ":5: TimePerLine: '1s' is not a valid integer value\n"},
      {"missing text file", {"--render", out, "--text", dir.File("none.txt")}, 1, "none.txt"},
      {"unknown option", {"--render", out, "--fast"}, 2, "unknown option '--fast'"},
      {"no output", {"--render"}, 2, "--render needs a value"},
      {"two flip files", {"--render", out, "a.Flp", "b.Flp"}, 2, "only one flip file"},
      {"unknown key", {"--render", out, "--set", "Colour=1"}, 2, "unknown setting 'Colour'"},
      {"width out of range", {"--render", out, "--set", "Width=9000"}, 2, "from 1 to 8192"},
      {"width not a number", {"--render", out, "--set", "Height=tall"}, 2, "Height='tall'"},
      {"set without value", {"--render", out, "--set", "Width"}, 2, "KEY=VALUE"},
      {"output folder missing", {"--render", dir.File("no/such/x.gif")}, 1, "cannot write"},
      {"output is a folder", {"--render", dir.File("folder")}, 1, "cannot write '" + dir.File("folder") + "': it is a folder"},
      {"picture that is no file", {"--render", out, zeroPicture}, 1, "\"/dev/zero\". Not a regular file (a device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = Klaptor(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.message.rfind("klaptor: ", 0) == 0) {
      EXPECT_EQ(r.err, c.message);
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.rfind("klaptor: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"bad.Flp", "folder", "notes.txt", "zero.Flp"}));
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
}

// The render never writes over its own inputs (by device and inode, so a
// second name of the same file counts), nor over a file that is not a GIF
// unless forced; each refusal is one line, exit 2, and every file stays.
TEST(KlaptorRender, OutputNeverReplacesWhatTheUserOwns) {
  Scratch dir;
  const std::string mine = dir.File("mine.Flp"), text = dir.File("t.txt"), alias = dir.File("alias.txt"),
                    notes = dir.File("notes.md"), old = dir.File("old.gif");
  const std::string flip = ReadAll(kExamples + "/departures.Flp");
  auto reset = [&] {
    WriteAll(mine, flip);
    WriteAll(text, "ONE\nTWO\n");
    WriteAll(notes, "# my notes\n");
    WriteAll(old, "GIF89a old");
  };
  reset();
  ASSERT_EQ(::link(text.c_str(), alias.c_str()), 0);
  const std::vector<std::string> small = {"--set", "Width=64", "--set", "Height=16", "--set", "FontSize=8",
                                          "--set", "FramesPerLine=2", "--quiet"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // the whole line, or a part of it
  };
  const std::vector<Case> cases = {
      {"a flip file as the only argument", {"--render", mine}, 2,
       "klaptor: '" + mine + "' is a flip file, not a GIF: refusing to write over it (to render it: klaptor "
       "--render OUT.gif " + mine + ")\n"},
      {"the flip file read", {"-o", mine, mine}, 2,
       "klaptor: '" + mine + "' is also an input ('" + mine + "'): refusing to write over it\n"},
      {"forced, still the flip file read", {"-o", mine, mine, "--force"}, 2, "is also an input"},
      {"the text read", {"-o", text, "--text", text}, 2, "is also an input"},
      {"the text read under another name", {"-o", alias, "--text", text, "--force"}, 2, "is also an input"},
      {"a file of another kind", {"-o", notes, "--format", "gif"}, 2,
       "klaptor: '" + notes + "' exists and is not a GIF file: refusing to write over it (--force replaces it)\n"},
      {"an older GIF", {"-o", old}, 0, ""},
      {"a file of another kind, forced", {"-o", notes, "--format", "gif", "--force"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), small.begin(), small.end());
    const Outcome r = Klaptor(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(Decode(c.args[1]).width, 64);
      continue;
    }
    if (c.message.rfind("klaptor: ", 0) == 0)
      EXPECT_EQ(r.err, c.message);
    else
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(mine), flip);
    EXPECT_EQ(ReadAll(text), "ONE\nTWO\n");
    EXPECT_EQ(ReadAll(notes), "# my notes\n");
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"alias.txt", "mine.Flp", "notes.md", "old.gif", "t.txt"}));
}

// `-o -` with a terminal as standard output: refused before any work, and no
// GIF bytes on the screen (script gives the program a terminal).
TEST(KlaptorRender, BinaryOutputToATerminalIsRefused) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) here";
  Scratch dir;
  const std::string log = dir.File("terminal.txt");
  const std::string line = "script -qec '" + kKlaptor + " -o - --set Width=64 --set Height=16' " + log + " >/dev/null 2>&1";
  const int rc = std::system(line.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
  const std::string seen = ReadAll(log);
  EXPECT_NE(seen.find("klaptor: not writing GIF data to a terminal"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("GIF8"), std::string::npos);
}

TEST(KlaptorRender, AnEmptyTextIsRefusedAndTheOldFileKept) {
  Scratch dir;
  const std::string empty = dir.File("empty.txt"), out = dir.File("old.gif");
  WriteAll(empty, "");
  WriteAll(out, "GIF89a old");
  const Outcome r = Klaptor({"--render", out, "--text", empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("empty"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(out), "GIF89a old");
}

TEST(KlaptorRender, CtrlCCancelsCleanlyAndKeepsTheOldFile) {
  Scratch dir;
  // Many small frames: long enough to be interrupted half way.
  const std::string text = dir.File("many.txt");
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\n";
  WriteAll(text, lines);
  const std::string out = dir.File("out.gif");
  WriteAll(out, "GIF89a old");
  // Interrupted once the render is under way (its progress bar is drawn on
  // the terminal), however quick the machine.
  const Outcome r = Klaptor({"--render", out, "--text", text, "--set", "Width=64", "--set", "Height=16",
                         "--set", "FontSize=8"},
                        true, [](pid_t pid, const std::atomic<bool>& shown) {
                          // (The deadline only keeps a broken program from hanging the test.)
                          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                          while (!shown && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
                          kill(pid, SIGINT);
                        });
  EXPECT_EQ(r.status, kExitInterrupted) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(out), "GIF89a old");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"many.txt", "out.gif"}));
}

TEST(KlaptorRender, ProgressShowsOnATerminalOnly) {
  Scratch dir;
  const std::string out = dir.File("p.gif");
  const Outcome tty = Klaptor({"--render", out, kExamples + "/countdown.Flp"}, true);
  EXPECT_EQ(tty.status, 0) << tty.err;
  EXPECT_NE(tty.err.find("Rendering ["), std::string::npos) << tty.err;
  EXPECT_NE(tty.err.find("klaptor: wrote " + out + ": "), std::string::npos) << tty.err;
  // One bar for the whole render, redrawn only when it moves (at most once
  // per percent and pass): it never goes back, names each pass, and reaches
  // 100 % and the frame count only at the end.
  const std::vector<BarState> bar = BarStates(tty.err);
  ASSERT_GE(bar.size(), 3u) << tty.err;
  EXPECT_LE(bar.size(), 104u) << tty.err;
  for (size_t i = 1; i < bar.size(); ++i) {
    EXPECT_GE(bar[i].percent, bar[i - 1].percent) << tty.err;
    EXPECT_GE(bar[i].done, bar[i - 1].done) << tty.err;
    EXPECT_EQ(bar[i].of, 44) << tty.err;
  }
  EXPECT_EQ(bar.back().percent, 100);
  EXPECT_EQ(bar.back().done, 44);
  EXPECT_EQ(bar.back().step, "writing");
  for (const BarState& b : bar) {
    if (b.step == "composing") {
      EXPECT_LT(b.percent, 50) << "composing is one pass of three";
    }
  }
  EXPECT_EQ(tty.err.find("Optimizing"), std::string::npos) << "no second bar taking turns";
  // The closing line counts the frames written (and those the optimiser joined).
  const Gif g = Decode(out);
  EXPECT_NE(tty.err.find("klaptor: wrote " + out + ": " + std::to_string(g.frames) + " frames"), std::string::npos)
      << tty.err;
  EXPECT_NE(tty.err.find(std::to_string(fs::file_size(out)) + " bytes, " + std::to_string(g.total() / 100) + "." +
                         (g.total() % 100 < 10 ? "0" : "") + std::to_string(g.total() % 100) + " s"),
            std::string::npos)
      << tty.err;
  if (g.frames < 44) {
    EXPECT_NE(tty.err.find("(44 rendered; " + std::to_string(44 - g.frames) + " that changed nothing joined the one before)"),
              std::string::npos)
        << tty.err;
  }
  // A render long enough to stream works on two threads; the bar is drawn by one.
  const std::string many = dir.File("many.txt");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + " of forty\n";
  WriteAll(many, text);
  const Outcome streamed = Klaptor({"--render", out, "--text", many}, true);
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_NE(streamed.err.find("Rendering ["), std::string::npos) << streamed.err;
  EXPECT_NE(streamed.err.find("klaptor: wrote " + out + ": "), std::string::npos) << streamed.err;
  EXPECT_EQ(Decode(out).frames, std::stoi(streamed.err.substr(streamed.err.find("klaptor: wrote " + out + ": ") +
                                                               ("klaptor: wrote " + out + ": ").size())));
  const std::vector<BarState> streamedBar = BarStates(streamed.err);
  ASSERT_FALSE(streamedBar.empty());
  for (size_t i = 1; i < streamedBar.size(); ++i) EXPECT_GE(streamedBar[i].done, streamedBar[i - 1].done);
  EXPECT_EQ(streamedBar.back().percent, 100) << streamed.err;
  const Outcome quiet = Klaptor({"--render", out, kExamples + "/countdown.Flp", "--quiet"}, true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // Piped: no progress, and nothing else to say.
  const Outcome piped = Klaptor({"--render", out, kExamples + "/countdown.Flp"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

TEST(KlaptorRender, HelpAndVersionStillWork) {
  const Outcome help = Klaptor({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--render OUT.gif"), std::string::npos);
  const Outcome version = Klaptor({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("klaptor ", 0), 0u);
}

// --- In-process argument checks ---------------------------------------------

TEST(RenderArgs, ParsesEveryForm) {
  const TRenderOptions o = ParseRenderArgs(
      {"a.Flp", "--render", "out.gif", "--text=t.txt", "--set", "Width=5", "--set=Crop=False", "-q"});
  EXPECT_EQ(o.Output, "out.gif");
  EXPECT_EQ(o.FlipFile, "a.Flp");
  EXPECT_EQ(o.TextFile, "t.txt");
  EXPECT_TRUE(o.Quiet);
  EXPECT_EQ(o.Sets, (std::vector<std::pair<std::string, std::string>>{{"Width", "5"}, {"Crop", "False"}}));
  EXPECT_EQ(ParseRenderArgs({"--render", "x.gif", "--", "--odd.Flp"}).FlipFile, "--odd.Flp");
  EXPECT_TRUE(IsRenderCommand({"f.Flp", "--render=x.gif"}));
  EXPECT_FALSE(IsRenderCommand({"f.Flp"}));
  EXPECT_FALSE(IsRenderCommand({"--", "--render"}));
  // -o and --output are --render; --loop and --wrap.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-o", "x.gif"}, {"-ox.gif"}, {"--output", "x.gif"}, {"--output=x.gif"}}) {
    EXPECT_TRUE(IsRenderCommand(args)) << args[0];
    EXPECT_EQ(ParseRenderArgs(args).Output, "x.gif") << args[0];
  }
  const TRenderOptions l = ParseRenderArgs({"-o", "-", "-", "--loop", "7", "--wrap"});
  EXPECT_EQ(l.Output, "-");
  EXPECT_EQ(l.FlipFile, "-");
  EXPECT_EQ(l.Loop, 7);
  EXPECT_TRUE(l.Wrap);
  EXPECT_EQ(ParseRenderArgs({"-o", "x.gif"}).Loop, 0);
  EXPECT_THROW(ParseRenderArgs({"-o", "x.gif", "--output", "y.gif"}), ECommandLine);
  EXPECT_THROW(ParseRenderArgs({"-o", "x.gif", "-", "--text", "-"}), ECommandLine);
}

TEST(RenderArgs, SettingsAreCheckedAndWrittenAsTheFileWritesThem) {
  struct Case {
    std::string key, value;
    std::string wantKey, wantValue;  // empty wantKey: refused
  };
  const std::vector<Case> cases = {
      {"alignment", "center", "Alignment", "Center"},
      {"Alignment", "Centre", "Alignment", "Center"},
      {"Alignment", "middle", "", ""},
      {"Interval", "40", "Interval", "40"},
      {"Interval", "-1", "", ""},
      {"FramesPerLine", "0", "", ""},
      {"FramesPerLine", "1000", "FramesPerLine", "1000"},
      {"TimePerLine", "1.5", "", ""},
      {"Width", "64.6", "Width", "64.6"},
      {"Width", "0.4", "", ""},
      {"Height", "8192", "Height", "8192"},
      {"Height", "8192.6", "", ""},
      {"Height", "inf", "", ""},
      {"BackColor", "#FF8000", "BackColor", "33023"},  // red 255, green 128, blue 0
      {"BackColor", "-2147483640", "BackColor", "-2147483640"},
      {"HingeColor", "#GG0000", "", ""},
      {"Merge", "true", "Merge", "True"},
      {"Palette", "FALSE", "Pallete", "False"},
      {"Bold", "yes", "", ""},
      {"FontName", "", "", ""},
      {"FontSize", "0", "", ""},
      {"Bitmap", "", "Bitmap", ""},
      {"Line0", "x", "", ""},
      {"colors", "exact", "Colors", "Exact"},
      {"Colors", "CUBE", "Colors", "Cube"},
      {"Colors", "Dithered", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    if (c.wantKey.empty()) {
      EXPECT_THROW(CheckSetting(c.key, c.value), ECommandLine);
    } else {
      EXPECT_EQ(CheckSetting(c.key, c.value), std::make_pair(c.wantKey, c.wantValue));
    }
  }
}

namespace {

// Colour of pixel (x, y) of the first frame.
std::array<int, 3> FirstFramePixel(const std::string& path, int x, int y) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  std::array<int, 3> rgb = {-1, -1, -1};
  if (gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& im = gif->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    const GifColorType c = map->Colors[im.RasterBits[(y - im.ImageDesc.Top) * im.ImageDesc.Width + x - im.ImageDesc.Left]];
    rgb = {c.Red, c.Green, c.Blue};
  } else {
    ADD_FAILURE() << "giflib cannot read " << path;
  }
  if (gif) DGifCloseFile(gif, &error);
  return rgb;
}

}  // namespace

TEST(KlaptorRender, ABackgroundPictureShowsCopiedOrStretched) {
  Scratch dir;
  const std::string bmp = dir.File("red.bmp");
  TBitmap picture(100, 90, pf24bit);
  picture.Canvas().Brush().SetColor(RGBColor(204, 0, 0));  // a colour of the 216-colour cube
  picture.Canvas().FillRect(Rect(0, 0, 100, 90));
  picture.SaveToFile(bmp);
  const std::string out = dir.File("pic.gif"), text = dir.File("t.txt");
  WriteAll(text, "Hi\nThere\n");
  const std::array<int, 3> red = {204, 0, 0}, grey = {56, 56, 56};  // the board's own grey
  for (const bool stretch : {false, true}) {
    SCOPED_TRACE(stretch ? "stretched" : "copied");
    const Outcome r = Klaptor({"--render", out, "--set", "Bitmap=" + bmp, "--set",
                               std::string("Stretch=") + (stretch ? "True" : "False"), "--set", "Merge=False",
                               "--set", "Crop=False", "--text", text});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstFramePixel(out, 5, 88), red);
    EXPECT_EQ(FirstFramePixel(out, 700, 88), stretch ? red : grey);
  }
  const Outcome missing = Klaptor({"--render", out, "--set", "Bitmap=" + dir.File("none.bmp")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "klaptor: --set Bitmap='" + dir.File("none.bmp") + "': no such picture file\n");
}

namespace {

// What the process is doing, read from /proc while it runs: "fifo" while it
// waits in an open() for a FIFO's other end, "gone" once it has ended (a
// zombie waiting for its parent), else "busy".
std::string ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') return "gone";
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where == "wait_for_partner" ? "fifo" : "busy";
}

// Waits until the process is in one of `states` (or a minute has passed).
std::string WaitForState(pid_t pid, const std::vector<std::string>& states) {
  std::string now;
  for (int i = 0; i < 6000; ++i) {
    now = ProcessState(pid);
    if (std::find(states.begin(), states.end(), now) != states.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return now;
}

}  // namespace

// A background picture is read only from a regular file: a FIFO (which would
// block the open until someone writes to it) or a folder is a clear error
// naming the file (a device: see MistakesEndWithOneLineAndNoFile). Ctrl+C while a flip file's FIFO waits for its
// writer ends the run as any interruption does.
TEST(KlaptorRender, PicturesComeFromRegularFilesAndCtrlCAlwaysInterrupts) {
  Scratch dir;
  const std::string fifo = dir.File("picture.bmp"), out = dir.File("out.gif");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.File("folder.bmp"));
  const struct {
    std::string picture, kind;
  } cases[] = {{fifo, "(a FIFO)"}, {dir.File("folder.bmp"), "(a folder)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    std::string seen;
    const Outcome r = Klaptor({"--render", out, "--set", "Bitmap=" + c.picture}, false, [&](pid_t pid, const std::atomic<bool>&) {
      seen = WaitForState(pid, {"fifo", "gone"});
      if (seen == "fifo") kill(pid, SIGKILL);  // hung in the open
    });
    EXPECT_EQ(seen, "gone");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.picture), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not a regular file " + c.kind), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }

  const std::string flp = dir.File("board.Flp");
  ASSERT_EQ(mkfifo(flp.c_str(), 0600), 0);
  std::string seen;
  const Outcome r = Klaptor({"--render", out, flp}, false, [&](pid_t pid, const std::atomic<bool>&) {
    seen = WaitForState(pid, {"fifo", "gone"});
    kill(pid, SIGINT);
  });
  EXPECT_EQ(seen, "fifo");
  EXPECT_EQ(r.status, kExitInterrupted) << r.err;
  EXPECT_EQ(r.err, "klaptor: interrupted; nothing was written to '" + out + "'\n");
  EXPECT_FALSE(fs::exists(out));
}

namespace {

// Runs a shell command line; its stdout and stderr come back.
Outcome Shell(const std::string& command, const ScratchDir& dir) {
  const std::string out = dir.File("shell.out"), err = dir.File("shell.err");
  const int rc = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
  Outcome r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

const std::string kKlaptorGif = std::string(KLAPTOR_BINARY_DIR) + "/klaptor-gif";

}  // namespace

// klaptor --render - F.Flp | klaptor-gif info -, and a flip file and a text on
// standard input render the same bytes as by name.
TEST(KlaptorRender, StandardStreamsWorkInAPipeline) {
  Scratch dir;
  const std::string flp = kExamples + "/countdown.Flp";
  const std::string byName = dir.File("by-name.gif");
  ASSERT_EQ(Klaptor({"--render", byName, flp, "--quiet"}).status, 0);

  Outcome r = Shell(Quoted(kKlaptor) + " --render - " + Quoted(flp) + " | " + Quoted(kKlaptorGif) + " info -", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("file: <stdin>\nversion: 89a\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("frames: " + std::to_string(Decode(byName).frames) + "\n"), std::string::npos) << r.out;

  r = Shell("cat " + Quoted(flp) + " | " + Quoted(kKlaptor) + " -o - -", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == ReadAll(byName)) << "a flip file on a pipe renders the same bytes as by name";
  EXPECT_FALSE(fs::exists(dir.File("-")));

  const std::string text = dir.File("lines.txt");
  WriteAll(text, "ONE\nTWO\n");
  ASSERT_EQ(Klaptor({"-o", dir.File("text-by-name.gif"), "--text", text, "--quiet"}).status, 0);
  r = Shell("printf 'ONE\\nTWO\\n' | " + Quoted(kKlaptor) + " -o" + Quoted(dir.File("text-piped.gif")) + " --text -", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(dir.File("text-piped.gif")) == ReadAll(dir.File("text-by-name.gif")));
}

// A pipe given by name: the reader does not trust its size (0).
TEST(KlaptorRender, AFlipFileOnAPipeByName) {
  Scratch dir;
  const std::string flp = kExamples + "/countdown.Flp";
  WriteAll(dir.File("run.sh"), Quoted(kKlaptor) + " -o " + Quoted(dir.File("p.gif")) + " <(cat " + Quoted(flp) + ")\n");
  const Outcome r = Shell("bash " + Quoted(dir.File("run.sh")), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Klaptor({"-o", dir.File("n.gif"), flp, "--quiet"}).status, 0);
  EXPECT_TRUE(ReadAll(dir.File("p.gif")) == ReadAll(dir.File("n.gif")));
}

// Doubtful flip files load with a warning for each doubt; --quiet keeps them.
TEST(KlaptorRender, FlipFileWarningsSayWhatAndWhere) {
  Scratch dir;
  // Only text lines and a picture beside the file, named relatively.
  fs::create_directories(dir.File("board"));
  TBitmap picture(8, 8, pf24bit);
  picture.SaveToFile(dir.File("board/back.bmp"));
  const std::string flp = dir.File("board/b.Flp");
  WriteAll(flp, "Bitmap=back.bmp\r\nLine0=Hi\r\nLine1=EndOfText\r\n");
  const Outcome r = Klaptor({"-o", dir.File("b.gif"), flp});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Bitmap"), std::string::npos) << "the picture beside the file is found: " << r.err;
  EXPECT_NE(r.err.find("klaptor: warning: " + flp + ": TimePerLine: missing; using the initial value '1500'\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Decode(dir.File("b.gif")).total(), 150) << "the initial time per line";

  WriteAll(flp, "Bitmap=gone.bmp\r\nLine0=Hi\r\nLine1=EndOfText\r\n");
  const Outcome gone = Klaptor({"-o", dir.File("b.gif"), flp});
  ASSERT_EQ(gone.status, 0) << gone.err;
  EXPECT_NE(gone.err.find("klaptor: warning: " + flp +
                          ":1: Bitmap: 'gone.bmp': picture not found; the board is shown without it\n"),
            std::string::npos)
      << gone.err;
  EXPECT_EQ(Klaptor({"-o", dir.File("b.gif"), flp, "--quiet"}).err, "");
}

// Lines wider than the board: a warning each, and --wrap wraps them.
TEST(KlaptorRender, WideLinesWarnAndWrap) {
  Scratch dir;
  const std::string text = dir.File("wide.txt");
  WriteAll(text, "short\nthis line is far too wide for a board of two hundred pixels\n");
  const std::vector<std::string> common = {"--text", text, "--set", "Width=200", "--set", "FramesPerLine=2",
                                           "--set", "FontSize=20", "--set", "Merge=False", "--set", "Crop=False",
                                           "--set", "Colors=Exact"};
  std::vector<std::string> args = {"-o", dir.File("clip.gif")};
  args.insert(args.end(), common.begin(), common.end());
  const Outcome clipped = Klaptor(args);
  ASSERT_EQ(clipped.status, 0) << clipped.err;
  EXPECT_EQ(clipped.err.rfind("klaptor: warning: line 2 is ", 0), 0u) << clipped.err;
  EXPECT_NE(clipped.err.find(" px wide, the board 200 px: it will be cut off"), std::string::npos) << clipped.err;
  EXPECT_EQ(std::count(clipped.err.begin(), clipped.err.end(), '\n'), 1) << clipped.err;

  args = {"-o", dir.File("wrap.gif"), "--wrap"};
  args.insert(args.end(), common.begin(), common.end());
  const Outcome wrapped = Klaptor(args);
  ASSERT_EQ(wrapped.status, 0) << wrapped.err;
  EXPECT_EQ(wrapped.err, "");
  // Every line folds in FramesPerLine + 1 frames: more lines, more frames.
  const int clipFrames = Decode(dir.File("clip.gif")).frames, wrapFrames = Decode(dir.File("wrap.gif")).frames;
  EXPECT_EQ(clipFrames, 2 * 3);
  EXPECT_GT(wrapFrames, clipFrames);
  EXPECT_EQ(wrapFrames % 3, 0);
}

// However many lines are cut, one line says so; a character board is never
// cut: it grows to its widest line and says so once.
TEST(KlaptorRender, CutLinesAreSummarisedAndBoardsGrowToTheirText) {
  Scratch dir;
  const std::string text = dir.File("long.txt");
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + (i == 17 ? " is the longest of them all" : " is long") + "\n";
  WriteAll(text, lines);
  const Outcome many = Klaptor({"-o", dir.File("many.gif"), "--text", text, "--set", "Width=40", "--set", "FontSize=10",
                                "--set", "FramesPerLine=1", "--set", "Height=16", "--set", "Colors=Exact"});
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(std::count(many.err.begin(), many.err.end(), '\n'), 1) << many.err;
  EXPECT_EQ(many.err.rfind("klaptor: warning: 40 lines are wider than the board (40 px) and will be cut off; the widest, "
                           "line 18, is ", 0),
            0u)
      << many.err;

  WriteAll(text, "NEW\nNEW LINE TYPED\n");
  const std::vector<std::string> board = {"--text", text, "--set", "Flaps=Characters", "--set", "Width=200",
                                          "--set", "Colors=Exact",
                                          "--set", "FramesPerLine=2", "--set", "Merge=False", "--set", "Crop=False"};
  std::vector<std::string> args = {"-o", dir.File("grown.gif")};
  args.insert(args.end(), board.begin(), board.end());
  const Outcome grown = Klaptor(args);
  ASSERT_EQ(grown.status, 0) << grown.err;
  const Gif g = Decode(dir.File("grown.gif"));
  EXPECT_GT(g.width, 200);
  EXPECT_EQ(grown.err, "klaptor: warning: the board is " + std::to_string(g.width) +
                           " px wide instead of 200 so that line 2 fits its 14 characters (Wrap to Fit or --wrap "
                           "wraps the lines into the cells instead)\n");
  args = {"-o", dir.File("wrapped.gif"), "--wrap"};
  args.insert(args.end(), board.begin(), board.end());
  const Outcome wrapped = Klaptor(args);
  ASSERT_EQ(wrapped.status, 0) << wrapped.err;
  EXPECT_EQ(wrapped.err, "");
  EXPECT_EQ(Decode(dir.File("wrapped.gif")).width, 200);
  EXPECT_GT(Decode(dir.File("wrapped.gif")).frames, g.frames) << "more lines after wrapping";
}

// A font that is not there and characters no font draws are said once each,
// however many lines have them; text that an installed face covers is quiet.
TEST(KlaptorRender, FontsThatAreNotThereAreSaidOnce) {
  Scratch dir;
  const std::string text = dir.File("t.txt");
  WriteAll(text, "A\u0378\nB\u0378\u0379\nC\n");
  const std::vector<std::string> small = {"--set", "Width=64", "--set", "Height=16", "--set", "FontSize=8",
                                          "--set", "FramesPerLine=1", "--set", "Colors=Exact", "--text", text};
  std::vector<std::string> args = {"-o", dir.File("a.gif"), "--set", "FontName=NoSuchFont"};
  args.insert(args.end(), small.begin(), small.end());
  const Outcome r = Klaptor(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(r.err.rfind("klaptor: warning: the font 'NoSuchFont' is not installed: the board is drawn in '", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("klaptor: warning: 2 characters of the text no installed font draws (shown as boxes): "
                       "\u0378 \u0379 (install a font that has them)\n"),
            std::string::npos)
      << r.err;
  WriteAll(text, "ABC\n");
  const Outcome quiet = Klaptor({"-o", dir.File("b.gif"), "--set", "FontName=DejaVu Sans", "--set", "Width=64",
                                 "--set", "Height=16", "--set", "FontSize=8", "--set", "Colors=Exact", "--text", text});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// Merge alone and Crop alone each make their own file: smaller than neither,
// different from each other, and both together the smallest.
TEST(KlaptorRender, MergeAloneAndCropAloneEachDoTheirPart) {
  Scratch dir;
  const std::vector<std::string> small = {"--set", "Width=240", "--set", "Height=40", "--set", "FontSize=14",
                                          "--set", "FramesPerLine=4", "--quiet"};
  struct Case {
    const char* name;
    const char* merge;
    const char* crop;
  } const cases[] = {{"neither", "False", "False"}, {"merge", "True", "False"}, {"crop", "False", "True"},
                     {"both", "True", "True"}};
  std::vector<uintmax_t> sizes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string(c.name) + ".gif");
    std::vector<std::string> args = {"-o", out, "--set", std::string("Merge=") + c.merge, "--set",
                                     std::string("Crop=") + c.crop};
    args.insert(args.end(), small.begin(), small.end());
    const Outcome r = Klaptor(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Decode(out).width, 240);
    sizes.push_back(fs::file_size(out));
  }
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LT(sizes[2], sizes[0]);
  EXPECT_NE(sizes[1], sizes[2]);
  EXPECT_LE(sizes[3], std::min(sizes[1], sizes[2]));
}

// --loop N plays N times: the looping block as giflib reads it holds the N-1
// repeats (none at all for one showing); Continuous keeps every frame and
// gives a line's last one no delay; short intervals warn.
TEST(KlaptorRender, LoopContinuousAndShortDelays) {
  Scratch dir;
  auto loopCount = [](const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    int loops = -1;
    if (gif != nullptr && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
      const SavedImage& first = gif->SavedImages[0];
      for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& app = first.ExtensionBlocks[i];
        const ExtensionBlock& sub = first.ExtensionBlocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0" && sub.ByteCount == 3 &&
            sub.Bytes[0] == 1)
          loops = sub.Bytes[1] | sub.Bytes[2] << 8;
      }
    }
    if (gif != nullptr) DGifCloseFile(gif, &error);
    return loops;
  };
  const std::vector<std::string> small = {"--set", "FramesPerLine=3", "--set", "Width=400", "--set", "Height=30",
                                          "--set", "FontSize=12", "--set", "Merge=False", "--set", "Crop=False",
                                          "--set", "Colors=Exact", "--quiet"};
  auto render = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-o", dir.File(name)};
    args.insert(args.end(), small.begin(), small.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return Klaptor(args);
  };
  ASSERT_EQ(render("forever.gif", {}).status, 0);
  ASSERT_EQ(render("three.gif", {"--loop", "3"}).status, 0);
  ASSERT_EQ(render("max.gif", {"--loop=65535"}).status, 0);
  ASSERT_EQ(render("once.gif", {"--loop", "1"}).status, 0);
  EXPECT_EQ(loopCount(dir.File("forever.gif")), 0);
  EXPECT_EQ(loopCount(dir.File("three.gif")), 2);
  EXPECT_EQ(loopCount(dir.File("max.gif")), 65534);
  EXPECT_EQ(loopCount(dir.File("once.gif")), -1);
  for (const char* bad : {"-1", "65536", "x", "3.5"}) {
    const Outcome r = render("bad.gif", {"--loop", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, std::string("klaptor: --loop '") + bad + "': a count from 0 (for ever) to 65535\n");
  }

  const Gif plain = Decode(dir.File("forever.gif"));
  ASSERT_EQ(render("cont.gif", {"--set", "Continuous=True"}).status, 0);
  const Gif cont = Decode(dir.File("cont.gif"));
  const int lines = plain.frames / 4;
  EXPECT_EQ(cont.frames, plain.frames);
  std::vector<int> want(static_cast<size_t>(plain.frames), 5);
  for (int line = 1; line <= lines; ++line) want[static_cast<size_t>(line * 4 - 1)] = 0;
  EXPECT_EQ(cont.delays, want);

  std::vector<std::string> args = {"-o", dir.File("fast.gif"), "--set", "Interval=10"};
  args.insert(args.end(), small.begin(), small.end() - 1);
  const Outcome fast = Klaptor(args);
  ASSERT_EQ(fast.status, 0) << fast.err;
  EXPECT_EQ(fast.err,
            "klaptor: warning: the frame interval is 10 ms: browsers and most players show frames shorter than 20 ms "
            "for 100 ms (--set Interval=20 or more)\n");
}

// Before any window: unknown options exit 2; no display is one line, exit 1.
TEST(KlaptorRender, TheWindowRefusesMistakesAndMissingDisplaysInOneLine) {
  Scratch dir;
  const std::string flp = kExamples + "/countdown.Flp";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"unknown option", {"--bogus", flp}, "klaptor: unknown option '--bogus' (see --help)\n"},
      {"render-only option", {flp, "--set", "Width=3"},
       "klaptor: --set works only with --render OUT.gif or -o OUT.gif (see --help)\n"},
      {"two files", {flp, flp}, "klaptor: only one flip file can be given ('" + flp + "' and '" + flp + "')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = Klaptor(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  // No display at all, and a display that is not there: Qt would abort.
  // (The sanitizer builds leave the window out; its own message is checked
  // by the next test.)
  if (!std::filesystem::exists(std::string(KLAPTOR_BINARY_DIR) + "/klaptor-window"))
    GTEST_SKIP() << "the window is not part of this build";
  for (const std::string& env : {std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "),
                                 std::string("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 ")}) {
    SCOPED_TRACE(env);
    const Outcome r = Shell(env + "timeout 60 " + Quoted(kKlaptor) + " " + Quoted(flp), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("klaptor: cannot open the window: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--render"), std::string::npos) << r.err;
  }
}

// The window is a program of its own: a render never loads the window's
// libraries, and a klaptor installed without it says so in one line.
TEST(KlaptorRender, RendersWithoutTheWindowsLibrariesAndSaysWhenTheWindowIsMissing) {
  Scratch dir;
  const std::string out = dir.File("r.gif"), text = dir.File("t.txt");
  WriteAll(text, "Hi\n");
  // LD_DEBUG=files names every library the loader opens.
  const Outcome r = Shell("LD_DEBUG=files " + Quoted(kKlaptor) + " -q --render " + Quoted(out) + " --text " +
                              Quoted(text),
                          dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("libfreetype"), std::string::npos) << "the loader's report is missing";
  EXPECT_EQ(r.err.find("libQt"), std::string::npos) << "a render loaded Qt";

  const std::string lone = dir.File("klaptor");
  std::filesystem::copy_file(kKlaptor, lone);
  std::filesystem::permissions(lone, std::filesystem::perms::owner_all);
  const Outcome w = Shell("env QT_QPA_PLATFORM=offscreen " + Quoted(lone) + " " + Quoted(kExamples + "/countdown.Flp"), dir);
  EXPECT_EQ(w.status, 2);
  EXPECT_EQ(w.err,
            "klaptor: the window is not part of this build (no klaptor-window next to klaptor); use --render OUT.gif "
            "(see --help)\n");
}

TEST(KlaptorRender, ChosenColoursReachTheFileUnlessTheCubeIsAskedForAndNoNoteIsPrinted) {
  Scratch dir;
  const std::string out = dir.File("n.gif"), text = dir.File("t.txt");
  WriteAll(text, "Hi\n");
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::array<int, 3> background;  // the board's back colour as the file has it
  } cases[] = {
      {"the default", {}, {0x0c, 0x28, 0x50}},
      {"Ramps", {"--set", "Colors=Ramps"}, {0x0c, 0x28, 0x50}},
      {"Exact", {"--set", "Colors=Exact"}, {0x0c, 0x28, 0x50}},
      {"Cube", {"--set", "Colors=Cube"}, {0x00, 0x33, 0x66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--render", out, "--text", text, "--set", "Merge=False", "--set",
                                     "Crop=False", "--set", "BackColor=#0c2850", "--set", "FontColor=#ffb000"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome r = Klaptor(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FirstFramePixel(out, 2, 2), c.background);
  }
}

// The memory check before a render counts what a streamed render holds at
// once (the board, the optimiser, the queues between its two threads), so a
// render it lets through completes, and one that cannot fit is refused
// before any work rather than failing half way. The memory is capped with
// ulimit -d, which the sanitizers' own mappings do not survive.
TEST(KlaptorRender, TheMemoryCheckCountsWhatAStreamedRenderHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a data size limit and the sanitizers' mappings do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a data size limit and the sanitizers' mappings do not mix";
#endif
#endif
  Scratch dir;
  const std::string text = dir.File("three.txt"), out = dir.File("big.gif");
  WriteAll(text, "ONE\nTWO\nTHREE\n");
  // 2048 x 1024 and some 30 frames: streamed (too many bytes to hold).
  auto render = [&](int kib) {
    return Shell("ulimit -d " + std::to_string(kib) + "; KLAPTOR_THREADS=2 exec " + Quoted(kKlaptor) +
                     " --render " + Quoted(out) + " --text " + Quoted(text) +
                     " --set Width=2048 --set Height=1024 --quiet",
                 dir);
  };
  // 120 MiB: the queues alone would pass it.
  const Outcome small = render(120 * 1024);
  EXPECT_EQ(small.status, 1) << small.err;
  EXPECT_EQ(small.err.rfind("klaptor: The animation would need ", 0), 0u) << small.err;
  EXPECT_EQ(std::count(small.err.begin(), small.err.end(), '\n'), 1) << small.err;
  EXPECT_FALSE(fs::exists(out));
  // Enough for what the check counts: the render completes.
  const Outcome enough = render(400 * 1024);
  EXPECT_EQ(enough.status, 0) << enough.err;
  EXPECT_GT(Decode(out).frames, 10);
}
