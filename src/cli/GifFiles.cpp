/*
 * Shared file plumbing for the GIF commands: reading, loading, encoding and writing GIF bytes,
 * with "-" meaning standard input or output. OnFile wraps each operation so that errors reach the
 * caller as Failure. LoadGif checks the signature before the document parses anything and gathers
 * reader warnings through a listener. Writers either encode into memory first (standard output,
 * EncodeGif) or go through WriteFileAtomically.
 */
#include "cli/GifFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "platform/FileUtils.h"
#include "platform/StandardStreams.h"

namespace {

// EStreamError is caught before Exception so its message passes through unchanged. The
// std::exception handler catches errors outside the Exception family, such as those from the
// standard library.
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

void CheckOutput(const std::string& Out, const std::vector<std::string>& Ins, TFileKind Kind, bool Force,
                 bool SameFileAllowed) {
  TOutputCheck check{Out, Ins, Kind, Force, SameFileAllowed};
  // An empty refusal means the write may go ahead; any text becomes the Refused message.
  if (std::string refusal = OutputRefusal(check); !refusal.empty()) throw Refused{refusal};
}

std::string ReadGifBytes(const std::string& Path) {
  std::string bytes;
  OnFile(ShownName(Path), [&] { bytes = IsStdStream(Path) ? ReadStandardInput() : ReadWholeFile(Path); });
  return bytes;
}

void LoadGif(TGIFImage& Doc, const std::string& Bytes, const std::string& Path,
             std::vector<std::string>& Warnings, bool BlocksOnly) {
  // The reader also takes a signature 4 bytes in (a container's length first).
  auto signatureAt = [&](size_t At) {
    // Matches "GIF" in any letter case and needs three bytes from At. For example, a 4-byte length
    // followed by "gif" passes through signatureAt(4).
    return Bytes.size() >= At + 3 && std::toupper(static_cast<unsigned char>(Bytes[At])) == 'G' &&
           std::toupper(static_cast<unsigned char>(Bytes[At + 1])) == 'I' &&
           std::toupper(static_cast<unsigned char>(Bytes[At + 2])) == 'F';
  };
  if (!signatureAt(0) && !signatureAt(4)) throw Failure{ShownName(Path) + ": not a GIF file"};
  // The listener appends each reader message to Warnings in the order it arrives. The returned
  // TListening is kept in a local that lives until the function returns, so it covers the load.
  const TGIFImage::TListening listening =
      Doc.Listen(nullptr, [&Warnings](void*, int, const std::string& Message) { Warnings.push_back(Message); });
  OnFile(ShownName(Path), [&] {
    TMemoryStream s;
    s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // The bytes are copied into a memory stream and rewound, so the reader starts at offset 0.
    s.SetPosition(0);
    if (BlocksOnly)
      Doc.LoadStructureFromStream(s);
    else
      Doc.LoadFromStream(s);
  });
}

bool WarnWhenNoImage(const TGIFImage& Doc, const std::string& Path) {
  // Returns false at the first frame that holds an image. With no frames at all it still warns and
  // returns true.
  for (int i = 0; i < Doc.Images().Count(); ++i)
    if (!Doc.Images().Items(i)->Empty()) return false;
  std::fprintf(stderr, "klaptor-gif: %s: warning: the file holds no image\n", ShownName(Path).c_str());
  return true;
}

std::string EncodeGif(TGIFImage& Doc, const std::string& Path) {
  std::string bytes;
  OnFile(ShownName(Path, true), [&] {
    TMemoryStream s;
    // A document with no frame to write is saved as the screen only.
    if (Doc.WritesNoFrame())
      Doc.SaveScreenOnly(s);
    else
      Doc.SaveToStream(s);
    bytes.assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  });
  return bytes;
}

long long WriteGifBytes(const std::string& Bytes, const std::string& Path) {
  OnFile(ShownName(Path, true), [&] {
    if (IsStdStream(Path))
      WriteStandardOutput(Bytes);
    else
      WriteFileAtomically(Path, [&Bytes](TStream& s) { s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); });
  });
  // The count is the size of Bytes, not a size read back from the file.
  return static_cast<long long>(Bytes.size());
}

long long SaveGif(TGIFImage& Doc, const std::string& Path) {
  // Stays -1 when stat fails after a file write.
  long long bytes = -1;
  OnFile(ShownName(Path, true), [&] {
    // A file that shows nothing stays one (the document would refuse it).
    auto save = [&Doc](TStream& s) {
      if (Doc.WritesNoFrame())
        Doc.SaveScreenOnly(s);
      else
        Doc.SaveToStream(s);
    };
    if (IsStdStream(Path)) {
      TMemoryStream s;
      save(s);
      WriteStandardOutput(std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
      // For standard output the size comes from the memory stream that was written out.
      bytes = s.Size();
    } else {
      WriteFileAtomically(Path, save);
      struct stat st;
      // For a file, the size is read back from disk after the atomic write.
      if (::stat(Path.c_str(), &st) == 0) bytes = static_cast<long long>(st.st_size);
    }
  });
  return bytes;
}
