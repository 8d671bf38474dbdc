// The size optimiser makes each frame's tries on several threads: the file
// must not depend on how many, nor on the shortcuts its tries take (the
// bytes are those of the optimiser before them, kept in the tests).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include "gif/GIFImage.h"
#include "gif/optimize/SizeOptimizer.h"
#include "optimize/OptimizeTestKit.h"
#include "optimize/ReferenceSizeOptimizer.h"
#include "support/ScopedThreads.h"
#include "support/TestFiles.h"

using namespace otest;

namespace {

void Load(const Bytes& File, TGIFImage& Doc) {
  TMemoryStream in;
  in.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  in.SetPosition(0);
  Doc.LoadFromStream(in);
}

Bytes OptimizedWith(int Threads, const Bytes& File, int Level) {
  const ScopedThreads threads(Threads);
  TGIFImage doc;
  Load(File, doc);
  doc.OptimizeForSize(Level);
  return SaveToBytes(doc);
}

Bytes OptimizedByReference(const Bytes& File, int Level) {
  TGIFImage doc;
  Load(File, doc);
  ReferenceOptimizeForSize(doc, Level);
  return SaveToBytes(doc);
}

// Frames large enough to be tried on several threads: bands of rows that
// change from frame to frame over a striped board, with a few stray pixels,
// some frames transparent, some with tables of their own.
Bytes LargeAnimation(std::mt19937& Rng) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  TGIFImage doc;
  const int w = uniform(120, 260), h = uniform(30, 60);
  doc.Header().SetWidth(w);
  doc.Header().SetHeight(h);
  SetGlobal(doc, {{0, 0, 0}, {255, 200, 0}, {40, 40, 40}, {200, 200, 200}, {255, 0, 0}, {0, 0, 255}});
  std::vector<uint8_t> board(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) board[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x / 7 + y / 5) % 3);
  for (int i = 0; i < 10; ++i) {
    const int top = uniform(0, h - 8), rows = uniform(4, h - top);
    for (int y = top; y < top + rows; ++y)
      for (int x = 0; x < w; ++x)
        board[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x / uniform(3, 9) + i) % 4);
    for (int k = 0; k < 20; ++k) board[static_cast<size_t>(uniform(0, w * h - 1))] = static_cast<uint8_t>(uniform(0, 5));
    FrameSpec f{0, 0, w, h, board};
    if (i % 3 == 2) f.Local = {{0, 0, 0}, {255, 200, 0}, {40, 40, 40}, {200, 200, 200}, {255, 0, 0}, {0, 0, 255}, {9, 9, 9}};
    if (i % 4 == 3) f.Transparent = 5;
    AddFrame(doc, f);
  }
  return SaveToBytes(doc);
}

std::vector<std::pair<std::string, Bytes>> Inputs() {
  std::vector<std::pair<std::string, Bytes>> inputs;
  const std::string render = ReadAll(std::string(KLAPTOR_TEST_DATA) + "/optimize/folds-160x30.gif");
  inputs.emplace_back("render", Bytes(render.begin(), render.end()));
  std::mt19937 rng(20261212);
  for (int i = 0; i < 4; ++i) inputs.emplace_back("large " + std::to_string(i), LargeAnimation(rng));
  for (int i = 0; i < 12; ++i) {
    TGIFImage doc;
    if (i % 2 == 0)
      GenerateAnimation(rng, doc);
    else
      GenerateOddAnimation(rng, doc);
    inputs.emplace_back("generated " + std::to_string(i), SaveToBytes(doc));
  }
  return inputs;
}

