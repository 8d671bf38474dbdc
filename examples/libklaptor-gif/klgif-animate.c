/* Makes an animated GIF of PNG pictures of one size, each shown for DELAY
 * hundredths of a second, looping for ever. -O LEVEL optimises (0 to 3,
 * default 2).
 *
 *   cc klgif-animate.c $(pkg-config --cflags --libs klaptor-gif spng) -o klgif-animate
 *   ./klgif-animate [-O LEVEL] OUT.gif DELAY a.png b.png ...
 */
#include <klgif.h>
#include <spng.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The picture of a PNG file as RGBA (malloc'ed), or NULL. */
static uint8_t* read_png(const char* path, uint32_t* width, uint32_t* height, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  uint8_t* rgba = NULL;
  spng_ctx* png = spng_ctx_new(0);
  struct spng_ihdr ihdr;
  if (png != NULL && spng_set_png_file(png, f) == 0 && spng_get_ihdr(png, &ihdr) == 0 &&
      spng_decoded_image_size(png, SPNG_FMT_RGBA8, size) == 0 && (rgba = malloc(*size)) != NULL &&
      spng_decode_image(png, rgba, *size, SPNG_FMT_RGBA8, 0) != 0) {
    free(rgba);
    rgba = NULL;
  }
  if (rgba != NULL) {
    *width = ihdr.width;
    *height = ihdr.height;
  }
  spng_ctx_free(png);
  fclose(f);
  return rgba;
}

int main(int argc, char** argv) {
  int level = 2, first = 1;
  if (argc > 2 && strcmp(argv[1], "-O") == 0) {
    level = atoi(argv[2]);
    first = 3;
  }
  if (argc - first < 3) {
    fprintf(stderr, "usage: %s [-O LEVEL] OUT.gif DELAY a.png b.png ...\n", argv[0]);
    return 2;
  }
  const char* out = argv[first];
  const uint32_t delay = (uint32_t)atoi(argv[first + 1]);
  klgif_encoder* enc = NULL;
  klgif_status st = KLGIF_OK;
  uint32_t screen_width = 0, screen_height = 0;
  for (int i = first + 2; i < argc && st == KLGIF_OK; ++i) {
    uint32_t width, height;
    size_t size;
    uint8_t* rgba = read_png(argv[i], &width, &height, &size);
    if (rgba == NULL) {
      fprintf(stderr, "%s: cannot read the PNG picture\n", argv[i]);
      klgif_encoder_close(enc);
      return 1;
    }
    /* The first picture gives the size; the others must have it too. */
    if (enc == NULL) {
      screen_width = width;
      screen_height = height;
      if ((st = klgif_encoder_new(&enc, width, height)) == KLGIF_OK) st = klgif_encoder_set_optimize(enc, level);
    } else if (width != screen_width || height != screen_height) {
      fprintf(stderr, "%s: %u x %u pixels, not %u x %u as the first\n", argv[i], width, height, screen_width,
              screen_height);
      free(rgba);
      klgif_encoder_close(enc);
      return 1;
    }
    if (st == KLGIF_OK) st = klgif_encoder_add_rgba(enc, rgba, size, delay);
    free(rgba);
  }
  if (st == KLGIF_OK) st = klgif_encoder_write_file(enc, out);
  if (st != KLGIF_OK) {
    fprintf(stderr, "%s: %s (%s)\n", out, klgif_strerror(st), klgif_encoder_message(enc));
    klgif_encoder_close(enc);
    return 1;
  }
  klgif_encoder_close(enc);
  return 0;
}
