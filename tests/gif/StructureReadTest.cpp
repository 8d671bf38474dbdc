// Reading a document's structure: signature rules, blocks between frames,
// frames without image, extension blocks of every kind, the trailer, and
// the errors and warnings on damaged input. One row per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gif/GIFImage.h"
#include "GifTestUtil.h"
#include "GiflibReader.h"

using namespace giftest;

namespace {

// Screen 1 x 1 with a 2-entry global table (black, white).
const Bytes kHeader = Cat({Str("GIF89a"), {0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00}, {0, 0, 0, 0xFF, 0xFF, 0xFF}});
// A 1 x 1 frame of pixel 0: descriptor, then code size 2 and one sub-block.
const Bytes kFrame = {0x2C, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00};
// A file that stops without this byte still loads with no warning (the "no trailer" row), so only
// some rows append it.
const Bytes kTrailer = {0x3B};
// The packed byte 0x04 puts disposal 1 in bits 2 to 4 and leaves the transparent flag clear. The
// delay is the little-endian pair 0x05 0x00, the transparent index is 0, and the final 0x00 ends
// the sub-blocks.
const Bytes kGCE = {0x21, 0xF9, 0x04, 0x04, 0x05, 0x00, 0x00, 0x00};  // delay 5, disposal 1
const Bytes kComment = {0x21, 0xFE, 0x02, 'h', 'i', 0x00};
// Only the application header with its 11-byte identifier: each row appends its own data
// sub-blocks and terminator, so rows can give short, long, unknown or cut-off sub-blocks after the
// same head.
const Bytes kLoopHead = Cat({{0x21, 0xFF, 0x0B}, Str("NETSCAPE2.0")});

// One row of the table: the bytes to load, what the load must do, and an optional deeper check. A
// non-empty error means the load must throw that message and leave the stream at 0. The warnings
// are compared exactly, in order.
struct ReadCase {
  const char* name;
  Bytes file;
  std::string error;                  // empty: loads
  std::vector<std::string> warnings;  // in order
  int frames;                         // frames in the document afterwards
  // Runs only when the frame count matched, so it can index frames without its own bounds checks.
  // It is nullptr where counts and warnings say enough.
  std::function<void(TGIFImage&)> check;
};

// Builds every row with Cat from the shared constants. Bytes(kHeader.begin() + 6, ...) keeps the
// screen descriptor and table but swaps in another six-byte signature.
std::vector<ReadCase> Cases() {
  return {
      {"plain", Cat({kHeader, kFrame, kTrailer}), "", {}, 1, nullptr},
      {"four bytes before the signature", Cat({{0x00, 0x00, 0x01, 0x2A}, kHeader, kFrame, kTrailer}), "", {}, 1,
       nullptr},
      {"lower-case signature", Cat({Str("gif89a"), Bytes(kHeader.begin() + 6, kHeader.end()), kFrame, kTrailer}), "",
       {}, 1, nullptr},
      {"version not examined", Cat({Str("GIF12x"), Bytes(kHeader.begin() + 6, kHeader.end()), kFrame, kTrailer}),
       "", {}, 1, nullptr},
      {"J instead of G", Cat({Str("JIF89a"), Bytes(kHeader.begin() + 6, kHeader.end()), kFrame, kTrailer}),
       gifmsg::BadSignature, {}, 0, nullptr},
      {"shorter than 10 bytes without signature", Str("JIF89a\x01"), gifmsg::OutOfData, {}, 0, nullptr},
      {"no trailer", Cat({kHeader, kFrame}), "", {}, 1, nullptr},
      {"zero bytes between frames", Cat({kHeader, kFrame, {0, 0, 0}, kFrame, {0}, kTrailer}), "", {}, 2, nullptr},
      {"extensions then a frame", Cat({kHeader, kLoopHead, {0x03, 0x01, 0x07, 0x00, 0x00}, kGCE, kFrame, kTrailer}),
       "", {}, 1,
       [](TGIFImage& d) {
         // Blocks read before a frame belong to that frame. The loop sub-block {0x03, 0x01, 0x07,
         // 0x00} carries id 1 and the little-endian count 7, and the GCE follows it as the second
         // extension.
         TGIFSubImage* f = d.Images()[0];
         ASSERT_EQ(f->Extensions().Count(), 2);
         auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(f->Extensions()[0]);
         ASSERT_NE(loop, nullptr);
         EXPECT_EQ(loop->Loops(), 7);
         ASSERT_NE(f->GraphicControlExtension(), nullptr);
         EXPECT_EQ(f->GraphicControlExtension()->Delay(), 5);
         // Disposal 1 from the packed byte 0x04 maps to dmNoDisposal.
         EXPECT_EQ(f->GraphicControlExtension()->Disposal(), dmNoDisposal);
       }},
      {"zero between extensions and image",
       Cat({kHeader, kGCE, {0x00}, kFrame, kTrailer}), "", {gifmsg::BadExtensionLabel}, 2,
       [](TGIFImage& d) {
         // The stray 0x00 after the GCE is warned about and closes the frame that holds the GCE,
         // which becomes a frame without image. The real image that follows starts a second frame
         // with no extensions of its own.
         EXPECT_TRUE(d.Images()[0]->Empty());
         EXPECT_EQ(d.Images()[0]->Extensions().Count(), 1);
         EXPECT_FALSE(d.Images()[1]->Empty());
         EXPECT_EQ(d.Images()[1]->Extensions().Count(), 0);
       }},
      {"comment after the last image", Cat({kHeader, kFrame, kComment, kTrailer}), "", {}, 2,
       [](TGIFImage& d) {
         // A block after the last image cannot join a following frame, so it forms a frame of its
         // own with no image. That is why this row counts 2 frames.
         TGIFSubImage* f = d.Images()[1];
         EXPECT_TRUE(f->Empty());
         ASSERT_EQ(f->Extensions().Count(), 1);
         auto* c = dynamic_cast<TGIFCommentExtension*>(f->Extensions()[0]);
         ASSERT_NE(c, nullptr);
         // Each comment sub-block becomes one entry of Text: the single 2-byte sub-block gives the
         // one line "hi".
         ASSERT_EQ(c->Text().Count(), 1);
         EXPECT_EQ(c->Text()[0], "hi");
       }},
      {"unknown block type", Cat({kHeader, kFrame, {0x99}, kFrame, kTrailer}), "",
       {gifmsg::UnknownBlockType, gifmsg::BadTrailer}, 1, nullptr},
      {"unknown extension label kept raw",
       Cat({kHeader, {0x21, 0xCE, 0x02, 'n', 'm', 0x01, 0x00, 0x00}, kFrame, kTrailer}), "", {}, 1,
       [](TGIFImage& d) {
         // Label 0xCE has no class of its own, so both sub-blocks stay raw. The second has size 1
         // holding a 0x00 byte, and it must not be taken for the terminator that follows it.
         ASSERT_EQ(d.Images()[0]->Extensions().Count(), 1);
         auto* x = dynamic_cast<TGIFUnknownExtension*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(x, nullptr);
         // The label byte is kept, so a save can write the block back under 0xCE.
         EXPECT_EQ(x->ExtensionType(), 0xCE);
         ASSERT_EQ(x->Blocks().size(), 2u);
         EXPECT_EQ(Bytes(x->Blocks()[0]->Data(), x->Blocks()[0]->Data() + 2), Str("nm"));
         EXPECT_EQ(x->Blocks()[1]->Size(), 1);
       }},
      // Browsers draw nothing of it: one transparent pixel does the same in
      // every reader, inside the screen, restoring nothing.
      {"frame of width 0 becomes one transparent pixel",
       Cat({kHeader, {0x21, 0xF9, 0x04, 0x08, 0x07, 0x00, 0x00, 0x00}, {0x2C, 9, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00},
            {0x02, 0x02, 0x44, 0x01, 0x00}, kFrame, kTrailer}),
       "", {gifmsg::ZeroSizeFrame}, 2,
       [](TGIFImage& d) {
         // The descriptor gives left 9, width 0 and height 1. The reader moves the frame to (0,0)
         // as 1 x 1, and its image data is still consumed, so the next frame is read from its own
         // place.
         TGIFSubImage* f = d.Images()[0];
         EXPECT_EQ(f->BoundsRect(), Rect(0, 0, 1, 1));
         // The warning users and scripts know, a detail at most after it.
         EXPECT_EQ(std::string(gifmsg::ZeroSizeFrame).rfind("Image exceeds Logical Screen size", 0), 0u);
         // The one pixel holds the GCE's transparent index, so the frame draws nothing.
         ASSERT_TRUE(f->Transparent());
         EXPECT_EQ(f->Data()[0], f->GraphicControlExtension()->TransparentColorIndex());
         // The GCE's packed byte 0x08 asked for disposal 2. It comes back as dmNoDisposal, while
         // the delay of 7 is kept.
         EXPECT_EQ(f->GraphicControlExtension()->Delay(), 7) << "its time stays";
         EXPECT_EQ(f->GraphicControlExtension()->Disposal(), dmNoDisposal);
         EXPECT_EQ(d.Images()[1]->BoundsRect(), Rect(0, 0, 1, 1)) << "the next frame read from its place";
       }},
      {"frame beyond the screen kept as is", Cat({kHeader, {0x2C, 5, 0, 0, 0, 3, 0, 1, 0, 0},
                                                   {0x02, 0x02, 0x44, 0x01, 0x00}, kTrailer}),
       "", {std::string(gifmsg::MissingPixels) + ": frame 0 misses 2 of 3 pixels"}, 1, [](TGIFImage& d) {
         // Left 5 and width 3 give Rect(5, 0, 8, 1), past the 1-wide screen. The data holds only
         // one pixel (clear, 0, end), hence "misses 2 of 3" in the warning, and the screen width
         // stays 1.
         EXPECT_EQ(d.Images()[0]->BoundsRect(), Rect(5, 0, 8, 1));
         EXPECT_EQ(d.Width(), 1);
       }},
      {"global table cut short", Bytes(kHeader.begin(), kHeader.end() - 1), gifmsg::OutOfData, {}, 0, nullptr},
      {"descriptor cut short", Cat({kHeader, Bytes(kFrame.begin(), kFrame.begin() + 6)}), gifmsg::OutOfData, {}, 0,
       nullptr},
      {"local table cut short", Cat({kHeader, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81}, {1, 2, 3}}), gifmsg::OutOfData,
       {}, 0, nullptr},
      {"lone introducer at the end keeps the frames before it", Cat({kHeader, kFrame, {0x21}}), "",
       {gifmsg::OutOfData}, 1, nullptr},
      {"cut inside the second frame's descriptor keeps the first",
       Cat({kHeader, kFrame, kGCE, Bytes(kFrame.begin(), kFrame.begin() + 6)}), "", {gifmsg::OutOfData}, 1, nullptr},
      {"cut inside the second frame's image data", Cat({kHeader, kFrame, Bytes(kFrame.begin(), kFrame.end() - 3)}),
       "", {gifmsg::OutOfData, std::string(gifmsg::MissingPixels) + ": frame 1 misses 1 of 1 pixels"}, 2, nullptr},
      {"application label as the last byte", Cat({kHeader, kFrame, {0x21, 0xFF}}), "", {gifmsg::OutOfData}, 1,
       nullptr},
      {"plain-text header cut", Cat({kHeader, kFrame, {0x21, 0x01, 0x0C, 0x00, 0x00}}), "", {gifmsg::OutOfData}, 1,
       nullptr},
      {"comment running to the end of the file", Cat({kHeader, kFrame, {0x21, 0xFE, 0x02, 'h', 'i', 0x05, 'a', 'b'}}),
       "", {gifmsg::OutOfData}, 2,
       [](TGIFImage& d) {
         // The second sub-block declares 5 bytes, but only "ab" remains. The partial data is kept
         // as a second Text line, and the comment, following the last image, forms frame 1.
         auto* c = dynamic_cast<TGIFCommentExtension*>(d.Images()[1]->Extensions()[0]);
         ASSERT_NE(c, nullptr);
         ASSERT_EQ(c->Text().Count(), 2);
         EXPECT_EQ(c->Text()[1], "ab");
       }},
      {"graphic control of size 5", Cat({kHeader, {0x21, 0xF9, 0x05, 0x05, 0x0A, 0x00, 0x01, 0x77, 0x00}, kFrame,
                                         kTrailer}),
       "", {gifmsg::BadGraphicControlSize}, 1,
       [](TGIFImage& d) {
         // Size 5 data: 0x05 gives disposal 1 with the transparent flag set, 0x0A 0x00 gives delay
         // 10, and 0x01 is the transparent index. The extra byte 0x77 is dropped with one warning,
         // and the block stays a single extension.
         TGIFGraphicControlExtension* g = d.Images()[0]->GraphicControlExtension();
         ASSERT_NE(g, nullptr);
         EXPECT_EQ(g->Delay(), 10);
         EXPECT_EQ(g->Disposal(), dmNoDisposal);
         EXPECT_EQ(g->TransparentColorIndex(), 1);
         EXPECT_TRUE(d.Images()[0]->Transparent());
         EXPECT_EQ(d.Images()[0]->Extensions().Count(), 1);
       }},
      {"graphic control of size 3", Cat({kHeader, {0x21, 0xF9, 0x03, 0x04, 0x0A, 0x00, 0x00}, kFrame, kTrailer}), "",
       {gifmsg::BadGraphicControlSize}, 1,
       [](TGIFImage& d) { EXPECT_EQ(d.Images()[0]->GraphicControlExtension()->Delay(), 10); }},
      {"graphic control with one more sub-block",
       Cat({kHeader, {0x21, 0xF9, 0x04, 0x00, 0x07, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x00}, kFrame, kTrailer}), "",
       {gifmsg::BadGraphicControlSize}, 1,
       [](TGIFImage& d) { EXPECT_EQ(d.Images()[0]->GraphicControlExtension()->Delay(), 7); }},
      {"plain text of 13 header bytes",
       Cat({kHeader, {0x21, 0x01, 0x0D, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 9}, {0x01, 'x', 0x00}, kFrame, kTrailer}),
       "", {}, 1,
       [](TGIFImage& d) {
         // The standard 12 header bytes are read at their usual offsets (grid height 4 from bytes
         // 7 and 8, background 8 from byte 12). BlockSize keeps 13, so the extra 13th byte goes
         // back out on save.
         auto* t = dynamic_cast<TGIFTextExtension*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->BlockSize(), 13);
         EXPECT_EQ(t->GridHeight(), 4);
         EXPECT_EQ(t->BackgroundColorIndex(), 8);
         ASSERT_EQ(t->Text().Count(), 1);
         EXPECT_EQ(t->Text()[0], "x");
       }},
      {"graphic control cut by the end", Cat({kHeader, kFrame, {0x21, 0xF9, 0x04, 0x01}}), "",
       {gifmsg::OutOfData}, 2, nullptr},
      {"transparent control fills the frame", Cat({kHeader, {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00},
                                                   kFrame, kTrailer}),
       "", {}, 1, [](TGIFImage& d) { EXPECT_TRUE(d.Images()[0]->Transparent()); }},
      {"application block size below 10", Cat({kHeader, {0x21, 0xFF, 0x05}, Str("NETSC"), {0}, kFrame}), "",
       {gifmsg::BadAppBlockSize}, 1,
       [](TGIFImage& d) {
         // A size below 10 cannot hold an identifier and code. The five bytes read are kept as the
         // identifier, and no looping block is recognised even though they begin like one.
         auto* app = dynamic_cast<TGIFUnknownAppExtension*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(app, nullptr);
         EXPECT_EQ(app->BlockSize(), 5);
         EXPECT_EQ(app->IdentifierBytes(), "NETSC");
       }},
      {"application block size 0", Cat({kHeader, {0x21, 0xFF, 0x00}, kFrame}), "", {gifmsg::BadAppBlockSize}, 1,
       nullptr},
      {"looping sub-block too short", Cat({kHeader, kLoopHead, {0x02, 0x01, 0x00, 0x00}, kFrame}), "",
       {gifmsg::InvalidData}, 1,
       [](TGIFImage& d) {
         // The sub-block {0x02, 0x01, 0x00} has id 1 but only one count byte. The count stays 0,
         // and the short sub-block is kept as the block's only data, so it is written back as
         // read.
         auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(loop, nullptr);
         EXPECT_EQ(loop->Loops(), 0);
         ASSERT_EQ(loop->Blocks().size(), 1u);
       }},
      {"buffering sub-block too short", Cat({kHeader, kLoopHead, {0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, kFrame}), "",
       {gifmsg::InvalidData}, 1, nullptr},
      {"looping block with buffer size and an unknown sub-block",
       Cat({kHeader, kLoopHead, {0x03, 0x01, 0x02, 0x00}, {0x05, 0x02, 0x00, 0x10, 0x00, 0x00},
            {0x02, 0x07, 0x55}, {0x00}, kFrame, kTrailer}),
       "", {}, 1, [](TGIFImage& d) {
         // Sub-blocks: id 1 with count 2; id 2 with the 4-byte little-endian buffer size
         // 0x00001000, which is 4096; then id 7, which is unknown and skipped here, while the
         // terminator closes the block.
         auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(loop, nullptr);
         EXPECT_EQ(loop->Loops(), 2);
         EXPECT_EQ(loop->BufferSize(), 4096);
       }},
      {"looping block ended by the end of the stream", Cat({kHeader, kFrame, kLoopHead, {0x03, 0x01}}), "",
       {gifmsg::OutOfData}, 2, nullptr},
      {"looping block ended inside a skipped sub-block", Cat({kHeader, kFrame, kLoopHead, {0x09, 0x07, 0x01}}), "",
       {gifmsg::OutOfData}, 2, nullptr},
      {"unknown application block ended by the end of the stream",
       Cat({kHeader, kFrame, {0x21, 0xFF, 0x0B}, Str("XYZWVUTS1.0"), {0x02, 0x01, 0x02}}), "", {}, 2,
       [](TGIFImage& d) {
         // The one complete sub-block is kept even though no terminator follows, and this row
         // expects no warning for it.
         auto* app = dynamic_cast<TGIFUnknownAppExtension*>(d.Images()[1]->Extensions()[0]);
         ASSERT_NE(app, nullptr);
         EXPECT_EQ(app->Blocks().size(), 1u);
       }},
      {"unknown application sub-block cut short",
       Cat({kHeader, kFrame, {0x21, 0xFF, 0x0B}, Str("XYZWVUTS1.0"), {0x05, 0x01, 0x02}}), "", {gifmsg::OutOfData}, 2,
       [](TGIFImage& d) {
         // The sub-block declares 5 bytes and only 2 remain. Those 2 are kept as a block of size
         // 2, with an OutOfData warning.
         auto* app = dynamic_cast<TGIFUnknownAppExtension*>(d.Images()[1]->Extensions()[0]);
         ASSERT_NE(app, nullptr);
         ASSERT_EQ(app->Blocks().size(), 1u);
         EXPECT_EQ(app->Blocks()[0]->Size(), 2);
       }},
      {"application block size 10",
       Cat({kHeader, {0x21, 0xFF, 0x0A}, Str("ABCDEFGH12"), {0x01, 0x2A, 0x00}, kFrame, kTrailer}), "", {}, 1,
       [](TGIFImage& d) {
         // With size 10, IdentifierString reports 11 characters: the 10 read, then a zero byte.
         auto* app = dynamic_cast<TGIFUnknownAppExtension*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(app, nullptr);
         EXPECT_EQ(app->IdentifierString(), std::string("ABCDEFGH12\0", 11));
       }},
      {"oversized application block read as unregistered",
       Cat({kHeader, {0x21, 0xFF, 0x0D}, Str("NETSCAPE2.0xy"), {0x03, 0x01, 0x05, 0x00, 0x00}, kFrame, kTrailer}),
       "", {}, 1, [](TGIFImage& d) {
         // With size 13, the first 11 bytes form the identifier and "xy" follows. The block is not
         // treated as looping, so the 3-byte sub-block stays raw.
         auto* app = dynamic_cast<TGIFUnknownAppExtension*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(app, nullptr);
         EXPECT_EQ(app->IdentifierString(), "NETSCAPE2.0");
         ASSERT_EQ(app->Blocks().size(), 1u);
         EXPECT_EQ(app->Blocks()[0]->Size(), 3);
       }},
      {"animation extension block is a looping block",
       Cat({kHeader, {0x21, 0xFF, 0x0B}, Str("ANIMEXTS1.0"), {0x03, 0x01, 0x03, 0x00, 0x00}, kFrame, kTrailer}), "",
       {}, 1, [](TGIFImage& d) {
         // ANIMEXTS1.0 is parsed like the looping block (id 1, count 3) but keeps its own
         // identifier.
         auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(d.Images()[0]->Extensions()[0]);
         ASSERT_NE(loop, nullptr);
         EXPECT_EQ(loop->Loops(), 3);
         EXPECT_EQ(loop->IdentifierString(), "ANIMEXTS1.0");
       }},
  };
}

