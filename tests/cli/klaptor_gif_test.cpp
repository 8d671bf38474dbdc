// klaptor-gif as a user runs it: exit codes, exact output of info, files
// written by recode (read back by giflib) and frames (PAM bytes).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "gif/GIFImage.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct RunResult {
  int Status;
  std::string Out, Err;
};

std::string ReadText(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes ReadBytes(const fs::path& P) {
  const std::string s = ReadText(P);
  return Bytes(s.begin(), s.end());
}

void WriteBytes(const fs::path& P, const Bytes& B) {
  std::ofstream f(P, std::ios::binary);
  f.write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}

class KlaptorGif : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("klaptor-gif-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    ASSERT_TRUE(fs::exists(Tool)) << Tool << " is not built";
  }
  void TearDown() override { fs::remove_all(Dir); }

  RunResult Exec(const std::string& Args) {
    const fs::path out = Dir / "stdout.txt", err = Dir / "stderr.txt";
    const std::string cmd = Tool + " " + Args + " >" + out.string() + " 2>" + err.string();
    const int rc = std::system(cmd.c_str());
    return RunResult{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadText(out), ReadText(err)};
  }

  // Two frames over a 4-colour global table: frame 0 (4x3) with a looping
  // block and a graphic control block; frame 1 (3x2 at 1,1), interlaced, with
  // its own 8-colour table, transparent index 2 and a comment.
  fs::path Sample(TGIFCompression Compression = gcLZW) {
    TGIFImage doc;
    doc.SetCompression(Compression);
    for (TColor c : {RGBColor(0, 0, 0), RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255)})
      doc.GlobalColorMap().Add(c);
    auto* f0 = new TGIFSubImage(&doc);
    f0->SetBounds(0, 0, 4, 3);
    const uint8_t px0[] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1};
    std::copy(std::begin(px0), std::end(px0), f0->Data());
    f0->Extensions().Add(new TGIFAppExtNSLoop(f0));
    auto* g0 = new TGIFGraphicControlExtension(f0);
    g0->SetDelay(10);
    g0->SetDisposal(dmBackground);
    f0->Extensions().Add(g0);
    doc.Add(f0);
    auto* f1 = new TGIFSubImage(&doc);
    f1->SetBounds(1, 1, 3, 2);
    for (int i = 0; i < 8; ++i) f1->ColorMap().Add(RGBColor(uint8_t(i * 30), uint8_t(i * 20), uint8_t(i * 10)));
    const uint8_t px1[] = {2, 7, 0, 5, 2, 2};
    std::copy(std::begin(px1), std::end(px1), f1->Data());
    f1->SetInterlaced(true);
    auto* g1 = new TGIFGraphicControlExtension(f1);
    f1->Extensions().Add(g1);
    g1->SetTransparent(true);
    g1->SetTransparentColorIndex(2);
    auto* note = new TGIFCommentExtension(f1);
    note->Text().Add("made by a test");
    f1->Extensions().Add(note);
    doc.Add(f1);
    const fs::path p = Dir / "sample.gif";
    doc.SaveToFile(p.string());
    return p;
  }

  fs::path Dir;
  const std::string Tool = std::string(KLAPTOR_BINARY_DIR) + "/klaptor-gif";
};

std::vector<Bytes> GiflibPixels(const fs::path& P) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(P.c_str(), &err);
  std::vector<Bytes> frames;
  if (!gif) return frames;
  if (DGifSlurp(gif) == GIF_OK)
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& s = gif->SavedImages[i];
      frames.emplace_back(s.RasterBits, s.RasterBits + s.ImageDesc.Width * s.ImageDesc.Height);
    }
  DGifCloseFile(gif, &err);
  return frames;
}

}  // namespace

