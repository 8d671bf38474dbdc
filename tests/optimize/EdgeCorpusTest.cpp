// The crafted edge cases of tests/data/edge (make.py there says how each is
// laid out): recoded or optimised, each shows what it showed before, read
// back by giflib; the cases browsers read their own way keep what browsers
// show. The viewers check (tools/viewers-check.sh) runs the same files
// through chromium, Pillow and ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "gif/GIFImage.h"
#include "optimize/OptimizeTestKit.h"

namespace {

using namespace otest;
namespace fs = std::filesystem;

const fs::path kEdge = fs::path(KLAPTOR_TEST_DATA) / "edge";

void Load(TGIFImage& Doc, const std::string& Name) {
  TMemoryStream s;
  s.LoadFromFile((kEdge / Name).string());
  s.SetPosition(0);
  Doc.LoadFromStream(s);
}

struct Treatment {
  const char* Name;
  std::function<void(TGIFImage&)> Apply;
};
const Treatment kTreatments[] = {
    {"recode", [](TGIFImage&) {}},
    {"for size", [](TGIFImage& d) { d.OptimizeForSize(2); }},
    {"for size, level 3", [](TGIFImage& d) { d.OptimizeForSize(3); }},
    {"shared map, merge, crop",
     [](TGIFImage& d) {
       d.OptimizeColorMaps();
       d.Optimize(foMerge | foCrop, ReduceNone, DitherNone, 0);
     }},
    {"all five", [](TGIFImage& d) { d.Optimize(31, ReduceNone, DitherNone, 8); }},
};

TEST(EdgeCorpus, EveryCaseShowsTheSamePicturesAfterRecodeAndOptimise) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kEdge)) {
    if (entry.path().extension() != ".gif") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TGIFImage probe;
    Load(probe, name);
    bool image = false;
    for (int i = 0; i < probe.Images().Count(); ++i) image = image || !probe.Images()[i]->Empty();
    if (!image) continue;  // nothing to show (the command tests take these)
    ++files;
    const std::vector<Shown> want = Play(FromDocument(probe));
    for (const Treatment& t : kTreatments) {
      SCOPED_TRACE(t.Name);
      TGIFImage doc;
      Load(doc, name);
      ASSERT_NO_THROW(t.Apply(doc));
      PlainAnimation read;
      std::string error;
      ASSERT_TRUE(FromGiflib(SaveToBytes(doc), read, error)) << error;
      EXPECT_EQ("", CompareTimelines(want, Play(read)));
    }
  }
  EXPECT_GE(files, 12);
}

// What browsers show of the odd ones, worked out by hand from make.py.
TEST(EdgeCorpus, CasesBrowsersReadTheirOwnWay) {
  const uint32_t black = 0xFF000000u, red = 0xFFFF0000u;
  {
    SCOPED_TRACE("a frame of width 0 draws nothing and keeps its time");
    TGIFImage doc;
    Load(doc, "zero-width-frame.gif");
    ASSERT_EQ(doc.Images().Count(), 3);
    const std::vector<Shown> shown = Play(FromDocument(doc));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Time, 40);
    EXPECT_EQ(shown[0].Screen, Picture(8 * 6, black));
    doc.OptimizeForSize(2);
    EXPECT_EQ(doc.Images().Count(), 2) << "its time goes to the frame before";
    EXPECT_EQ("", CompareTimelines(shown, Play(FromDocument(doc))));
  }
  {
    SCOPED_TRACE("a frame without any colour table is black, also once a shared table exists");
    TGIFImage doc;
    Load(doc, "no-colour-table.gif");
    doc.OptimizeForSize(2);
    ASSERT_GT(doc.GlobalColorMap().Count(), 0);
    const std::vector<Shown> shown = Play(FromDocument(doc));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Screen, Picture(8 * 8, black));
    EXPECT_EQ(shown[1].Screen[0], red);
  }
  {
    SCOPED_TRACE("the background entry keeps its colour, used by no pixel");
    for (const bool forSize : {true, false}) {
      TGIFImage doc;
      Load(doc, "background-entry-unused.gif");
      if (forSize)
        doc.OptimizeForSize(2);
      else
        doc.Optimize(foColorMaps, ReduceNone, DitherNone, 0);
      const int bg = doc.Header().BackgroundColorIndex();
      ASSERT_LT(bg, doc.GlobalColorMap().Count());
      EXPECT_EQ(doc.GlobalColorMap().Entry(bg), (TGIFColor{0, 160, 0}));
    }
    // Sorted, it moves with its colour.
    TGIFImage doc;
    Load(doc, "interlaced-small-frames.gif");
    doc.OptimizeForSize(2);
    EXPECT_EQ(doc.GlobalColorMap().Entry(doc.Header().BackgroundColorIndex()), (TGIFColor{255, 255, 255}));
  }
}

}  // namespace