TEST(StructureRead, Cases) {
  for (const ReadCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TGIFImage doc;
    // w gathers the warnings that doc reports during the load, for comparison with the row.
    Warnings w(doc);
    TMemoryStream s;
    Fill(s, c.file);
    if (c.error.empty()) {
      try {
        doc.LoadFromStream(s);
      } catch (const Exception& e) {
        ADD_FAILURE() << "have error \"" << e.Message() << "\", want none";
        // Skips the warning and frame-count checks for this row, since they would only repeat the
        // failure.
        continue;
      }
    } else {
      ExpectError<GIFException>([&] { doc.LoadFromStream(s); }, c.error);
      // A failing load is required to put the stream back at position 0.
      EXPECT_EQ(s.Position(), 0) << "stream position not restored";
    }
    EXPECT_EQ(w.Messages(), c.warnings);
    EXPECT_EQ(doc.Images().Count(), c.frames);
    // The count guard keeps check from indexing frames that do not exist.
    if (c.check && doc.Images().Count() == c.frames) c.check(doc);
  }
}

// Blocks keep their place and their bytes through a load and a save: every
// kind of block, with the sizes and sub-blocks other programs write.
TEST(StructureRead, BlocksSurviveALoadAndSave) {
  // Two raw sub-blocks of 3 and 1 bytes under an unregistered identifier, with its terminator.
  const Bytes unknownApp = Cat({{0x21, 0xFF, 0x0B}, Str("XYZWVUTS1.0"), {0x03, 0x09, 0x08, 0x07}, {0x01, 0x42}, {0}});
  // A looping block under ANIMEXTS1.0 with count 0.
  const Bytes anim = Cat({{0x21, 0xFF, 0x0B}, Str("ANIMEXTS1.0"), {0x03, 0x01, 0x00, 0x00, 0x00}});
  // Looping block with a buffering sub-block, one of id 7 and a short one of id 1.
  const Bytes loop = Cat({kLoopHead, {0x03, 0x01, 0x02, 0x00}, {0x05, 0x02, 0x00, 0x10, 0x00, 0x00},
                          {0x02, 0x07, 0x55}, {0x01, 0x01}, {0x00}});
  const Bytes name = {0x21, 0xCE, 0x05, 'f', 'i', 'r', 's', 't', 0x00};           // gifsicle's frame name
  const Bytes private42 = {0x21, 0x42, 0x02, 'h', 'i', 0x01, 0x00, 0x00};         // a label of its own
  const Bytes empty99 = {0x21, 0x99, 0x00};                                       // no sub-blocks at all:
  const Bytes text13 = Cat({{0x21, 0x01, 0x0D}, Bytes(13, 0x31), {0x01, 'x', 0x00}});  // plain text, 13 header bytes
  const Bytes text0 = {0x21, 0x01, 0x00};                                         // (dropped, see below)
  const Bytes app10 = Cat({{0x21, 0xFF, 0x0A}, Str("ABCDEFGH12"), {0x01, 0x2A, 0x00}});
  const Bytes app12 = Cat({{0x21, 0xFF, 0x0C}, Str("ABCDEFGH1234"), {0x01, 0x2A, 0x00}});
  const Bytes app5 = Cat({{0x21, 0xFF, 0x05}, Str("ABCDE"), {0x00}});
  const Bytes app0 = {0x21, 0xFF, 0x00};
  // Sorted global table of 4 entries, colour resolution 5 bits, aspect 49.
  const Bytes header = Cat({Str("GIF89a"), {0x01, 0x00, 0x01, 0x00, 0xC9, 0x00, 0x31}, Bytes(12, 0x40)});
  // A sorted local table of 2 entries.
  const Bytes sortedLocal = {0x2C, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0xA0, 1, 2, 3, 4, 5, 6, 0x02, 0x02, 0x44, 0x01, 0x00};
  // The seven blocks before kFrame belong to frame 0. text13 through app0 belong to the frame of
  // sortedLocal, and kComment after the last image is a third frame.
  const Bytes file = Cat({header, anim, unknownApp, loop, name, private42, empty99, kGCE, kFrame, text13, text0,
                          app10, app12, app5, app0, sortedLocal, kComment, kTrailer});
  TGIFImage doc;
  Warnings w(doc);
  TMemoryStream s;
  Fill(s, file);
  doc.LoadFromStream(s);
  // Three frames: kFrame, sortedLocal, and the image-less frame holding the trailing comment.
  ASSERT_EQ(doc.Images().Count(), 3);
  // The packed byte 0xC9 has the global sort bit 0x08 set. The local packed byte 0xA0 is 0x80
  // (table present) plus 0x20 (sort) with size 0, which gives 2 entries.
  EXPECT_TRUE(doc.GlobalColorMap().SortFlag());
  EXPECT_TRUE(doc.Images()[1]->ColorMap().SortFlag());
  // Blocks without any data are not written: giflib cannot read them.
  Bytes kept = Cat({header, anim, unknownApp, loop, name, private42, kGCE, kFrame, text13, app10, app12, app5,
                    sortedLocal, kComment, kTrailer});
  // Of the blocks in file, only empty99, text0 and app0 are left out. app5 still carries five
  // identifier bytes and is kept.
  EXPECT_EQ(SaveBytes(doc), kept);

  // A changed loop count goes into the sub-block that carries it; the others stay.
  auto* l = dynamic_cast<TGIFAppExtNSLoop*>(doc.Images()[0]->Extensions()[2]);
  // Extensions()[2] is the third block of frame 0, counting anim, then unknownApp, then loop.
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Loops(), 2);
  l->SetLoops(9);
  Bytes want = kept;
  const auto at = std::search(want.begin(), want.end(), loop.begin(), loop.end()) - want.begin();
  // at is where loop starts in kept. Past kLoopHead, the sub-block's size byte 0x03 and id 0x01
  // come next, so +2 lands on the low count byte, which changes from 2 to 9.
  want[static_cast<size_t>(at) + kLoopHead.size() + 2] = 9;
  EXPECT_EQ(SaveBytes(doc), want);
}

