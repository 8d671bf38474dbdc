// The C decoder of libklaptor-gif: the corpus frame for frame against giflib,
// every kind of source giving the same frames, a worked composition, limits
// against hostile sizes, and the statuses of misuse and damage.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "klgif/KlgifTestUtil.h"
#include "support/TestFiles.h"

using namespace klgiftest;

namespace {

Bytes Load(const std::string& Path) {
  const std::string s = ReadAll(Path);
  return Bytes(s.begin(), s.end());
}

// The small GIFs of the tests' data and the examples.
std::vector<std::string> Corpus() {
  std::vector<std::string> files;
  for (const char* dir : {"edge", "peers", "optimize"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(KLAPTOR_TEST_DATA) + "/" + dir))
      if (e.path().extension() == ".gif") files.push_back(e.path().string());
  for (const auto& e : std::filesystem::directory_iterator(std::string(KLAPTOR_SOURCE_DIR) + "/examples"))
    if (e.path().extension() == ".gif") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TDecoded DecodeMemory(const Bytes& File) {
  klgif_decoder* d = nullptr;
  EXPECT_EQ(klgif_decoder_open_memory(&d, File.data(), File.size()), KLGIF_OK);
  TDecoded r = DecodeAll(d);
  klgif_decoder_close(d);
  return r;
}

void ExpectSame(const TDecoded& Have, const TDecoded& Want) {
  EXPECT_EQ(Have.Status, Want.Status);
  ASSERT_EQ(Have.Frames.size(), Want.Frames.size());
  EXPECT_EQ(Have.Info.loop_count, Want.Info.loop_count);
  for (size_t i = 0; i < Have.Frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(std::memcmp(&Have.Frames[i], &Want.Frames[i], sizeof(klgif_frame)), 0);
    EXPECT_EQ(Have.Indexes[i], Want.Indexes[i]);
    EXPECT_EQ(Have.Rgba[i], Want.Rgba[i]);
  }
}

TEST(KlgifDecoder, CorpusMatchesGiflibFrameForFrame) {
  int compared = 0;
  for (const std::string& path : Corpus()) {
    SCOPED_TRACE(path);
    const Bytes file = Load(path);
    const TOracle want = GiflibCompose(file);
    const TDecoded have = DecodeMemory(file);
    if (!want.Ok) {
      // giflib refuses it; ours must still end in a status, frames or not.
      EXPECT_TRUE(have.Status == KLGIF_END || have.Status < 0) << have.Status;
      continue;
    }
    ++compared;
    EXPECT_EQ(have.Status, KLGIF_END) << klgif_strerror(have.Status);
    EXPECT_EQ(int(have.Info.width), want.Width);
    EXPECT_EQ(int(have.Info.height), want.Height);
    ASSERT_EQ(have.Frames.size(), want.Frames.size());
    for (size_t i = 0; i < want.Frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const klgif_frame& h = have.Frames[i];
      const TOracle::TFrame& w = want.Frames[i];
      EXPECT_EQ(std::vector<int>({int(h.left), int(h.top), int(h.width), int(h.height)}),
                std::vector<int>({w.Left, w.Top, w.Width, w.Height}));
      EXPECT_EQ(int(h.delay), w.Delay);
      EXPECT_EQ(int(h.disposal), w.Disposal);
      EXPECT_EQ(h.transparent_index, w.Transparent);
      EXPECT_TRUE(have.Indexes[i] == w.Indexes) << "indexes differ";
      EXPECT_TRUE(have.Rgba[i] == want.Rgba[i]) << "composed screen differs";
    }
  }
  EXPECT_GE(compared, 20);
}

// Memory, file, a read callback giving 3 bytes a call, and bytes fed 1 and
// 1000 at a time all give the same frames.
struct TDribble {
  const Bytes* File;
  size_t Pos = 0;
  static ptrdiff_t Read(void* User, void* Buffer, size_t Size) {
    auto* s = static_cast<TDribble*>(User);
    const size_t n = std::min({Size, size_t{3}, s->File->size() - s->Pos});
    std::memcpy(Buffer, s->File->data() + s->Pos, n);
    s->Pos += n;
    return ptrdiff_t(n);
  }
};

TEST(KlgifDecoder, EverySourceGivesTheSameFrames) {
  for (const std::string& path : Corpus()) {
    SCOPED_TRACE(path);
    const Bytes file = Load(path);
    const TDecoded want = DecodeMemory(file);

    klgif_decoder* d = nullptr;
    ASSERT_EQ(klgif_decoder_open_file(&d, path.c_str()), KLGIF_OK);
    {
      SCOPED_TRACE("file");
      ExpectSame(DecodeAll(d), want);
    }
    klgif_decoder_close(d);

    TDribble dribble{&file};
    ASSERT_EQ(klgif_decoder_open_callback(&d, &TDribble::Read, &dribble), KLGIF_OK);
    {
      SCOPED_TRACE("callback");
      ExpectSame(DecodeAll(d), want);
    }
    klgif_decoder_close(d);

    for (size_t chunk : {size_t{1}, size_t{1000}}) {
      if (chunk == 1 && file.size() > 30000) continue;  // bytewise feeding of the large ones adds nothing
      SCOPED_TRACE("fed " + std::to_string(chunk) + " at a time");
      ASSERT_EQ(klgif_decoder_open_feed(&d), KLGIF_OK);
      ExpectSame(DecodeAll(d, &file, chunk), want);
      klgif_decoder_close(d);
    }
  }
}

// A 2 x 1 screen, worked out by hand: red green blue white in the table.
//   frame 0: both pixels (red, green), restore-to-previous;
//   frame 1: blue at x=1, clear-to-background;
//   frame 2: white, then index 0 made transparent.
// Screens: [R G], then [_ B] (frame 0 undone), then [W _] (frame 1 cleared).
Bytes DisposalFixture() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, 2);
  Put16(b, 1);
  b.insert(b.end(), {0xF1, 0, 0});                              // global table of 4, background 0
  b.insert(b.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  auto frame = [&](int Disposal, int Transparent, int Left, const Bytes& Px) {
    b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(Disposal << 2 | (Transparent >= 0)), 7, 0,
                       uint8_t(Transparent < 0 ? 0 : Transparent), 0});  // control: delay 7
    b.push_back(0x2C);
    Put16(b, Left);
    Put16(b, 0);
    Put16(b, int(Px.size()));
    Put16(b, 1);
    b.push_back(0);
    const Bytes data = LiteralLzw(Px, 2);
    b.insert(b.end(), data.begin(), data.end());
  };
  frame(3, -1, 0, {0, 1});
  frame(2, -1, 1, {2});
  frame(1, 0, 0, {3, 0});
  b.push_back(0x3B);
  return b;
}

