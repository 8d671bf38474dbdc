/*
 * libklaptor-gif: reading and writing animated GIF files from C (and from
 * anything that can call C). This header is the whole interface and its
 * manual; nothing in it is C++.
 *
 *   klgif_decoder* dec;
 *   if (klgif_decoder_open_file(&dec, "in.gif") != KLGIF_OK) ...
 *   klgif_info info;   klgif_decoder_get_info(dec, &info);
 *   uint8_t* rgba = malloc((size_t)info.width * info.height * 4);
 *   klgif_frame frame;
 *   while (klgif_decoder_next_frame(dec, &frame) == KLGIF_OK)
 *     klgif_decoder_frame_rgba(dec, rgba, (size_t)info.width * info.height * 4);
 *   klgif_decoder_close(dec);
 *
 * Conventions that hold for every call:
 * - Handles are opaque. A handle may be used from any thread, but by one
 *   thread at a time; different handles are independent.
 * - Every call that can fail returns a klgif_status: KLGIF_OK (0), a positive
 *   value for the two non-error outcomes (KLGIF_END, KLGIF_NEED_MORE), or a
 *   negative error. klgif_strerror() names any status; the handle's
 *   klgif_*_message() gives the details of its last error (which frame, which
 *   sizes). No call aborts the process or throws across this interface.
 * - After an error other than KLGIF_ERR_ARGUMENT and KLGIF_ERR_BUFFER a
 *   handle is spent: every further call but close returns the same error.
 * - Buffers the caller passes stay the caller's; the library never frees
 *   them nor keeps them past the call unless a call says so.
 * - Sizes are in bytes unless named pixels; delays in hundredths of a second.
 */
#ifndef KLGIF_H
#define KLGIF_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KLGIF_API __attribute__((visibility("default")))
#else
#define KLGIF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KLGIF_VERSION_MAJOR 1
#define KLGIF_VERSION_MINOR 0
#define KLGIF_VERSION_PATCH 0

/* The library's version as "MAJOR.MINOR.PATCH"; a static string. Compare
 * with the KLGIF_VERSION_* macros to see the header the program was built
 * with. */
KLGIF_API const char* klgif_version(void);

typedef enum klgif_status {
  KLGIF_OK = 0,
  KLGIF_END = 1,            /* no more frames: the trailer, or the end of the input at a block boundary */
  KLGIF_NEED_MORE = 2,      /* a fed decoder needs more bytes before it can answer; feed and call again */
  KLGIF_ERR_ARGUMENT = -1,  /* a null handle or pointer, or a value out of its range */
  KLGIF_ERR_NOT_GIF = -2,   /* the data does not start with a GIF signature */
  KLGIF_ERR_TRUNCATED = -3, /* the input ended inside the header or a frame's descriptor */
  KLGIF_ERR_FORMAT = -4,    /* damaged data the decoder cannot read past */
  KLGIF_ERR_LIMIT_PIXELS = -5, /* a frame (or the screen, when composing) has more pixels than the limit */
  KLGIF_ERR_LIMIT_FRAMES = -6, /* the file has more frames than the limit */
  KLGIF_ERR_LIMIT_MEMORY = -7, /* the next allocation would take the handle past its memory limit */
  KLGIF_ERR_NO_MEMORY = -8, /* the system refused an allocation */
  KLGIF_ERR_IO = -9,        /* a file could not be opened, read or written, or a read callback failed */
  KLGIF_ERR_STATE = -10,    /* the call is not allowed now (see the call's description) */
  KLGIF_ERR_BUFFER = -11,   /* the caller's buffer is smaller than the call needs */
  KLGIF_ERR_INTERNAL = -12  /* a fault of the library itself; please report it */
} klgif_status;

/* A short English description of a status ("frame exceeds the pixel
 * limit"); a static string, also for values that are no status. */
KLGIF_API const char* klgif_strerror(int status);

/* ------------------------------------------------------------------------
 * Limits. A decoder checks them before it allocates anything they cover, so
 * a small file that claims a huge picture is refused with a status, not an
 * allocation. A field of 0 means "the default".
 */
