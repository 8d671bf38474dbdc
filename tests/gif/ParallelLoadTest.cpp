// Loading with decoder threads gives what the plain single-thread load gives:
// the same frames and pixels, the same warnings and progress in the same
// order, the same error and stream position, over clean, peer, damaged and
// hostile files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "codec/DecodeTestUtil.h"
#include "gif/GIFImage.h"
#include "gif/codec/CodedImage.h"
#include "gif/codec/LZWEncoder.h"
#include "support/ScopedThreads.h"

using namespace dtest;

namespace {

// Everything a load shows its caller, as text: callbacks in order (warnings
// with the number of the frame that sent them), the outcome, the stream's
// position, and every frame. The file is read from a memory stream (decoded
// where it lies) or from another kind of stream (image data copied).
std::string Trace(const Bytes& File, int Threads, bool Memory = true) {
  ScopedThreads threads(Threads);
  TGIFImage doc;
  std::vector<std::pair<void*, std::string>> warnings;
  std::string events;
  doc.OnWarning = [&](void* Sender, int Severity, const std::string& Message) {
    warnings.emplace_back(Sender, std::to_string(Severity) + " " + Message);
    events += "W" + std::to_string(warnings.size() - 1) + ";";
  };
  doc.OnProgress = [&](void*, TProgressStage Stage, uint8_t Percent, bool, const TRect&, const std::string& Msg) {
    events += "P" + std::to_string(int(Stage)) + "/" + std::to_string(Percent) + " " + Msg + " frames " +
              std::to_string(doc.Images().Count()) + ";";
  };
  TMemoryStream memory;
  Load(memory, File);
  TByteSource other(File.data(), int64_t(File.size()));
  TStream& s = Memory ? static_cast<TStream&>(memory) : other;
  std::string out;
  try {
    doc.LoadFromStream(s);
  } catch (const std::exception& e) {
    out += std::string("error ") + e.what() + "\n";
  }
  out += "position " + std::to_string(s.Position()) + "\n" + events + "\n";
  for (const auto& [sender, text] : warnings) {
    std::string who = "other";
    for (int i = 0; i < doc.Images().Count(); ++i)
      if (sender == static_cast<TGIFItem*>(doc.Images()[i])) who = "frame " + std::to_string(i);
    out += who + ": " + text + "\n";
  }
  for (int i = 0; i < doc.Images().Count(); ++i) {
    TGIFSubImage* f = doc.Images()[i];
    out += "frame " + std::to_string(f->Left()) + "," + std::to_string(f->Top()) + " " + std::to_string(f->Width()) +
           "x" + std::to_string(f->Height()) + " packed " + std::to_string(f->PackedFields()) + " extensions " +
           std::to_string(f->Extensions().Count()) + " colours " + std::to_string(f->ColorMap().Count()) + " pixels ";
    if (f->Data() != nullptr) out.append(reinterpret_cast<const char*>(f->Data()), size_t(f->DataSize()));
    out += "\n";
  }
  out += "pixel bytes " + std::to_string(doc.PixelBytes()) + "\n";
  return out;
}

void Put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A GIF file made by hand, so that any frame's image data can be anything.
struct FileBuilder {
  Bytes File;
  FileBuilder(int Width, int Height) {
    for (char c : std::string("GIF89a")) File.push_back(uint8_t(c));
    Put16(File, Width);
    Put16(File, Height);
    File.insert(File.end(), {0xF3, 0, 0});  // global table of 16 colours
    for (int i = 0; i < 48; ++i) File.push_back(uint8_t(i * 5));
  }
  // Graphic control block (transparent index when >= 0), descriptor, data.
  void Frame(int Left, int Top, int Width, int Height, bool Interlaced, int Transparent, const Bytes& Data) {
    File.insert(File.end(), {0x21, 0xF9, 4, uint8_t(Transparent >= 0 ? 1 : 0), 5, 0,
                             uint8_t(Transparent >= 0 ? Transparent : 0), 0});
    File.push_back(0x2C);
    Put16(File, Left);
    Put16(File, Top);
    Put16(File, Width);
    Put16(File, Height);
    File.push_back(Interlaced ? 0x40 : 0);
    File.insert(File.end(), Data.begin(), Data.end());
  }
  Bytes Finish() {
    Bytes f = File;
    f.push_back(0x3B);
    return f;
  }
};

Bytes Coded(const Bytes& Pixels, int Width, int Height, bool Interlaced) {
  TMemoryStream s;
  TLZWEncoder().Compress(s, 4, Width, Height, Interlaced, Pixels.data(), 16);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Frames of noise, runs and flat areas, some interlaced, some with a
// transparent fill index. Thirty fit in one batch of the threaded reader;
// hundreds make many.
Bytes Animation(uint32_t Seed, int Frames = 30) {
  std::mt19937 rng(Seed);
  FileBuilder b(60, 40);
  for (int i = 0; i < Frames; ++i) {
    const int w = 1 + int(rng() % 60), h = 1 + int(rng() % 40);
    const Bytes px = RandomPixels(rng, size_t(w) * h, 16, (i % 3) * 0.45);
    const bool interlaced = i % 4 == 1;
    b.Frame(int(rng() % 4), int(rng() % 4), w, h, interlaced, i % 5 == 2 ? 7 : -1, Coded(px, w, h, interlaced));
  }
  return b.Finish();
}

}  // namespace

TEST(ParallelLoad, SameAsThePlainLoad) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (uint32_t seed : {1u, 2u}) files.emplace_back("animation " + std::to_string(seed), Animation(seed));
  files.emplace_back("long animation", Animation(4, 400));
  for (const auto& e : std::filesystem::directory_iterator(std::string(KLAPTOR_TEST_DATA) + "/peers"))
    if (e.path().extension() == ".gif") {
      std::ifstream in(e.path(), std::ios::binary);
      files.emplace_back(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
  ASSERT_GT(files.size(), 5u);
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const std::string plain = Trace(file, 1);
    EXPECT_EQ(plain.find("error"), std::string::npos);
    for (int threads : {2, 3, 8}) EXPECT_TRUE(Trace(file, threads) == plain) << threads << " threads";
    EXPECT_TRUE(Trace(file, 1, false) == plain) << "not from memory";
    EXPECT_TRUE(Trace(file, 2, false) == plain) << "not from memory, 2 threads";
  }
}

TEST(ParallelLoad, DamagedFilesAsThePlainLoad) {
  // Cuts and changed bytes anywhere: frames cut short, blocks of unknown
  // type, image data that ends early or runs on, broken descriptors.
  const Bytes file = Animation(3, 200);
  std::mt19937 rng(5);
  int errors = 0, warned = 0;
  for (int k = 0; k < 300; ++k) {
    Bytes m = file;
    if (k % 3 == 0) {
      m.resize(rng() % file.size());
    } else {
      for (int n = 0; n < 1 + k % 4; ++n) m[rng() % m.size()] = uint8_t(rng());
    }
    const std::string plain = Trace(m, 1);
    errors += plain.rfind("error", 0) == 0;
    warned += plain.find("\nother: ") != std::string::npos || plain.find("\nframe ") != std::string::npos;
    ASSERT_TRUE(Trace(m, 2) == plain) << "variant " << k;
    if (k % 10 == 0) {
      ASSERT_TRUE(Trace(m, 2, false) == plain) << "variant " << k << ", not from memory";
    }
  }
  EXPECT_GT(errors, 0);
  EXPECT_GT(warned, 100);
}

TEST(ParallelLoad, HostileFrameAmongGoodOnes) {
  // Frame 5 of 12 has a string table that refers to itself, frame 8 a code
  // size past the table; frames read ahead of the failing one are dropped as
  // the plain reader never reads them.
  std::mt19937 rng(9);
  CodeStream circular(4);
  circular.Clear();
  circular.Code(18);
  circular.Code(18);
  circular.Code(18);
  Bytes badSize = {12, 3, 1, 2, 3, 0};
  for (int bad : {5, 8}) {
    FileBuilder b(30, 20);
    for (int i = 0; i < 12; ++i) {
      const Bytes px = RandomPixels(rng, 30 * 20, 16, 0.5);
      b.Frame(0, 0, 30, 20, false, -1, i == bad ? (bad == 5 ? circular.Finish() : badSize) : Coded(px, 30, 20, false));
    }
    const Bytes file = b.Finish();
    const std::string plain = Trace(file, 1);
    if (bad == 5) {
      EXPECT_EQ(plain.rfind("error Circular decoder table entry", 0), 0u) << plain.substr(0, 80);
    }
    if (bad == 8) {
      EXPECT_NE(plain.find("Invalid LZW code size"), std::string::npos);
    }
    EXPECT_TRUE(Trace(file, 2) == plain);
    EXPECT_TRUE(Trace(file, 4) == plain);
  }
}