TEST(KlgifDecoder, ComposesDisposalAndTransparencyAsWorkedOut) {
  const TDecoded d = DecodeMemory(DisposalFixture());
  ASSERT_EQ(d.Status, KLGIF_END);
  ASSERT_EQ(d.Frames.size(), 3u);
  const Bytes R = {255, 0, 0, 255}, G = {0, 255, 0, 255}, B = {0, 0, 255, 255}, W = {255, 255, 255, 255},
              T = {0, 0, 0, 0};
  auto cat = [](Bytes a, const Bytes& b) { return a.insert(a.end(), b.begin(), b.end()), a; };
  EXPECT_EQ(d.Rgba[0], cat(R, G));
  EXPECT_EQ(d.Rgba[1], cat(T, B));
  EXPECT_EQ(d.Rgba[2], cat(W, T));
  EXPECT_EQ(d.Frames[2].transparent_index, 0);
  EXPECT_EQ(d.Frames[1].delay, 7u);
  EXPECT_EQ(d.Frames[1].left, 1u);
  EXPECT_EQ(d.Indexes[2], Bytes({3, 0}));
  EXPECT_EQ(d.Info.loop_count, -1);
}

// A 35-byte file that claims a 65535 x 65535 frame (4 GiB of indexes, 16 GiB
// composed).
Bytes HugeFrame() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, 65535);
  Put16(b, 65535);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // global table of 2
  b.push_back(0x2C);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, 65535);
  Put16(b, 65535);
  b.push_back(0);
  b.insert(b.end(), {2, 2, 0x4C, 0x01, 0, 0x3B});
  return b;
}

klgif_status ComposeHuge(klgif_decoder* D, uint64_t MaxPixels, uint64_t MaxMemory) {
  klgif_limits lim{MaxPixels, 0, MaxMemory};
  EXPECT_EQ(klgif_decoder_set_limits(D, &lim), KLGIF_OK);
  klgif_frame f;
  klgif_status st = klgif_decoder_next_frame(D, &f);
  if (st != KLGIF_OK) return st;
  uint8_t pixel[4];
  // The buffer is far too small, but the limit is checked first.
  st = klgif_decoder_frame_rgba(D, pixel, SIZE_MAX, &f);
  return st;
}