typedef struct klgif_limits {
  /* Pixels of one frame (width x height), and of the screen when frames are
   * composed. Default 1 << 28 (a frame of 16384 x 16384). */
  uint64_t max_frame_pixels;
  /* Frames a decoder reads before it answers KLGIF_ERR_LIMIT_FRAMES.
   * Default 1 << 20. */
  uint64_t max_frames;
  /* Bytes a decoder may hold at once: input it keeps, a frame's pixels, the
   * composed picture and its copy for "restore to previous". Default 1 << 30.
   * The decoder's fixed working state (about 100 KB) is not counted. */
  uint64_t max_memory;
} klgif_limits;

/* Fills *limits with the defaults. */
KLGIF_API void klgif_default_limits(klgif_limits* limits);

/* ------------------------------------------------------------------------
 * Decoding.
 *
 * Open a decoder on a source, optionally set its limits, then read the
 * screen (klgif_decoder_get_info) and the frames one at a time
 * (klgif_decoder_next_frame). For each frame, take its colour indexes
 * (klgif_decoder_frame_indexes), the picture as it shows after the frame is
 * drawn (klgif_decoder_frame_rgba), both, or neither (the frame is then
 * skipped without decoding its pixels).
 *
 * Damaged files: image data that ends early or breaks off still gives its
 * frame (klgif_frame.damaged is set, the pixels it lacks hold the fill value:
 * the transparent index, or 0); the input ending between two blocks ends the
 * file as the trailer would (KLGIF_END). A byte that starts no known block is
 * KLGIF_ERR_FORMAT, after every frame before it was given.
 */
typedef struct klgif_decoder klgif_decoder;

/* Opens a decoder on size bytes at data. The bytes are not copied: they
 * must stay unchanged until klgif_decoder_close. Nothing is read yet. */
KLGIF_API klgif_status klgif_decoder_open_memory(klgif_decoder** out, const void* data, size_t size);

/* Opens a decoder on a file (KLGIF_ERR_IO when it cannot be opened). The
 * file is read as frames are asked for and closed by klgif_decoder_close. */
KLGIF_API klgif_status klgif_decoder_open_file(klgif_decoder** out, const char* path);

/* The read callback of klgif_decoder_open_callback: copy up to size bytes
 * into buffer and return how many (0 at the end of the data, a negative
 * value for an error, which the decoder answers with KLGIF_ERR_IO). */
typedef ptrdiff_t (*klgif_read_fn)(void* user, void* buffer, size_t size);

/* Opens a decoder that pulls its bytes through read(user, ...) as it needs
 * them. user is passed through untouched. */
KLGIF_API klgif_status klgif_decoder_open_callback(klgif_decoder** out, klgif_read_fn read, void* user);

/* Opens a decoder that is handed its bytes as they arrive, with
 * klgif_decoder_feed, and told of their end with klgif_decoder_finish. Until
 * the finish, a call that lacks bytes answers KLGIF_NEED_MORE and can be
 * made again after more bytes are fed; nothing is lost by it. */
KLGIF_API klgif_status klgif_decoder_open_feed(klgif_decoder** out);

/* Hands size more bytes to a fed decoder; they are copied. KLGIF_ERR_STATE
 * for a decoder of another kind or after klgif_decoder_finish;
 * KLGIF_ERR_LIMIT_MEMORY when the bytes kept (those of the frame being read)
 * would pass the memory limit. */
KLGIF_API klgif_status klgif_decoder_feed(klgif_decoder* dec, const void* data, size_t size);

/* Tells a fed decoder that no more bytes will come. */
KLGIF_API klgif_status klgif_decoder_finish(klgif_decoder* dec);

/* Sets the decoder's limits. Allowed only before the first
 * klgif_decoder_get_info or klgif_decoder_next_frame (KLGIF_ERR_STATE
 * afterwards). */
KLGIF_API klgif_status klgif_decoder_set_limits(klgif_decoder* dec, const klgif_limits* limits);

/* The logical screen. */
typedef struct klgif_info {
  uint32_t width, height;       /* the logical screen, as stored in the file */
  uint32_t global_colors;       /* entries of the global colour table; 0 when there is none */
  uint8_t global_palette[768];  /* its entries as red, green, blue; zeros past global_colors */
  uint32_t background_index;    /* the screen's background colour index, as stored */
  int32_t loop_count;           /* -1: no looping block (play once); 0: forever; else the count */
  uint32_t version;             /* 87 or 89, from the signature */
  uint32_t reserved[4];
} klgif_info;

/* Reads the header and the blocks before the first frame, and describes the
 * screen. loop_count is what the blocks read so far say; asked again after
 * the last frame it covers the whole file. May answer KLGIF_NEED_MORE. */
