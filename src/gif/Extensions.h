// Extension blocks (graphic control, plain text, comment, application,
// looping, unknown) and the registries that make them from their labels.
// Part of gif/GIFImage.h, which callers include.
#pragma once

#include "gif/SubImage.h"

// ---------------------------------------------------------------------------
// Extension blocks

// A class reference for extensions: how to make one, and which class should
// read a block whose label has been seen.
struct TGIFExtensionClass {
  const char* Name;
  TGIFExtension* (*Create)(TGIFSubImage* SubImage);
  // Given a stream just after the label byte, the class that should read the
  // block: itself, another class, or null. May read; the caller restores the
  // position.
  const TGIFExtensionClass* (*ResolveClass)(TStream& Stream);
};

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* SubImage);
  // Leaves the frame's Extensions first.
  ~TGIFExtension() override;

  int Version() const override { return 2; }
  TGIFSubImage* SubImage() const { return FSubImage; }
  // True for a block of no data at all (21 xx 00, or a comment without
  // text): legal, but giflib cannot read it, so it is not written.
  virtual bool NoData() const { return false; }
  virtual uint8_t ExtensionType() const = 0;
  virtual const TGIFExtensionClass& ClassType() const = 0;
  // Writes the introducer 0x21 and the label.
  void SaveToStream(TStream& Stream) override;
  // Reads and checks the introducer and the label.
  void LoadFromStream(TStream& Stream) override;

  // The class that reads the block at Stream (positioned at the 0x21 already
  // consumed, i.e. at the label); the position is restored. Null when none.
  static const TGIFExtensionClass* FindExtension(TStream& Stream);

 protected:
  TGIFSubImage* FSubImage;
};

// Frame delay, transparency and disposal.
class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFGraphicControlExtension(TGIFSubImage* SubImage);
  ~TGIFGraphicControlExtension() override;
  uint8_t ExtensionType() const override { return 0xF9; }
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;

  // Hundredths of a second.
  uint16_t Delay() const { return FDelay; }
  void SetDelay(uint16_t Value) { FDelay = Value; }
  bool Transparent() const { return (FPacked & 0x01) != 0; }
  void SetTransparent(bool Value);
  uint8_t TransparentColorIndex() const { return FTransparentColorIndex; }
  // An index not below the active map's Count (when it has colours) warns
  // "Invalid color index" and stores 0.
  void SetTransparentColorIndex(int Value);
  TDisposalMethod Disposal() const { return static_cast<TDisposalMethod>((FPacked >> 2) & 0x07); }
  void SetDisposal(TDisposalMethod Value);
  bool UserInput() const { return (FPacked & 0x02) != 0; }
  void SetUserInput(bool Value);
  uint8_t PackedFields() const { return FPacked; }

 private:
  // The four data bytes; the block is always written with size 4 and a
  // terminator, whatever size it was read with.
  uint8_t FPacked = 0;
  uint16_t FDelay = 0;
  uint8_t FTransparentColorIndex = 0;
};

// Plain text extension: a text grid and its lines.
class TGIFTextExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFTextExtension(TGIFSubImage* SubImage);
  uint8_t ExtensionType() const override { return 0x01; }
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;

  TStringList& Text() { return FText; }
  int Left() const { return FLeft; }
  void SetLeft(int Value) { FLeft = static_cast<uint16_t>(Value); }
  int Top() const { return FTop; }
  void SetTop(int Value) { FTop = static_cast<uint16_t>(Value); }
  int GridWidth() const { return FGridWidth; }
  void SetGridWidth(int Value) { FGridWidth = static_cast<uint16_t>(Value); }
  int GridHeight() const { return FGridHeight; }
  void SetGridHeight(int Value) { FGridHeight = static_cast<uint16_t>(Value); }
  uint8_t CharWidth() const { return FCharWidth; }
  void SetCharWidth(uint8_t Value) { FCharWidth = Value; }
  uint8_t CharHeight() const { return FCharHeight; }
  void SetCharHeight(uint8_t Value) { FCharHeight = Value; }
  uint8_t ForegroundColorIndex() const { return FForegroundColorIndex; }
  void SetForegroundColorIndex(uint8_t Value) { FForegroundColorIndex = Value; }
  uint8_t BackgroundColorIndex() const { return FBackgroundColorIndex; }
  void SetBackgroundColorIndex(uint8_t Value) { FBackgroundColorIndex = Value; }
  // Header bytes as read: 12 normally; other sizes are written back as read.
  uint8_t BlockSize() const { return FBlockSize; }
  bool NoData() const override { return FBlockSize == 0; }

 private:
  TStringList FText;
  // The header after the label: its size, the twelve standard bytes, and
  // whatever an oversized header held past them.
  std::vector<uint8_t> FExtra;
  uint8_t FBlockSize = 12;
  uint16_t FLeft = 0;
  uint16_t FTop = 0;
  uint16_t FGridWidth = 0;
  uint16_t FGridHeight = 0;
  uint8_t FCharWidth = 0;
  uint8_t FCharHeight = 0;
  uint8_t FForegroundColorIndex = 0;
  uint8_t FBackgroundColorIndex = 0;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFCommentExtension(TGIFSubImage* SubImage) : TGIFExtension(SubImage) {}
  uint8_t ExtensionType() const override { return 0xFE; }
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;
  bool NoData() const override;
  TStringList& Text() { return FText; }

 private:
  TStringList FText;
};

