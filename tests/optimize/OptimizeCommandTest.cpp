// klaptor-gif optimize as a user runs it: exit codes, the size report, and an
// output that giflib reads and that shows the same pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "optimize/OptimizeTestKit.h"

namespace {

namespace fs = std::filesystem;
using namespace otest;

std::string ReadText(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class OptimizeCommand : public ::testing::Test {
 protected:
  const std::string Tool = std::string(KLAPTOR_BINARY_DIR) + "/klaptor-gif";
  const std::string Input = std::string(KLAPTOR_TEST_DATA) + "/optimize/folds-160x30.gif";
  fs::path Dir;

  void SetUp() override {
    if (!fs::exists(Tool)) GTEST_SKIP() << Tool << " is not built";
    Dir = fs::temp_directory_path() / ("klaptor-optimize-test-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
  struct Result {
    int Code;
    std::string Out, Err;
  };
  Result Run(const std::string& Args) {
    const fs::path out = Dir / "stdout", err = Dir / "stderr";
    const int rc = std::system((Tool + " optimize " + Args + " >" + out.string() + " 2>" + err.string()).c_str());
    return Result{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadText(out), ReadText(err)};
  }
};

TEST_F(OptimizeCommand, ShrinksAndKeepsThePictures) {
  const Bytes in = [&] {
    const std::string s = ReadText(Input);
    return Bytes(s.begin(), s.end());
  }();
  PlainAnimation before;
  std::string error;
  ASSERT_TRUE(FromGiflib(in, before, error)) << error;

  const struct {
    const char* Options;
  } cases[] = {{""}, {"--palette --merge --crop"}, {"--merge --crop --cleanup --colormaps"},
               {"--palette --merge --crop --cleanup --colormaps"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const fs::path out = Dir / "out.gif";
    const Result r = Run(Input + " " + out.string() + " " + c.Options);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const std::string bytes = ReadText(out);
    const std::string want = Input + ": " + std::to_string(in.size()) + " bytes\n" + out.string() + ": " +
                             std::to_string(bytes.size()) + " bytes (";
    EXPECT_EQ(r.Out.substr(0, want.size()), want);
    PlainAnimation after;
    ASSERT_TRUE(FromGiflib(Bytes(bytes.begin(), bytes.end()), after, error)) << error;
    EXPECT_EQ("", CompareTimelines(Play(before), Play(after)));
  }
}

// No option applies every lossless one: the file shrinks like with the
// main window's three; a lossy shared table is asked for and says how many
// pixels changed.
TEST_F(OptimizeCommand, NoOptionAndLossyPalette) {
  const fs::path plain = Dir / "plain.gif", all = Dir / "all.gif";
  ASSERT_EQ(Run(Input + " " + plain.string()).Code, 0);
  ASSERT_EQ(Run(Input + " " + all.string() + " --palette --merge --crop").Code, 0);
  EXPECT_LE(fs::file_size(plain), fs::file_size(all));
  EXPECT_LT(fs::file_size(plain) * 2, fs::file_size(Input));

  const fs::path lossy = Dir / "lossy.gif";
  const Result r = Run(Input + " " + lossy.string() + " --lossy-palette");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // This render has fewer than 256 colours: nothing changes.
  EXPECT_NE(r.Out.find("\n0 pixels changed colour\n"), std::string::npos) << r.Out;
}

// A file's screen size says nothing of the memory its frames need: a
// 65535 x 65535 screen with one pixel optimises in a few MB (the model of
// the screen covers the frames' own area; a memory cap that a whole screen
// would pass shows it, where the sanitizers allow one). Frames spread over
// such a screen are refused in one line.
TEST_F(OptimizeCommand, TheScreenSizeAloneTakesNoMemory) {
  const Bytes tiny = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xFE, 0x02, 0x68, 0x69, 0x00, 0x2C, 0x00, 0x00,
                      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  ASSERT_EQ(tiny.size(), 41u);
  const fs::path in = Dir / "tiny.gif", out = Dir / "out.gif";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(tiny.data()), static_cast<std::streamsize>(tiny.size()));
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string cap;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  const std::string cap;
#else
  const std::string cap = "ulimit -v 1000000; ";
#endif
#else
  const std::string cap = "ulimit -v 1000000; ";
#endif
  const fs::path err = Dir / "stderr";
  int rc = std::system(
      ("bash -c '" + cap + "exec " + Tool + " optimize " + in.string() + " " + out.string() + " >/dev/null 2>" +
       err.string() + "'")
          .c_str());
  ASSERT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0) << ReadText(err);
  const std::string bytes = ReadText(out);
  PlainAnimation after;
  std::string error;
  ASSERT_TRUE(FromGiflib(Bytes(bytes.begin(), bytes.end()), after, error)) << error;
  EXPECT_EQ(after.Width, 65535);
  EXPECT_EQ(after.Height, 65535);
  ASSERT_EQ(after.Frames.size(), 1u);
  EXPECT_EQ(after.Frames[0].Width, 1);
  EXPECT_EQ(after.Frames[0].Height, 1);
  EXPECT_EQ(after.Frames[0].Palette.at(after.Frames[0].Pixels.at(0)), (RGB{0, 0, 0}));

  // Two pixels in opposite corners: the frames' area is the whole screen.
  TGIFImage doc;
  doc.Header().SetWidth(65535);
  doc.Header().SetHeight(65535);
  SetGlobal(doc, {{0, 0, 0}, {255, 255, 255}});
  AddFrame(doc, FrameSpec{0, 0, 1, 1, {1}});
  AddFrame(doc, FrameSpec{65534, 65534, 1, 1, {1}});
  const fs::path corners = Dir / "corners.gif";
  doc.SaveToFile(corners.string());
  const Result r = Run(corners.string() + " " + out.string());
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "klaptor-gif: " + corners.string() +
                       ": Frames spread over too large a screen to optimise (65535 x 65535 pixels, limit "
                       "268435456)\n");
}

// A file with no image (a bare screen, or only a comment, which --cleanup
// drops): recode and optimize write a file that shows nothing either, the
// screen and its table as they were, and say so naming the input.
TEST_F(OptimizeCommand, FilesWithoutImageStayFilesWithoutImage) {
  const std::string edge = std::string(KLAPTOR_TEST_DATA) + "/edge/";
  const std::string bare = ReadText(edge + "no-frames.gif");
  const struct {
    std::string Command, Input;
  } cases[] = {
      {"recode", "no-frames.gif"},
      {"optimize", "no-frames.gif"},
      {"optimize --cleanup", "no-frames.gif"},
      {"optimize --cleanup", "no-frames-comment-only.gif"},
      {"optimize --palette --merge --crop --cleanup --colormaps --level=3", "no-frames-comment-only.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command + " " + c.Input);
    const fs::path out = Dir / "out.gif";
    fs::remove(out);
    const std::string command = c.Command.substr(0, c.Command.find(' '));
    const std::string options = c.Command.size() > command.size() ? c.Command.substr(command.size()) : "";
    const fs::path err = Dir / "stderr";
    const int rc = std::system((Tool + " " + command + " " + edge + c.Input + " " + out.string() + options +
                                " >/dev/null 2>" + err.string())
                                   .c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0);
    EXPECT_EQ(ReadText(err), "klaptor-gif: " + edge + c.Input + ": warning: the file holds no image\n");
    // Both inputs have the same screen and table.
    EXPECT_EQ(ReadText(out), bare);
  }
}

// What optimising cannot make smaller is written as it was, unless a larger
// file is asked for (giflib's gifbuild wrote this one tighter than we do).
TEST_F(OptimizeCommand, NeverWritesALargerFileUnlessAsked) {
  const std::string in = std::string(KLAPTOR_TEST_DATA) + "/peers/gifbuild-sorted.gif";
  const std::string input = ReadText(in);
  const fs::path larger = Dir / "larger.gif", kept = Dir / "kept.gif";
  ASSERT_EQ(Run(in + " " + larger.string() + " --allow-larger").Code, 0);
  ASSERT_GT(fs::file_size(larger), input.size()) << "this input no longer grows: pick another";
  const Result r = Run(in + " " + kept.string());
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(ReadText(kept), input);
  EXPECT_NE(r.Out.find(kept.string() + ": " + std::to_string(input.size()) + " bytes (the input unchanged: optimised it took " +
                       std::to_string(fs::file_size(larger)) + " bytes"),
            std::string::npos)
      << r.Out;
}

TEST_F(OptimizeCommand, Errors) {
  const struct {
    std::string Args;
    int Code;
    std::string Err;
  } cases[] = {
      {"", 2, "klaptor-gif: optimize takes an input and an output file; see --help\n"},
      {"a.gif", 2, "klaptor-gif: optimize takes an input and an output file; see --help\n"},
      {"a.gif b.gif --fast", 2, "klaptor-gif: optimize: unknown option '--fast'; see --help\n"},
      {"/nonexistent/a.gif b.gif", 1, "klaptor-gif: Cannot open file \"/nonexistent/a.gif\". No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const Result r = Run(c.Args);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(r.Out, "");
  }
}

}  // namespace
