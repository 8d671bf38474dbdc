#include "app/RenderedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An open descriptor to a new temporary file that has no name (so that
// nothing is left behind however the program ends), or -1.
int OpenNamelessFile(const std::string& Dir) {
#ifdef O_TMPFILE
  const int fd = ::open(Dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = Dir + "/klaptor-render-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.data());
  return named;
}

}  // namespace

void TRenderedFile::Clear() {
  FHead.clear();
  FHead.shrink_to_fit();
  FBody.reset();
}

TStream& TRenderedFile::StartBody() {
  Clear();
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const int fd = OpenNamelessFile(dir);
  if (fd >= 0)
    FBody = std::make_unique<TFileStream>(fd, "the render's temporary file in " + dir);
  else
    FBody = std::make_unique<TMemoryStream>();
  return *FBody;
}

void TRenderedFile::Finish(TMemoryStream& Head) {
  FHead.assign(reinterpret_cast<const char*>(Head.Memory()), static_cast<size_t>(Head.Size()));
}

void TRenderedFile::SaveToStream(TStream& Stream) {
  Stream.WriteBuffer(FHead.data(), static_cast<int64_t>(FHead.size()));
  if (FBody && FBody->Size() > 0) Stream.CopyFrom(*FBody, 0);
  const uint8_t trailer = 0x3B;
  Stream.WriteBuffer(&trailer, 1);
}