// A table's sort flag as read is written back, but the map is not taken as
// sorted by use: a colour listed twice is found at its latest entry, as in
// any unsorted map. Changing the entries drops the flag.
TEST(StructureRead, SortFlagIsKeptButLeavesTheSearchOrderAlone) {
  // Global table of 4 entries, sort flag set: red, blue, green, blue.
  const Bytes header = Cat({Str("GIF89a"), {0x01, 0x00, 0x01, 0x00, 0x89, 0x00, 0x00},
                            {0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF}});
  // A local table of 2 entries, sort flag set: white, white.
  const Bytes sortedLocal = {0x2C, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0xA0,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x02, 0x44, 0x01, 0x00};
  // The file must come back byte for byte, including both sort flags.
  const Bytes file = Cat({header, kFrame, sortedLocal, kTrailer});
  TGIFImage doc;
  TMemoryStream s;
  Fill(s, file);
  doc.LoadFromStream(s);
  ASSERT_EQ(doc.Images().Count(), 2);
  TGIFColorMap& global = doc.GlobalColorMap();
  TGIFColorMap& local = doc.Images()[1]->ColorMap();
  // A set sort flag does not make a map optimized, so lookups do not assume any order.
  EXPECT_FALSE(global.Optimized());
  EXPECT_FALSE(local.Optimized());
  // Blue is listed at entries 1 and 3; the later one, 3, is found.
  EXPECT_EQ(global.IndexOf(clBlue), 3);
  // Both local entries are white; the later one, 1, is found.
  EXPECT_EQ(local.IndexOf(clWhite), 1);
  EXPECT_EQ(SaveBytes(doc), file);

  // Any change to a table's entries clears its sort flag on the next save.
  global.Delete(3);
  local.Add(clBlack);
  const Bytes saved = SaveBytes(doc);
  ASSERT_GT(saved.size(), 10u);
  // Byte 10 is the screen's packed byte: 6 signature bytes plus 4 bytes of width and height come
  // before it. 0x08 is its sort bit.
  EXPECT_EQ(saved[10] & 0x08, 0) << "global table changed: no sort flag";
  const Bytes localDescriptor = {0x2C, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00};
  // The search starts past the 13-byte signature and screen descriptor. The first match is
  // kFrame's descriptor and the second is the frame with the local table, whose packed byte at
  // offset 9 holds the local sort bit 0x20.
  const auto at = std::search(saved.begin() + 13, saved.end(), localDescriptor.begin(), localDescriptor.end());
  ASSERT_NE(at, saved.end());
  const auto second = std::search(at + 1, saved.end(), localDescriptor.begin(), localDescriptor.end());
  ASSERT_NE(second, saved.end());
  EXPECT_EQ(second[9] & 0x20, 0) << "local table changed: no sort flag";
}

