// Status texts and the version: the parts of the interface with no handle.
#include "klgif/Status.h"

// The stringizing takes two steps so that the version macros expand to their numbers before
// becoming text; a single step would give the macro names.
#define KLGIF_STR2(x) #x
#define KLGIF_STR(x) KLGIF_STR2(x)

extern "C" {

const char* klgif_version(void) {
  // The adjacent literals join into one static string, "1.0.0" for the header's 1, 0 and 0.
  return KLGIF_STR(KLGIF_VERSION_MAJOR) "." KLGIF_STR(KLGIF_VERSION_MINOR) "." KLGIF_STR(KLGIF_VERSION_PATCH);
}

// Any int is accepted, and values outside the enum fall through to "unknown status".
const char* klgif_strerror(int status) {
  switch (status) {
    case KLGIF_OK: return "success";
    case KLGIF_END: return "no more frames";
    case KLGIF_NEED_MORE: return "more input needed";
    case KLGIF_ERR_ARGUMENT: return "invalid argument";
    case KLGIF_ERR_NOT_GIF: return "not a GIF file";
    case KLGIF_ERR_TRUNCATED: return "GIF data ends early";
    case KLGIF_ERR_FORMAT: return "damaged GIF data";
    case KLGIF_ERR_LIMIT_PIXELS: return "frame exceeds the pixel limit";
    case KLGIF_ERR_LIMIT_FRAMES: return "file exceeds the frame limit";
    case KLGIF_ERR_LIMIT_MEMORY: return "memory limit reached";
    case KLGIF_ERR_NO_MEMORY: return "out of memory";
    case KLGIF_ERR_IO: return "input or output error";
    case KLGIF_ERR_STATE: return "call not allowed in this state";
    case KLGIF_ERR_BUFFER: return "buffer too small";
    case KLGIF_ERR_INTERNAL: return "internal error";
    default: return "unknown status";
  }
}

void klgif_default_limits(klgif_limits* limits) {
  // A null pointer is ignored.
  if (limits == nullptr) return;
  // 1 << 28 is 268435456 pixels, a 16384 x 16384 frame.
  limits->max_frame_pixels = uint64_t{1} << 28;
  // 1 << 20 is 1048576 frames, and 1 << 30 bytes below is 1 GiB.
  limits->max_frames = uint64_t{1} << 20;
  limits->max_memory = uint64_t{1} << 30;
}

}  // extern "C"
