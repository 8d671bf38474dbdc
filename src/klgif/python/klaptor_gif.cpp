// The Python module klaptor_gif: libklaptor-gif's C interface with numpy
// arrays. Everything goes through klgif.h; the GIL is released while the
// library decodes or encodes.
//
//   import klaptor_gif
//   frames, delays = klaptor_gif.read("in.gif")       # (N, H, W, 4) uint8
//   for f in klaptor_gif.Decoder("in.gif"): f.indexes, f.rgba, f.delay
//   klaptor_gif.write("out.gif", frames, delays, loop=0, optimize=2)
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "klgif.h"

namespace py = pybind11;

namespace {

// klaptor_gif.Error: carries the status (an int) and its text.
PyObject* gError = nullptr;

// Builds the text as the library's status text plus ": detail" when a detail is given, creates a
// klaptor_gif.Error from it, sets its status attribute to the numeric status, and makes it the
// current Python exception. It then throws error_already_set so pybind11 hands that exception to
// the caller unchanged.
[[noreturn]] void Raise(klgif_status Status, const char* Detail) {
  std::string text = klgif_strerror(Status);
  if (Detail != nullptr && *Detail != '\0') text += std::string(": ") + Detail;
  py::object err = py::reinterpret_borrow<py::object>(gError)(text);
  err.attr("status") = static_cast<int>(Status);
  PyErr_SetObject(gError, err.ptr());
  throw py::error_already_set();
}

// A numpy array that owns a vector's bytes (no copy).
py::array_t<uint8_t> Adopt(std::vector<uint8_t>&& Bytes, std::vector<py::ssize_t> Shape) {
  // The bytes are moved onto the heap without a copy, and the capsule deletes that vector when
  // numpy frees the array. The data pointer stays valid because nothing resizes the vector
  // afterwards.
  auto* owned = new std::vector<uint8_t>(std::move(Bytes));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
  return py::array_t<uint8_t>(Shape, owned->data(), free);
}

// Copies 3 bytes per colour, so 256 colours give 768 bytes shaped (256, 3); zero colours give a
// (0, 3) array.
py::array_t<uint8_t> Palette(const uint8_t* Rgb, uint32_t Colors) {
  std::vector<uint8_t> bytes(Rgb, Rgb + 3 * size_t{Colors});
  return Adopt(std::move(bytes), {static_cast<py::ssize_t>(Colors), 3});
}

// Indexes and Rgba stay None until Next fills them, and Rgba stays None when compose is off.
struct TFrame {
  klgif_frame Info{};
  py::object Indexes = py::none();
  py::object Rgba = py::none();
};

// Every method works on the one decoder opened in the constructor, so Next and ReadAll share its
// position. read_all after a few iterations returns only the frames not yet taken.
class TDecoder {
 public:
  // Source: a path (str or os.PathLike) or the file's bytes.
  TDecoder(py::object Source, bool Compose, uint64_t MaxFramePixels, uint64_t MaxFrames, uint64_t MaxMemory)
      : FCompose(Compose), FMaxMemory(MaxMemory != 0 ? MaxMemory : uint64_t{1} << 30) {
    klgif_status st;
    if (py::isinstance<py::bytes>(Source) || py::isinstance<py::bytearray>(Source) ||
        py::isinstance<py::memoryview>(Source)) {
      // The decoder reads the bytes in place: keep a copy alive with it.
      std::string copy = py::isinstance<py::memoryview>(Source)
                             ? py::bytes(Source.attr("tobytes")()).cast<std::string>()
                             : py::bytes(Source).cast<std::string>();
      // FBytes outlives the decoder, because member destructors run after ~TDecoder's body has
      // closed it.
      FBytes = std::make_unique<std::string>(std::move(copy));
      st = klgif_decoder_open_memory(&FDec, FBytes->data(), FBytes->size());
    } else {
      const std::string path = py::str(py::module_::import("os").attr("fspath")(Source));
      st = klgif_decoder_open_file(&FDec, path.c_str());
      // An I/O failure becomes OSError built from the current errno and the path (for example
      // FileNotFoundError) instead of klaptor_gif.Error.
      if (st == KLGIF_ERR_IO) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
      }
    }
    if (st != KLGIF_OK) Raise(st, nullptr);
    // The library receives the caller's raw values, where 0 means its own default. FMaxMemory
    // instead holds 1 GiB in place of 0 for ReadAll's own total.
    klgif_limits limits{MaxFramePixels, MaxFrames, MaxMemory};
    Check(klgif_decoder_set_limits(FDec, &limits));
    Check(klgif_decoder_get_info(FDec, &FInfo));
  }
  // Closing here runs before FBytes is destroyed, so the in-memory source is still alive while the
  // decoder is closed.
  ~TDecoder() { klgif_decoder_close(FDec); }
  // Copies would close the same decoder twice.
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  const klgif_info& Info() const { return FInfo; }

