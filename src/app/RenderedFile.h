// The file a streamed render wrote, kept until the user says where it goes:
// its header in memory, its frames in an unlinked temporary file (in memory
// only where no temporary file can be made), so that a long render does not
// hold its whole file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gif/GIFImage.h"
#include "platform/Classes.h"

class TRenderedFile {
 public:
  // Nothing rendered (or cleared).
  bool Empty() const { return FHead.empty(); }
  void Clear();

  // Where the frames are written while the render runs: a new, empty store.
  TStream& StartBody();
  // The render is done: Head (written last, when every frame had its say in
  // it) goes before the frames, the trailer after them.
  void Finish(TMemoryStream& Head);

  // The whole file: header, frames, trailer.
  void SaveToStream(TStream& Stream);

 private:
  std::string FHead;
  std::unique_ptr<TStream> FBody;
};

// The window's GIF document as its callers see it. A streamed render keeps
// its frames in the rendered file, not in memory; the document then loads
// them from there the first time anybody looks at it, so a render that is
// only saved never holds them, and a caller of the document still finds
// every frame the render made.
class TRenderDocument {
 public:
  TRenderDocument() = default;
  explicit TRenderDocument(std::unique_ptr<TGIFImage> Doc) : FDoc(std::move(Doc)) {}
  TRenderDocument& operator=(std::unique_ptr<TGIFImage> Doc) {
    FLoader = nullptr;
    FDoc = std::move(Doc);
    return *this;
  }
  void reset() { *this = nullptr; }

  // The document, its pending frames loaded first.
  TGIFImage& operator*() { return Get(); }
  TGIFImage* operator->() { return &Get(); }
  TGIFImage& Get() {
    if (FLoader) {
      auto loader = std::move(FLoader);
      FLoader = nullptr;
      loader(*FDoc);
    }
    return *FDoc;
  }
  bool operator==(std::nullptr_t) const { return FDoc == nullptr; }
  explicit operator bool() const { return FDoc != nullptr; }

  // The document as it is now, without loading what is pending (the render
  // itself works on it).
  TGIFImage& Raw() { return *FDoc; }
  // Empty, nothing pending.
  void Clear() {
    FLoader = nullptr;
    if (FDoc) FDoc->Clear();
  }
  // The document is empty until it is first looked at; then Loader fills it.
  void LoadLater(std::function<void(TGIFImage&)> Loader) {
    Clear();
    FLoader = std::move(Loader);
  }
  bool Pending() const { return static_cast<bool>(FLoader); }

 private:
  std::unique_ptr<TGIFImage> FDoc;
  std::function<void(TGIFImage&)> FLoader;
};
