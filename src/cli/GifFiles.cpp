#include "cli/GifFiles.h"

#include <sys/stat.h>

#include "platform/StandardStreams.h"

namespace {

template <class F>
void OnFile(const std::string& Shown, F Op) {
  try {
    Op();
  } catch (const EStreamError& e) {
    // File errors name the file already; standard streams say so themselves.
    throw Failure{e.Message()};
  } catch (const Exception& e) {
    throw Failure{Shown + ": " + e.Message()};
  } catch (const std::exception& e) {
    throw Failure{Shown + ": " + e.what()};
  }
}

}  // namespace

std::string ShownName(const std::string& Path, bool Writing) {
  if (!IsStdStream(Path)) return Path;
  return Writing ? "<stdout>" : "<stdin>";
}

std::string ReadGifBytes(const std::string& Path) {
  std::string bytes;
  OnFile(ShownName(Path), [&] { bytes = IsStdStream(Path) ? ReadStandardInput() : ReadWholeFile(Path); });
  return bytes;
}

void LoadGif(TGIFImage& Doc, const std::string& Bytes, const std::string& Path,
             std::vector<std::string>& Warnings) {
  Doc.OnWarning = [&Warnings](void*, int, const std::string& Message) { Warnings.push_back(Message); };
  OnFile(ShownName(Path), [&] {
    TMemoryStream s;
    s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    s.SetPosition(0);
    Doc.LoadFromStream(s);
  });
  Doc.OnWarning = nullptr;
}

long long SaveGif(TGIFImage& Doc, const std::string& Path) {
  long long bytes = -1;
  OnFile(ShownName(Path, true), [&] {
    if (IsStdStream(Path)) {
      TMemoryStream s;
      Doc.SaveToStream(s);
      WriteStandardOutput(std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
      bytes = s.Size();
    } else {
      Doc.SaveToFile(Path);
      struct stat st;
      if (::stat(Path.c_str(), &st) == 0) bytes = static_cast<long long>(st.st_size);
    }
  });
  return bytes;
}