  // The next frame, or nullopt after the last.
  std::optional<TFrame> Next() {
    TFrame f;
    klgif_status st;
    std::vector<uint8_t> indexes, rgba;
    {
      // Only plain C++ vectors and the decoder are touched while the GIL is released; no Python
      // object is created until it is taken back.
      py::gil_scoped_release free;
      st = klgif_decoder_next_frame(FDec, &f.Info);
      if (st == KLGIF_OK) {
        // One index byte per pixel of the frame's own rectangle; a 10 x 20 frame needs 200 bytes.
        indexes.resize(size_t{f.Info.width} * f.Info.height);
        st = klgif_decoder_frame_indexes(FDec, indexes.data(), indexes.size(), &f.Info);
      }
      // Composed before the array exists, so that the limits come first.
      if (st == KLGIF_OK && FCompose) st = klgif_decoder_frame_rgba(FDec, nullptr, 0, &f.Info);
      if (st == KLGIF_OK && FCompose) {
        // The composed picture covers the whole screen: a 100 x 50 screen needs 100*50*4 = 20000
        // bytes.
        rgba.resize(size_t{FInfo.width} * FInfo.height * 4);
        st = klgif_decoder_frame_rgba(FDec, rgba.data(), rgba.size(), &f.Info);
      }
    }
    // END becomes nullopt, which __next__ turns into StopIteration.
    if (st == KLGIF_END) return std::nullopt;
    Check(st);
    // The arrays are made after the GIL is back, because creating numpy objects needs it.
    f.Indexes = Adopt(std::move(indexes), {py::ssize_t(f.Info.height), py::ssize_t(f.Info.width)});
    if (FCompose) f.Rgba = Adopt(std::move(rgba), {py::ssize_t(FInfo.height), py::ssize_t(FInfo.width), 4});
    return f;
  }

  // Every remaining frame composed, in one (N, H, W, 4) array, and the delays.
  std::pair<py::array_t<uint8_t>, std::vector<uint32_t>> ReadAll() {
    // Bytes of one composed RGBA screen; every frame in ReadAll has this size.
    const size_t screen = size_t{FInfo.width} * FInfo.height * 4;
    // Each frame into a buffer of its own (not initialised: the decoder
    // writes all of it), gathered into the array at the end; growing one
    // buffer would copy and clear it again and again.
    std::vector<std::unique_ptr<uint8_t[]>> frames;
    std::vector<uint32_t> delays;
    klgif_status st;
    {
      py::gil_scoped_release free;
      klgif_frame f;
      // The loop stops on END, which is the normal finish, or on the first error.
      while ((st = klgif_decoder_next_frame(FDec, &f)) == KLGIF_OK) {
        // The limits first (composing checks them), then the memory limit
        // for all the frames held together.
        if ((st = klgif_decoder_frame_rgba(FDec, nullptr, 0, &f)) != KLGIF_OK) break;
        // The check counts the frame about to be added. With a 1000 x 1000 screen (4000000 bytes)
        // and the 1 GiB default, 268 frames make 1072000000 bytes and pass, while a 269th would
        // make 1076000000 and fail.
        if ((frames.size() + 1) * screen > FMaxMemory) {
          st = KLGIF_ERR_LIMIT_MEMORY;
          break;
        }
        // Allocated with at least one byte.
        frames.emplace_back(new uint8_t[std::max<size_t>(screen, 1)]);
        if ((st = klgif_decoder_frame_rgba(FDec, frames.back().get(), screen, &f)) != KLGIF_OK) break;
        delays.push_back(f.delay);
      }
    }
    // The wrapper's own memory check leaves the decoder's message empty, so a text is supplied
    // here. A limit hit inside the library keeps the library's message instead.
    if (st == KLGIF_ERR_LIMIT_MEMORY && *klgif_decoder_message(FDec) == '\0')
      Raise(st, ("the frames together pass the memory limit of " + std::to_string(FMaxMemory) + " bytes").c_str());
    // Any error discards the frames already decoded; nothing partial is returned.
    if (st != KLGIF_END) Check(st);
    const auto n = static_cast<py::ssize_t>(delays.size());
    py::array_t<uint8_t> all({n, py::ssize_t(FInfo.height), py::ssize_t(FInfo.width), py::ssize_t(4)});
    uint8_t* out = all.mutable_data();
    {
      // The array was allocated with the GIL held; only raw memory copies run without it.
      py::gil_scoped_release free;
      for (auto& frame : frames) {
        std::memcpy(out, frame.get(), screen);
        out += screen;
        // Each frame buffer is freed as soon as it is copied, so peak use stays about one frame
        // above the final array.
        frame.reset();
      }
    }
    return {all, delays};
  }

