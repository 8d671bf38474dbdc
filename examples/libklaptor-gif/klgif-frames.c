/* Writes every frame of a GIF as it shows on the screen (composed, RGBA) to
 * a PNG file: DIR/frame-0000.png, DIR/frame-0001.png, ...
 *
 *   cc klgif-frames.c $(pkg-config --cflags --libs klaptor-gif spng) -o klgif-frames
 *   ./klgif-frames animation.gif frames/
 */
#include <klgif.h>
#include <spng.h>

#include <stdio.h>
#include <stdlib.h>

/* Writes tightly packed 8-bit RGBA rows (width * 4 bytes each) as a PNG. It returns 0 on success
   and -1 if opening, any spng step, or closing fails. The chained || stops at the first nonzero
   spng result, and the file is still closed afterwards. */
static int write_png(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return -1;
  spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
  struct spng_ihdr ihdr = {width, height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  int err = png == NULL || spng_set_png_file(png, f) || spng_set_ihdr(png, &ihdr) ||
            spng_encode_image(png, rgba, (size_t)width * height * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(png);
  /* fclose can report a failed flush of buffered bytes, so its result counts as a write failure
     too. */
  if (fclose(f) != 0) err = 1;
  return err ? -1 : 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN.gif OUTDIR\n", argv[0]);
    return 2;
  }
  klgif_decoder* dec;
  klgif_status st = klgif_decoder_open_file(&dec, argv[1]);
  if (st != KLGIF_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], klgif_strerror(st));
    return 1;
  }
  klgif_info info;
  uint8_t* screen = NULL;
  int frames = 0, failed = 0;
  st = klgif_decoder_get_info(dec, &info);
  if (st == KLGIF_OK) {
    /* One RGBA screen of 4 bytes per pixel, e.g. 100 x 50 pixels gives 20000 bytes. */
    const size_t size = (size_t)info.width * info.height * 4;
    /* A zero-pixel screen still gets one byte, so a NULL result means only that allocation failed. */
    screen = malloc(size ? size : 1);
    klgif_frame frame;
    while (screen != NULL && (st = klgif_decoder_next_frame(dec, &frame)) == KLGIF_OK) {
      if ((st = klgif_decoder_frame_rgba(dec, screen, size, &frame)) != KLGIF_OK) break;
      char path[4096];
      /* frames is incremented as the name is built, so names run 0000, 0001, ... in decode order;
         snprintf cuts a path longer than the buffer. */
      snprintf(path, sizeof path, "%s/frame-%04d.png", argv[2], frames++);
      if (write_png(path, screen, info.width, info.height) != 0) {
        fprintf(stderr, "%s: cannot write\n", path);
        failed = 1;
        break;
      }
    }
  }
  if (st < 0) {
    fprintf(stderr, "%s: %s (%s)\n", argv[1], klgif_strerror(st), klgif_decoder_message(dec));
    failed = 1;
  }
  free(screen);
  klgif_decoder_close(dec);
  if (!failed) printf("%d frames\n", frames);
  return failed;
}
