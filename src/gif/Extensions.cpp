// Extension blocks: graphic control, plain text, comment and application
// blocks, the two registries, and how a frame's blocks are read.
#include <algorithm>
#include <cstring>

#include "gif/GIFImage.h"

namespace {
template <class T>
TGIFExtension* CreateExtension(TGIFSubImage* SubImage) {
  return new T(SubImage);
}
template <class T>
const TGIFExtensionClass* ResolveSelf(TStream&) {
  return &T::Class;
}

// Reads and drops up to Count bytes; false when the stream ended first.
bool SkipBytes(TStream& Stream, int64_t Count) {
  uint8_t buffer[256];
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, sizeof(buffer));
    if (Stream.Read(buffer, n) != n) return false;
    Count -= n;
  }
  return true;
}

void WriteWord(TStream& Stream, uint16_t Value) {
  const uint8_t b[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
  Stream.WriteBuffer(b, 2);
}

const TGIFExtensionClass* ResolveApplication(TStream& Stream);

// Reads data sub-blocks up to the terminator or the end of the stream. A
// sub-block cut by the end of the stream keeps the bytes that are there, and
// Owner warns "Premature end of data"; the result is then false.
bool ReadRawBlocks(TGIFItem& Owner, TStream& Stream, std::vector<std::unique_ptr<TGIFBlock>>& Blocks) {
  Blocks.clear();
  uint8_t length;
  uint8_t buffer[255];
  while (TryReadByte(Stream, length) && length != 0) {
    const int64_t n = Stream.Read(buffer, length);
    if (n > 0) Blocks.push_back(std::make_unique<TGIFBlock>(buffer, static_cast<uint8_t>(n)));
    if (n < length) {
      Owner.Warning(1, gifmsg::OutOfData);
      return false;
    }
  }
  return true;
}

void WriteRawBlocks(TStream& Stream, const std::vector<std::unique_ptr<TGIFBlock>>& Blocks) {
  for (const auto& block : Blocks) block->SaveToStream(Stream);
  // Block terminator.
  WriteByte(Stream, 0);
}
}  // namespace

const TGIFExtensionClass TGIFGraphicControlExtension::Class = {
    "TGIFGraphicControlExtension", &CreateExtension<TGIFGraphicControlExtension>,
    &ResolveSelf<TGIFGraphicControlExtension>};
const TGIFExtensionClass TGIFTextExtension::Class = {"TGIFTextExtension", &CreateExtension<TGIFTextExtension>,
                                                     &ResolveSelf<TGIFTextExtension>};
const TGIFExtensionClass TGIFCommentExtension::Class = {
    "TGIFCommentExtension", &CreateExtension<TGIFCommentExtension>, &ResolveSelf<TGIFCommentExtension>};
const TGIFExtensionClass TGIFApplicationExtension::Class = {
    "TGIFApplicationExtension", &CreateExtension<TGIFApplicationExtension>, &ResolveApplication};
// A resolved application class is final: it answers itself.
const TGIFExtensionClass TGIFUnknownAppExtension::Class = {
    "TGIFUnknownAppExtension", &CreateExtension<TGIFUnknownAppExtension>, &ResolveSelf<TGIFUnknownAppExtension>};
const TGIFExtensionClass TGIFAppExtNSLoop::Class = {"TGIFAppExtNSLoop", &CreateExtension<TGIFAppExtNSLoop>,
                                                    &ResolveSelf<TGIFAppExtNSLoop>};
const TGIFExtensionClass TGIFUnknownExtension::Class = {
    "TGIFUnknownExtension", &CreateExtension<TGIFUnknownExtension>, &ResolveSelf<TGIFUnknownExtension>};