 private:
  // Negative statuses are errors and raise with the decoder's last message as the detail; END and
  // other non-negative statuses pass through.
  void Check(klgif_status St) {
    if (St < 0) Raise(St, klgif_decoder_message(FDec));
  }

  klgif_decoder* FDec = nullptr;
  std::unique_ptr<std::string> FBytes;
  klgif_info FInfo{};
  bool FCompose;
  uint64_t FMaxMemory;  // also bounds what read_all holds
};

// Write callback: appends the chunk to the std::string passed as User and reports every byte as
// written.
ptrdiff_t AppendBytes(void* User, const void* Data, size_t Size) {
  auto* out = static_cast<std::string*>(User);
  out->append(static_cast<const char*>(Data), Size);
  return static_cast<ptrdiff_t>(Size);
}

// Frames: an (N, H, W, 4) or (N, H, W, 3) uint8 array, or a sequence of
// (H, W, 4|3) arrays. Writes to Path, or returns the bytes when Path is None.
py::object Write(py::object Path, py::object Frames, py::object Delays, int Loop, int Optimize) {
  // forcecast converts other dtypes to uint8 and c_style gives packed rows, which the memcpy calls
  // below rely on.
  std::vector<py::array_t<uint8_t, py::array::c_style | py::array::forcecast>> pictures;
  // ensure yields a null array when Frames cannot be converted, and then Frames is iterated as a
  // sequence of pictures.
  py::array whole = py::array::ensure(Frames);
  // A 4-D array is split along its first axis, one picture per frame.
  if (whole && whole.ndim() == 4) {
    for (py::ssize_t i = 0; i < whole.shape(0); ++i)
      pictures.emplace_back(py::reinterpret_borrow<py::object>(whole[py::int_(i)]));
  } else {
    for (py::handle h : Frames) pictures.emplace_back(py::reinterpret_borrow<py::object>(h));
  }
  if (pictures.empty()) throw py::value_error("no frames to write");
  const py::ssize_t height = pictures[0].shape(0), width = pictures[0].shape(1);
  std::vector<uint32_t> delays;
  // A single int is used for every frame: delays=10 with 5 frames gives [10, 10, 10, 10, 10].
  if (py::isinstance<py::int_>(Delays))
    delays.assign(pictures.size(), Delays.cast<uint32_t>());
  else
    delays = Delays.cast<std::vector<uint32_t>>();
  if (delays.size() != pictures.size()) throw py::value_error("one delay per frame");

  // Pixels are copied into plain vectors so that encoding can run without the GIL and without the
  // numpy arrays.
  std::vector<std::vector<uint8_t>> rgba(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto& p = pictures[i];
    // The first frame fixes the screen size, and every frame must match it.
    if (p.ndim() != 3 || p.shape(0) != height || p.shape(1) != width || (p.shape(2) != 3 && p.shape(2) != 4))
      throw py::value_error("every frame must be an (H, W, 4) or (H, W, 3) array of the first frame's size");
    const size_t n = size_t(width) * size_t(height);
    rgba[i].resize(n * 4);
    const uint8_t* src = p.data();
    if (p.shape(2) == 4) {
      std::memcpy(rgba[i].data(), src, n * 4);
    } else {
      // RGB gets an opaque alpha: the pixel (10, 20, 30) becomes (10, 20, 30, 255).
      for (size_t k = 0; k < n; ++k) {
        std::memcpy(&rgba[i][k * 4], src + k * 3, 3);
        rgba[i][k * 4 + 3] = 255;
      }
    }
  }
  // The array references are dropped before the long encode, since only the RGBA copies are used
  // from here on.
  pictures.clear();

  klgif_encoder* enc = nullptr;
  klgif_status st = klgif_encoder_new(&enc, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  // The size check happens in klgif_encoder_new; the detail tells the caller the accepted range.
  if (st != KLGIF_OK) Raise(st, "the screen is 1 to 65535 pixels each way");
  // The encoder is closed on every exit, including the exception thrown by Raise.
  std::unique_ptr<klgif_encoder, void (*)(klgif_encoder*)> own(enc, klgif_encoder_close);
  std::string bytes;
  const bool toMemory = Path.is_none();
  // The path is resolved while the GIL is still held, because os.fspath is a Python call.
  const std::string path = toMemory ? std::string() : std::string(py::str(py::module_::import("os").attr("fspath")(Path)));
  {
    py::gil_scoped_release free;
    // Each step runs only while every earlier step returned OK.
    st = klgif_encoder_set_loop_count(enc, Loop);
    if (st == KLGIF_OK) st = klgif_encoder_set_optimize(enc, Optimize);
    for (size_t i = 0; i < rgba.size() && st == KLGIF_OK; ++i) {
      st = klgif_encoder_add_rgba(enc, rgba[i].data(), rgba[i].size(), delays[i]);
      // Each frame's vector is emptied after its add call, so the RGBA held shrinks as frames go
      // in.
      rgba[i] = std::vector<uint8_t>();
    }
    if (st == KLGIF_OK)
      st = toMemory ? klgif_encoder_write_callback(enc, AppendBytes, &bytes) : klgif_encoder_write_file(enc, path.c_str());
  }
  // One raise covers a failure in any step, with the encoder's message as the detail.
  if (st != KLGIF_OK) Raise(st, klgif_encoder_message(enc));
  if (toMemory) return py::bytes(bytes);
  return py::none();
}

}  // namespace