TEST_F(KlaptorGif, UsageAndUnknownCommands) {
  struct Case {
    const char* Args;
    int Status;
    const char* Err;  // exact stderr; null: not checked
  };
  const Case cases[] = {
      {"--help", 0, ""},
      {"", 2, nullptr},
      {"bogus", 2, "klaptor-gif: unknown command 'bogus'; see --help\n"},
      {"info", 2, "klaptor-gif: info takes one or more files; see --help\n"},
      {"info --fast a.gif", 2, "klaptor-gif: info: unknown option '--fast'; see --help\n"},
      {"frames a.gif -", 2, "klaptor-gif: frames writes a folder of files, not to standard output; see --help\n"},
      {"help bogus", 2, "klaptor-gif: unknown command 'bogus'; see --help\n"},
      {"recode a.gif", 2, "klaptor-gif: recode takes an input and an output file; see --help\n"},
      {"recode a.gif b.gif --fast", 2, "klaptor-gif: recode: unknown option '--fast'; see --help\n"},
      {"frames a.gif", 2, "klaptor-gif: frames takes an input file and a directory; see --help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    RunResult r = Exec(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    if (c.Err) {
      EXPECT_EQ(r.Err, c.Err);
    }
  }
  EXPECT_EQ(Exec("--help").Out.rfind("Usage: klaptor-gif info [--json] [--check] FILE.gif...\n", 0), 0u);
  EXPECT_NE(Exec("").Err.find("Usage:"), std::string::npos);
  EXPECT_NE(Exec("--help").Out.find("Exit status: 0 success, 1 "), std::string::npos);
}

// Each command answers --help with its own usage, wherever the flag stands,
// and never takes it for a file name.
TEST_F(KlaptorGif, EachCommandHasItsOwnHelp) {
  for (const char* cmd : {"info", "recode", "optimize", "frames"}) {
    SCOPED_TRACE(cmd);
    const std::string want = std::string("Usage: klaptor-gif ") + cmd + " ";
    for (const std::string& args : {std::string(cmd) + " --help", std::string(cmd) + " x.gif -h",
                                    std::string("help ") + cmd}) {
      RunResult r = Exec(args);
      EXPECT_EQ(r.Status, 0) << args;
      EXPECT_EQ(r.Err, "") << args;
      EXPECT_EQ(r.Out.rfind(want, 0), 0u) << args << ": " << r.Out;
    }
  }
  EXPECT_FALSE(fs::exists("--help"));
}

TEST_F(KlaptorGif, InfoShowsStructureAndWarnings) {
  const fs::path p = Sample();
  // A stray byte before the trailer: the reader stops there and warns twice.
  Bytes b = ReadBytes(p);
  b.insert(b.end() - 1, 0x99);
  WriteBytes(p, b);
  RunResult r = Exec("info " + p.string());
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, "file: " + p.string() +
                       "\n"
                       "version: 89a\n"
                       "screen: 4x3\n"
                       "background index: 0\n"
                       "aspect ratio: 0\n"
                       "colour resolution: 3 bits\n"
                       "global colour table: 4 entries, sorted no\n"
                       "frames: 2\n"
                       "frame 0: 4x3 at 0,0, no local colour table, interlaced no\n"
                       "  loop: \"NETSCAPE2.0\", forever\n"
                       "  graphic control: delay 10 (0.10 s), disposal 2, user input no, transparent none\n"
                       "frame 1: 3x2 at 1,1, local colour table 8 entries, interlaced yes\n"
                       "  graphic control: delay 0 (0.00 s), disposal 0, user input no, transparent 2\n"
                       "  comment: 1 lines\n"
                       "    \"made by a test\"\n"
                       "loop count: 0 (for ever)\n"
                       "duration: 0.10 s\n"
                       "warnings: 2\n"
                       "warning: Unknown GIF block type\n"
                       "warning: Invalid Image trailer\n");
}