namespace {
// Stream just after the 0xFF label: the block size and the identifier decide.
// Only an identifier of exactly 11 bytes can name a registered class; a block
// of any other size (other readers take them all) is kept raw, as read.
const TGIFExtensionClass* ResolveApplication(TStream& Stream) {
  uint8_t size;
  if (!TryReadByte(Stream, size)) return nullptr;
  uint8_t identifier[11];
  if (size == 11 && Stream.Read(identifier, 11) == 11) {
    const TGIFExtensionClass* found = AppExtensionRegistry().Find(identifier);
    if (found != nullptr) return found;
  }
  return &TGIFUnknownAppExtension::Class;
}
}  // namespace

// --- Registries

void TExtensionList::Add(uint8_t Label, const TGIFExtensionClass* Class) { FEntries.emplace_back(Label, Class); }

const TGIFExtensionClass* TExtensionList::Find(uint8_t Label) const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->first == Label) return it->second;
  return nullptr;
}

void TAppExtensionList::Add(const std::string& Identifier, const TGIFExtensionClass* Class) {
  TGIFApplicationIdentifier id{};
  std::memcpy(id.data(), Identifier.data(), std::min<size_t>(Identifier.size(), id.size()));
  FEntries.emplace_back(id, Class);
}

const TGIFExtensionClass* TAppExtensionList::Find(const uint8_t* Identifier) const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (std::memcmp(it->first.data(), Identifier, it->first.size()) == 0) return it->second;
  return nullptr;
}

TExtensionList& ExtensionRegistry() {
  static TExtensionList registry = [] {
    TExtensionList r;
    r.Add(0x01, &TGIFTextExtension::Class);
    r.Add(0xF9, &TGIFGraphicControlExtension::Class);
    r.Add(0xFE, &TGIFCommentExtension::Class);
    r.Add(0xFF, &TGIFApplicationExtension::Class);
    return r;
  }();
  return registry;
}

TAppExtensionList& AppExtensionRegistry() {
  static TAppExtensionList registry = [] {
    TAppExtensionList r;
    r.Add("NETSCAPE2.0", &TGIFAppExtNSLoop::Class);
    r.Add("ANIMEXTS1.0", &TGIFAppExtNSLoop::Class);
    return r;
  }();
  return registry;
}

// --- TGIFExtension

TGIFExtension::TGIFExtension(TGIFSubImage* SubImage)
    : TGIFItem(SubImage != nullptr ? SubImage->Image() : nullptr), FSubImage(SubImage) {}

TGIFExtension::~TGIFExtension() {
  if (Owner() != nullptr) Owner()->Detach(this);
}

void TGIFExtension::SaveToStream(TStream& Stream) {
  // Extension introducer and label.
  const uint8_t head[2] = {0x21, ExtensionType()};
  Stream.WriteBuffer(head, 2);
}

void TGIFExtension::LoadFromStream(TStream& Stream) {
  uint8_t head[2];
  ReadCheck(Stream, head, 2);
  if (head[0] != 0x21) Error(gifmsg::BadExtensionLabel);
  if (head[1] != ExtensionType()) Error(gifmsg::BadExtensionInstance);
}

const TGIFExtensionClass* TGIFExtension::FindExtension(TStream& Stream) {
  const int64_t start = Stream.Position();
  const TGIFExtensionClass* cls = nullptr;
  uint8_t label;
  if (TryReadByte(Stream, label)) {
    cls = ExtensionRegistry().Find(label);
    // Readers skip labels they do not know; we keep them raw.
    if (cls == nullptr) cls = &TGIFUnknownExtension::Class;
    while (cls != nullptr) {
      const TGIFExtensionClass* next = cls->ResolveClass(Stream);
      if (next == cls) break;
      cls = next;
    }
  }
  Stream.SetPosition(start);
  return cls;
}

// --- TGIFExtensionList

