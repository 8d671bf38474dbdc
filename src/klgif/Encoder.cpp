// The C encoder: frames gathered into a GIF document of gif/, coloured by
// the animation colour table of gif/color when they come as RGBA, optimised
// by gif/optimize on request, and written by the document's writer.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/color/AnimationColors.h"
#include "klgif/Status.h"
#include "platform/FileUtils.h"
#include "platform/Graphics.h"

namespace {

using klgif::TErrorRecord;

// A write-only stream handing every byte to the caller's callback.
class TCallbackStream final : public TStream {
 public:
  // Keeps the caller's callback and user value as given and passes both back on each write.
  TCallbackStream(klgif_write_fn Fn, void* User) : FFn(Fn), FUser(User) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    // Once a write has failed, later writes are refused without calling back, so the callback
    // never receives bytes after a gap.
    if (Failed || Count <= 0) return 0;
    const ptrdiff_t n = FFn(FUser, Buffer, static_cast<size_t>(Count));
    // Any count short of the full one, a negative error included, counts as failure. The writer
    // then sees 0 bytes written, and the failure is reported afterwards through Failed.
    if (n != Count) {
      Failed = true;
      return 0;
    }
    FPos += Count;
    return Count;
  }
  // Offset 0 from the current position or from the end both answer the bytes written so far, which
  // is where a write-only stream stands. Every real move throws.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // Only asking where it stands is possible.
    if (Offset == 0 && Origin != soBeginning) return FPos;
    throw EStreamError("the write callback cannot seek");
  }
  // After saving, klgif_encoder_write_callback reads this to tell a callback failure apart from
  // other stream errors.
  bool Failed = false;

 private:
  klgif_write_fn FFn;
  void* FUser;
  int64_t FPos = 0;
};

// Set by the first accepted frame. While it is None, the global table may still be set.
enum class TMode { None, Indexed, Rgba };

// An RGBA frame waiting for the animation's colour table.
struct TPendingFrame {
  std::vector<uint8_t> Transparent;  // one byte a pixel, 1 = transparent; empty when none is
  uint16_t Delay = 0;
};

}  // namespace

// Holds one encoder's settings and frames. Indexed frames go straight into Doc, while RGBA frames
// wait in Colors and Pending until Finish turns them into frames.
struct klgif_encoder {
  TErrorRecord Error;
  uint32_t Width = 0, Height = 0;
  // The default of 0 means a looping block that loops forever is written unless the caller sets
  // -1.
  int32_t LoopCount = 0;
  int OptimizeLevel = 0;
  TMode Mode = TMode::None;
  // Set by the first successful Finish. From then on frames and settings are refused, and later
  // writes reuse the finished document.
  bool Finished = false;
  std::unique_ptr<TGIFImage> Doc;
  std::unique_ptr<TAnimationColors> Colors;
  std::vector<TPendingFrame> Pending;

  // The status is set here, but Call clears it again, so an argument error keeps the handle
  // usable.
  klgif_status Bad(const std::string& Message) { return Error.Set(KLGIF_ERR_ARGUMENT, Message); }

  // Called only after a frame's checks pass, so a rejected frame neither fixes the mode nor spends
  // the handle.
  klgif_status TakeMode(TMode M) {
    if (Finished) return Error.Set(KLGIF_ERR_STATE, "frames are added before the file is written");
    if (Mode != TMode::None && Mode != M)
      return Error.Set(KLGIF_ERR_STATE, "an encoder takes either indexed or RGBA frames, not both");
    Mode = M;
    return KLGIF_OK;
  }

