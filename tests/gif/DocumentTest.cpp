// The document model: defaults, frames and the logical screen, pixel access,
// ownership, copies, palettes and saving to a file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "gif/GIFImage.h"
#include "GifTestUtil.h"

using namespace giftest;

namespace {

// A document made with no arguments holds no frames, has a 0 x 0 screen and version 0, and starts
// with the drawing, colour reduction, dither, compression, thread priority and animation speed
// values checked below, with no background colour.
TEST(Document, NewDocumentHasTheDefaults) {
  TGIFImage doc;
  EXPECT_TRUE(doc.Empty());
  EXPECT_EQ(doc.Images().Count(), 0);
  EXPECT_EQ(doc.Width(), 0);
  EXPECT_EQ(doc.Height(), 0);
  EXPECT_EQ(doc.Version(), 0);
  EXPECT_EQ(doc.DrawOptions(), 0x060F);
  EXPECT_EQ(doc.ColorReduction(), ReduceNetscape216);
  EXPECT_EQ(doc.ReductionBits(), 8);
  EXPECT_EQ(doc.DitherMode(), DitherNone);
  EXPECT_EQ(doc.Compression(), gcLZW);
  EXPECT_EQ(doc.ThreadPriority(), 3);
  EXPECT_EQ(doc.AnimationSpeed(), 100);
  EXPECT_EQ(doc.BackgroundColor(), clNone);
  EXPECT_FALSE(doc.UsesFixedPalette());  // bit 10: only on palette screens
}

// Builds a 24-bit bitmap of the given size, filled edge to edge with one colour. The tests below
// pass it straight to Add.
TBitmap Solid(int w, int h, TColor c) {
  TBitmap b(w, h, pf24bit);
  b.Canvas().Brush().SetColor(c);
  b.Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

// Each added bitmap becomes a frame whose index Add returns, and the logical screen grows to the
// largest width and height seen. With 100 x 50 then 120 x 40, the screen becomes max(100,120) x
// max(50,40) = 120 x 50.
TEST(Document, AddedBitmapsGrowTheScreen) {
  TGIFImage doc;
  Warnings w(doc);
  int changes = 0;
  // Every change is reported with the document itself as the sender. Only the count is checked,
  // since one Add may fire several changes.
  doc.OnChange = [&](void* sender) {
    EXPECT_EQ(sender, &doc);
    ++changes;
  };
  EXPECT_EQ(doc.Add(Solid(100, 50, clRed)), 0);
  EXPECT_EQ(doc.Width(), 100);
  EXPECT_EQ(doc.Height(), 50);
  EXPECT_TRUE(w.List.empty());
  EXPECT_GT(changes, 0);
  // The second frame is wider than the screen built so far, so the screen widens, but the frame
  // also gets warnings.
  EXPECT_EQ(doc.Add(Solid(120, 40, clBlue)), 1);
  EXPECT_EQ(doc.Width(), 120);
  EXPECT_EQ(doc.Height(), 50);
  // Two warnings come in this order, and the first is sent by the new frame, not by the document.
  EXPECT_EQ(w.Messages(), (std::vector<std::string>{gifmsg::BadWidth, gifmsg::ImageExceedsScreen}));
  EXPECT_EQ(w.List[0].first, doc.Images()[1]);
}

// A frame of 10 x 8 placed at (5, 2) needs a screen of at least 5+10 = 15 by 2+8 = 10. Asking for
// 14 or 9 throws and leaves the size as it was, while 30 is accepted.
TEST(Document, ScreenSmallerThanAFrameIsRefused) {
  TGIFImage doc;
  AddFrame(doc, 10, 8, {clBlack, clWhite}, {}, 5, 2);
  ExpectError<GIFException>([&] { doc.SetWidth(14); }, gifmsg::BadWidth);
  ExpectError<GIFException>([&] { doc.SetHeight(9); }, gifmsg::BadHeight);
  EXPECT_EQ(doc.Width(), 15);
  EXPECT_EQ(doc.Height(), 10);
  doc.SetWidth(30);
  EXPECT_EQ(doc.Width(), 30);
}

// Moving a frame leaves its pixel bytes alone, but changing its width gives a fresh buffer of
// width times height bytes, all zero. Here that is 5 x 3 = 15 bytes, and the old 1s are gone.
TEST(Document, FrameSizeChangeRenewsThePixels) {
  TGIFImage doc;
  TGIFSubImage* f = AddFrame(doc, 4, 3, {clBlack, clWhite}, Bytes(12, 1));
  f->SetLeft(2);  // moving keeps the pixels
  EXPECT_EQ(f->Pixels(0, 0), 1);
  f->SetWidth(5);
  EXPECT_EQ(f->DataSize(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(f->Data()[i], 0);
}

// Pixels are stored row by row, so (x, y) is at y * width + x. For (0, 3) in a 5 x 4 frame that is
// 3 * 5 + 0 = 15. Any x outside 0..width-1 or y outside 0..height-1, including negatives, throws,
// as does a scanline past the last row.
TEST(Document, PixelAccessChecksCoordinates) {
  TGIFImage doc;
  Bytes px(20);
  px[15] = 7;  // (0, 3): bottom-left of a 5 x 4 frame
  TGIFSubImage* f = AddFrame(doc, 5, 4, std::vector<TColor>(8, clBlack), px);
  EXPECT_EQ(f->Pixels(0, 3), 7);
  ExpectError<GIFException>([&] { f->Pixels(5, 0); }, gifmsg::BadPixelCoordinates);
  ExpectError<GIFException>([&] { f->Pixels(0, -1); }, gifmsg::BadPixelCoordinates);
  ExpectError<GIFException>([&] { f->Scanline(4); }, gifmsg::BadPixelCoordinates);
  // A frame built with no image has no pixel data, so NeedImage refuses it.
  TGIFSubImage empty(&doc);
  ExpectError<GIFException>([&] { empty.NeedImage(); }, gifmsg::EmptyImage);
}

// Deleting a frame directly also unlinks it from the document's list, so the list never keeps a
// dangling pointer. Delete(index) frees the item, while Remove hands ownership back to the caller
// as a unique_ptr. Indexing an empty list throws EListError.
TEST(Document, FreeingAnItemTakesItOutOfItsList) {
  TGIFImage doc;
  AddFrame(doc, 1, 1, {clBlack, clWhite});
  TGIFSubImage* f = AddFrame(doc, 1, 1, {clBlack, clWhite});
  AddFrame(doc, 1, 1, {clBlack, clWhite});
  delete f;
  EXPECT_EQ(doc.Images().Count(), 2);
  EXPECT_EQ(doc.Images().IndexOf(f), -1);
  doc.Images().Delete(0);
  EXPECT_EQ(doc.Images().Count(), 1);
  std::unique_ptr<TGIFItem> taken = doc.Images().Remove(doc.Images()[0]);
  EXPECT_EQ(doc.Images().Count(), 0);
  EXPECT_NE(taken, nullptr);
  EXPECT_THROW(doc.Images().Items(0), EListError);
}

// After loading a small file, Clear drops the frames, the screen size and the global colours. The
// header's background colour index and aspect ratio read from the file stay as they were.
TEST(Document, ClearKeepsBackgroundIndexAndAspectRatio) {
  TGIFImage doc;
  const Bytes file = Cat({Str("GIF89a"), {0x01, 0x00, 0x01, 0x00, 0x80, 0x01, 0x31}, {0, 0, 0, 0xFF, 0xFF, 0xFF},
                          {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}});
  TMemoryStream s;
  Fill(s, file);
  doc.LoadFromStream(s);
  doc.Clear();
  EXPECT_TRUE(doc.Empty());
  EXPECT_EQ(doc.Width(), 0);
  EXPECT_EQ(doc.GlobalColorMap().Count(), 0);
  EXPECT_EQ(doc.Header().BackgroundColorIndex(), 1);
  EXPECT_EQ(doc.Header().AspectRatio(), 0x31);
}

// With no frames the document has no palette and returns null. A frame whose colour map is empty
// makes both the document's and the frame's palette requests throw instead.
TEST(Document, PaletteNeedsSomeColours) {
  TGIFImage doc;
  EXPECT_EQ(doc.Palette(), nullptr);
  AddFrame(doc, 1, 1, {});
  ExpectError<GIFException>([&] { doc.Palette(); }, gifmsg::NoColorTable);
  ExpectError<GIFException>([&] { doc.Images()[0]->Palette(); }, gifmsg::NoColorTable);
  // Frame 0's colours stand in for a missing global map.
  doc.Images()[0]->ColorMap().Add(clRed);
  ASSERT_NE(doc.Palette(), nullptr);
  EXPECT_EQ(doc.Palette()->Count(), 1);
  // The fixed cube on palette screens.
  PaletteDevice = true;
  EXPECT_TRUE(doc.UsesFixedPalette());
  // With the palette reset, a frame added on a palette screen gets the 216-colour cube, even
  // though its own map holds one colour.
  doc.SetPalette(nullptr);
  TGIFSubImage* g = AddFrame(doc, 1, 1, {clBlue});
  EXPECT_EQ(g->Palette()->Count(), 216);
  PaletteDevice = false;
}

// Assign gives the copy its own objects. The bounds, interlace flag, pixel bytes, colour map and
// both extensions match the source, but each extension is a new object. The copy's graphic control
// block is therefore distinct from gce, yet it keeps the delay of 9 and the transparent index of
// 2.
TEST(Document, FrameCopyIsDeep) {
  TGIFImage doc;
  TGIFSubImage* src = AddFrame(doc, 3, 2, {clRed, clLime, clBlue}, {0, 1, 2, 2, 1, 0}, 4, 5);
  src->SetInterlaced(true);
  auto* gce = new TGIFGraphicControlExtension(src);
  src->Extensions().Add(gce);
  gce->SetTransparent(true);
  gce->SetTransparentColorIndex(2);
  gce->SetDelay(9);
  auto* c = new TGIFCommentExtension(src);
  c->Text().Add("x");
  src->Extensions().Add(c);

  TGIFSubImage copy(&doc);
  copy.Assign(src);
  EXPECT_EQ(copy.BoundsRect(), src->BoundsRect());
  EXPECT_TRUE(copy.Interlaced());
  EXPECT_TRUE(copy.Transparent());
  EXPECT_EQ(Bytes(copy.Data(), copy.Data() + 6), Bytes(src->Data(), src->Data() + 6));
  EXPECT_EQ(copy.ColorMap().Count(), 3);
  ASSERT_EQ(copy.Extensions().Count(), 2);
  EXPECT_NE(copy.Extensions()[0], src->Extensions()[0]);
  ASSERT_NE(copy.GraphicControlExtension(), nullptr);
  EXPECT_NE(copy.GraphicControlExtension(), gce);
  EXPECT_EQ(copy.GraphicControlExtension()->Delay(), 9);
  EXPECT_EQ(copy.GraphicControlExtension()->TransparentColorIndex(), 2);
}

// A frame that goes hands its time to the one before: the block is added when
// missing, the sum stops at the field's 0xFFFF, and the length of one play
// follows.
TEST(Document, AddedDelayMakesTheBlockAndStopsAtTheFieldsLimit) {
  TGIFImage doc;
  TGIFSubImage* a = AddFrame(doc, 1, 1, {clRed});
  TGIFSubImage* b = AddFrame(doc, 1, 1, {clRed});
  EXPECT_EQ(a->Delay(), 0);
  // Adding zero changes nothing, so no graphic control block is made for it.
  a->AddDelay(0);
  EXPECT_EQ(a->GraphicControlExtension(), nullptr);  // nothing to add, no block
  a->AddDelay(7);
  ASSERT_NE(a->GraphicControlExtension(), nullptr);
  EXPECT_EQ(a->Extensions().Count(), 1);
  // The first real addition created the block and counts from 0, so 7 + 5 = 12 sits in that single
  // block.
  a->AddDelay(5);
  EXPECT_EQ(a->Delay(), 12);
  // 0xFFF0 + 0x20 = 0x10010 would overflow the 16-bit field, so the sum is held at 0xFFFF.
  b->AddDelay(0xFFF0);
  b->AddDelay(0x20);
  EXPECT_EQ(b->Delay(), 0xFFFF);
  // The animation length is the plain sum of frame delays, so 12 + 65535 = 65547 is kept, above
  // the 16-bit range.
  EXPECT_EQ(doc.AnimationLength(), 12 + 0xFFFF);  // not cut to 16 bits
}

// Listeners are told after the handler, in the order they came, until their
// listening ends, which may come after the document's end; a copy reports to
// the source's handler and listeners, not its own.
TEST(Document, ListenersHearProgressAndWarningsUntilTheyLeave) {
  std::vector<std::string> heard;
  auto doc = std::make_unique<TGIFImage>();
  AddFrame(*doc, 2, 2, {clRed, clBlue}, {0, 1, 1, 0});
  doc->OnWarning = [&](void*, int, const std::string& m) { heard.push_back("handler " + m); };
  TGIFImage::TListening first = doc->Listen(
      [&](void*, TProgressStage s, uint8_t p, bool, const TRect&, const std::string&) {
        if (s == psEnding) heard.push_back("first end " + std::to_string(p));
      },
      [&](void*, int, const std::string& m) { heard.push_back("first " + m); });
  {
    // The second listening ends with this block, so it hears w1 but not w2.
    TGIFImage::TListening second = doc->Listen(nullptr, [&](void*, int, const std::string& m) { heard.push_back("second " + m); });
    doc->Warning(doc.get(), 1, "w1");
  }
  doc->Warning(doc.get(), 1, "w2");
  TGIFImage copy;
  copy.OnWarning = [&](void*, int, const std::string& m) { heard.push_back("copy's own " + m); };
  // The copy reports its progress to the source's listener first, which records only the ending
  // stage at 100. The copy's own warning w3 reaches only its own handler.
  copy.Assign(doc.get());
  copy.Warning(&copy, 1, "w3");
  EXPECT_EQ(heard, (std::vector<std::string>{"handler w1", "first w1", "second w1", "handler w2", "first w2",
                                             "first end 100", "copy's own w3"}));
  // The document is destroyed here while the listening named first is still alive. It is destroyed
  // later, at the end of the test.
  doc.reset();  // the listening outlives the document
}

TEST(Document, DocumentCopyKeepsItsOwnHandlers) {
  TGIFImage src;
  AddFrame(src, 3, 2, {clRed, clLime}, {0, 1, 1, 0, 0, 1});
  AddFrame(src, 2, 2, {clRed, clLime}, {1, 1, 1, 1});
  // The source's reduction bits are set to 3, but the copy below keeps its default of 8, while the
  // dither mode is carried over.
  src.SetReductionBits(3);
  src.SetDitherMode(DitherBurkes);
  int sourceReports = 0;
  src.OnProgress = [&](void*, TProgressStage, uint8_t, bool, const TRect&, const std::string& msg) {
    EXPECT_EQ(msg, gifmsg::ProgressCopying);
    ++sourceReports;
  };
  TGIFImage dst;
  int ownWarnings = 0;
  dst.OnWarning = [&](void*, int, const std::string&) { ++ownWarnings; };
  // Assign leaves the destination's own handlers in place. It reports its progress through the
  // source's OnProgress: one call at the start, one for each of the two frames, and one at the
  // end.
  dst.Assign(&src);
  EXPECT_EQ(dst.Images().Count(), 2);
  EXPECT_EQ(dst.Width(), 3);
  EXPECT_EQ(dst.DitherMode(), DitherBurkes);
  EXPECT_EQ(dst.ReductionBits(), 8);  // not copied
  EXPECT_EQ(sourceReports, 4);        // start, two frames, end
  ASSERT_TRUE(static_cast<bool>(dst.OnWarning));
  EXPECT_FALSE(static_cast<bool>(dst.OnProgress));
  // Reading entry 9 of a two-colour map warns through the destination's own handler, not the
  // source's.
  dst.Images()[0]->ColorMap().Colors(9);
  EXPECT_EQ(ownWarnings, 1);
  // Cleared so that saving the source cannot call the handler that expects only the copying
  // message. The two documents must then save to identical bytes.
  src.OnProgress = nullptr;
  EXPECT_EQ(SaveBytes(dst), SaveBytes(src));
}

// --- Saving to a file

std::string TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not a
  // string literal.
  char tmpl[] = "/tmp/gifdocXXXXXX";
  return mkdtemp(tmpl);
}

// Returns the directory's entry names without "." and "..". A directory that cannot be opened
// gives an empty list.
std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Saving over an existing file must replace it with exactly the document's bytes. It must leave no
// other file in the folder and keep the old file's permission bits.
TEST(DocumentFile, SaveReplacesTheFileWhole) {
  const std::string dir = TempDir();
  const std::string path = dir + "/out.gif";
  { std::ofstream(path) << "old contents"; }
  // 0640 is not the usual default for a new file, so a save that made a new file instead of
  // keeping the mode would be caught.
  chmod(path.c_str(), 0640);
  TGIFImage doc;
  AddFrame(doc, 2, 2, {clBlack, clWhite}, {0, 1, 1, 0});
  doc.SaveToFile(path);
  const Bytes want = SaveBytes(doc);
  EXPECT_EQ(ReadFile(path), std::string(want.begin(), want.end()));
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"out.gif"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  TGIFImage back;
  back.LoadFromFile(path);
  EXPECT_EQ(SaveBytes(back), want);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(DocumentFile, FailedSaveLeavesTheOldFileAndNoTemporary) {
  const std::string dir = TempDir();
  const std::string path = dir + "/keep.gif";
  { std::ofstream(path) << "precious"; }
  TGIFImage empty;
  // An empty document cannot be saved and throws BadVersion. The old file keeps its contents and
  // no extra file is left behind.
  ExpectError<GIFException>([&] { empty.SaveToFile(path); }, gifmsg::BadVersion);
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"keep.gif"});

  // A block whose writing fails half-way through the file.
  struct FailingComment : TGIFCommentExtension {
    using TGIFCommentExtension::TGIFCommentExtension;
    // The block is written first and the failure comes after it, so the save fails with part of
    // the file already produced.
    void SaveToStream(TStream& Stream) override {
      TGIFCommentExtension::SaveToStream(Stream);
      Error("write failed");
    }
  };
  TGIFImage bad;
  TGIFSubImage* f = AddFrame(bad, 2, 1, {clBlack, clWhite}, {0, 1});
  f->Extensions().Add(new FailingComment(f));
  ExpectError<GIFException>([&] { bad.SaveToFile(path); }, "write failed");
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"keep.gif"});

  // Without an old file nothing appears at all.
  const std::string fresh = dir + "/new.gif";
  // Saving to a path with no existing file also throws, and no file is created.
  EXPECT_THROW(empty.SaveToFile(fresh), GIFException);
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"keep.gif"});
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// A missing folder fails as a stream error, not as a GIF error.
TEST(DocumentFile, SaveIntoAMissingFolderFails) {
  TGIFImage doc;
  AddFrame(doc, 1, 1, {clBlack, clWhite});
  EXPECT_THROW(doc.SaveToFile("/nonexistent-dir-for-gif-test/x.gif"), EStreamError);
}

}  // namespace