using TGIFApplicationIdentifier = std::array<uint8_t, 11>;

// Application block: an 8-byte identifier plus 3-byte authentication code,
// then sub-blocks written by the subclass.
class TGIFApplicationExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFApplicationExtension(TGIFSubImage* SubImage) : TGIFExtension(SubImage) {}
  uint8_t ExtensionType() const override { return 0xFF; }
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;

  const TGIFApplicationIdentifier& Identifier() const { return FIdentifier; }
  // The first 11 bytes of Value, zero-padded; the block size becomes 11.
  void SetIdentifier(const std::string& Value);
  std::string IdentifierString() const;
  // The block size byte as read (11 normally, 0 to 255 in files); a block is
  // written back with the size and bytes it was read with.
  uint8_t BlockSize() const { return FBlockSize; }
  // The identifier block's bytes: BlockSize of them.
  std::string IdentifierBytes() const;
  bool NoData() const override { return FBlockSize == 0; }

  virtual void SaveSubBlocks(TStream& Stream);
  virtual void LoadSubBlocks(TStream& Stream);

 protected:
  TGIFApplicationIdentifier FIdentifier{};
  uint8_t FBlockSize = 11;
  std::vector<uint8_t> FIdentifierExtra;  // bytes past the eleventh
};

// One raw data sub-block of an application block we do not know.
class TGIFBlock {
 public:
  explicit TGIFBlock(uint8_t Size) : FData(Size, 0) {}
  TGIFBlock(const uint8_t* Data, uint8_t Size) : FData(Data, Data + Size) {}
  uint8_t Size() const { return static_cast<uint8_t>(FData.size()); }
  uint8_t* Data() { return FData.data(); }
  const uint8_t* Data() const { return FData.data(); }
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);

 private:
  std::vector<uint8_t> FData;
};

// Application block of an identifier without a registered class; its data
// sub-blocks are kept byte for byte.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFUnknownAppExtension(TGIFSubImage* SubImage) : TGIFApplicationExtension(SubImage) {}
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveSubBlocks(TStream& Stream) override;
  void LoadSubBlocks(TStream& Stream) override;
  std::vector<std::unique_ptr<TGIFBlock>>& Blocks() { return FBlocks; }

 private:
  std::vector<std::unique_ptr<TGIFBlock>> FBlocks;
};

// The looping block ("NETSCAPE2.0", also read from "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFAppExtNSLoop(TGIFSubImage* SubImage);
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveSubBlocks(TStream& Stream) override;
  void LoadSubBlocks(TStream& Stream) override;

  // 0 = loop forever.
  uint16_t Loops() const { return FLoops; }
  void SetLoops(uint16_t Value) { FLoops = Value; }
  // 0 = not written.
  int32_t BufferSize() const { return FBufferSize; }
  void SetBufferSize(int32_t Value) { FBufferSize = Value; }
  // The sub-blocks as read (none for a block made here).
  const std::vector<std::unique_ptr<TGIFBlock>>& Blocks() const { return FBlocks; }

 private:
  uint16_t FLoops = 0;
  int32_t FBufferSize = 0;
  // A block read from a file is written back with the sub-blocks it had
  // (other ids, odd lengths), with the loop count and buffer size patched in
  // when they were changed.
  bool FRead = false;
  uint16_t FReadLoops = 0;
  int32_t FReadBufferSize = 0;
  std::vector<std::unique_ptr<TGIFBlock>> FBlocks;
};

// An extension of a label without a registered class (frame names, private
// data): kept as its label and raw sub-blocks, written back unchanged.
class TGIFUnknownExtension : public TGIFExtension {
 public:
  static const TGIFExtensionClass Class;
  explicit TGIFUnknownExtension(TGIFSubImage* SubImage, uint8_t Label = 0)
      : TGIFExtension(SubImage), FLabel(Label) {}
  uint8_t ExtensionType() const override { return FLabel; }
  const TGIFExtensionClass& ClassType() const override { return Class; }
  void SaveToStream(TStream& Stream) override;
  void LoadFromStream(TStream& Stream) override;
  bool NoData() const override { return FBlocks.empty(); }
  std::vector<std::unique_ptr<TGIFBlock>>& Blocks() { return FBlocks; }

 private:
  uint8_t FLabel;
  std::vector<std::unique_ptr<TGIFBlock>> FBlocks;
};

// Registry: label byte to extension class. Find searches the latest entry first.
class TExtensionList {
 public:
  void Add(uint8_t Label, const TGIFExtensionClass* Class);
  const TGIFExtensionClass* Find(uint8_t Label) const;

 private:
  std::vector<std::pair<uint8_t, const TGIFExtensionClass*>> FEntries;
};

// Registry: 11-byte application identifier to class.
class TAppExtensionList {
 public:
  void Add(const std::string& Identifier, const TGIFExtensionClass* Class);
  const TGIFExtensionClass* Find(const uint8_t* Identifier) const;

 private:
  std::vector<std::pair<TGIFApplicationIdentifier, const TGIFExtensionClass*>> FEntries;
};

// The process-wide registries, made on first use with the built-in classes.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