KLGIF_API klgif_status klgif_decoder_get_info(klgif_decoder* dec, klgif_info* info);

/* One frame as stored. */
typedef struct klgif_frame {
  uint32_t index;               /* 0 for the first frame */
  uint32_t left, top, width, height; /* the frame's rectangle on the screen (it may reach past it) */
  uint32_t delay;               /* hundredths of a second, from the graphic control block (0 without) */
  uint32_t disposal;            /* 0..7 as stored: 1 keep, 2 clear to transparent, 3 restore previous */
  int32_t transparent_index;    /* -1 when the frame has no transparent colour */
  uint32_t interlaced;          /* 1 when stored interlaced (the indexes are given in row order anyway) */
  uint32_t user_input;          /* the graphic control block's user input flag */
  uint32_t local_table;         /* 1 when the frame has a colour table of its own */
  uint32_t colors;              /* entries of the table the frame uses (local, else global); 0 none */
  uint8_t palette[768];         /* that table as red, green, blue; zeros past colors */
  uint32_t damaged;             /* set by klgif_decoder_frame_indexes/_rgba: the image data ended early or broke */
  uint32_t reserved[4];
} klgif_frame;

/* Reads the blocks of the next frame up to its pixels and describes it in
 * *frame. The frame's pixels are decoded only when asked for. Answers
 * KLGIF_OK, KLGIF_END after the last frame, KLGIF_NEED_MORE (fed decoders:
 * the whole frame must have arrived), KLGIF_ERR_LIMIT_PIXELS when the frame
 * has more pixels than the limit, KLGIF_ERR_LIMIT_FRAMES past the frame
 * limit (both checked before any of the frame's data is kept), or another
 * error. With frames composed (klgif_decoder_frame_rgba), the previous frame
 * is composed here if it was not yet. */
KLGIF_API klgif_status klgif_decoder_next_frame(klgif_decoder* dec, klgif_frame* frame);

/* Decodes the current frame's colour indexes into out: width x height bytes,
 * rows top to bottom, no padding (KLGIF_ERR_BUFFER when size is smaller).
 * The frame's own rectangle, not the screen. Sets frame->damaged when frame
 * is not NULL. May be called more than once per frame. */
KLGIF_API klgif_status klgif_decoder_frame_indexes(klgif_decoder* dec, uint8_t* out, size_t size, klgif_frame* frame);

/* The whole screen as it shows once the current frame is drawn: screen
 * width x height pixels of red, green, blue, alpha, rows top to bottom
 * (KLGIF_ERR_BUFFER when size is smaller). The screen starts transparent;
 * before a frame is drawn the previous one is disposed of as it asks (2: its
 * rectangle becomes transparent; 3: the screen goes back to how it was
 * before that frame; others: left as drawn); then its pixels are drawn
 * except the transparent ones, clipped to the screen. An index past the
 * colour table, or any index when there is no table, draws opaque black.
 * Composing must start at the first frame: KLGIF_ERR_STATE when an earlier
 * frame was skipped without being composed. The picture is kept by the
 * decoder (counted in the memory limit); a copy goes to out. The frame is
 * composed before size is looked at, so out NULL with size 0 composes
 * without copying: a caller can learn that the limits allow the picture
 * (KLGIF_OK) before it allocates a buffer for it. */
KLGIF_API klgif_status klgif_decoder_frame_rgba(klgif_decoder* dec, uint8_t* out, size_t size, klgif_frame* frame);

/* Details of the decoder's last error, or "" when there was none; valid
 * until the next call on the handle. */
KLGIF_API const char* klgif_decoder_message(const klgif_decoder* dec);

/* The most bytes the decoder has held at once (what the memory limit
 * counts). */
KLGIF_API uint64_t klgif_decoder_peak_memory(const klgif_decoder* dec);

/* Closes the decoder and frees everything it holds (a file it opened is
 * closed). NULL is allowed. */
KLGIF_API void klgif_decoder_close(klgif_decoder* dec);

/* ------------------------------------------------------------------------
 * Encoding.
 *
 * Make an encoder for a screen size, add frames in the order they play,
 * then write the file (to a file, memory or a write callback). Frames come
 * either as colour indexes with their tables (written as given), or as RGBA
 * pictures of the whole screen (the encoder chooses one colour table for the
 * whole animation: exact when the frames have at most 255 colours together,
 * else quantized and dithered). One encoder takes one kind of frame.
 * Optimisation (klgif_encoder_set_optimize) makes the file smaller without
 * changing what any frame shows or how long.
 */
