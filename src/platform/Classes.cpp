/*
 * Provides byte streams, a pointer list and a string list, plus the shared wording for file
 * errors. TStream implements its exact reads and writes, position, size and copying on top of
 * three virtual calls: Read, Write and Seek. TMemoryStream keeps its bytes in a growable vector.
 * TFileStream puts a single 64 KiB buffer in front of a descriptor; the buffer holds either unread
 * input or pending output, never both, so every switch between reading and writing first empties
 * it. TStringList loads and saves through these streams, and the file helpers open a TFileStream
 * for the duration of the call.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each TFileStream's buffer size, and the cutoff above which Read and Write bypass the buffer.
constexpr size_t kFileBufferSize = 64 * 1024;
// Keeps CopyFrom's memory use bounded: copying 150000 bytes moves 65536, 65536, then 18928.
constexpr int64_t kCopyChunk = 64 * 1024;

}  // namespace

// For example, Open, "a.txt" and reason "gone" give: Cannot open file "a.txt". gone
std::string FileFailureText(TFileFailure What, const std::string& Name, const std::string& Reason) {
  const char* doing = "";
  switch (What) {
    case TFileFailure::Open: doing = "Cannot open file"; break;
    case TFileFailure::Create: doing = "Cannot create file"; break;
    case TFileFailure::Read: doing = "Error reading file"; break;
    case TFileFailure::Write: doing = "Error writing file"; break;
    case TFileFailure::Seek: doing = "Cannot seek in file"; break;
    case TFileFailure::SetSize: doing = "Cannot set the size of file"; break;
  }
  return std::string(doing) + " \"" + Name + "\". " + Reason;
}

std::string FileFailureText(TFileFailure What, const std::string& Name, int Errno) {
  return FileFailureText(What, Name, std::string(std::strerror(Errno)));
}

// ---------------------------------------------------------------- TStream

TStream::~TStream() = default;

// A count of zero or less does nothing, so empty transfers never throw.
void TStream::ReadBuffer(void* buf, int64_t count) {
  if (count <= 0) return;
  if (Read(buf, count) != count) throw EReadError("Stream read error");
}

// Unlike a single Read, keeps asking after a short result, stopping only on 0 or an error value,
// so a pipe delivering in pieces still fills the buffer.
int64_t TStream::ReadSome(void* buf, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    const int64_t n = Read(static_cast<uint8_t*>(buf) + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

void TStream::WriteBuffer(const void* buf, int64_t count) {
  if (count <= 0) return;
  if (Write(buf, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::Position() { return Seek(0, soCurrent); }

void TStream::SetPosition(int64_t pos) { Seek(pos, soBeginning); }

// Measured by seeking to the end, then returning to the saved position so the call leaves the
// position as it was.
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// The base stream cannot be resized, so it silently ignores the request.
void TStream::SetSize(int64_t) {}

// Count 0 rewinds the source and copies all of it; an empty source copies nothing and returns 0.
// Any other count starts at the source's current position, and ReadBuffer throws if the source
// runs short.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int64_t total = count;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kCopyChunk)));
  while (count > 0) {
    const int64_t n = std::min(count, kCopyChunk);
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// ---------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* buf, int64_t count) {
  // The position may lie past the end after a Seek; a read there returns 0 rather than failing.
  const int64_t size = Size();
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buf, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buf, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the vector, and the gap is zero-filled: a 4-byte stream positioned
  // at 10 gets zeros in bytes 4 to 9 before the new data.
  const int64_t end = FPosition + count;
  if (end > Size()) {
    try {
      FData.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory("Out of memory while expanding memory stream");
    }
  }
  std::memcpy(FData.data() + FPosition, buf, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// Seeking past the end is allowed and changes nothing until a write; only a negative result is
// rejected.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = FPosition;
  else if (origin == soEnd) base = Size();
  const int64_t pos = base + offset;
  if (pos < 0) throw EStreamError("Stream seek before the beginning");
  FPosition = pos;
  return FPosition;
}

// A negative size becomes 0, and a position beyond the new end is pulled back to it.
void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  try {
    FData.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
  if (FPosition > size) FPosition = size;
}

// shrink_to_fit asks the vector to give its memory back, not just to drop its contents.
void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

// Always takes the whole source from its start, whatever its current position, and leaves this
// stream positioned at 0.
void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  SetSize(size);
  if (size > 0) stream.ReadBuffer(FData.data(), size);
  FPosition = 0;
}

// Writes every byte, whatever this stream's position, and leaves that position unchanged.
void TMemoryStream::SaveToStream(TStream& stream) {
  if (!FData.empty()) stream.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& name) {
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// The explicit Flush lets a write error surface here; the destructor would swallow it.
void TMemoryStream::SaveToFile(const std::string& name) {
  TFileStream f(name, fmCreate);
  SaveToStream(f);
  f.Flush();
}

// ------------------------------------------------------------ TFileStream

TFileStream::TFileStream(const std::string& name, uint16_t mode) : FFileName(name) {
  // fmCreate fills the high byte, so share flags in the low bits do not hide it: fmCreate |
  // fmShareDenyWrite is 0xFF20, and masking with fmCreate gives back 0xFF00.
  if ((mode & fmCreate) == fmCreate) {  // share flags may be or-ed in
    FHandle = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FHandle < 0)
      throw EFCreateError(FileFailureText(TFileFailure::Create, name, errno));
  } else {
    // Only the two low bits choose access: 1 is write-only, 2 is read-write, and 0 or 3 is
    // read-only. Share bits are not passed to open.
    const int access = mode & 3;
    const int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    FHandle = ::open(name.c_str(), flags | O_CLOEXEC);
    if (FHandle < 0)
      throw EFOpenError(FileFailureText(TFileFailure::Open, name, errno));
  }
  // Opening a directory for reading can succeed, so the descriptor is checked and the constructor
  // fails with the directory error text. If fstat itself fails, the check is skipped.
  struct stat st;
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError(FileFailureText(TFileFailure::Open, name, EISDIR));
  }
  FBuffer.resize(kFileBufferSize);
}

TFileStream::TFileStream(int handle, const std::string& name) : FFileName(name), FHandle(handle) {
  // Pipes and terminals have no position; files opened elsewhere may be past 0.
  const off_t pos = ::lseek(FHandle, 0, SEEK_CUR);
  // lseek returns -1 on a pipe, which is recorded as position 0.
  FFilePos = pos > 0 ? pos : 0;
  FBuffer.resize(kFileBufferSize);
}

// Pending output is written before the descriptor closes; a write error here is lost.
TFileStream::~TFileStream() {
  if (FHandle >= 0) {
    try {
      FlushWrite();
    } catch (...) {
      // A destructor cannot report; callers that care call Flush() first.
    }
    ::close(FHandle);
  }
}

// While reading, the descriptor is ahead of the logical position by the unread bytes. Seeking it
// back makes the descriptor and FFilePos match the caller's position before a write or a seek.
void TFileStream::DropReadBuffer() {
  if (FReadLen > FReadPos) {
    // Give the unread bytes back so the descriptor sits at the logical position.
    FFilePos -= static_cast<int64_t>(FReadLen - FReadPos);
    ::lseek(FHandle, FFilePos, SEEK_SET);
  }
  FReadPos = FReadLen = 0;
}

// write may accept fewer bytes than offered, so it is called until all are out. On an error the
// pending bytes are discarded, so neither a retry nor the destructor writes them again.
void TFileStream::FlushWrite() {
  size_t done = 0;
  while (done < FWriteLen) {
    const ssize_t n = ::write(FHandle, FBuffer.data() + done, FWriteLen - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      FWriteLen = 0;
      throw EWriteError(FileFailureText(TFileFailure::Write, FFileName, err));
    }
    done += static_cast<size_t>(n);
    FFilePos += n;
  }
  FWriteLen = 0;
}

void TFileStream::Flush() { FlushWrite(); }

// Pending output is flushed first, because the buffer then serves as read cache.
int64_t TFileStream::Read(void* buf, int64_t count) {
  if (count <= 0) return 0;
  FlushWrite();
  auto* out = static_cast<uint8_t*>(buf);
  int64_t total = 0;
  while (count > 0) {
    if (FReadPos < FReadLen) {
      const size_t n = std::min(static_cast<size_t>(count), FReadLen - FReadPos);
      std::memcpy(out, FBuffer.data() + FReadPos, n);
      FReadPos += n;
      out += n;
      count -= static_cast<int64_t>(n);
      total += static_cast<int64_t>(n);
      continue;
    }
    // Large reads go straight to the caller's memory; small ones refill the buffer.
    const bool direct = static_cast<size_t>(count) >= FBuffer.size();
    // For example, a 10-byte read with an empty buffer asks the descriptor for 65536 bytes and
    // copies out 10; a 100000-byte read goes straight into the caller's memory.
    uint8_t* target = direct ? out : FBuffer.data();
    const size_t want = direct ? static_cast<size_t>(count) : FBuffer.size();
    ssize_t n;
    do {
      n = ::read(FHandle, target, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      throw EReadError(FileFailureText(TFileFailure::Read, FFileName, errno));
    // End of file: the loop ends and returns only what was gathered, possibly 0.
    if (n == 0) break;
    FFilePos += n;
    if (direct) {
      out += n;
      count -= n;
      total += n;
    } else {
      FReadPos = 0;
      FReadLen = static_cast<size_t>(n);
    }
  }
  return total;
}

// Dropping unread input first makes the write land at the logical position, not after the
// read-ahead.
int64_t TFileStream::Write(const void* buf, int64_t count) {
  if (count <= 0) return 0;
  DropReadBuffer();
  const auto* in = static_cast<const uint8_t*>(buf);
  // For example, with 60000 bytes pending, a 5000-byte write fits and stays buffered. A 10000-byte
  // write does not fit, so the pending bytes are flushed and the 10000 bytes start a new buffer.
  if (FWriteLen + static_cast<size_t>(count) <= FBuffer.size()) {
    std::memcpy(FBuffer.data() + FWriteLen, in, static_cast<size_t>(count));
    FWriteLen += static_cast<size_t>(count);
    return count;
  }
  FlushWrite();
  if (static_cast<size_t>(count) < FBuffer.size()) {
    std::memcpy(FBuffer.data(), in, static_cast<size_t>(count));
    FWriteLen = static_cast<size_t>(count);
    return count;
  }
  // A write of at least a full buffer goes directly to the descriptor, looping over partial
  // writes.
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(FileFailureText(TFileFailure::Write, FFileName, errno));
    }
    done += n;
    FFilePos += n;
  }
  return count;
}

// At most one of the unread count and FWriteLen is nonzero. For example, FFilePos 65536 after a
// full refill with FReadPos 100 gives 100; after a seek to 0 and 30 buffered bytes it gives 30.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t logical = FFilePos - static_cast<int64_t>(FReadLen - FReadPos) +
                          static_cast<int64_t>(FWriteLen);
  // Asking only for the position leaves the buffers untouched, so Position() is cheap in a read
  // loop.
  if (origin == soCurrent && offset == 0) return logical;
  FlushWrite();
  DropReadBuffer();
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(FHandle, offset, whence);
  if (pos < 0)
    throw EStreamError(FileFailureText(TFileFailure::Seek, FFileName, errno));
  FFilePos = pos;
  return pos;
}

// Flushing first makes the size include buffered writes. A failing fstat reports 0.
int64_t TFileStream::Size() {
  FlushWrite();
  struct stat st;
  if (::fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

// The position is taken before truncation; if it lay past the new end, it is moved to the end.
void TFileStream::SetSize(int64_t size) {
  const int64_t pos = Seek(0, soCurrent);
  FlushWrite();
  DropReadBuffer();
  if (::ftruncate(FHandle, size) != 0)
    throw EStreamError(FileFailureText(TFileFailure::SetSize, FFileName, errno));
  if (pos > size) Seek(size, soBeginning);
}

// ------------------------------------------------------------------ TList

void CheckListIndex(int index, int count) {
  // The message carries the rejected index, for example "List index out of bounds (5)".
  if (index < 0 || index >= count) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TList::CheckIndex(int index) const { CheckListIndex(index, Count()); }

int TList::Add(void* item) {
  FItems.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // Index Count() is allowed here, so Insert(Count(), x) appends.
  CheckListIndex(index, Count() + 1);
  FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

// Only the first occurrence is removed; the return value is its former index, or -1 when absent.
int TList::Remove(void* item) {
  const int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

int TList::IndexOf(void* item) const {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// Growing fills the new slots with nullptr, which Pack would later drop.
void TList::SetCount(int count) {
  if (count < 0) throw EListError("List count out of bounds (" + std::to_string(count) + ")");
  FItems.resize(static_cast<size_t>(count), nullptr);
}

// A capacity below Count() is rejected. reserve never shrinks, so a smaller valid value leaves the
// capacity as it is.
void TList::SetCapacity(int capacity) {
  if (capacity < Count())
    throw EListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  FItems.reserve(static_cast<size_t>(capacity));
}

void* TList::Items(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)];
}

void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  FItems[static_cast<size_t>(index)] = item;
}

void TList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
}

// Both indices must already be valid. The item is erased and then inserted at the target index of
// the shortened vector: [A,B,C] with Move(0,2) gives [B,C,A].
void TList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  void* item = FItems[static_cast<size_t>(from)];
  FItems.erase(FItems.begin() + from);
  FItems.insert(FItems.begin() + to, item);
}

// Removes every nullptr and keeps the order of the rest.
void TList::Pack() { FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end()); }

// Zero or one item needs no sort, and this avoids calling QuickSort with r below l.
void TList::Sort(TListSortCompare compare) {
  if (Count() > 1) QuickSort(FItems.data(), 0, Count() - 1, compare);
}

// ------------------------------------------------------------ TStringList

void TStringList::CheckIndex(int index) const { CheckListIndex(index, Count()); }

int TStringList::Add(const std::string& s) {
  FStrings.push_back(s);
  return Count() - 1;
}

void TStringList::Insert(int index, const std::string& s) {
  CheckListIndex(index, Count() + 1);
  FStrings.insert(FStrings.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  FStrings.erase(FStrings.begin() + index);
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return FStrings[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, const std::string& s) {
  CheckIndex(index);
  FStrings[static_cast<size_t>(index)] = s;
}

// Returns the first line equal to s under SameText, or -1.
int TStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FStrings[static_cast<size_t>(i)], s)) return i;
  return -1;
}

// Every line, the last included, ends in CR LF, so SetText(Text()) gives back the same lines.
std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : FStrings) {
    out += s;
    out += "\r\n";
  }
  return out;
}

// Each CR, LF or CR LF ends a line, and a final terminator adds no empty line: "a\r\nb\n\nc" gives
// "a", "b", "", "c". Text that is only "\n" gives one empty line, and empty text gives none.
void TStringList::SetText(const std::string& text) {
  FStrings.clear();
  size_t start = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      FStrings.push_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < n) FStrings.push_back(text.substr(start));
}

void TStringList::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end; Read may return less, so the string is cut to what
  // arrived.
  const int64_t size = stream.Size() - stream.Position();
  std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (!text.empty()) text.resize(static_cast<size_t>(stream.Read(text.data(), size)));
  // A UTF-8 byte order mark is not part of the first line.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  SetText(text);
}

void TStringList::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStringList::LoadFromFile(const std::string& name) {
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// Flush is called so a write error reaches the caller instead of being swallowed in the stream's
// destructor.
void TStringList::SaveToFile(const std::string& name) const {
  TFileStream f(name, fmCreate);
  SaveToStream(f);
  f.Flush();
}

// Splits at the first '=', so "a=b=c" has name "a", and ValueFromIndex gives "b=c".
std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

// Lines without '=' never match, even if the whole line equals name.
int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FStrings[static_cast<size_t>(i)];
    const size_t eq = s.find('=');
    if (eq != std::string::npos && SameText(s.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// A non-empty value replaces the first matching line, writing name as the caller spelled it, or
// appends a new line. Several lines with the same name keep all but the first.
void TStringList::SetValues(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    // As the toolkit does: an empty value removes the line.
    if (i >= 0) Delete(i);
    return;
  }
  if (i >= 0) FStrings[static_cast<size_t>(i)] = name + "=" + value;
  else Add(name + "=" + value);
}