void TGIFExtensionList::LoadFromStream(TStream& Stream, TGIFSubImage* Parent) {
  uint8_t b;
  if (!TryReadByte(Stream, b)) return;
  while (b != 0x2C && b != 0x3B) {
    if (b != 0x21) {
      Warning(1, gifmsg::BadExtensionLabel);
      break;
    }
    const TGIFExtensionClass* cls = TGIFExtension::FindExtension(Stream);
    // Only the end of the stream leaves no class: a lone introducer, or an
    // application label without its size byte.
    if (cls == nullptr) Error(gifmsg::OutOfData);
    Stream.Seek(-1, soCurrent);
    std::unique_ptr<TGIFExtension> extension(cls->Create(Parent));
    extension->LoadFromStream(Stream);
    Add(std::move(extension));
    if (!TryReadByte(Stream, b)) return;
  }
  // Leave the byte that ended the list for the frame.
  Stream.Seek(-1, soCurrent);
}

// --- Graphic control extension

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* SubImage) : TGIFExtension(SubImage) {
  if (SubImage != nullptr && SubImage->FGraphicControlExtension == nullptr)
    SubImage->FGraphicControlExtension = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (FSubImage == nullptr) return;
  if (Transparent()) FSubImage->FTransparent = false;
  if (FSubImage->FGraphicControlExtension == this) FSubImage->FGraphicControlExtension = nullptr;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& Stream) {
  TGIFExtension::SaveToStream(Stream);
  // Block size, packed fields, delay time, transparent colour index, terminator.
  const uint8_t b[6] = {4, FPacked, static_cast<uint8_t>(FDelay), static_cast<uint8_t>(FDelay >> 8),
                        FTransparentColorIndex, 0};
  Stream.WriteBuffer(b, 6);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& Stream) {
  TGIFExtension::LoadFromStream(Stream);
  // Read by the size byte, as other readers do: the four standard bytes (as
  // many as there are), then whatever else the block holds up to its
  // terminator is dropped with a warning.
  uint8_t size = 0;
  if (!TryReadByte(Stream, size)) {
    Warning(1, gifmsg::OutOfData);
    return;
  }
  if (size == 0) {
    // The size byte was the terminator: an empty block.
    Warning(1, gifmsg::BadGraphicControlSize);
    return;
  }
  uint8_t b[4] = {};
  const int64_t want = std::min<int>(size, 4);
  const int64_t n = Stream.Read(b, want);
  // The block keeps whatever was there.
  if (n > 0) FPacked = b[0];
  if (n > 1) FDelay = b[1];
  if (n > 2) FDelay = static_cast<uint16_t>(b[1] | (b[2] << 8));
  if (n > 3) FTransparentColorIndex = b[3];
  bool cut = n < want;
  bool odd = size != 4;
  if (!cut && !SkipBytes(Stream, size - want)) cut = true;
  uint8_t length = 0;
  while (!cut) {
    if (!TryReadByte(Stream, length)) {
      cut = true;
    } else if (length == 0) {
      break;
    } else {
      odd = true;
      if (!SkipBytes(Stream, length)) cut = true;
    }
  }
  if (odd) Warning(1, gifmsg::BadGraphicControlSize);
  if (cut) {
    Warning(1, gifmsg::OutOfData);
    return;
  }
  if (Transparent() && FSubImage != nullptr) FSubImage->FTransparent = true;
}

void TGIFGraphicControlExtension::SetTransparent(bool Value) {
  FPacked = static_cast<uint8_t>(Value ? (FPacked | 0x01) : (FPacked & ~0x01));
  if (FSubImage != nullptr) FSubImage->FTransparent = Value;
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int Value) {
  if (FSubImage != nullptr) {
    const int count = FSubImage->ActiveColorMap().Count();
    if (count > 0 && Value >= count) {
      Warning(1, gifmsg::BadColorIndex);
      Value = 0;
    }
  }
  FTransparentColorIndex = static_cast<uint8_t>(Value);
}

void TGIFGraphicControlExtension::SetDisposal(TDisposalMethod Value) {
  FPacked = static_cast<uint8_t>((FPacked & ~0x1C) | ((Value << 2) & 0x1C));
}

