// WriteFileAtomically: the old file survives every failure, no temporary file
// is left behind, and a successful write keeps the replaced file's mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileUtils.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Each test's own folder.
struct Scratch : ScratchDir {
  Scratch() : ScratchDir("klaptor-platform-") {}
};

auto Writes(const std::string& text) {
  return [text](TStream& s) { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); };
}

TEST(WriteFileAtomically, ReplacesTheFileWholeAndKeepsItsMode) {
  Scratch dir;
  const std::string path = dir.File("out.bin");
  WriteAll(path, "old contents that are longer than the new ones");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  bool asked = false;
  WriteFileAtomically(path, Writes("new"), [&] {
    asked = true;
    return true;
  });
  EXPECT_TRUE(asked);
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteFileAtomically, EveryFailureLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* Name;
    std::function<void(TStream&)> Write;
    std::function<bool()> Commit;
  };
  const Case cases[] = {
      {"writer throws half-way",
       [](TStream& s) {
         s.WriteBuffer("partial", 7);
         throw std::runtime_error("writer failed");
       },
       {}},
      {"commit refused", Writes("new"), [] { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Scratch dir;
    const std::string path = dir.File("keep.bin");
    WriteAll(path, "precious");
    try {
      WriteFileAtomically(path, c.Write, c.Commit);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadAll(path), "precious");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.bin"});

    // Without an old file nothing appears at all.
    try {
      WriteFileAtomically(dir.File("new.bin"), c.Write, c.Commit);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.bin"});
  }
}

TEST(WriteFileAtomically, UnwritablePlacesRaiseACreateErrorNamingTheFile) {
  Scratch dir;
  ASSERT_TRUE(fs::create_directory(dir.File("folder")));
  for (const std::string& path : {dir.File("no/such/folder.bin"), dir.File("folder")}) {
    SCOPED_TRACE(path);
    try {
      WriteFileAtomically(path, Writes("x"));
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + path + "\""), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
}

TEST(WriteFileAtomically, ALinkStaysALinkAndItsTargetIsReplaced) {
  Scratch dir;
  const std::string target = dir.File("real.bin");
  const std::string link = dir.File("link.bin");
  WriteAll(target, "old");
  fs::create_symlink(target, link);
  WriteFileAtomically(link, Writes("new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.bin", "real.bin"}));
}

// What a reader at the other end of a descriptor gets, until it closes.
std::string ReadToEnd(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

TEST(WriteFileAtomically, AFifoIsWrittenIntoAndStaysAFifo) {
  Scratch dir;
  const std::string fifo = dir.File("pipe");
  const std::string link = dir.File("link-to-pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, link);
  for (const std::string& path : {fifo, link}) {
    SCOPED_TRACE(path);
    auto reader = std::async(std::launch::async, [&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      std::string got = ReadToEnd(fd);
      ::close(fd);
      return got;
    });
    WriteFileAtomically(path, Writes("through the pipe"));
    EXPECT_EQ(reader.get(), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link-to-pipe", "pipe"}));
  }
}

TEST(WriteFileAtomically, ADeviceNodeIsWrittenIntoAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  Scratch dir;
  // A node of our own with the numbers of the null device, never the system's.
  const std::string node = dir.File("null");
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  WriteFileAtomically(node, Writes("gone into the null device"));
  struct stat st {};
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"null"});
}

TEST(WriteFileAtomically, ASocketIsConnectedToAndWrittenInto) {
  Scratch dir;
  const std::string path = dir.File("sock");
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  auto reader = std::async(std::launch::async, [server] {
    const int fd = ::accept(server, nullptr, nullptr);
    std::string got = ReadToEnd(fd);
    ::close(fd);
    return got;
  });
  WriteFileAtomically(path, Writes("over the socket"));
  EXPECT_EQ(reader.get(), "over the socket");
  ::close(server);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
}

// /dev/fd/N names what the program was given: a file the shell opened (and
// truncated) gets the bytes in place, and stays the same file.
TEST(WriteFileAtomically, AnInheritedDescriptorIsWrittenInPlace) {
  Scratch dir;
  const std::string path = dir.File("redirected.gif");
  WriteAll(path, "old");
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  WriteFileAtomically("/dev/fd/" + std::to_string(fd), Writes("new bytes"));
  ::close(fd);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadAll(path), "new bytes");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"redirected.gif"});
}

// A full disk, made with a file size limit: the error names the file asked
// for, not the temporary one, and the old file stays.
TEST(WriteFileAtomically, AWriteErrorNamesTheFileAskedFor) {
  Scratch dir;
  const std::string path = dir.File("full.gif");
  WriteAll(path, "precious");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, savedAction {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &savedAction);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    WriteFileAtomically(path, Writes(std::string(200000, 'x')));
  } catch (const EWriteError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &savedAction, nullptr);
  EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << "have: " << message;
  EXPECT_EQ(message.find(".tmp"), std::string::npos) << "have: " << message;
  EXPECT_EQ(ReadAll(path), "precious");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"full.gif"});
}

// A program killed while it writes leaves neither a temporary file nor a
// half-written target, and still dies by the signal it got.
TEST(WriteFileAtomically, AnEndingSignalRemovesTheTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Scratch dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      UseUnnamedTemporaryFiles(false);  // a file with no name has nothing to remove
      RemoveTemporaryFilesOnSignals();
      WriteFileAtomically(dir.File("out.gif"), [&](TStream& s) {
        s.WriteBuffer("half", 4);
        (void)!::write(ready[1], "w", 1);
        for (;;) ::pause();
      });
      ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(dir.Entries().size(), 1u) << "the temporary file exists while writing";
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
  }
}

// kill -9 while the file is written, or as it is put in place: the old file
// stays whole; with no name while written there is nothing to leave behind,
// and a name a killed writer left is removed by the next write to the folder.
TEST(WriteFileAtomically, AKilledWriteLeavesNothingPastTheNextWrite) {
  for (const bool unnamed : {true, false}) {
    for (const bool whileCommitting : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (whileCommitting ? ", committing" : ", writing"));
      Scratch dir;
      const std::string out = dir.File("out.gif");
      WriteAll(out, "old");
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(ready[0]);
        UseUnnamedTemporaryFiles(unnamed);
        auto stop = [&] {
          (void)!::write(ready[1], "w", 1);
          for (;;) ::pause();
        };
        WriteFileAtomically(out, [&](TStream& s) {
          s.WriteBuffer("new", 3);
          if (!whileCommitting) stop();
        }, [&] {
          stop();
          return true;
        });
        ::_exit(0);
      }
      ::close(ready[1]);
      char c;
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ::close(ready[0]);
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_EQ(ReadAll(out), "old");
      EXPECT_EQ(dir.Entries().size(), unnamed ? 1u : 2u);
      WriteFileAtomically(dir.File("next.gif"), Writes("next"));
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"next.gif", "out.gif"}));
      EXPECT_EQ(ReadAll(out), "old");
    }
  }
  // A folder's other hidden files, and a temporary file whose writer still
  // runs, are not touched.
  Scratch dir;
  const std::string mine = "." + std::string("a.gif.tmp") + std::to_string(::getppid()) + "-12";
  for (const std::string name : {".hidden", ".b.gif.tmp123456", ".c.tmp1-x", mine.c_str()})
    WriteAll(dir.File(name), "keep");
  WriteFileAtomically(dir.File("new.gif"), Writes("new"));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{mine, ".b.gif.tmp123456", ".c.tmp1-x", ".hidden", "new.gif"}));
}

}  // namespace