// A board as a render holds it before optimisation: every frame whole and
// opaque on the shared table, a band of it changed from the frame before.
void BoardFrames(std::mt19937& Rng, TGIFImage& Doc, int Colors, int Frames) {
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); };
  const int w = 64, h = 24;
  Doc.Header().SetWidth(w);
  Doc.Header().SetHeight(h);
  std::vector<RGB> table;
  for (int c = 0; c < Colors; ++c) table.push_back(RGB{static_cast<uint8_t>(c), static_cast<uint8_t>(3 * c), 90});
  SetGlobal(Doc, table);
  std::vector<uint8_t> board(static_cast<size_t>(w) * h, 0);
  for (int i = 0; i < Frames; ++i) {
    const int top = uniform(0, h - 4), rows = uniform(1, 4), color = uniform(0, Colors - 1);
    for (int y = top; y < top + rows; ++y)
      for (int x = uniform(0, w / 2); x < w; x += uniform(1, 3)) board[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(color);
    if (i % 5 == 0) board[static_cast<size_t>(uniform(0, w * h - 1))] = static_cast<uint8_t>(Colors - 1);
    AddFrame(Doc, FrameSpec{0, 0, w, h, board});
    if (i % 7 == 3) AddFrame(Doc, FrameSpec{0, 0, w, h, board});  // shows nothing new
  }
}

// The runs on several threads give the bytes of one optimiser over all
// frames, whether the shared table has room for a transparent entry below
// the next code size (5 colours) or would grow a bit with it (4).
TEST(ParallelOptimize, RunsOnThreadsGiveTheBytesOfOneRun) {
  for (const int colors : {5, 4}) {
    for (const int threads : {2, 3}) {
      SCOPED_TRACE(testing::Message() << colors << " colours, " << threads << " threads");
      std::mt19937 rng(static_cast<unsigned>(colors * 10 + threads));
      TGIFImage one, runs;
      BoardFrames(rng, one, colors, 70);
      const int frames = one.Images().Count();
      Load(SaveToBytes(one), runs);
      one.OptimizeForSize(2, true);
      OptimizeForSizeOnThreads(runs, true, threads);
      EXPECT_LT(runs.Images().Count(), frames);  // the repeated frames went
      EXPECT_TRUE(SaveToBytes(runs) == SaveToBytes(one));
    }
  }
}

// The runs share the global table, so a Step of theirs must never add to
// it: where it would (a frame that wants a transparent index and finds every
// entry used), the optimiser raises instead of racing the others.
TEST(ParallelOptimize, AStepThatWouldAddToTheSharedTableRaises) {
  // Noise in all three colours, then the same with three pixels changed, to
  // each colour once (first, middle, last): the second frame keeps the whole
  // screen as its rectangle, its drawn pixels use every entry, and it is far
  // smaller with a transparent index, for which no entry is free.
  const int w = 64, h = 8;
  std::mt19937 rng(7);
  std::vector<uint8_t> first(static_cast<size_t>(w) * h);
  for (uint8_t& p : first) p = static_cast<uint8_t>(rng() % 3);
  const size_t changed[] = {0, first.size() / 2, first.size() - 1};
  for (uint8_t c = 0; c < 3; ++c) first[changed[c]] = static_cast<uint8_t>((c + 1) % 3);
  std::vector<uint8_t> second = first;
  for (uint8_t c = 0; c < 3; ++c) second[changed[c]] = c;
  for (const bool fixed : {false, true}) {
    TGIFImage doc;
    SetGlobal(doc, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
    doc.Header().SetWidth(w);
    doc.Header().SetHeight(h);
    TGIFSubImage* a = AddFrame(doc, FrameSpec{0, 0, w, h, first});
    TGIFSubImage* b = AddFrame(doc, FrameSpec{0, 0, w, h, second});
    TSizeOptimizer optimizer(w, h, 2, 1);
    optimizer.SetSharedTableFixed(fixed);
    ASSERT_TRUE(optimizer.Step(*a, nullptr));
    if (fixed) {
      EXPECT_THROW(optimizer.Step(*b, a), std::logic_error);
      EXPECT_EQ(doc.GlobalColorMap().Count(), 3);
    } else {
      ASSERT_TRUE(optimizer.Step(*b, a));
      EXPECT_EQ(doc.GlobalColorMap().Count(), 4) << "the case no longer adds an entry; the test shows nothing";
    }
  }
}

TEST(ParallelOptimize, SameBytesWithOneOrManyThreadsAsBeforeTheShortcuts) {
  for (const auto& [name, file] : Inputs()) {
    for (int level : {1, 2, 3}) {
      SCOPED_TRACE(name + ", level " + std::to_string(level));
      const Bytes one = OptimizedWith(1, file, level);
      EXPECT_TRUE(one == OptimizedByReference(file, level));
      EXPECT_EQ(OptimizedWith(2, file, level), one);
      EXPECT_EQ(OptimizedWith(4, file, level), one);
    }
  }
}

TEST(ParallelOptimize, TriesTakeTheirShortcuts) {
  // On these inputs (one thread: the split is then fixed) some tries have
  // the pixels of another, and some codings stop early - else the test
  // above would not show them changing nothing.
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    TSizeOptimizer::TStats sum;
    for (const auto& [name, file] : Inputs()) {
      TGIFImage doc;
      Load(file, doc);
      doc.OptimizeColorMaps();
      doc.Optimize(foColorMaps, ReduceNone, DitherNone, 0);
      TSizeOptimizer optimizer(doc.Header().Width(), doc.Header().Height(), level, 1);
      TGIFImageList& frames = doc.Images();
      for (int i = 0; i < frames.Count(); ++i)
        if (!optimizer.Step(*frames[i], i > 0 ? frames[i - 1] : nullptr)) frames.Delete(i--);
      sum.Codings += optimizer.Stats().Codings;
      sum.CodingsStopped += optimizer.Stats().CodingsStopped;
      sum.TriesSkipped += optimizer.Stats().TriesSkipped;
    }
    EXPECT_GT(sum.Codings, 0);
    EXPECT_GT(sum.CodingsStopped, 0);
    EXPECT_GT(sum.TriesSkipped, 0);
  }
}

