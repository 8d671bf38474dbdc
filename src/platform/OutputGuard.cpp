/*
 * Decides whether a command may write its output: it names the file kinds, recognises a kind by
 * its leading bytes, compares two paths by device and inode, and reads a file's first bytes
 * without blocking. OutputRefusal runs its checks in a fixed order: a terminal on standard output,
 * an output path that does not exist yet, an input that is the output file, then a non-empty
 * regular file whose head is not of the kind written.
 */
#include "platform/OutputGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

const char* FileKindName(TFileKind Kind) {
  switch (Kind) {
    case TFileKind::Gif: return "GIF";
    case TFileKind::Png: return "PNG";
    case TFileKind::WebP: return "WebP";
    case TFileKind::Mp4: return "MP4";
    case TFileKind::WebM: return "WebM";
    case TFileKind::Pam: return "PAM";
  }
  return "?";
}

bool LooksLike(TFileKind Kind, const std::string& Head) {
  auto at = [&](size_t offset, const char* magic) { return Head.compare(offset, std::strlen(magic), magic) == 0; };
  switch (Kind) {
    case TFileKind::Gif: return at(0, "GIF8");
    case TFileKind::Png: return at(0, "\x89PNG\r\n\x1a\n");
    case TFileKind::WebP: return at(0, "RIFF") && at(8, "WEBP");
    // The size test keeps the compare at offset 4 inside Head, since std::string::compare throws
    // when the offset is past the end.
    case TFileKind::Mp4: return Head.size() >= 8 && at(4, "ftyp");
    case TFileKind::WebM: return at(0, "\x1a\x45\xdf\xa3");
    case TFileKind::Pam: return at(0, "P7\n");
  }
  return false;
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

std::string FirstBytes(const std::string& Path, size_t Count) {
  // O_NONBLOCK: only regular files get here, but a file swapped for a FIFO
  // between the stat and the open must not hang the check.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  std::string head(Count, '\0');
  // A single read: a short read or an error (-1) gives a shorter or empty head, which LooksLike
  // then does not match.
  const ssize_t n = ::read(fd, head.data(), Count);
  ::close(fd);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

}  // namespace

std::string OutputRefusal(const TOutputCheck& Check) {
  const std::string kind = FileKindName(Check.Kind);
  if (Check.Output == "-") {
    if (::isatty(STDOUT_FILENO) == 1)
      return "not writing " + kind + " data to a terminal: redirect standard output or name an output file";
    return {};
  }
  struct stat st {};
  if (::stat(Check.Output.c_str(), &st) != 0) return {};  // a new file
  for (const std::string& in : Check.Inputs) {
    // The first input found to be the output file decides the answer, and Force does not lift this
    // refusal.
    if (in.empty() || in == "-" || !SameFile(in, Check.Output)) continue;
    if (Check.SameFileAllowed) return {};
    return "'" + Check.Output + "' is also an input ('" + in + "'): refusing to write over it";
  }
  // Files that are not regular, and empty files, pass before their content is read.
  if (!S_ISREG(st.st_mode) || st.st_size == 0 || Check.Force) return {};
  if (LooksLike(Check.Kind, FirstBytes(Check.Output, 16))) return {};
  const char* article = Check.Kind == TFileKind::Mp4 ? "an " : "a ";
  return "'" + Check.Output + "' exists and is not " + article + kind + " file: refusing to write over it (--force replaces it)";
}
