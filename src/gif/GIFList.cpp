// Items and the owning lists of the document.
#include <algorithm>

#include "gif/GIFImage.h"
#include "platform/FileUtils.h"

// --- TGIFItem

void TGIFItem::Warning(int Severity, const std::string& Message) {
  if (FImage != nullptr) FImage->Warning(this, Severity, Message);
}

void TGIFItem::SaveToFile(const std::string& FileName) {
  // The stream lambda runs inside WriteFileAtomically, so an exception from SaveToStream leaves
  // FileName as it was.
  WriteFileAtomically(FileName, [this](TStream& s) { SaveToStream(s); });
}

void TGIFItem::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

// --- TGIFList

TGIFList::~TGIFList() { Clear(); }

TGIFItem* TGIFList::Items(int Index) const {
  // Indices run from 0 to Count() - 1; anything else raises before the vector is touched.
  CheckListIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)];
}

int TGIFList::Add(std::unique_ptr<TGIFItem> Item) {
  // The owner is set before the raw pointer is stored, so the list's later Delete, Clear or Detach
  // recognises the item as its own.
  Item->FOwner = this;
  FItems.push_back(Item.release());
  return Count() - 1;
}

void TGIFList::Insert(int Index, std::unique_ptr<TGIFItem> Item) {
  // Count() + 1 as the bound lets Index equal Count(), which appends.
  CheckListIndex(Index, Count() + 1);
  Item->FOwner = this;
  FItems.insert(FItems.begin() + Index, Item.release());
}

void TGIFList::Delete(int Index) {
  // Items() checks the index first, so a bad index raises before anything is erased.
  TGIFItem* item = Items(Index);
  FItems.erase(FItems.begin() + Index);
  // Clearing the owner first means the item's own teardown finds no list to take it out of.
  item->FOwner = nullptr;  // so its destructor need not look for it
  delete item;             // the owning list frees what it removed
}

std::unique_ptr<TGIFItem> TGIFList::Remove(TGIFItem* Item) {
  Detach(Item);
  return std::unique_ptr<TGIFItem>(Item);
}

void TGIFList::Detach(TGIFItem* Item) {
  // An item held by another list, or by none, is left untouched.
  if (Item->FOwner != this) return;
  // From the back: the item removed is most often a recent one.
  auto it = std::find(FItems.rbegin(), FItems.rend(), Item);
  // std::next(it).base() is the forward iterator of the element that it points at.
  if (it != FItems.rend()) FItems.erase(std::next(it).base());
  Item->FOwner = nullptr;
}

void TGIFList::Clear() {
  // Taken out as a whole, then freed in order: deleting item 0 again and
  // again would shift the rest each time.
  std::vector<TGIFItem*> items;
  items.swap(FItems);
  // All owners are cleared before any delete, so no destructor searches the vector while it is
  // freed.
  for (TGIFItem* item : items) item->FOwner = nullptr;
  for (TGIFItem* item : items) delete item;
}

void TGIFList::DeleteIf(const std::function<bool(int Index)>& Drop) {
  std::vector<TGIFItem*> dropped;
  size_t kept = 0;
  // Drop sees each item's index from before the pass; for [A,B,C], dropping 1 leaves [A,C].
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (Drop(static_cast<int>(i)))
      dropped.push_back(FItems[i]);
    else
      FItems[kept++] = FItems[i];
  }
  FItems.resize(kept);
  for (TGIFItem* item : dropped) item->FOwner = nullptr;
  for (TGIFItem* item : dropped) delete item;
}

int TGIFList::IndexOf(const TGIFItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TGIFList::Exchange(int Index1, int Index2) {
  // Both calls only check the indices; their results are not used.
  Items(Index1);
  Items(Index2);
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
}

void TGIFList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TGIFItem* item = Items(CurIndex);
  // NewIndex is checked against the old count. After the erase it is still a valid insert
  // position, so for [A,B,C], moving 0 to 2 gives [B,C,A].
  Items(NewIndex);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, item);
}

void TGIFList::Warning(int Severity, const std::string& Message) {
  if (FImage != nullptr) FImage->Warning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream& Stream) {
  for (TGIFItem* item : FItems) item->SaveToStream(Stream);
}

TGIFSubImage* TGIFImageList::Items(int Index) const { return static_cast<TGIFSubImage*>(TGIFList::Items(Index)); }

TGIFExtension* TGIFExtensionList::Items(int Index) const {
  return static_cast<TGIFExtension*>(TGIFList::Items(Index));
}

// --- TGIFTrailer

void TGIFTrailer::SaveToStream(TStream& Stream) { WriteByte(Stream, 0x3B); }

// A stream that ends here adds no warning; only a byte other than 0x3B warns.
void TGIFTrailer::LoadFromStream(TStream& Stream) {
  uint8_t b;
  // A missing trailer is tolerated silently.
  if (TryReadByte(Stream, b) && b != 0x3B) Warning(1, gifmsg::BadTrailer);
}
