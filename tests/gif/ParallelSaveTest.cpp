// Saving with coder threads writes the bytes of the plain single-thread save,
// reports the same progress and stops as cleanly when progress cancels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "gif/GIFImage.h"
#include "GifTestUtil.h"
#include "support/ScopedThreads.h"

using namespace giftest;

namespace {

// Sets KLAPTOR_THREADS for the life of the object.
// Frames of every kind a save meets: noise and flat areas, local tables of
// several depths, pixels past the table, interlaced, a frame with only
// extensions, frames on the global table.
void MakeAnimation(TGIFImage& doc, int frames, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int c = 0; c < 16; ++c) doc.GlobalColorMap().Add(static_cast<TColor>(c * 0x0F0F0F));
  for (int i = 0; i < frames; ++i) {
    const int w = 1 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 60);
    std::vector<TColor> local;
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 1)
      for (int c = 0; c < 2 + static_cast<int>(rng() % 250); ++c) local.push_back(static_cast<TColor>(rng() & 0xFFFFFF));
    Bytes pixels(static_cast<size_t>(w) * h);
    const int colors = kind == 1 ? static_cast<int>(local.size()) : kind == 3 ? 256 : 16;
    for (size_t p = 0; p < pixels.size(); ++p)
      pixels[p] = rng() % 3 == 0 ? static_cast<uint8_t>(rng() % colors) : static_cast<uint8_t>(p / 7 % colors);
    TGIFSubImage* frame = AddFrame(doc, w, h, local, pixels);
    if (rng() % 5 == 0) frame->SetInterlaced(true);
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelay(static_cast<uint16_t>(i));
    frame->Extensions().Add(std::move(control));
    if (i == frames / 2) frame->SetBounds(0, 0, 0, 0);  // extensions only
  }
}

struct Saved {
  Bytes Data;
  std::vector<int> Progress;
  std::string Error;
};

// Saves with the given thread count; CancelAt > 0 makes progress raise there.
Saved Save(TGIFImage& doc, int threads, int CancelAt = -1) {
  ScopedThreads scope(threads);
  Saved out;
  doc.OnProgress = [&](void*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string&) {
    if (stage != psRunning) return;
    out.Progress.push_back(percent);
    if (CancelAt > 0 && percent >= CancelAt) throw Exception("cancelled");
  };
  TMemoryStream s;
  try {
    doc.SaveToStream(s);
  } catch (const Exception& e) {
    out.Error = e.Message();
  }
  doc.OnProgress = nullptr;
  out.Data = StreamBytes(s);
  return out;
}

TEST(ParallelSave, SameBytesAndProgressAsThePlainSave) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TGIFImage doc;
    MakeAnimation(doc, 90, seed);
    const Saved plain = Save(doc, 1);
    ASSERT_TRUE(plain.Error.empty()) << plain.Error;
    ASSERT_EQ(plain.Progress.size(), 90u);
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      const Saved parallel = Save(doc, threads);
      EXPECT_TRUE(parallel.Error.empty()) << parallel.Error;
      EXPECT_EQ(parallel.Data, plain.Data);
      EXPECT_EQ(parallel.Progress, plain.Progress);
    }
    TGIFImage back;
    TMemoryStream s;
    Fill(s, plain.Data);
    back.LoadFromStream(s);
    EXPECT_EQ(back.Images().Count(), 89);  // the extensions-only frame's blocks join the next
  }
  // Fewer frames than threads, and a single frame.
  for (int frames : {1, 2}) {
    TGIFImage doc;
    MakeAnimation(doc, frames, 7);
    EXPECT_EQ(Save(doc, 4).Data, Save(doc, 1).Data);
  }
}

TEST(ParallelSave, CancelFromProgressStopsWithTheSameBytes) {
  TGIFImage doc;
  MakeAnimation(doc, 200, 11);
  const Saved plain = Save(doc, 1, 40);
  ASSERT_EQ(plain.Error, "cancelled");
  for (int threads : {2, 4}) {
    const Saved parallel = Save(doc, threads, 40);
    EXPECT_EQ(parallel.Error, "cancelled");
    EXPECT_EQ(parallel.Data, plain.Data);
    EXPECT_EQ(parallel.Progress, plain.Progress);
  }
  // The document saves whole afterwards.
  EXPECT_EQ(Save(doc, 2).Data, Save(doc, 1).Data);
}

TEST(ParallelSave, ThreadSettingFromTheEnvironment) {
  {
    ScopedThreads one(1);
    EXPECT_EQ(GIFCoderThreads(), 1);
  }
  {
    ScopedThreads three(3);
    EXPECT_EQ(GIFCoderThreads(), 3);
  }
  {
    ScopedThreads restore(1);
    setenv("KLAPTOR_THREADS", "x", 1);
    EXPECT_GE(GIFCoderThreads(), 1);  // not a number: the processors there are
  }
}

}  // namespace