TEST_F(KlaptorGif, BadInputIsOneLineAndExitOne) {
  const fs::path sample = Sample();
  const fs::path notGif = Dir / "not.gif", cut = Dir / "cut.gif";
  WriteBytes(notGif, Bytes{'J', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Shorter than a GIF's header: still "not a GIF", not "end of data".
  const fs::path text = Dir / "notes.txt";
  WriteBytes(text, Bytes{'h', 'i', '\n'});
  Bytes b = ReadBytes(sample);
  b.resize(20);
  WriteBytes(cut, b);
  const fs::path missing = Dir / "missing.gif";
  struct Case {
    std::string Args, Err;
  };
  const Case cases[] = {
      {"info " + missing.string(), "klaptor-gif: Cannot open file \"" + missing.string() + "\". No such file or directory\n"},
      {"info " + notGif.string(), "klaptor-gif: " + notGif.string() + ": not a GIF file\n"},
      {"info " + text.string(), "klaptor-gif: " + text.string() + ": not a GIF file\n"},
      {"info " + cut.string(), "klaptor-gif: " + cut.string() + ": Premature end of data\n"},
      {"recode " + cut.string() + " " + (Dir / "x.gif").string(), "klaptor-gif: " + cut.string() + ": Premature end of data\n"},
      {"frames " + notGif.string() + " " + (Dir / "d").string(), "klaptor-gif: " + notGif.string() + ": not a GIF file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    RunResult r = Exec(c.Args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(r.Out, "");
  }
  EXPECT_FALSE(fs::exists(Dir / "x.gif"));
  // An output that cannot be created: one line naming it.
  RunResult r = Exec("recode " + sample.string() + " " + (Dir / "no" / "such" / "dir.gif").string());
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find((Dir / "no" / "such" / "dir.gif").string()), std::string::npos) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
}

TEST_F(KlaptorGif, RecodeWithEitherCoderKeepsThePixels) {
  const fs::path in = Sample();
  const std::vector<Bytes> want = GiflibPixels(in);
  ASSERT_EQ(want.size(), 2u);
  for (const char* flag : {"", " --rle"}) {
    SCOPED_TRACE(flag);
    const fs::path out = Dir / "out.gif", again = Dir / "again.gif";
    RunResult r = Exec("recode " + in.string() + " " + out.string() + flag);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(GiflibPixels(out), want);
    ASSERT_EQ(Exec("recode " + out.string() + " " + again.string() + flag).Status, 0);
    EXPECT_EQ(ReadBytes(again), ReadBytes(out)) << "recoding is stable";
  }
  // The run-length coder writes other bytes than LZW for the same pixels.
  Exec("recode " + in.string() + " " + (Dir / "lzw.gif").string());
  Exec("recode " + in.string() + " " + (Dir / "rle.gif").string() + " --rle");
  EXPECT_NE(ReadBytes(Dir / "lzw.gif"), ReadBytes(Dir / "rle.gif"));
}

TEST_F(KlaptorGif, FramesWritesEachFramesOwnPixels) {
  const fs::path in = Sample();
  const fs::path out = Dir / "frames";
  RunResult r = Exec("frames " + in.string() + " " + out.string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "2 frames written to " + out.string() + "\n");
  // Frame 1: 3x2, its local table (i*30, i*20, i*10), index 2 transparent.
  std::string want = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int i : {2, 7, 0, 5, 2, 2}) {
    want += char(i * 30);
    want += char(i * 20);
    want += char(i * 10);
    want += char(i == 2 ? 0 : 255);
  }
  EXPECT_EQ(ReadText(out / "frame-001.pam"), want);
  // Frame 0 uses the global table and has no transparency.
  const std::string f0 = ReadText(out / "frame-000.pam");
  const std::string head0 = "P7\nWIDTH 4\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  ASSERT_EQ(f0.size(), head0.size() + 4 * 3 * 4);
  EXPECT_EQ(f0.substr(0, head0.size()), head0);
  EXPECT_EQ(f0.substr(head0.size(), 8), std::string("\0\0\0\xFF\xFF\0\0\xFF", 8)) << "black, then red";
}

// A frame that cannot be written (here: past the file size limit) fails the
// whole run, and none of the frames before it is left: not in a new folder
// (which is not made), not in an existing one (which keeps what it had).
TEST_F(KlaptorGif, FramesFailingHalfWayLeaveNothing) {
  const fs::path in = Dir / "in.gif";
  {
    TGIFImage doc;
    for (int c = 0; c < 4; ++c) doc.GlobalColorMap().Add(RGBColor(uint8_t(c * 60), 0, 0));
    for (int size : {2, 2, 200, 2}) {
      auto* f = new TGIFSubImage(&doc);
      f->SetBounds(0, 0, size, size);
      for (int p = 0; p < size * size; ++p) f->Data()[p] = uint8_t(p % 4);
      doc.Add(f);
    }
    doc.SaveToFile(in.string());
  }
  const fs::path existing = Dir / "existing";
  fs::create_directories(existing);
  WriteBytes(existing / "keep.txt", Bytes{'k'});
  for (const fs::path& out : {Dir / "new" / "frames", existing}) {
    SCOPED_TRACE(out.string());
    // 16 KiB at most per file; the third frame's 160,000 bytes pass it.
    const std::string cmd = "ulimit -f 16; trap '' XFSZ; exec " + Tool + " frames " + in.string() + " " +
                            out.string() + " 2>" + (Dir / "err.txt").string();
    const int rc = std::system(("bash -c \"" + cmd + "\"").c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
    const std::string err = ReadText(Dir / "err.txt");
    EXPECT_NE(err.find((out / "frame-002.pam").string()), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(Dir / "new" / "frames"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(existing)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
  left.clear();
  for (const auto& e : fs::directory_iterator(Dir / "new")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{});
  // Without the limit every frame is there, and the old file stays.
  ASSERT_EQ(Exec("frames " + in.string() + " " + existing.string()).Status, 0);
  left.clear();
  for (const auto& e : fs::directory_iterator(existing)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"frame-000.pam", "frame-001.pam", "frame-002.pam", "frame-003.pam",
                                            "keep.txt"}));
}

// Ctrl+C while the output is written: klaptor-gif dies by the signal, and
// neither its temporary file nor a partial output stays behind.
TEST_F(KlaptorGif, InterruptedWhileWritingLeavesNoTemporaryFile) {
  // Large enough that writing takes a good part of a second: 300 frames of
  // 400 x 400 pixels.
  const fs::path in = Dir / "big.gif";
  {
    TGIFImage doc;
    for (int c = 0; c < 256; ++c) doc.GlobalColorMap().Add(RGBColor(uint8_t(c), uint8_t(255 - c), 0));
    for (int i = 0; i < 300; ++i) {
      auto* f = new TGIFSubImage(&doc);
      f->SetBounds(0, 0, 400, 400);
      for (int p = 0; p < 400 * 400; ++p) f->Data()[p] = uint8_t((p * 7 + i + p / 400 * 13) % 251);
      doc.Add(f);
    }
    doc.SaveToFile(in.string());
  }
  const fs::path out = Dir / "out.gif";
  auto temporaryExists = [&] {
    for (const auto& e : fs::directory_iterator(Dir))
      if (e.path().filename().string().rfind(".out.gif.tmp", 0) == 0) return true;
    return false;
  };
  // The file being written, open in the child: an unnamed one shows in
  // /proc as the folder's "#N (deleted)", a named one as its name.
  auto writing = [&](pid_t child) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
      const std::string target = fs::read_symlink(e.path(), ec).string();
      if (target.rfind((Dir / "#").string(), 0) == 0 || target.rfind((Dir / ".out.gif.tmp").string(), 0) == 0)
        return true;
    }
    return false;
  };
  // The interrupt is sent once the temporary file is seen; on a busy machine
  // the write may still finish first, so that attempt is made again.
  bool interrupted = false;
  for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    fs::remove(out);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(Tool.c_str(), Tool.c_str(), "recode", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool seen = false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 60000 && !seen; ++i) {
      if (::waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      seen = writing(child);
      if (!seen) ::usleep(500);
    }
    if (!ended) {
      if (seen) ::kill(child, SIGINT);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_FALSE(temporaryExists());
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGINT) << "status " << status;
      EXPECT_FALSE(fs::exists(out)) << "an interrupted write leaves the output alone";
      interrupted = true;
    } else {
      // Finished before the interrupt: a whole file, nothing left behind.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      EXPECT_EQ(GiflibPixels(out), GiflibPixels(in));
    }
  }
  EXPECT_TRUE(interrupted) << "klaptor-gif finished before it could be interrupted, every time";
}

