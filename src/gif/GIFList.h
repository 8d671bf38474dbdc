// Items written to the stream as units, and the owning lists of frames and
// extension blocks. Part of gif/GIFImage.h, which callers include.
#pragma once

#include "gif/ColorMap.h"

// ---------------------------------------------------------------------------
// Items and lists

// Anything written to the stream as a unit. Knows its document (may be null).
class TGIFItem {
 public:
  explicit TGIFItem(TGIFImage* Image) : FImage(Image) {}
  virtual ~TGIFItem() = default;
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImage* Image() const { return FImage; }
  // GIF version the item needs: 1 "87a", 2 "89a".
  virtual int Version() const { return 1; }
  // Forwards to the document's Warning with this item as sender.
  virtual void Warning(int Severity, const std::string& Message);
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromStream(TStream& Stream) = 0;
  // Writes to a temporary file beside FileName and renames it over FileName
  // only when everything was written; the old file survives any error.
  virtual void SaveToFile(const std::string& FileName);
  virtual void LoadFromFile(const std::string& FileName);
  // The list that holds the item, or null.
  TGIFList* Owner() const { return FOwner; }

 protected:
  TGIFImage* FImage;

 private:
  friend class TGIFList;
  TGIFList* FOwner = nullptr;
};

// Owning ordered list of items. Delete and Clear free; Remove hands the item
// back to the caller.
class TGIFList {
 public:
  explicit TGIFList(TGIFImage* Image) : FImage(Image) {}
  virtual ~TGIFList();
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImage* Image() const { return FImage; }
  // Bounds-checked: EListError "List index out of bounds (N)".
  TGIFItem* Items(int Index) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends and takes ownership; returns the index.
  int Add(std::unique_ptr<TGIFItem> Item);
  int Add(TGIFItem* Item) { return Add(std::unique_ptr<TGIFItem>(Item)); }
  void Insert(int Index, std::unique_ptr<TGIFItem> Item);
  // Removes then frees.
  void Delete(int Index);
  // Removes without freeing: the caller owns the item afterwards.
  std::unique_ptr<TGIFItem> Remove(TGIFItem* Item);
  // Frees every item, first to last.
  void Clear();
  // Frees the items for which Drop(index) is true, keeping the order of the
  // rest; one pass, however many go.
  void DeleteIf(const std::function<bool(int Index)>& Drop);
  int IndexOf(const TGIFItem* Item) const;
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);

  virtual void Warning(int Severity, const std::string& Message);
  // Every item's SaveToStream in list order.
  virtual void SaveToStream(TStream& Stream);

 protected:
  // Takes an item out without freeing it (used by item destructors).
  void Detach(TGIFItem* Item);
  friend class TGIFSubImage;
  friend class TGIFExtension;

  TGIFImage* FImage;
  std::vector<TGIFItem*> FItems;
};

// The document's frames.
class TGIFImageList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFSubImage* Items(int Index) const;
  TGIFSubImage* operator[](int Index) const { return Items(Index); }
  // Reads frames until the trailer, the end of the stream or an unknown block.
  void LoadFromStream(TStream& Stream, TGIFImage* Parent);

 private:
  // The same, decoding frames on Threads threads.
  void LoadFramesAhead(TStream& Stream, TGIFImage* Parent, int Threads);
  // Called while E is being handled: keeps the frames read, or raises E again.
  void EndAtCut(TStream& Stream, const GIFException& E);
};

// One frame's extension blocks, in writing order.
class TGIFExtensionList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFExtension* Items(int Index) const;
  TGIFExtension* operator[](int Index) const { return Items(Index); }
  // Reads blocks until one does not start with 0x21.
  void LoadFromStream(TStream& Stream, TGIFSubImage* Parent);
};
