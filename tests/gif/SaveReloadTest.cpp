// Documents read from odd files survive our own save and reload: what is
// written reads back as the same blocks, and the second save repeats the
// first.
#include <gtest/gtest.h>

#include <algorithm>

#include "gif/GIFImage.h"
#include "GifTestUtil.h"

using namespace giftest;

namespace {

void LoadBytes(TGIFImage& doc, const Bytes& b) {
  TMemoryStream s;
  Fill(s, b);
  doc.LoadFromStream(s);
}

// A 1x1 frame at (0,0) with no local table, pixel 0, LZW minimum code size 2.
const Bytes kPixelFrame = Cat({
    {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00},  // descriptor: 1x1 at 0,0, no local table
    {0x02, 0x02, 0x44, 0x01, 0x00},        // code size 2; clear, 0, end; terminator
});

TGIFUnknownAppExtension* OnlyRawAppBlock(TGIFImage& doc) {
  EXPECT_EQ(doc.Images().Count(), 1);
  if (doc.Images().Count() != 1 || doc.Images()[0]->Extensions().Count() != 1) return nullptr;
  return dynamic_cast<TGIFUnknownAppExtension*>(doc.Images()[0]->Extensions()[0]);
}

TEST(SaveReload, OversizedApplicationBlockReadsBackRaw) {
  // Written back with the size and bytes it was read with, so that a
  // registered identifier does not come back as the looping block.
  for (const char* identifier : {"NETSCAPE2.0", "ANIMEXTS1.0", "XYZWVUTS1.0"}) {
    SCOPED_TRACE(identifier);
    const Bytes block = Cat({
        {0x21, 0xFF, 13},                    // application block of size 13
        Str(identifier), {'x', 'y'},         // identifier, then two more bytes
        {0x01, 0x01, 0x00},                  // one sub-block {1}: too short to be a loop count
    });
    const Bytes file = Cat({
        Str("GIF89a"),
        {1, 0, 1, 0, 0x80, 0, 0},            // screen 1x1, global table of 2
        {0, 0, 0, 0xFF, 0xFF, 0xFF},         // black, white
        block,
        kPixelFrame,
        {0x3B},
    });
    TGIFImage doc;
    LoadBytes(doc, file);
    TGIFUnknownAppExtension* raw = OnlyRawAppBlock(doc);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->IdentifierString(), identifier);

    const Bytes first = SaveBytes(doc);
    EXPECT_EQ(first, file);
    TGIFImage again;
    LoadBytes(again, first);
    TGIFUnknownAppExtension* back = OnlyRawAppBlock(again);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->IdentifierBytes(), raw->IdentifierBytes());
  }

  // One made here under a registered identifier stays raw by one byte more.
  TGIFImage doc;
  LoadBytes(doc, Cat({Str("GIF89a"), {1, 0, 1, 0, 0x80, 0, 0}, {0, 0, 0, 0xFF, 0xFF, 0xFF}, kPixelFrame, {0x3B}}));
  auto* made = new TGIFUnknownAppExtension(doc.Images()[0]);
  made->SetIdentifier("NETSCAPE2.0");
  made->Blocks().push_back(std::make_unique<TGIFBlock>(1));
  doc.Images()[0]->Extensions().Add(made);
  TGIFImage again;
  LoadBytes(again, SaveBytes(doc));
  TGIFUnknownAppExtension* back = OnlyRawAppBlock(again);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->IdentifierBytes(), std::string("NETSCAPE2.0\0", 12));
}

TEST(SaveReload, TableOfAFrameWithoutPixelsDoesNotSetTheDepth) {
  Bytes localTable;
  for (int i = 0; i < 8; ++i) localTable.insert(localTable.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  const Bytes file = Cat({
      Str("GIF89a"),
      {0, 0, 0, 0, 0x80, 0, 0},                 // screen 0x0, global table of 2
      {0, 0, 0, 0xFF, 0xFF, 0xFF},              // black, white
      {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0x82},     // descriptor: 0x0, local table of 8
      localTable,                               // (not written back: no pixels)
      {0x03, 0x00},                             // code size 3, no data
      kPixelFrame,                              // codes at the global table's depth
      {0x3B},
  });
  TGIFImage doc;
  LoadBytes(doc, file);
  ASSERT_EQ(doc.Images().Count(), 2);
  // It shows nothing: one transparent pixel over the global table.
  const TGIFSubImage* none = doc.Images()[0];
  EXPECT_EQ(none->BoundsRect(), Rect(0, 0, 1, 1));
  EXPECT_TRUE(none->Transparent());
  EXPECT_EQ(none->ColorMap().Count(), 0);
  EXPECT_EQ(doc.BitsPerPixel(), 1);

  const Bytes first = SaveBytes(doc);
  TGIFImage again;
  LoadBytes(again, first);
  EXPECT_EQ(again.Images().Count(), 2);
  EXPECT_EQ(SaveBytes(again), first);
}

TEST(SaveReload, DocumentThatWouldWriteNoFrameIsRefused) {
  const Bytes header = Cat({
      Str("GIF89a"),
      {0, 0, 0, 0, 0x00, 0, 0},                 // screen 0x0, no global table
  });
  const Bytes emptyFrame = {
      0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,       // descriptor: 0x0, no local table
      0x02, 0x00,                               // code size 2, no data
  };
  const Bytes comment = {0x21, 0xFE, 0x02, 'h', 'i', 0x00};  // comment "hi"

  // Frames with neither pixels nor blocks: saving would lose every frame.
  TGIFImage blank;
  LoadBytes(blank, header);
  blank.Images().Add(std::make_unique<TGIFSubImage>(&blank));
  blank.Images().Add(std::make_unique<TGIFSubImage>(&blank));
  ExpectError<GIFException>([&] { SaveBytes(blank); }, gifmsg::EmptyImage);
  // Frames of width 0 read from a file show nothing, and are kept as such.
  TGIFImage zero;
  LoadBytes(zero, Cat({header, emptyFrame, emptyFrame, {0x3B}}));
  ASSERT_EQ(zero.Images().Count(), 2);
  EXPECT_NO_THROW(SaveBytes(zero));

  // Blocks of no data are not written (giflib cannot read them): a frame of
  // only such blocks writes nothing either.
  TGIFImage noData;
  LoadBytes(noData, Cat({header, {0x21, 0x99, 0x00, 0x21, 0xFE, 0x00, 0x21, 0xFF, 0x00}, {0x3B}}));
  ASSERT_EQ(noData.Images().Count(), 1);
  EXPECT_EQ(noData.Images()[0]->Extensions().Count(), 3);
  ExpectError<GIFException>([&] { SaveBytes(noData); }, gifmsg::EmptyImage);

  // A frame of blocks only is written and comes back.
  TGIFImage commented;
  LoadBytes(commented, Cat({header, comment, {0x3B}}));
  ASSERT_EQ(commented.Images().Count(), 1);
  const Bytes first = SaveBytes(commented);
  TGIFImage again;
  LoadBytes(again, first);
  ASSERT_EQ(again.Images().Count(), 1);
  EXPECT_EQ(again.Images()[0]->Extensions().Count(), 1);
  EXPECT_EQ(SaveBytes(again), first);
}

}  // namespace