PYBIND11_MODULE(klaptor_gif, m) {
  m.doc() =
      "Animated GIF reading and writing (libklaptor-gif) with numpy arrays.\n\n"
      "read(source) -> (frames, delays): every frame composed, an (N, H, W, 4) uint8 array (RGBA), and\n"
      "    the delays in hundredths of a second. source is a path or the file's bytes.\n"
      "Decoder(source, compose=True, max_frame_pixels=0, max_frames=0, max_memory=0): iterate for Frame\n"
      "    objects (indexes (h, w), rgba (H, W, 4) when compose, palette (n, 3), rectangle, delay, disposal,\n"
      "    transparent_index). Limits of 0 are the library's defaults; they are checked before allocating.\n"
      "write(path, frames, delays=10, loop=0, optimize=2): frames (N, H, W, 4|3) or a sequence of (H, W, 4|3)\n"
      "    uint8 arrays; alpha below 128 is transparent. path None returns the bytes.\n"
      "Errors raise klaptor_gif.Error, whose status is one of the STATUS_* values.";
  // gError is kept for Raise. Error derives from Exception and gets its status attribute per
  // instance.
  gError = PyErr_NewException("klaptor_gif.Error", PyExc_Exception, nullptr);
  m.attr("Error") = py::handle(gError);
  m.attr("__version__") = klgif_version();
  // Each status value from INTERNAL to NEED_MORE gets a STATUS_ name. The names array must follow
  // the enum's order with consecutive values; for example, INTERNAL plus 12 maps to STATUS_OK.
  for (int s = KLGIF_ERR_INTERNAL; s <= KLGIF_NEED_MORE; ++s) {
    static const char* const names[] = {"INTERNAL", "BUFFER", "STATE", "IO", "NO_MEMORY", "LIMIT_MEMORY",
                                        "LIMIT_FRAMES", "LIMIT_PIXELS", "FORMAT", "TRUNCATED", "NOT_GIF",
                                        "ARGUMENT", "OK", "END", "NEED_MORE"};
    m.attr((std::string("STATUS_") + names[s - KLGIF_ERR_INTERNAL]).c_str()) = s;
  }

  py::class_<TFrame>(m, "Frame")
      .def_property_readonly("index", [](const TFrame& f) { return f.Info.index; })
      .def_property_readonly("left", [](const TFrame& f) { return f.Info.left; })
      .def_property_readonly("top", [](const TFrame& f) { return f.Info.top; })
      .def_property_readonly("width", [](const TFrame& f) { return f.Info.width; })
      .def_property_readonly("height", [](const TFrame& f) { return f.Info.height; })
      .def_property_readonly("delay", [](const TFrame& f) { return f.Info.delay; })
      .def_property_readonly("disposal", [](const TFrame& f) { return f.Info.disposal; })
      .def_property_readonly("transparent_index",
                             [](const TFrame& f) -> py::object {
                               // A negative index means the frame has no transparent colour, so
                               // None is returned.
                               if (f.Info.transparent_index < 0) return py::none();
                               return py::int_(f.Info.transparent_index);
                             })
      .def_property_readonly("interlaced", [](const TFrame& f) { return f.Info.interlaced != 0; })
      .def_property_readonly("local_table", [](const TFrame& f) { return f.Info.local_table != 0; })
      .def_property_readonly("damaged", [](const TFrame& f) { return f.Info.damaged != 0; })
      .def_property_readonly("palette", [](const TFrame& f) { return Palette(f.Info.palette, f.Info.colors); })
      .def_readonly("indexes", &TFrame::Indexes)
      .def_readonly("rgba", &TFrame::Rgba);

  // Constructor arguments follow TDecoder's order; limits of 0 keep the defaults.
  py::class_<TDecoder>(m, "Decoder")
      .def(py::init<py::object, bool, uint64_t, uint64_t, uint64_t>(), py::arg("source"), py::arg("compose") = true,
           py::arg("max_frame_pixels") = 0, py::arg("max_frames") = 0, py::arg("max_memory") = 0)
      .def_property_readonly("width", [](const TDecoder& d) { return d.Info().width; })
      .def_property_readonly("height", [](const TDecoder& d) { return d.Info().height; })
      .def_property_readonly("loop_count",
                             [](const TDecoder& d) -> py::object {
                               // A negative loop count is shown as None.
                               if (d.Info().loop_count < 0) return py::none();
                               return py::int_(d.Info().loop_count);
                             })
      .def_property_readonly("global_palette",
                             [](const TDecoder& d) { return Palette(d.Info().global_palette, d.Info().global_colors); })
      .def("__iter__", [](TDecoder& d) -> TDecoder& { return d; })
      .def("__next__",
           [](TDecoder& d) {
             // Each call decodes one more frame; an exhausted decoder keeps raising StopIteration.
             std::optional<TFrame> f = d.Next();
             if (!f) throw py::stop_iteration();
             return std::move(*f);
           })
      .def("read_all", &TDecoder::ReadAll, "The remaining frames composed, (N, H, W, 4), and their delays.");

  m.def(
      "read",
      [](py::object Source, uint64_t MaxFramePixels, uint64_t MaxFrames, uint64_t MaxMemory) {
        // Always composes. The decoder closes when d leaves scope, after the returned arrays own
        // their memory.
        TDecoder d(Source, true, MaxFramePixels, MaxFrames, MaxMemory);
        return d.ReadAll();
      },
      py::arg("source"), py::arg("max_frame_pixels") = 0, py::arg("max_frames") = 0, py::arg("max_memory") = 0,
      "Every frame composed, an (N, H, W, 4) uint8 array, and the delays (hundredths of a second).");
  // The defaults are 10 hundredths of a second per frame, loop 0 and optimize 2.
  m.def("write", &Write, py::arg("path"), py::arg("frames"), py::arg("delays") = 10, py::arg("loop") = 0,
        py::arg("optimize") = 2,
        "Writes RGBA (or RGB) frames as an animated GIF; path None returns the bytes.");
}