// A FIFO as the output gets the GIF through the pipe and stays a FIFO.
TEST_F(KlaptorGif, RecodeIntoAFifo) {
  const fs::path in = Sample();
  const fs::path fifo = Dir / "pipe.gif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path copy = Dir / "copy.gif";
  // The reader runs beside the writer: a FIFO's writer waits for one.
  const std::string cmd = "cat " + fifo.string() + " >" + copy.string() + " & " + Tool + " recode " + in.string() +
                          " " + fifo.string() + "; rc=$?; wait; exit $rc";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(GiflibPixels(copy), GiflibPixels(in));
  EXPECT_EQ(GiflibPixels(copy).size(), 2u);
}

// Damaged image data shows in info --check's warnings, with the frame and the
// count; info alone reads the blocks and does not see it.
TEST_F(KlaptorGif, InfoCheckReportsMissingPixels) {
  Bytes file = ReadBytes(Sample());
  // Cut the file right after frame 1's code-size byte: its descriptor
  // (2C 01 00 01 00 03 00 02 00, packed) and 8-colour table come first.
  const Bytes desc1{0x2C, 1, 0, 1, 0, 3, 0, 2, 0};
  auto at = std::search(file.begin(), file.end(), desc1.begin(), desc1.end());
  ASSERT_NE(at, file.end());
  file.erase(at + 10 + 8 * 3 + 1, file.end());
  WriteBytes(Dir / "cut.gif", file);
  const std::string cut = (Dir / "cut.gif").string();
  RunResult r = Exec("info --check " + cut);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "klaptor-gif: " + cut + ": damaged image data\n");
  EXPECT_NE(r.Out.find("warnings: 1\nwarning: Image data ends early: frame 1 misses 6 of 6 pixels\n"
                       "check: image data damaged\n"),
            std::string::npos)
      << r.Out;
  RunResult blocks = Exec("info " + cut);
  EXPECT_EQ(blocks.Status, 0) << blocks.Err;
  EXPECT_NE(blocks.Out.find("frame 1: 3x2 at 1,1,"), std::string::npos) << blocks.Out;
  RunResult json = Exec("info --json --check " + cut);
  EXPECT_EQ(json.Status, 1);
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.Out)).object();
  EXPECT_EQ(o["image_data"].toString().toStdString(), "damaged");
}