void TGIFGraphicControlExtension::SetUserInput(bool Value) {
  FPacked = static_cast<uint8_t>(Value ? (FPacked | 0x02) : (FPacked & ~0x02));
}

// --- Plain text extension

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* SubImage) : TGIFExtension(SubImage) {}

void TGIFTextExtension::SaveToStream(TStream& Stream) {
  // A size byte of 0 was the block's terminator: a block of no data, left
  // out as giflib cannot read it.
  if (FBlockSize == 0) return;
  TGIFExtension::SaveToStream(Stream);
  // Block size, text grid position and size, cell size, colour indexes; a
  // header read with another size is written back as it was read.
  const uint8_t b[13] = {FBlockSize,
                         static_cast<uint8_t>(FLeft), static_cast<uint8_t>(FLeft >> 8),
                         static_cast<uint8_t>(FTop), static_cast<uint8_t>(FTop >> 8),
                         static_cast<uint8_t>(FGridWidth), static_cast<uint8_t>(FGridWidth >> 8),
                         static_cast<uint8_t>(FGridHeight), static_cast<uint8_t>(FGridHeight >> 8),
                         FCharWidth, FCharHeight, FForegroundColorIndex, FBackgroundColorIndex};
  Stream.WriteBuffer(b, 1 + std::min<int>(FBlockSize, 12));
  if (!FExtra.empty()) Stream.WriteBuffer(FExtra.data(), static_cast<int64_t>(FExtra.size()));
  WriteStrings(Stream, FText);
}

void TGIFTextExtension::LoadFromStream(TStream& Stream) {
  TGIFExtension::LoadFromStream(Stream);
  ReadCheck(Stream, &FBlockSize, 1);
  uint8_t b[255] = {};
  ReadCheck(Stream, b, FBlockSize);
  FLeft = static_cast<uint16_t>(b[0] | (b[1] << 8));
  FTop = static_cast<uint16_t>(b[2] | (b[3] << 8));
  FGridWidth = static_cast<uint16_t>(b[4] | (b[5] << 8));
  FGridHeight = static_cast<uint16_t>(b[6] | (b[7] << 8));
  FCharWidth = b[8];
  FCharHeight = b[9];
  FForegroundColorIndex = b[10];
  FBackgroundColorIndex = b[11];
  FExtra.assign(b + std::min<int>(FBlockSize, 12), b + FBlockSize);
  FText.Clear();
  if (FBlockSize == 0) return;
  ReadStrings(Stream, FText, [this] { Warning(1, gifmsg::OutOfData); });
}

// --- Comment extension

bool TGIFCommentExtension::NoData() const {
  for (int i = 0; i < FText.Count(); ++i)
    if (!FText[i].empty()) return false;
  return true;
}

void TGIFCommentExtension::SaveToStream(TStream& Stream) {
  // A comment without text would be a block of no data (21 FE 00): legal,
  // but giflib cannot read it, and it says nothing; it is left out.
  if (NoData()) return;
  TGIFExtension::SaveToStream(Stream);
  WriteStrings(Stream, FText);
}

void TGIFCommentExtension::LoadFromStream(TStream& Stream) {
  TGIFExtension::LoadFromStream(Stream);
  // A comment that runs to the end of the file keeps what is there.
  ReadStrings(Stream, FText, [this] { Warning(1, gifmsg::OutOfData); });
}

// --- Application extensions

void TGIFApplicationExtension::SetIdentifier(const std::string& Value) {
  FBlockSize = 11;
  FIdentifierExtra.clear();
  FIdentifier.fill(0);
  std::memcpy(FIdentifier.data(), Value.data(), std::min<size_t>(Value.size(), FIdentifier.size()));
}

std::string TGIFApplicationExtension::IdentifierString() const {
  return std::string(reinterpret_cast<const char*>(FIdentifier.data()), FIdentifier.size());
}