// The earlier 3 x 3 frame and its red and blue entries must all be gone. Only what the file holds
// remains: 1 frame, width 1, and 2 global entries.
TEST(StructureRead, LoadingClearsButKeepsNothingFromBefore) {
  TGIFImage doc;
  AddFrame(doc, 3, 3, {clRed, clBlue});
  TMemoryStream s;
  Fill(s, Cat({kHeader, kFrame, kTrailer}));
  doc.LoadFromStream(s);
  EXPECT_EQ(doc.Images().Count(), 1);
  EXPECT_EQ(doc.Width(), 1);
  EXPECT_EQ(doc.GlobalColorMap().Count(), 2);
}

// Saving reports Starting (sender doc), one Running call per frame from the image list at
// frame/count percent (50, then 100), then Ending at 100 with redraw set.
TEST(StructureRead, ProgressStages) {
  TGIFImage doc;
  struct Call {
    void* sender;
    TProgressStage stage;
    int percent;
    bool redraw;
    std::string msg;
  };
  std::vector<Call> calls;
  doc.OnProgress = [&](void* sender, TProgressStage stage, uint8_t pct, bool redraw, const TRect& r,
                       const std::string& msg) {
    // Every call, in every stage, passes an empty rectangle.
    EXPECT_EQ(r, Rect(0, 0, 0, 0));
    calls.push_back({sender, stage, pct, redraw, msg});
  };
  AddFrame(doc, 1, 1, {clBlack, clWhite});
  AddFrame(doc, 1, 1, {clBlack, clWhite});
  TMemoryStream s;
  doc.SaveToStream(s);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].sender, &doc);
  EXPECT_EQ(calls[0].stage, psStarting);
  EXPECT_EQ(calls[0].msg, gifmsg::ProgressSaving);
  EXPECT_EQ(calls[1].sender, &doc.Images());
  EXPECT_EQ(calls[1].percent, 50);
  EXPECT_EQ(calls[2].percent, 100);
  EXPECT_EQ(calls[3].stage, psEnding);
  EXPECT_EQ(calls[3].percent, 100);
  EXPECT_TRUE(calls[3].redraw);

  calls.clear();
  s.SetPosition(0);
  doc.LoadFromStream(s);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].msg, gifmsg::ProgressLoading);
  EXPECT_EQ(calls[1].stage, psRunning);
  EXPECT_EQ(calls[1].sender, &doc.Images());
  // Loading reports from the stream position. After the second frame only the 1-byte trailer is
  // left, so the percent is (size - 1) * 100 / size.
  EXPECT_EQ(calls[2].percent, MulDiv(static_cast<int>(s.Size() - 1), 100, static_cast<int>(s.Size())));
  EXPECT_EQ(calls[3].stage, psEnding);
  EXPECT_EQ(calls[3].percent, 100);

  // An error ends the progress at 0 %.
  calls.clear();
  // A document with no frames cannot be saved. Its progress is just Starting, then Ending at 0.
  TGIFImage empty;
  empty.OnProgress = doc.OnProgress;
  EXPECT_THROW(empty.SaveToStream(s), GIFException);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].stage, psEnding);
  EXPECT_EQ(calls[1].percent, 0);
}

