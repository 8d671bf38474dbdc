#include "platform/FileUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// The same words as TFileStream's own error when it cannot create a file.
[[noreturn]] void CreateError(const std::string& fileName, int err) {
  throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(err));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links ends at, whether or not that exists:
// the file to replace, so that the links stay links.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit on a chain
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return current;
    const std::string link(buf, static_cast<size_t>(n));
    current = link[0] == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  CreateError(path, ELOOP);
}

// The descriptor number N of /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N, or -1. These name what the program was given, which may be
// a file the shell already opened (and truncated): write into that, never
// replace it.
int StandardStreamOf(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t len = std::strlen(prefix);
    if (path.compare(0, len, prefix) != 0 || path.size() == len || path.size() > len + 9) continue;
    if (path.find_first_not_of("0123456789", len) != std::string::npos) continue;
    return std::atoi(path.c_str() + len);
  }
  return -1;
}

// Opens an output that is written straight into: a FIFO (waits for its
// reader, as a shell would), a device, or a socket (connected to).
int OpenDirect(const std::string& fileName, const std::string& target, const struct stat& st) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || !S_ISSOCK(st.st_mode) || errno != ENXIO) {
    if (fd < 0) CreateError(fileName, errno);
    return fd;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (target.size() >= sizeof addr.sun_path) CreateError(fileName, ENAMETOOLONG);
  std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) CreateError(fileName, errno);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    CreateError(fileName, err);
  }
  return fd;
}

void WriteDirect(const std::string& fileName, int fd, const std::function<void(TStream&)>& write,
                 const std::function<bool()>& commit) {
  // A broken pipe must become an error here, not end the program silently.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &saved);
  struct Restore {
    struct sigaction& Saved;
    ~Restore() { ::sigaction(SIGPIPE, &Saved, nullptr); }
  } restore{saved};
  TFileStream stream(fd, fileName);
  write(stream);
  stream.Flush();
  // Nothing can be taken back from a pipe or a device; the answer of
  // `commit` changes nothing here.
  if (commit) (void)commit();
}

// Temporary files being written, for the signal handler: fixed slots, since a
// handler may neither allocate nor lock. 0 free, 1 being filled, 2 in use.
constexpr int kTempSlots = 16;
struct TTempSlot {
  std::atomic<int> State{0};
  char Path[PATH_MAX];
};
TTempSlot gTempSlots[kTempSlots];

// Removes the temporary file unless released; known to the signal handler
// while it exists.
struct TempFileGuard {
  std::string Path;
  int Slot = -1;
  bool Armed = true;

  void Register() {
    if (Path.size() >= PATH_MAX) return;
    for (int i = 0; i < kTempSlots; ++i) {
      int expected = 0;
      if (gTempSlots[i].State.compare_exchange_strong(expected, 1)) {
        std::memcpy(gTempSlots[i].Path, Path.c_str(), Path.size() + 1);
        gTempSlots[i].State.store(2);
        Slot = i;
        return;
      }
    }
  }
  void Release() {
    if (Slot >= 0) gTempSlots[Slot].State.store(0);
    Slot = -1;
    Armed = false;
  }
  ~TempFileGuard() {
    if (Slot >= 0) gTempSlots[Slot].State.store(0);
    if (Armed && !Path.empty()) ::unlink(Path.c_str());
  }
};

extern "C" void OnEndingSignal(int Signal) { RemoveTemporaryFilesAndDie(Signal); }

}  // namespace

void RemoveTemporaryFilesNow() noexcept {
  for (TTempSlot& slot : gTempSlots)
    if (slot.State.load() == 2) ::unlink(slot.Path);
}

void RemoveTemporaryFilesAndDie(int Signal) noexcept {
  RemoveTemporaryFilesNow();
  ::signal(Signal, SIG_DFL);
  // Inside its handler the signal is blocked: let it through, so the program
  // ends by it as the caller expects (a shell then stops its script too).
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, Signal);
  ::raise(Signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + Signal);  // not reached
}

void RemoveTemporaryFilesOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnEndingSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

void WriteFileAtomically(const std::string& fileName, const std::function<void(TStream&)>& write,
                         const std::function<bool()>& commit) {
  if (const int stdFd = StandardStreamOf(fileName); stdFd >= 0) {
    const int fd = ::fcntl(stdFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) CreateError(fileName, errno);
    WriteDirect(fileName, fd, write, commit);
    return;
  }

  // Writing through a symbolic link replaces the file it points to, not the link.
  const std::string target = FollowLinks(fileName);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) CreateError(fileName, EISDIR);
  if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))) {
    WriteDirect(fileName, OpenDirect(fileName, target, st), write, commit);
    return;
  }
  // A file the user may not write stays protected, although renaming over it
  // would be allowed by its folder.
  if (exists && ::access(target.c_str(), W_OK) != 0) CreateError(fileName, errno);

  TempFileGuard temp;
  std::random_device rd;
  std::mt19937 rng(rd());
  int fd = -1;
  // An ending signal between creating the temporary file and registering it
  // would leave the file behind: hold those signals back until it is listed.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
  struct TRestoreMask {
    sigset_t& Mask;
    ~TRestoreMask() { ::pthread_sigmask(SIG_SETMASK, &Mask, nullptr); }
  } restore{previous};
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp.Path = DirectoryOf(target) + "/." + BaseNameOf(target) + ".tmp" + std::to_string(rng() % 1000000);
    fd = ::open(temp.Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      const int err = errno;
      temp.Path.clear();
      CreateError(fileName, err);
    }
  }
  if (fd < 0) {
    temp.Path.clear();
    CreateError(fileName, EEXIST);
  }
  temp.Register();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);

  // Errors while writing name the file asked for, not the temporary one.
  const int syncFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  {
    TFileStream stream(fd, fileName);
    write(stream);
    stream.Flush();
  }
  if (syncFd >= 0) {
    const int rc = ::fsync(syncFd);
    const int err = errno;
    ::close(syncFd);
    if (rc != 0) throw EWriteError("Error writing file \"" + fileName + "\". " + std::strerror(err));
  }
  if (commit && !commit()) return;  // the guard removes the temporary file
  if (::rename(temp.Path.c_str(), target.c_str()) != 0) CreateError(fileName, errno);
  temp.Release();
}
