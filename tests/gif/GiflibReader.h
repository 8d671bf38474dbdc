// giflib, the independent reader: a GIF in memory slurped whole.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "GifTestUtil.h"

namespace giftest {

struct MemoryReader {
  const Bytes* data;
  size_t pos = 0;
  static int Read(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const size_t k = std::min<size_t>(static_cast<size_t>(n), r->data->size() - r->pos);
    std::memcpy(buf, r->data->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
  }
};

// Opens and slurps; Ok tells whether giflib read the whole file. With
// ReportFailure a failure is a test failure.
struct GifFile {
  GifFileType* gif = nullptr;
  MemoryReader reader;
  bool Ok = false;
  explicit GifFile(const Bytes& b, bool ReportFailure = true) : reader{&b} {
    int err = 0;
    gif = DGifOpen(&reader, &MemoryReader::Read, &err);
    if (gif == nullptr) {
      if (ReportFailure) ADD_FAILURE() << "giflib: " << GifErrorString(err);
      return;
    }
    Ok = DGifSlurp(gif) == GIF_OK;
    if (!Ok && ReportFailure) ADD_FAILURE() << "giflib: " << GifErrorString(gif->Error);
  }
  ~GifFile() {
    int err;
    if (gif != nullptr) DGifCloseFile(gif, &err);
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;
};

}  // namespace giftest