TEST(ParallelOptimize, SaveWritesTheChosenTrialOnlyForThePixelsItCoded) {
  // The optimiser hands each frame its chosen trial's image data for the
  // save. A copy of the document (which codes afresh) must save the same
  // bytes; after pixels are edited through Data(), a frame made interlaced
  // or its code size widened, the save must code what the frame holds now.
  const std::string render = ReadAll(std::string(KLAPTOR_TEST_DATA) + "/optimize/folds-160x30.gif");
  TGIFImage doc;
  Load(Bytes(render.begin(), render.end()), doc);
  doc.OptimizeForSize(2);
  TGIFImageList& frames = doc.Images();
  int kept = 0;
  for (int i = 0; i < frames.Count(); ++i) kept += frames[i]->HasCodedImageData();
  EXPECT_GT(kept, frames.Count() / 2);
  auto fresh = [](TGIFImage& Doc) {
    TGIFImage copy;
    copy.Assign(&Doc);
    return SaveToBytes(copy);
  };
  const Bytes want = fresh(doc);
  EXPECT_TRUE(SaveToBytes(doc) == want);

  doc.OptimizeForSize(2);  // again, and now change frames behind its back
  int edited = 0;
  for (int i = 1; i < frames.Count(); i += 3) {
    TGIFSubImage* f = frames[i];
    if (!f->HasCodedImageData()) continue;
    const int pixels = f->Width() * f->Height();
    uint8_t& p = f->Data()[pixels / 2];
    p = p == 0 ? 1 : 0;
    ++edited;
  }
  if (frames.Count() > 2 && frames[2]->HasCodedImageData()) frames[2]->SetInterlaced(true);
  if (frames.Count() > 4 && frames[4]->HasCodedImageData()) frames[4]->SetCodeSize(0);
  EXPECT_GT(edited, 0);
  const Bytes saved = SaveToBytes(doc);
  EXPECT_TRUE(saved == fresh(doc));
  PlainAnimation mine = FromDocument(doc), theirs;
  std::string error;
  ASSERT_TRUE(FromGiflib(saved, theirs, error)) << error;
  ASSERT_EQ(theirs.Frames.size(), mine.Frames.size());
  for (size_t i = 0; i < mine.Frames.size(); ++i) EXPECT_TRUE(theirs.Frames[i].Pixels == mine.Frames[i].Pixels) << i;
  for (int i = 0; i < frames.Count(); ++i) EXPECT_FALSE(frames[i]->HasCodedImageData()) << "a save lets it go";
}

}  // namespace