typedef struct klgif_encoder klgif_encoder;

/* Makes an encoder for a screen of width x height pixels (1 to 65535 each).
 * The defaults: loop forever (loop count 0), no optimisation. */
KLGIF_API klgif_status klgif_encoder_new(klgif_encoder** out, uint32_t width, uint32_t height);

/* The looping block of the file: -1 writes none (viewers play once); 0
 * loops for ever; n (1 to 65535) is stored as is, and viewers play the
 * animation once and then n more times. */
KLGIF_API klgif_status klgif_encoder_set_loop_count(klgif_encoder* enc, int32_t loop_count);

/* The global colour table: colors entries (1 to 256) of red, green, blue,
 * copied. Indexed frames without a table of their own use it. */
KLGIF_API klgif_status klgif_encoder_set_global_palette(klgif_encoder* enc, const uint8_t* rgb, uint32_t colors);

/* Optimisation when the file is written: 0 none (frames as added), 1 quick,
 * 2 the default trade-off, 3 the smallest (several times slower). Levels 1
 * to 3 share one colour table where the colours fit, cut each frame to the
 * rectangle that changes and let unchanged pixels show through. */
KLGIF_API klgif_status klgif_encoder_set_optimize(klgif_encoder* enc, int level);

/* Adds a frame of colour indexes. From *frame the encoder takes left, top,
 * width, height (the rectangle must lie within 0..65535; width and height
 * at least 1), delay, disposal (0 to 7), transparent_index (-1 for none, else
 * below 256), interlaced (stored interlaced when 1), and, when local_table
 * is 1, palette and colors (1 to 256) as the frame's own table; other fields
 * are ignored, so a klgif_frame from a decoder can be passed as it is.
 * indexes holds width x height bytes, rows top to bottom (size at least
 * that: KLGIF_ERR_BUFFER otherwise); they are copied. Every index but the
 * transparent one must be below the number of colours of the frame's table
 * (KLGIF_ERR_ARGUMENT otherwise, and for a frame without any table); a
 * transparent index past the table makes the table grow (black entries). */
KLGIF_API klgif_status klgif_encoder_add_indexed(klgif_encoder* enc, const klgif_frame* frame, const uint8_t* indexes,
                                                 size_t size);

/* Adds a picture of the whole screen: width x height pixels of red, green,
 * blue, alpha, rows top to bottom (size at least that), shown for delay
 * hundredths of a second. Alpha below 128 is transparent, anything else
 * opaque. The picture is copied; the colours are chosen when the file is
 * written. */
KLGIF_API klgif_status klgif_encoder_add_rgba(klgif_encoder* enc, const uint8_t* rgba, size_t size, uint32_t delay);

/* Writes the file to path: into a temporary file beside it, put in place
 * only when complete (nothing is left behind on failure). KLGIF_ERR_STATE
 * without frames. After the first write no frames can be added; the
 * encoder can write the same file again. */
KLGIF_API klgif_status klgif_encoder_write_file(klgif_encoder* enc, const char* path);

/* Writes the file into memory: *data gets a buffer of *size bytes that the
 * caller releases with klgif_free. */
KLGIF_API klgif_status klgif_encoder_write_memory(klgif_encoder* enc, void** data, size_t* size);

/* The write callback: take size bytes and return how many were taken (all
 * of them), or a negative value for an error (KLGIF_ERR_IO). */
typedef ptrdiff_t (*klgif_write_fn)(void* user, const void* data, size_t size);

/* Writes the file through write(user, ...). */
KLGIF_API klgif_status klgif_encoder_write_callback(klgif_encoder* enc, klgif_write_fn write, void* user);

/* Details of the encoder's last error, or ""; valid until the next call. */
KLGIF_API const char* klgif_encoder_message(const klgif_encoder* enc);

/* Frees the encoder and every frame it holds. NULL is allowed. */
KLGIF_API void klgif_encoder_close(klgif_encoder* enc);

/* Releases memory the library handed over (klgif_encoder_write_memory).
 * NULL is allowed. */
KLGIF_API void klgif_free(void* data);

#ifdef __cplusplus
}
#endif

#endif /* KLGIF_H */