// info reads the blocks without decoding; on every test file whose image
// data is sound it says exactly what the decoding read (--check) says, in
// text and in JSON, and --check finds those files sound.
TEST_F(KlaptorGif, InfoWithoutDecodingSaysWhatTheFullReadSays) {
  std::vector<std::string> files;
  for (const char* dir : {"edge", "peers", "optimize"})
    for (const auto& e : fs::directory_iterator(fs::path(KLAPTOR_TEST_DATA) / dir))
      if (e.path().extension() == ".gif") files.push_back(e.path().string());
  const fs::path rle = Dir / "sample-rle.gif";
  fs::rename(Sample(gcRLE), rle);
  files.push_back(rle.string());
  files.push_back(Sample().string());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const std::string& f : files) all += " " + f;
  // All files in one run each way (a run per file would cost seconds).
  const RunResult checked = Exec("info --check" + all), blocks = Exec("info" + all);
  const RunResult checkedJson = Exec("info --json --check" + all), blocksJson = Exec("info --json" + all);
  EXPECT_EQ(blocks.Status, 0) << blocks.Err;
  EXPECT_EQ(blocksJson.Status, 0) << blocksJson.Err;
  // One text part per file, each from its "file:" line.
  auto parts = [](const std::string& Out) {
    std::vector<std::string> p;
    for (size_t at = 0; at < Out.size();) {
      size_t next = Out.find("\nfile: ", at);
      next = next == std::string::npos ? Out.size() : next + 1;
      p.push_back(Out.substr(at, next - at));
      at = next;
    }
    return p;
  };
  const std::vector<std::string> c = parts(checked.Out), b = parts(blocks.Out);
  const QJsonArray cj = QJsonDocument::fromJson(QByteArray::fromStdString(checkedJson.Out)).array();
  const QJsonArray bj = QJsonDocument::fromJson(QByteArray::fromStdString(blocksJson.Out)).array();
  ASSERT_EQ(c.size(), files.size());
  ASSERT_EQ(b.size(), files.size());
  ASSERT_EQ(cj.size(), static_cast<qsizetype>(files.size()));
  ASSERT_EQ(bj.size(), static_cast<qsizetype>(files.size()));
  const std::string soundLine = "check: image data sound\n";
  int sound = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string text = c[i].substr(0, c[i].find_last_not_of('\n') + 1) + "\n";
    QJsonObject o = cj[static_cast<qsizetype>(i)].toObject();
    const std::string verdict = o.take("image_data").toString().toStdString();
    if (text.size() < soundLine.size() || text.substr(text.size() - soundLine.size()) != soundLine) {
      // Damage only decoding finds: named on stderr.
      EXPECT_EQ(verdict, "damaged");
      EXPECT_NE(checked.Err.find("klaptor-gif: " + files[i] + ": damaged image data\n"), std::string::npos);
      continue;
    }
    ++sound;
    EXPECT_EQ(verdict, "sound");
    const std::string blockText = b[i].substr(0, b[i].find_last_not_of('\n') + 1) + "\n";
    EXPECT_EQ(blockText + soundLine, text);
    EXPECT_EQ(bj[static_cast<qsizetype>(i)].toObject(), o);
  }
  EXPECT_GE(sound, static_cast<int>(files.size()) - 2);
}