TEST(KlgifDecoder, HostileSizesAreRefusedByTheLimitsBeforeAllocating) {
  const Bytes file = HugeFrame();
  struct TCase {
    const char* Name;
    uint64_t MaxPixels, MaxMemory;
    klgif_status Want;
  } cases[] = {
      {"default limits: the frame's pixels", 0, 0, KLGIF_ERR_LIMIT_PIXELS},
      {"pixels allowed, memory not", uint64_t{1} << 33, uint64_t{64} << 20, KLGIF_ERR_LIMIT_MEMORY},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool fed : {false, true}) {
      klgif_decoder* d = nullptr;
      if (fed) {
        ASSERT_EQ(klgif_decoder_open_feed(&d), KLGIF_OK);
        ASSERT_EQ(klgif_decoder_feed(d, file.data(), file.size()), KLGIF_OK);
        ASSERT_EQ(klgif_decoder_finish(d), KLGIF_OK);
      } else {
        ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
      }
      EXPECT_EQ(ComposeHuge(d, c.MaxPixels, c.MaxMemory), c.Want) << klgif_decoder_message(d);
      EXPECT_NE(std::string(klgif_decoder_message(d)), "");
      // Nothing beyond the few fed bytes was ever held.
      EXPECT_LT(klgif_decoder_peak_memory(d), uint64_t{1} << 20);
      // The handle is spent: the error stays.
      klgif_frame f;
      EXPECT_EQ(klgif_decoder_next_frame(d, &f), c.Want);
      klgif_decoder_close(d);
    }
  }
}