// Every truncation of a valid file ends in a document or a clear error.
TEST(StructureRead, EveryTruncationEndsCleanly) {
  // The file holds a loop block, a GCE, a frame, a comment, a plain text block with a 12-byte
  // header, a second frame and the trailer. Every prefix length from 0 to the whole file is tried.
  const Bytes file = Cat({kHeader, kLoopHead, {0x03, 0x01, 0x00, 0x00, 0x00}, kGCE, kFrame, kComment,
                          {0x21, 0x01, 0x0C}, Bytes(12, 0), {0x01, 'x', 0x00}, kFrame, kTrailer});
  for (size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    TGIFImage doc;
    TMemoryStream s;
    Fill(s, Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    // Only GIFException is caught, so any other exception type escaping a load fails the test.
    try {
      doc.LoadFromStream(s);
    } catch (const GIFException&) {
    }
  }
}

// Every byte of a valid file replaced by values that matter to the block
// structure: each case ends in a document or in a clear error, and every
// document that loads saves a file that giflib reads.
TEST(StructureRead, EveryByteReplacedEndsCleanly) {
  const Bytes file = Cat({kHeader, kLoopHead, {0x03, 0x01, 0x00, 0x00, 0x00}, kGCE, kFrame, kComment,
                          {0x21, 0xFF, 0x0B}, Str("XYZWVUTS1.0"), {0x01, 0x42, 0x00}, kFrame, kTrailer});
  // The values include the extension, image and trailer introducers (0x21, 0x2C, 0x3B), extension
  // labels (0x01, 0xF9, 0xFE, 0xFF), the application sizes 0x0A and 0x0B, and 0x00.
  const uint8_t values[] = {0x00, 0x01, 0x0A, 0x0B, 0x21, 0x2C, 0x3B, 0x7F, 0xF9, 0xFE, 0xFF};
  // Both counts must end above zero, so the damaged inputs reach both the load path and the error
  // path.
  int loaded = 0, failed = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    for (uint8_t v : values) {
      Bytes damaged = file;
      damaged[i] = v;
      TGIFImage doc;
      TMemoryStream s;
      Fill(s, damaged);
      try {
        doc.LoadFromStream(s);
        ++loaded;
        TMemoryStream out;
        // A document whose frames have neither image nor extensions would be refused on save with
        // EmptyImage, so such documents are not saved.
        bool writesFrame = false, hasImage = false;
        for (int k = 0; k < doc.Images().Count(); ++k) {
          writesFrame = writesFrame || !doc.Images()[k]->Empty() || doc.Images()[k]->Extensions().Count() > 0;
          hasImage = hasImage || !doc.Images()[k]->Empty();
        }
        if (!writesFrame) continue;
        doc.SaveToStream(out);
        // (giflib refuses a file without any image, legal as it is.)
        if (!hasImage) continue;
        SCOPED_TRACE(testing::Message() << "byte " << i << " = " << int(v));
        GifFile g(StreamBytes(out));
      } catch (const Exception& e) {
        ++failed;
        // The catch covers errors from the save as well as the load, and each must carry a
        // message.
        EXPECT_FALSE(e.Message().empty());
      }
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