// Files of other programs: blocks of labels we have no class for are listed,
// and files with pixels past their table (or no table at all) recode.
TEST_F(KlaptorGif, PeerFilesShowEveryBlockAndRecode) {
  const fs::path peers = fs::path(KLAPTOR_TEST_DATA) / "peers";
  RunResult r = Exec("info " + (peers / "gifsicle-extensions.gif").string());
  EXPECT_EQ(r.Status, 0) << r.Err;
  for (const char* line : {"  extension: label 0xCE, 1 sub-blocks, 11 bytes\n    \"first frame\"\n",
                           "  extension: label 0x42, 1 sub-blocks, 9 bytes\n    \"hello ext\"\n",
                           "  application: \"MYAPP1.0\\x00ap\", 1 sub-blocks, 8 bytes\n", "warnings: 0\n"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;

  for (const char* name : {"pillow-past-table.gif", "crafted-no-colour-table.gif", "pillow-anim.gif"}) {
    SCOPED_TRACE(name);
    const fs::path out = Dir / "out.gif";
    RunResult rc = Exec("recode " + (peers / name).string() + " " + out.string());
    ASSERT_EQ(rc.Status, 0) << rc.Err;
    EXPECT_EQ(GiflibPixels(out), GiflibPixels(peers / name));
  }
}

// Output that cannot be written (standard output closed, or a full disk) is
// an error, never a silent success; with standard output closed nothing
// lands in a file opened later either.
TEST_F(KlaptorGif, LostStandardOutputIsAnError) {
  const fs::path in = Sample();
  const fs::path copy = Dir / "copy.gif";
  for (const std::string redirect : {">&-", ">/dev/full"}) {
    for (const std::string& args : {"info " + in.string(), std::string("--version"), "recode " + in.string() + " -",
                                   "recode " + in.string() + " " + copy.string()}) {
      SCOPED_TRACE(args + " " + redirect);
      const fs::path err = Dir / "stderr.txt";
      const int rc = std::system((Tool + " " + args + " " + redirect + " 2>" + err.string()).c_str());
      const bool printsNothing = args.find(copy.string()) != std::string::npos;
      EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, printsNothing ? 0 : 1);
      const std::string text = ReadText(err);
      if (!printsNothing) {
        EXPECT_EQ(text.rfind("klaptor-gif: ", 0), 0u) << text;
        EXPECT_NE(text.find("standard output"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      }
    }
    EXPECT_EQ(GiflibPixels(copy), GiflibPixels(in)) << "the file written is whole";
    fs::remove(copy);
  }
}

// "-" reads standard input and writes standard output: a pipeline gives the
// same bytes as files do, and frames reads a pipe into its folder.
TEST_F(KlaptorGif, DashIsStandardInputAndOutput) {
  const fs::path in = Sample();
  const fs::path viaFiles = Dir / "files.gif", viaPipe = Dir / "pipe.gif";
  ASSERT_EQ(Exec("recode " + in.string() + " " + viaFiles.string()).Status, 0);
  RunResult r = Exec("recode - - < " + in.string() + " | " + Tool + " recode - " + viaPipe.string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadBytes(viaPipe), ReadBytes(viaFiles));
  r = Exec("optimize - - --merge --crop < " + in.string() + " 2>" + (Dir / "report.txt").string() + " | tee " +
           (Dir / "opt.gif").string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(GiflibPixels(Dir / "opt.gif").size(), 2u);
  const std::string report = ReadText(Dir / "report.txt");
  EXPECT_EQ(report.rfind("<stdin>: ", 0), 0u) << "the size report leaves stdout to the GIF: " << report;
  EXPECT_NE(report.find("\n<stdout>: "), std::string::npos) << report;

  r = Exec("info - < " + in.string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("file: <stdin>\nversion: 89a\nscreen: 4x3\n", 0), 0u) << r.Out;
  r = Exec("frames - " + (Dir / "f").string() + " < " + in.string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(fs::exists(Dir / "f" / "frame-001.pam"));
  // Not a GIF on a pipe: the usual one line, naming standard input.
  r = Exec("info - < /dev/null");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "klaptor-gif: <stdin>: not a GIF file\n");
}

TEST_F(KlaptorGif, InfoOnSeveralFilesShowsEveryReadableOne) {
  const fs::path a = Sample();
  const fs::path b = Dir / "b.gif";
  fs::copy_file(a, b);
  const fs::path missing = Dir / "missing.gif";
  RunResult r = Exec("info " + a.string() + " " + missing.string() + " " + b.string());
  EXPECT_EQ(r.Status, 1) << "one file could not be read";
  EXPECT_EQ(r.Err, "klaptor-gif: Cannot open file \"" + missing.string() + "\". No such file or directory\n");
  const size_t second = r.Out.find("\nfile: " + b.string() + "\n");
  ASSERT_NE(second, std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.rfind("file: " + a.string() + "\n", 0), 0u);
  EXPECT_EQ(r.Out.substr(0, second + 1), r.Out.substr(second + 1).replace(6, b.string().size(), a.string()) + "\n")
      << "both files show the same structure, a blank line between them";
}

// info --json as a script reads it: parsed by an independent parser.
TEST_F(KlaptorGif, InfoJsonParses) {
  const fs::path p = Sample();
  RunResult r = Exec("info --json " + p.string());
  ASSERT_EQ(r.Status, 0) << r.Err;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.Out;
  const QJsonObject o = doc.object();
  EXPECT_EQ(o["file"].toString().toStdString(), p.string());
  EXPECT_EQ(o["version"].toString(), "89a");
  EXPECT_EQ(o["screen"]["width"].toInt(), 4);
  EXPECT_EQ(o["screen"]["height"].toInt(), 3);
  EXPECT_EQ(o["global_colour_table"]["entries"].toInt(), 4);
  EXPECT_EQ(o["loop_count"].toInt(-1), 0);
  EXPECT_EQ(o["duration_cs"].toInt(), 10);
  EXPECT_DOUBLE_EQ(o["duration_s"].toDouble(), 0.10);
  EXPECT_TRUE(o["warnings"].toArray().isEmpty());
  const QJsonArray frames = o["frames"].toArray();
  ASSERT_EQ(frames.size(), 2);
  const QJsonObject f0 = frames[0].toObject(), f1 = frames[1].toObject();
  EXPECT_EQ(f0["delay_cs"].toInt(), 10);
  EXPECT_DOUBLE_EQ(f0["delay_s"].toDouble(), 0.10);
  EXPECT_EQ(f0["disposal"].toInt(), 2);
  EXPECT_TRUE(f0["transparent_index"].isNull());
  EXPECT_TRUE(f0["local_colour_table"].isNull());
  EXPECT_EQ(f1["left"].toInt(), 1);
  EXPECT_EQ(f1["top"].toInt(), 1);
  EXPECT_EQ(f1["width"].toInt(), 3);
  EXPECT_EQ(f1["height"].toInt(), 2);
  EXPECT_EQ(f1["local_colour_table"]["entries"].toInt(), 8);
  EXPECT_TRUE(f1["interlaced"].toBool());
  EXPECT_EQ(f1["transparent_index"].toInt(), 2);
  EXPECT_EQ(f1["comments"].toArray().at(0).toString(), "made by a test");

  // Several files: an array, one object each; a damaged one still gives JSON
  // (with its warnings as strings, quotes and bytes escaped).
  Bytes b = ReadBytes(p);
  b.insert(b.end() - 1, 0x99);
  WriteBytes(Dir / "odd \"name\".gif", b);
  r = Exec("info --json " + p.string() + " '" + (Dir / "odd \"name\".gif").string() + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const QJsonDocument many = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.Out;
  ASSERT_EQ(many.array().size(), 2);
  const QJsonObject odd = many.array()[1].toObject();
  EXPECT_EQ(odd["file"].toString().toStdString(), (Dir / "odd \"name\".gif").string());
  EXPECT_EQ(odd["warnings"].toArray().size(), 2);
}

// A file that cannot be read still has its entry in the array, with the
// reason in "error", and the exit status says something failed.
TEST_F(KlaptorGif, InfoJsonGivesEveryFileAnEntry) {
  const fs::path good = Sample(), bad = Dir / "bad.gif";
  WriteBytes(bad, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  const fs::path missing = Dir / "missing.gif";
  RunResult r = Exec("info --json " + good.string() + " " + bad.string() + " " + missing.string());
  EXPECT_EQ(r.Status, 1);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.Out;
  const QJsonArray all = doc.array();
  ASSERT_EQ(all.size(), 3) << r.Out;
  EXPECT_EQ(all[0].toObject()["screen"].toObject()["width"].toInt(), 4);
  EXPECT_FALSE(all[0].toObject().contains("error"));
  EXPECT_EQ(all[1].toObject()["file"].toString().toStdString(), bad.string());
  EXPECT_EQ(all[1].toObject()["error"].toString(), "not a GIF file");
  EXPECT_EQ(all[2].toObject()["file"].toString().toStdString(), missing.string());
  EXPECT_TRUE(all[2].toObject()["error"].toString().contains("No such file")) << r.Out;
  // One file alone: the object itself.
  r = Exec("info --json " + bad.string());
  EXPECT_EQ(r.Status, 1);
  const QJsonObject one = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object();
  EXPECT_EQ(one["error"].toString(), "not a GIF file") << r.Out;
}

// What an output may replace: never a file of another kind without --force,
// an input only in place (atomic); nothing is written when refused.
TEST_F(KlaptorGif, OutputsNeverDestroyOtherFiles) {
  const fs::path in = Sample();
  const std::string inBytes = ReadText(in);
  const fs::path notes = Dir / "notes.txt", old = Dir / "old.gif", frames = Dir / "frames";
  struct Case {
    std::string Name, Args;
    int Status;
    std::string ErrHas;  // empty: success
  };
  fs::create_directories(frames);
  const Case cases[] = {
      {"recode over text", "recode " + in.string() + " " + notes.string(), 2,
       "'" + notes.string() + "' exists and is not a GIF file: refusing to write over it (--force replaces it)"},
      {"optimize over text", "optimize " + in.string() + " " + notes.string(), 2, "is not a GIF file"},
      {"frames over a foreign file", "frames " + in.string() + " " + frames.string(), 2,
       "'" + (frames / "frame-001.pam").string() + "' exists and is not a PAM file"},
      {"PNG frames over a foreign file", "frames --png " + in.string() + " " + frames.string(), 2,
       "'" + (frames / "frame-001.png").string() + "' exists and is not a PNG file"},
      {"recode over an older GIF", "recode " + in.string() + " " + old.string(), 0, ""},
      {"optimize in place", "optimize " + in.string() + " " + in.string(), 0, ""},
      {"recode in place", "recode " + in.string() + " " + in.string(), 0, ""},
      {"forced over text", "recode --force " + in.string() + " " + notes.string(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(notes, Bytes{'m', 'y', ' ', 'n', 'o', 't', 'e', 's'});
    WriteBytes(frames / "frame-001.pam", Bytes{'k', 'e', 'e', 'p'});
    WriteBytes(frames / "frame-001.png", Bytes{'k', 'e', 'e', 'p'});
    fs::copy_file(in, old, fs::copy_options::overwrite_existing);
    const RunResult r = Exec(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    if (c.Status != 0) {
      EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
      EXPECT_EQ(ReadText(notes), "my notes");
      EXPECT_EQ(ReadText(frames / "frame-001.pam"), "keep");
      EXPECT_EQ(ReadText(frames / "frame-001.png"), "keep");
      EXPECT_FALSE(fs::exists(frames / "frame-000.pam")) << "nothing written before the refusal";
      EXPECT_FALSE(fs::exists(frames / "frame-000.png")) << "nothing written before the refusal";
    }
    EXPECT_TRUE(ReadText(in).rfind("GIF89a", 0) == 0) << "the input is still a GIF";
  }
  EXPECT_EQ(ReadText(notes).substr(0, 6), "GIF89a") << "--force replaced the text file";
}

// Binary data is not sent to a terminal (script gives the command one).
TEST_F(KlaptorGif, BinaryOutputToATerminalIsRefused) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) here";
  const fs::path in = Sample();
  const fs::path log = Dir / "terminal.txt";
  for (const char* cmd : {"recode", "optimize"}) {
    SCOPED_TRACE(cmd);
    const std::string line = "script -qec '" + Tool + " " + cmd + " " + in.string() + " -' " + log.string() +
                             " >/dev/null 2>&1";
    const int rc = std::system(line.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    const std::string seen = ReadText(log);
    EXPECT_NE(seen.find("not writing GIF data to a terminal"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("GIF89a"), std::string::npos) << "no GIF bytes on the screen";
  }
}