  // Every frame gets a graphic control block, even with no delay and no transparency. A
  // Transparent of -1 leaves the transparency flag off.
  static void AddControl(TGIFSubImage& Frame, uint16_t Delay, int Disposal, int Transparent) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    control->SetDelay(Delay);
    control->SetDisposal(static_cast<TDisposalMethod>(Disposal));
    if (Transparent >= 0) {
      control->SetTransparent(true);
      control->SetTransparentColorIndex(Transparent);
    }
    Frame.Extensions().Add(std::move(control));
  }

  klgif_status AddIndexed(const klgif_frame& F, const uint8_t* Indexes, size_t Size) {
    // The sums are taken in 64 bits so they cannot wrap: a left of 4294967295 with width 2 would
    // wrap to 1 in 32 bits and pass.
    if (F.width < 1 || F.height < 1 || uint64_t{F.left} + F.width > 65535 || uint64_t{F.top} + F.height > 65535)
      return Bad("the frame's rectangle must be at least 1 x 1 and lie within 0..65535");
    if (F.disposal > 7) return Bad("disposal is 0 to 7");
    if (F.delay > 65535) return Bad("delay is at most 65535 hundredths of a second");
    if (F.transparent_index < -1 || F.transparent_index > 255) return Bad("transparent_index is -1 or 0 to 255");
    if (F.local_table && (F.colors < 1 || F.colors > 256)) return Bad("a local table has 1 to 256 colours");
    // Up to 65535 x 65535, about 4.3 billion, which needs 64 bits.
    const uint64_t n = uint64_t{F.width} * F.height;
    if (Size < n) return KLGIF_ERR_BUFFER;
    if (Indexes == nullptr) return KLGIF_ERR_ARGUMENT;
    const int colors = F.local_table ? static_cast<int>(F.colors) : Doc->GlobalColorMap().Count();
    if (colors == 0) return Bad("the frame has no colour table and no global table is set");
    // The transparent index may lie past the table (some writers put it
    // there); the table grows to hold it.
    uint8_t highest = 0;
    // Only the largest index needs checking, and -1 matches no byte. With 4 colours and
    // transparent index 7, indexes 0, 3 and 7 give a highest of 3, which passes, and the table
    // then grows to 8 entries.
    for (uint64_t i = 0; i < n; ++i)
      if (Indexes[i] > highest && Indexes[i] != F.transparent_index) highest = Indexes[i];
    if (highest >= colors)
      return Bad("index " + std::to_string(highest) + " is past the frame's " + std::to_string(colors) +
                 " colours");
    klgif_status st = TakeMode(TMode::Indexed);
    if (st != KLGIF_OK) return st;

    auto frame = std::make_unique<TGIFSubImage>(Doc.get());
    frame->SetBounds(static_cast<int>(F.left), static_cast<int>(F.top), static_cast<int>(F.width),
                     static_cast<int>(F.height));
    // One copy is enough, as the caller's rows carry no padding.
    std::memcpy(frame->Data(), Indexes, n);
    if (F.local_table)
      for (uint32_t i = 0; i < F.colors; ++i)
        frame->ColorMap().Add(RGBColor(F.palette[3 * i], F.palette[3 * i + 1], F.palette[3 * i + 2]));
    // When the global table grows, every frame that shares it sees the new entries.
    if (F.transparent_index >= colors) {
      TGIFColorMap& map = F.local_table ? static_cast<TGIFColorMap&>(frame->ColorMap()) : Doc->GlobalColorMap();
      while (map.Count() <= F.transparent_index) map.Add(RGBColor(0, 0, 0));
    }
    if (F.interlaced) frame->SetInterlaced(true);
    AddControl(*frame, static_cast<uint16_t>(F.delay), static_cast<int>(F.disposal), F.transparent_index);
    Doc->Add(std::move(frame));
    return KLGIF_OK;
  }

  klgif_status AddRgba(const uint8_t* Rgba, size_t Size, uint32_t Delay) {
    const uint64_t n = uint64_t{Width} * Height;
    // Delay and buffer are checked before the mode is taken, so a failing call leaves the encoder
    // as it was.
    if (Delay > 65535) return Bad("delay is at most 65535 hundredths of a second");
    if (Size < n * 4) return KLGIF_ERR_BUFFER;
    if (Rgba == nullptr) return KLGIF_ERR_ARGUMENT;
    klgif_status st = TakeMode(TMode::Rgba);
    if (st != KLGIF_OK) return st;
    // One entry stays free for the transparent colour.
    if (!Colors) Colors = std::make_unique<TAnimationColors>(255);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(static_cast<int>(Width), static_cast<int>(Height));
    TPendingFrame pending;
    pending.Delay = static_cast<uint16_t>(Delay);
    for (uint32_t y = 0; y < Height; ++y) {
      uint8_t* row = picture.ScanLine(static_cast<int>(y));
      const uint8_t* src = Rgba + uint64_t{y} * Width * 4;
      for (uint32_t x = 0; x < Width; ++x, src += 4, row += 3) {
        // Alpha 0 to 127 makes a hole; 128 to 255 is drawn fully opaque, with no blending.
        if (src[3] < 128) {
          // The mask is allocated only at the first hole, so an opaque frame keeps an empty mask
          // and Finish gives it no transparent colour.
          if (pending.Transparent.empty()) pending.Transparent.assign(n, 0);
          pending.Transparent[uint64_t{y} * Width + x] = 1;
          // Transparent pixels take their left neighbour's colour, so they
          // add no colour of their own to the table.
          if (x > 0) std::memcpy(row, row - 3, 3);
          else row[0] = row[1] = row[2] = 0;
          // For example, a row of red, hole, hole is drawn red, red, red, while a hole at x = 0 is
          // drawn black.
          continue;
        }
        // pf24bit rows store blue, green, red, so the RGBA bytes are taken in reverse order.
        row[0] = src[2];
        row[1] = src[1];
        row[2] = src[0];
      }
    }
    // Finish pairs each NextFrame result with Pending by position, so the bitmap and its mask must
    // be added in the same order.
    Colors->AddFrame(picture);
    Pending.push_back(std::move(pending));
    return KLGIF_OK;
  }

  // Turns the gathered frames into the document's (once), adds the looping
  // block and optimises.
  klgif_status Finish() {
    // A second write finds the document ready, so it neither adds another looping block nor
    // optimises again.
    if (Finished) return KLGIF_OK;
    // Call does not clear KLGIF_ERR_STATE, so writing an encoder that has no frames spends the
    // handle.
    if (Doc->Images().Count() == 0 && Pending.empty()) return Error.Set(KLGIF_ERR_STATE, "no frames to write");
    if (Mode == TMode::Rgba) {
      Colors->Finish();
      // The animation's table is the global one; one more entry, past its
      // colours, is the transparent colour when a frame has holes.
      TGIFColorMap& global = Doc->GlobalColorMap();
      // The table is replaced whole, so a global palette set before the first RGBA frame is
      // dropped.
      global.Clear();
      for (const TPaletteEntry& c : Colors->Colors()) global.Add(RGBColor(c.peRed, c.peGreen, c.peBlue));
      const bool holes = std::any_of(Pending.begin(), Pending.end(),
                                     [](const TPendingFrame& p) { return !p.Transparent.empty(); });
      // The index that Add returns for the extra black entry marks holes. The entry is added only
      // when some frame has holes, so opaque animations spend no entry on it.
      const int transparentIndex = holes ? global.Add(RGBColor(0, 0, 0)) : -1;
      for (size_t i = 0; i < Pending.size(); ++i) {
        std::unique_ptr<TBitmap> picture = Colors->NextFrame();
        auto frame = std::make_unique<TGIFSubImage>(Doc.get());
        frame->SetBounds(0, 0, static_cast<int>(Width), static_cast<int>(Height));
        uint8_t* data = frame->Data();
        // Copied row by row because bitmap scanlines may be padded, while the frame data packs
        // Width bytes per row.
        for (uint32_t y = 0; y < Height; ++y)
          std::memcpy(data + uint64_t{y} * Width, picture->ScanLine(static_cast<int>(y)), Width);
        // Each picture is freed before the next one is drawn, so only one bitmap is held at a
        // time.
        picture.reset();
        const std::vector<uint8_t>& mask = Pending[i].Transparent;
        // Mask positions are y x Width + x, the same as in the frame data, so each hole overwrites
        // the colour its pixel borrowed.
        for (size_t p = 0; p < mask.size(); ++p)
          if (mask[p]) data[p] = static_cast<uint8_t>(transparentIndex);
        // A frame with holes must not show the one before through them.
        const bool nextHasHoles = i + 1 < Pending.size() && !Pending[i + 1].Transparent.empty();
        AddControl(*frame, Pending[i].Delay, nextHasHoles ? dmBackground : dmNoDisposal,
                   mask.empty() ? -1 : transparentIndex);
        // Assigning an empty vector frees the mask's memory at once, which clear would not do.
        Pending[i].Transparent = std::vector<uint8_t>();
        Doc->Add(std::move(frame));
      }
      Pending.clear();
      Colors.reset();
    }
    // Frames reaching past the screen grew the document's; the screen stays
    // as the caller gave it, as the frames were read from such files.
    Doc->Header().SetWidth(static_cast<int>(Width));
    Doc->Header().SetHeight(static_cast<int>(Height));
    if (LoopCount >= 0) {
      // Finish returned earlier when there were no frames, so a first frame exists here.
      TGIFSubImage* first = Doc->Images()[0];
      auto loop = std::make_unique<TGIFAppExtNSLoop>(first);
      loop->SetLoops(static_cast<uint16_t>(LoopCount));
      // Put at the front of the first frame's extensions, so it comes before that frame's graphic
      // control block.
      first->Extensions().Insert(0, std::move(loop));
    }
    if (OptimizeLevel > 0) Doc->OptimizeForSize(OptimizeLevel, true);
    Finished = true;
    return KLGIF_OK;
  }

  // Shared by the memory and callback writes; the file write calls Finish itself and saves inside
  // WriteFileAtomically.
  klgif_status WriteTo(TStream& Stream) {
    klgif_status st = Finish();
    if (st != KLGIF_OK) return st;
    Doc->SaveToStream(Stream);
    return KLGIF_OK;
  }
};

