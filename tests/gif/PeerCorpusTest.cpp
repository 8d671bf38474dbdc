// Files written by other programs (tests/data/peers: gifsicle, ImageMagick,
// Pillow, ffmpeg, giflib's gifbuild, and a few crafted where no program
// writes such blocks) load here, save, and read back in giflib as what giflib
// reads from the original: screen, colour tables, frames, pixel indexes and
// every extension block's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "GifTestUtil.h"
#include "GiflibReader.h"
#include "support/TestFiles.h"

using namespace giftest;

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KLAPTOR_TEST_DATA) + "/peers"))
    if (e.path().extension() == ".gif") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

Bytes FileBytes(const std::string& path) {
  const std::string s = ReadAll(path);
  return Bytes(s.begin(), s.end());
}

// A table written back may be longer (pixels past the original entries get
// black entries); the entries that were there stay, in order.
void ExpectSameTable(const ColorMapObject* Was, const ColorMapObject* Now) {
  ASSERT_EQ(Was == nullptr, Now == nullptr);
  if (Was == nullptr) return;
  EXPECT_EQ(Was->SortFlag, Now->SortFlag);
  ASSERT_GE(Now->ColorCount, Was->ColorCount);
  for (int i = 0; i < Now->ColorCount; ++i) {
    const GifColorType want = i < Was->ColorCount ? Was->Colors[i] : GifColorType{0, 0, 0};
    const GifColorType have = Now->Colors[i];
    EXPECT_TRUE(want.Red == have.Red && want.Green == have.Green && want.Blue == have.Blue) << "entry " << i;
  }
}

// Extension blocks as giflib lists them: the function code on the first
// block, then each sub-block. A graphic control block is always written with
// its four standard bytes.
std::vector<std::pair<int, Bytes>> Blocks(const ExtensionBlock* B, int Count) {
  std::vector<std::pair<int, Bytes>> out;
  bool gce = false;
  for (int i = 0; i < Count; ++i) {
    if (B[i].Function != CONTINUE_EXT_FUNC_CODE) gce = B[i].Function == GRAPHICS_EXT_FUNC_CODE;
    if (gce && B[i].Function == CONTINUE_EXT_FUNC_CODE) continue;
    Bytes data(B[i].Bytes, B[i].Bytes + B[i].ByteCount);
    if (gce) data.resize(4, 0);
    out.emplace_back(B[i].Function, std::move(data));
  }
  return out;
}

void ExpectSameAsGiflibReads(const Bytes& Original, const Bytes& Saved) {
  GifFile was(Original);
  GifFile now(Saved);
  ASSERT_TRUE(was.Ok && now.Ok);
  const GifFileType* a = was.gif;
  const GifFileType* b = now.gif;
  EXPECT_EQ(a->SWidth, b->SWidth);
  EXPECT_EQ(a->SHeight, b->SHeight);
  EXPECT_EQ(a->SColorResolution, b->SColorResolution);
  EXPECT_EQ(a->SBackGroundColor, b->SBackGroundColor);
  EXPECT_EQ(a->AspectByte, b->AspectByte);
  ExpectSameTable(a->SColorMap, b->SColorMap);
  ASSERT_EQ(a->ImageCount, b->ImageCount);
  for (int i = 0; i < a->ImageCount; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const SavedImage& x = a->SavedImages[i];
    const SavedImage& y = b->SavedImages[i];
    EXPECT_EQ(x.ImageDesc.Left, y.ImageDesc.Left);
    EXPECT_EQ(x.ImageDesc.Top, y.ImageDesc.Top);
    ASSERT_EQ(x.ImageDesc.Width, y.ImageDesc.Width);
    ASSERT_EQ(x.ImageDesc.Height, y.ImageDesc.Height);
    EXPECT_EQ(x.ImageDesc.Interlace, y.ImageDesc.Interlace);
    ExpectSameTable(x.ImageDesc.ColorMap, y.ImageDesc.ColorMap);
    const size_t n = static_cast<size_t>(x.ImageDesc.Width) * static_cast<size_t>(x.ImageDesc.Height);
    EXPECT_EQ(Bytes(x.RasterBits, x.RasterBits + n), Bytes(y.RasterBits, y.RasterBits + n)) << "pixel indexes";
    EXPECT_EQ(Blocks(x.ExtensionBlocks, x.ExtensionBlockCount), Blocks(y.ExtensionBlocks, y.ExtensionBlockCount));
  }
  // Blocks after the last image.
  EXPECT_EQ(Blocks(a->ExtensionBlocks, a->ExtensionBlockCount), Blocks(b->ExtensionBlocks, b->ExtensionBlockCount));
}

Bytes Save(TGIFImage& Doc, TGIFCompression Compression) {
  Doc.SetCompression(Compression);
  return SaveBytes(Doc);
}

TEST(PeerCorpus, EveryFileSavesAsGiflibReadsIt) {
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_GE(files.size(), 10u);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes original = FileBytes(path);
    TGIFImage doc;
    TMemoryStream in;
    Fill(in, original);
    try {
      doc.LoadFromStream(in);
    } catch (const Exception& e) {
      ADD_FAILURE() << "load: " << e.Message();
      continue;
    }
    for (TGIFCompression c : {gcLZW, gcRLE}) {
      SCOPED_TRACE(c == gcLZW ? "LZW" : "RLE");
      Bytes saved;
      try {
        saved = Save(doc, c);
      } catch (const Exception& e) {
        ADD_FAILURE() << "save: " << e.Message();
        continue;
      }
      ExpectSameAsGiflibReads(original, saved);

      // What we wrote loads again and saves to the same bytes.
      TGIFImage again;
      TMemoryStream s;
      Fill(s, saved);
      again.LoadFromStream(s);
      EXPECT_EQ(Save(again, c), saved);
    }
  }
}

// The reader's warnings on the files that need them, and none on the others.
TEST(PeerCorpus, WarningsNameWhatWasOdd) {
  struct Case {
    const char* file;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"gifsicle-extensions.gif", {}},
      {"pillow-past-table.gif", {}},
      {"crafted-no-colour-table.gif", {}},
      {"crafted-graphic-control-sizes.gif", {gifmsg::BadGraphicControlSize, gifmsg::BadGraphicControlSize}},
      {"crafted-application-blocks.gif", {gifmsg::BadAppBlockSize, gifmsg::InvalidData}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TGIFImage doc;
    Warnings w(doc);
    doc.LoadFromFile(std::string(KLAPTOR_TEST_DATA) + "/peers/" + c.file);
    EXPECT_EQ(w.Messages(), c.warnings);
  }
}

}  // namespace
