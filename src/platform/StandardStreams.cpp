/*
 * Reads whole files and standard input into memory under a byte limit, writes standard output in
 * full, and guards the three standard descriptors at program start and end. Both readers take 64
 * KiB chunks and check the limit before each append, so a source that never ends stops with
 * EReadError. GuardStandardStreams belongs before anything else opens a file, and
 * FinishStandardOutput after the last write to stdout.
 */
#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

std::string TooLarge(const std::string& what, int64_t limit) {
  // Shifts bytes down to whole MiB, so the default limit of 1 << 30 reads as 1024 MiB.
  return what + " is larger than " + std::to_string(limit >> 20) + " MiB";
}

}  // namespace

std::string ReadWholeFile(const std::string& fileName, int64_t limit) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  std::string bytes;
  // The size is only a hint: a pipe or a device says 0, a growing file more.
  const int64_t hint = stream.Size();
  if (hint > 0 && hint <= limit) bytes.reserve(static_cast<size_t>(hint));
  char chunk[64 * 1024];
  for (;;) {
    const int64_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    // Checked before appending, so exactly `limit` bytes are accepted and one byte more is
    // refused.
    if (static_cast<int64_t>(bytes.size()) + n > limit)
      throw EReadError(TooLarge("File \"" + fileName + "\"", limit));
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

std::string ReadStandardInput(int64_t limit) {
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(std::string("Error reading standard input. ") + std::strerror(errno));
    }
    if (n == 0) break;
    if (static_cast<int64_t>(bytes.size()) + n > limit) throw EReadError(TooLarge("Standard input", limit));
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

void WriteStandardOutput(const std::string& bytes) {
  // A reader that went away is an error to report, not a signal that kills us
  // silently half way.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // SIGPIPE is ignored only for this loop, so a closed pipe makes write fail with EPIPE; the
  // previous disposition is restored before any throw.
  sigaction(SIGPIPE, &ignore, &old);
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  sigaction(SIGPIPE, &old, nullptr);
  if (err != 0) throw EWriteError(std::string("Error writing standard output. ") + std::strerror(err));
}

void GuardStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // Going through 0, 1 and 2 in order means every lower number is already taken by the time open
    // runs.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

int FinishStandardOutput(const char* program, int code) {
  // Cleared so that errno names only a failure of this flush; an error flagged earlier without
  // errno is reported as "write error", and a failure turns exit code 0 into 1 while keeping any
  // other code.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  const int err = errno;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
               err != 0 ? std::strerror(err) : "write error");
  return code == 0 ? 1 : code;
}