std::string TGIFApplicationExtension::IdentifierBytes() const {
  std::string bytes(reinterpret_cast<const char*>(FIdentifier.data()), std::min<size_t>(FBlockSize, 11));
  bytes.append(FIdentifierExtra.begin(), FIdentifierExtra.end());
  return bytes;
}

void TGIFApplicationExtension::SaveToStream(TStream& Stream) {
  // A size byte of 0 was the block's terminator: a block of no data, left
  // out as giflib cannot read it.
  if (FBlockSize == 0) return;
  TGIFExtension::SaveToStream(Stream);
  // Block size, application identifier and authentication code, as read. A
  // raw block of 11 bytes under a registered identifier (made here) would
  // come back as the registered kind; one zero byte past the identifier
  // keeps it oversized, so it reads back raw again.
  const bool keepRaw = FBlockSize == 11 && &ClassType() == &TGIFUnknownAppExtension::Class &&
                       AppExtensionRegistry().Find(FIdentifier.data()) != nullptr;
  WriteByte(Stream, keepRaw ? 12 : FBlockSize);
  Stream.WriteBuffer(FIdentifier.data(), std::min<int>(FBlockSize, 11));
  if (!FIdentifierExtra.empty())
    Stream.WriteBuffer(FIdentifierExtra.data(), static_cast<int64_t>(FIdentifierExtra.size()));
  if (keepRaw) WriteByte(Stream, 0);
  SaveSubBlocks(Stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& Stream) {
  TGIFExtension::LoadFromStream(Stream);
  ReadCheck(Stream, &FBlockSize, 1);
  FIdentifier.fill(0);
  FIdentifierExtra.clear();
  // Other readers take identifiers of any length; so do we, and keep it.
  if (FBlockSize < 10) Warning(1, gifmsg::BadAppBlockSize);
  if (FBlockSize == 0) return;
  ReadCheck(Stream, FIdentifier.data(), std::min<int>(FBlockSize, 11));
  if (FBlockSize > 11) {
    FIdentifierExtra.resize(FBlockSize - 11u);
    ReadCheck(Stream, FIdentifierExtra.data(), static_cast<int64_t>(FIdentifierExtra.size()));
  }
  LoadSubBlocks(Stream);
}

void TGIFApplicationExtension::SaveSubBlocks(TStream& Stream) {
  // Block terminator.
  WriteByte(Stream, 0);
}

void TGIFApplicationExtension::LoadSubBlocks(TStream& Stream) {
  uint8_t length;
  while (TryReadByte(Stream, length) && length != 0)
    if (!SkipBytes(Stream, length)) return;
}

void TGIFBlock::SaveToStream(TStream& Stream) const {
  WriteByte(Stream, Size());
  Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TGIFBlock::LoadFromStream(TStream& Stream) { ReadCheck(Stream, FData.data(), static_cast<int64_t>(FData.size())); }

void TGIFUnknownAppExtension::SaveSubBlocks(TStream& Stream) { WriteRawBlocks(Stream, FBlocks); }

// The end of the stream ends the block; a cut sub-block keeps its bytes.
void TGIFUnknownAppExtension::LoadSubBlocks(TStream& Stream) { ReadRawBlocks(*this, Stream, FBlocks); }

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* SubImage) : TGIFApplicationExtension(SubImage) {
  SetIdentifier("NETSCAPE2.0");
}

namespace {
// The value a looping sub-block carries: id 1, loop count (2 bytes); id 2,
// buffer size (4 bytes). Only the low three bits of the id count.
constexpr int kLoopId = 1;
constexpr int kBufferId = 2;
int SubBlockId(const TGIFBlock& Block) { return Block.Size() > 0 ? Block.Data()[0] & 0x07 : -1; }
}  // namespace

void TGIFAppExtNSLoop::SaveSubBlocks(TStream& Stream) {
  if (FRead) {
    // As read, with a changed loop count or buffer size written into the
    // sub-blocks that carry them (added when the block had none).
    const bool loopsChanged = FLoops != FReadLoops;
    const bool bufferChanged = FBufferSize != FReadBufferSize;
    bool haveLoop = false, haveBuffer = false;
    for (const auto& block : FBlocks) {
      const int id = SubBlockId(*block);
      TGIFBlock out(block->Data(), block->Size());
      if (id == kLoopId && block->Size() >= 3) {
        haveLoop = true;
        if (loopsChanged) {
          out.Data()[1] = static_cast<uint8_t>(FLoops);
          out.Data()[2] = static_cast<uint8_t>(FLoops >> 8);
        }
      } else if (id == kBufferId && block->Size() >= 5) {
        haveBuffer = true;
        if (bufferChanged)
          for (int k = 0; k < 4; ++k) out.Data()[1 + k] = static_cast<uint8_t>(static_cast<uint32_t>(FBufferSize) >> (8 * k));
      }
      out.SaveToStream(Stream);
    }
    if (!haveLoop && loopsChanged) {
      const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(FLoops), static_cast<uint8_t>(FLoops >> 8)};
      Stream.WriteBuffer(loop, 4);
    }
    if (!haveBuffer && bufferChanged && FBufferSize > 0) {
      const uint32_t v = static_cast<uint32_t>(FBufferSize);
      const uint8_t b[6] = {5, 2, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
      Stream.WriteBuffer(b, 6);
    }
    WriteByte(Stream, 0);
    return;
  }
  // Looping sub-block: id 1, loop count.
  const uint8_t loop[3] = {3, 1, 0};
  Stream.WriteBuffer(loop, 2);
  WriteWord(Stream, FLoops);
  if (FBufferSize > 0) {
    // Buffering sub-block: id 2, buffer size.
    const uint32_t v = static_cast<uint32_t>(FBufferSize);
    const uint8_t b[6] = {5, 2, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Stream.WriteBuffer(b, 6);
  }
  WriteByte(Stream, 0);
}

void TGIFAppExtNSLoop::LoadSubBlocks(TStream& Stream) {
  // The end of the stream anywhere in here ends the block. Every sub-block
  // is kept; one too short for its value is kept too, with a warning.
  const bool whole = ReadRawBlocks(*this, Stream, FBlocks);
  for (size_t i = 0; i < FBlocks.size(); ++i) {
    const TGIFBlock* block = FBlocks[i].get();
    // A sub-block cut by the end of the file carries no value.
    if (!whole && i + 1 == FBlocks.size()) break;
    const uint8_t* d = block->Data();
    switch (SubBlockId(*block)) {
      case kLoopId:
        if (block->Size() < 3)
          Warning(1, gifmsg::InvalidData);
        else
          FLoops = static_cast<uint16_t>(d[1] | (d[2] << 8));
        break;
      case kBufferId:
        if (block->Size() < 5)
          Warning(1, gifmsg::InvalidData);
        else
          FBufferSize = static_cast<int32_t>(d[1] | (d[2] << 8) | (d[3] << 16) | (static_cast<uint32_t>(d[4]) << 24));
        break;
      default:
        break;
    }
  }
  FRead = true;
  FReadLoops = FLoops;
  FReadBufferSize = FBufferSize;
}

// --- Extensions of labels without a class

void TGIFUnknownExtension::SaveToStream(TStream& Stream) {
  // A block of no data at all (21 xx 00) is legal, but giflib cannot read
  // it; it carries nothing, so it is left out.
  if (NoData()) return;
  TGIFExtension::SaveToStream(Stream);
  WriteRawBlocks(Stream, FBlocks);
}

void TGIFUnknownExtension::LoadFromStream(TStream& Stream) {
  uint8_t head[2];
  ReadCheck(Stream, head, 2);
  if (head[0] != 0x21) Error(gifmsg::BadExtensionLabel);
  FLabel = head[1];
  ReadRawBlocks(*this, Stream, FBlocks);
}