namespace {

template <class F>
klgif_status Call(klgif_encoder* E, F&& Body) {
  // A null handle has no record to hold an error, so the call only returns the status.
  if (E == nullptr) return KLGIF_ERR_ARGUMENT;
  // A spent handle answers with its old error and does not run Body.
  if (E->Error.Status < 0) return E->Error.Status;
  // Cleared so that the message describes only this call.
  E->Error.Message.clear();
  klgif_status st = klgif::Guard(E->Error, Body);
  // Argument and buffer errors keep their message but not their status, so the next call runs
  // normally.
  if (st == KLGIF_ERR_ARGUMENT || st == KLGIF_ERR_BUFFER) E->Error.Status = KLGIF_OK;
  return st;
}

}  // namespace

extern "C" {

klgif_status klgif_encoder_new(klgif_encoder** out, uint32_t width, uint32_t height) {
  if (out == nullptr) return KLGIF_ERR_ARGUMENT;
  *out = nullptr;
  // The sizes are checked before anything is allocated, and *out is already null, so a failing
  // call leaves no handle.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return KLGIF_ERR_ARGUMENT;
  try {
    auto e = std::make_unique<klgif_encoder>();
    e->Width = width;
    e->Height = height;
    e->Doc = std::make_unique<TGIFImage>();
    e->Doc->SetWidth(static_cast<int>(width));
    e->Doc->SetHeight(static_cast<int>(height));
    *out = e.release();
    return KLGIF_OK;
  } catch (const std::bad_alloc&) {
    return KLGIF_ERR_NO_MEMORY;
  } catch (...) {
    return KLGIF_ERR_INTERNAL;
  }
}

klgif_status klgif_encoder_set_loop_count(klgif_encoder* enc, int32_t loop_count) {
  return Call(enc, [&]() -> klgif_status {
    if (loop_count < -1 || loop_count > 65535) return enc->Bad("the loop count is -1 to 65535");
    // Once the encoder is finished, even a valid count is refused, with a sticky KLGIF_ERR_STATE.
    if (enc->Finished) return enc->Error.Set(KLGIF_ERR_STATE, "the loop count is set before the file is written");
    enc->LoopCount = loop_count;
    return KLGIF_OK;
  });
}

klgif_status klgif_encoder_set_global_palette(klgif_encoder* enc, const uint8_t* rgb, uint32_t colors) {
  return Call(enc, [&]() -> klgif_status {
    if (rgb == nullptr || colors < 1 || colors > 256) return enc->Bad("a global table has 1 to 256 colours");
    // Any frame added, indexed or RGBA, fixes the mode and closes this call.
    if (enc->Mode != TMode::None || enc->Finished)
      return enc->Error.Set(KLGIF_ERR_STATE, "the global table is set before the first frame");
    TGIFColorMap& map = enc->Doc->GlobalColorMap();
    // A second call replaces the table rather than appending to it.
    map.Clear();
    for (uint32_t i = 0; i < colors; ++i) map.Add(RGBColor(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
    return KLGIF_OK;
  });
}

klgif_status klgif_encoder_set_optimize(klgif_encoder* enc, int level) {
  return Call(enc, [&]() -> klgif_status {
    if (level < 0 || level > 3) return enc->Bad("the optimisation level is 0 to 3");
    if (enc->Finished) return enc->Error.Set(KLGIF_ERR_STATE, "optimisation is set before the file is written");
    enc->OptimizeLevel = level;
    return KLGIF_OK;
  });
}

klgif_status klgif_encoder_add_indexed(klgif_encoder* enc, const klgif_frame* frame, const uint8_t* indexes,
                                       size_t size) {
  return Call(enc, [&]() -> klgif_status {
    if (frame == nullptr) return KLGIF_ERR_ARGUMENT;
    return enc->AddIndexed(*frame, indexes, size);
  });
}

klgif_status klgif_encoder_add_rgba(klgif_encoder* enc, const uint8_t* rgba, size_t size, uint32_t delay) {
  return Call(enc, [&]() { return enc->AddRgba(rgba, size, delay); });
}

klgif_status klgif_encoder_write_file(klgif_encoder* enc, const char* path) {
  return Call(enc, [&]() -> klgif_status {
    if (path == nullptr) return KLGIF_ERR_ARGUMENT;
    // Finishing before the file is opened means an encoder without frames never creates or
    // replaces the file.
    klgif_status st = enc->Finish();
    if (st != KLGIF_OK) return st;
    try {
      WriteFileAtomically(path, [&](TStream& out) { enc->Doc->SaveToStream(out); });
    } catch (const EStreamError& e) {
      // A stream error becomes KLGIF_ERR_IO with the stream's text; any other exception goes on to
      // Guard.
      return enc->Error.Set(KLGIF_ERR_IO, e.Message());
    }
    return KLGIF_OK;
  });
}

klgif_status klgif_encoder_write_memory(klgif_encoder* enc, void** data, size_t* size) {
  return Call(enc, [&]() -> klgif_status {
    if (data == nullptr || size == nullptr) return KLGIF_ERR_ARGUMENT;
    *data = nullptr;
    *size = 0;
    TMemoryStream out;
    klgif_status st = enc->WriteTo(out);
    if (st != KLGIF_OK) return st;
    // At least one byte is asked for, because malloc(0) may return null, which would read as out
    // of memory.
    void* copy = std::malloc(static_cast<size_t>(std::max<int64_t>(out.Size(), 1)));
    if (copy == nullptr) return enc->Error.Set(KLGIF_ERR_NO_MEMORY, "out of memory");
    std::memcpy(copy, out.Memory(), static_cast<size_t>(out.Size()));
    *data = copy;
    *size = static_cast<size_t>(out.Size());
    return KLGIF_OK;
  });
}

klgif_status klgif_encoder_write_callback(klgif_encoder* enc, klgif_write_fn write, void* user) {
  return Call(enc, [&]() -> klgif_status {
    if (write == nullptr) return KLGIF_ERR_ARGUMENT;
    TCallbackStream out(write, user);
    try {
      klgif_status st = enc->WriteTo(out);
      if (st != KLGIF_OK) return st;
    } catch (const EStreamError&) {
      // An exception after a callback failure follows from that failure and is reported below as
      // KLGIF_ERR_IO; any other exception goes on to Guard.
      if (!out.Failed) throw;
    }
    // This also catches a failure that the writer ignored and wrote past.
    if (out.Failed) return enc->Error.Set(KLGIF_ERR_IO, "the write callback reported an error");
    return KLGIF_OK;
  });
}

const char* klgif_encoder_message(const klgif_encoder* enc) {
  // Points into the record's message, which the next call on the handle clears or replaces.
  return enc == nullptr ? "" : enc->Error.Message.c_str();
}

// Deleting the handle frees the document and any pending frames; deleting null does nothing.
void klgif_encoder_close(klgif_encoder* enc) { delete enc; }

// Pairs with the malloc in klgif_encoder_write_memory.
void klgif_free(void* data) { std::free(data); }

}  // extern "C"