// The sanitizers reserve terabytes of address space: no cap is possible there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KLGIF_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KLGIF_TEST_SANITIZED 1
#endif
#endif
#ifndef KLGIF_TEST_SANITIZED
// The same in a child process whose address space is capped at 256 MiB: an
// attempted allocation of gigabytes would end in "out of memory" (or a
// crash) instead of the limit's status.
TEST(KlgifDecoder, HostileSizesUnderACappedAddressSpace) {
  const Bytes file = HugeFrame();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit cap{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &cap);
    klgif_decoder* d = nullptr;
    klgif_decoder_open_memory(&d, file.data(), file.size());
    const klgif_status st = ComposeHuge(d, uint64_t{1} << 33, uint64_t{8} << 30);
    _exit(st == KLGIF_ERR_LIMIT_MEMORY ? 0 : st == KLGIF_ERR_NO_MEMORY ? 2 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  // 8 GiB allowed by the limit but 16 GiB asked: refused before allocating.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(KlgifDecoder, FrameLimitStopsAtTheFirstFrameTooMany) {
  const Bytes file = DisposalFixture();
  klgif_decoder* d = nullptr;
  ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
  klgif_limits lim{0, 2, 0};
  ASSERT_EQ(klgif_decoder_set_limits(d, &lim), KLGIF_OK);
  klgif_frame f;
  EXPECT_EQ(klgif_decoder_next_frame(d, &f), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_next_frame(d, &f), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_next_frame(d, &f), KLGIF_ERR_LIMIT_FRAMES);
  klgif_decoder_close(d);
}

// Damaged and foreign input: each ends in its status (after the frames
// before the damage), with a message naming the problem.
TEST(KlgifDecoder, DamagedInputEndsInItsStatus) {
  const Bytes good = DisposalFixture();
  Bytes garbage = good;
  garbage.back() = 0x99;  // a byte that starts no block where the trailer was
  Bytes cutData(good.begin(), good.end() - 4);  // inside the last frame's image data
  Bytes noTrailer(good.begin(), good.end() - 1);
  struct TCase {
    const char* Name;
    Bytes File;
    klgif_status Want;
    size_t Frames;
    bool LastDamaged;
  } cases[] = {
      {"PNG signature", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0}, KLGIF_ERR_NOT_GIF, 0, false},
      {"empty", Bytes{}, KLGIF_ERR_TRUNCATED, 0, false},
      {"header cut", Bytes(good.begin(), good.begin() + 9), KLGIF_ERR_TRUNCATED, 0, false},
      {"global table cut", Bytes(good.begin(), good.begin() + 20), KLGIF_ERR_TRUNCATED, 0, false},
      {"control block cut: the file ends there", Bytes(good.begin(), good.begin() + 30), KLGIF_END, 0, false},
      {"descriptor cut", Bytes(good.begin(), good.begin() + 37), KLGIF_ERR_TRUNCATED, 0, false},
      {"unknown block", garbage, KLGIF_ERR_FORMAT, 3, false},
      {"image data cut", cutData, KLGIF_END, 3, true},
      {"no trailer", noTrailer, KLGIF_END, 3, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    klgif_decoder* d = nullptr;
    ASSERT_EQ(klgif_decoder_open_memory(&d, c.File.data(), c.File.size()), KLGIF_OK);
    const TDecoded r = DecodeAll(d);
    EXPECT_EQ(r.Status, c.Want) << klgif_strerror(r.Status);
    EXPECT_EQ(r.Frames.size(), c.Frames);
    if (!r.Frames.empty()) {
      EXPECT_EQ(r.Frames.back().damaged != 0, c.LastDamaged);
    }
    if (c.Want < 0) {
      EXPECT_NE(std::string(klgif_decoder_message(d)), "");
    }
    klgif_decoder_close(d);
  }
}

ptrdiff_t FailingRead(void*, void*, size_t) { return -1; }

TEST(KlgifDecoder, MisuseIsAStatusAndLeavesTheHandleAsDocumented) {
  const Bytes file = DisposalFixture();
  klgif_decoder* d = nullptr;
  klgif_frame f;
  klgif_info info;
  uint8_t buf[64];

  EXPECT_EQ(klgif_decoder_open_memory(nullptr, file.data(), file.size()), KLGIF_ERR_ARGUMENT);
  EXPECT_EQ(klgif_decoder_open_file(&d, "/nonexistent/x.gif"), KLGIF_ERR_IO);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(klgif_decoder_next_frame(nullptr, &f), KLGIF_ERR_ARGUMENT);
  klgif_decoder_close(nullptr);

  ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_feed(d, "x", 1), KLGIF_ERR_STATE);  // not a fed decoder: spent
  klgif_decoder_close(d);

  ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_frame_indexes(d, buf, sizeof buf, &f), KLGIF_ERR_STATE);
  klgif_decoder_close(d);

  ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
  ASSERT_EQ(klgif_decoder_get_info(d, &info), KLGIF_OK);
  klgif_limits lim{};
  EXPECT_EQ(klgif_decoder_set_limits(d, &lim), KLGIF_ERR_STATE);
  klgif_decoder_close(d);

  // A small buffer is refused and the handle goes on.
  ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
  ASSERT_EQ(klgif_decoder_next_frame(d, &f), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_frame_indexes(d, buf, 1, &f), KLGIF_ERR_BUFFER);
  EXPECT_EQ(klgif_decoder_frame_indexes(d, buf, 2, &f), KLGIF_OK);
  // Composing cannot start at the second frame.
  ASSERT_EQ(klgif_decoder_next_frame(d, &f), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_frame_rgba(d, buf, sizeof buf, &f), KLGIF_ERR_STATE);
  klgif_decoder_close(d);

  // Composing only (no buffer yet), then too small a buffer, then the right one.
  ASSERT_EQ(klgif_decoder_open_memory(&d, file.data(), file.size()), KLGIF_OK);
  ASSERT_EQ(klgif_decoder_next_frame(d, &f), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_frame_rgba(d, nullptr, 0, &f), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_frame_rgba(d, buf, 7, &f), KLGIF_ERR_BUFFER);
  EXPECT_EQ(klgif_decoder_frame_rgba(d, buf, 8, &f), KLGIF_OK);
  EXPECT_EQ(Bytes(buf, buf + 8), Bytes({255, 0, 0, 255, 0, 255, 0, 255}));
  klgif_decoder_close(d);

  ASSERT_EQ(klgif_decoder_open_callback(&d, FailingRead, nullptr), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_get_info(d, &info), KLGIF_ERR_IO);
  klgif_decoder_close(d);

  ASSERT_EQ(klgif_decoder_open_feed(&d), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_get_info(d, &info), KLGIF_NEED_MORE);
  ASSERT_EQ(klgif_decoder_feed(d, file.data(), 2), KLGIF_OK);  // "GI": could still be a GIF
  EXPECT_EQ(klgif_decoder_get_info(d, &info), KLGIF_NEED_MORE);
  ASSERT_EQ(klgif_decoder_finish(d), KLGIF_OK);
  EXPECT_EQ(klgif_decoder_feed(d, file.data(), 2), KLGIF_ERR_STATE);
  klgif_decoder_close(d);
}

TEST(KlgifDecoder, EveryStatusHasItsOwnText) {
  std::set<std::string> texts;
  for (int s = KLGIF_ERR_INTERNAL; s <= KLGIF_NEED_MORE; ++s) texts.insert(klgif_strerror(s));
  EXPECT_EQ(texts.size(), size_t(KLGIF_NEED_MORE - KLGIF_ERR_INTERNAL + 1));
  EXPECT_EQ(std::string(klgif_strerror(42)), "unknown status");
  EXPECT_EQ(std::string(klgif_version()), std::to_string(KLGIF_VERSION_MAJOR) + "." +
                                              std::to_string(KLGIF_VERSION_MINOR) + "." +
                                              std::to_string(KLGIF_VERSION_PATCH));
}

}  // namespace
