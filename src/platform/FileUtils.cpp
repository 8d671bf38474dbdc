#include "platform/FileUtils.h"

#include <dirent.h>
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
#include <filesystem>
#include <random>

namespace {

[[noreturn]] void CreateError(const std::string& fileName, int err) {
  throw EFCreateError(FileFailureText(TFileFailure::Create, fileName, err));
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

std::atomic<bool> gUnnamedFiles{true};

// ".NAME.tmpPID-N" beside the target: hidden, and the process that made it
// can be told from the name.
std::string TemporaryName(const std::string& target, uint32_t random) {
  return DirectoryOf(target) + "/." + BaseNameOf(target) + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(random % 1000000);
}

// The process id in a temporary name of TemporaryName's form, or 0.
pid_t TemporaryNameOwner(const char* name) {
  if (name[0] != '.') return 0;
  const char* tmp = std::strstr(name, ".tmp");
  if (tmp == nullptr) return 0;
  for (const char* next; (next = std::strstr(tmp + 1, ".tmp")) != nullptr;) tmp = next;
  const char* p = tmp + 4;
  long long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < INT_MAX) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || pid <= 0 || pid >= INT_MAX) return 0;
  const char* rest = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == rest || *p != 0) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::string& Folder) {
  // Names left by a write that was killed before it could remove them (a
  // file system without unnamed files, or the moment a finished file is
  // renamed into place); a write still running keeps its files.
  DIR* d = ::opendir(Folder.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const pid_t owner = TemporaryNameOwner(e->d_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = Folder + "/" + e->d_name;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // a folder of frames, too
  }
  ::closedir(d);
}

std::string TemporaryNameBeside(const std::string& Target) {
  std::random_device rd;
  return TemporaryName(Target, rd());
}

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

  const std::string folder = DirectoryOf(target);
  RemoveStaleTemporaryFiles(folder);
  TempFileGuard temp;
  std::random_device rd;
  std::mt19937 rng(rd());
  // An ending signal between naming a temporary file and registering it
  // would leave the file behind: hold those signals back until it is listed.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  struct TRestoreMask {
    sigset_t& Mask;
    bool Blocked = false;
    ~TRestoreMask() {
      if (Blocked) ::pthread_sigmask(SIG_SETMASK, &Mask, nullptr);
    }
  } restore{previous};
  auto block = [&] {
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
    restore.Blocked = true;
  };
  auto unblock = [&] {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    restore.Blocked = false;
  };
  // Makes a new name beside the target with Create and registers it; Create
  // returns false when the name is taken (and raises on other errors).
  auto name = [&](const std::function<bool(const std::string&)>& Create) {
    block();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string path = TemporaryName(target, rng());
      if (Create(path)) {
        temp.Path = path;
        temp.Register();
        unblock();
        return;
      }
    }
    CreateError(fileName, EEXIST);
  };

  // Where the system allows it the bytes go into a file with no name at all,
  // which a crash (even kill -9) cannot leave behind; it is linked into the
  // folder only once complete.
  int fd = -1;
  bool unnamed = false;
  if (gUnnamedFiles.load() && ::access("/proc/self/fd", X_OK) == 0) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    unnamed = fd >= 0;
  }
  if (!unnamed) {
    name([&](const std::string& path) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) CreateError(fileName, errno);
      return fd >= 0;
    });
  }
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);

  // Errors while writing name the file asked for, not the temporary one.
  // The second descriptor syncs the file, and links it when it has no name.
  const int keptFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  struct TCloseKept {
    int Fd;
    ~TCloseKept() {
      if (Fd >= 0) ::close(Fd);
    }
  } kept{keptFd};
  if (unnamed && keptFd < 0) {
    const int err = errno;
    ::close(fd);
    CreateError(fileName, err);
  }
  {
    TFileStream stream(fd, fileName);
    write(stream);
    stream.Flush();
  }
  if (keptFd >= 0 && ::fsync(keptFd) != 0)
    throw EWriteError(FileFailureText(TFileFailure::Write, fileName, errno));
  if (commit && !commit()) return;  // the guard removes a temporary name
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(keptFd);
    auto link = [&](const std::string& path) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    // A new file takes its name at once; an old one is replaced by renaming
    // over it, which needs a name for a moment.
    if (!exists) {
      if (link(target)) return;
      if (errno != EEXIST) CreateError(fileName, errno);
    }
    name([&](const std::string& path) {
      if (link(path)) return true;
      if (errno != EEXIST) CreateError(fileName, errno);
      return false;
    });
  }
  if (::rename(temp.Path.c_str(), target.c_str()) != 0) CreateError(fileName, errno);
  temp.Release();
}

void UseUnnamedTemporaryFiles(bool Use) { gUnnamedFiles.store(Use); }

int OpenRegularFile(const std::string& Name) {
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
  // writer; it is turned off again for the reads of a regular file.
  const int fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(FileFailureText(TFileFailure::Open, Name, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const char* what = S_ISFIFO(st.st_mode)                         ? " (a FIFO)"
                       : S_ISDIR(st.st_mode)                          ? " (a folder)"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? " (a device)"
                       : S_ISSOCK(st.st_mode)                         ? " (a socket)"
                                                                      : "";
    ::close(fd);
    throw EFOpenError(FileFailureText(TFileFailure::Open, Name, std::string("Not a regular file") + what));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}
