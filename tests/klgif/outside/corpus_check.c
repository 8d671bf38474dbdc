/* An outside program of libklaptor-gif, built against an installed prefix
 * with nothing but pkg-config's flags (and giflib as the oracle).
 *
 *   corpus_check FILE.gif...   every frame composed by the library equals
 *                              giflib's frames composed by the usual rules
 *   corpus_check --hostile     a 35-byte file claiming 65535 x 65535 pixels
 *                              is refused by the limits with a status (run
 *                              under a small address-space cap)
 * Exit 0 when all is as expected; each difference is printed.
 */
#include <gif_lib.h>
#include <klgif.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond, ...)                 \
  do {                                   \
    if (!(cond)) {                       \
      fprintf(stderr, __VA_ARGS__);      \
      fputc('\n', stderr);               \
      ++failures;                        \
    }                                    \
  } while (0)

/* giflib's frames composed: start transparent; disposal 2 clears the frame's
 * rectangle, 3 restores the screen from before the frame; transparent pixels
 * left out; indexes past the table (or with none) opaque black; the last
 * graphic control block before a frame counts. Calls back per frame. */
static void check_file(const char* path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path, &err);
  if (gif == NULL || DGifSlurp(gif) != GIF_OK) {
    printf("skip %s (giflib cannot read it)\n", path);
    if (gif != NULL) DGifCloseFile(gif, &err);
    return;
  }
  const size_t w = (size_t)gif->SWidth, h = (size_t)gif->SHeight;
  uint8_t* screen = calloc(w * h * 4 + 1, 1);
  uint8_t* saved = calloc(w * h * 4 + 1, 1);
  uint8_t* ours = calloc(w * h * 4 + 1, 1);

  klgif_decoder* dec = NULL;
  klgif_status st = klgif_decoder_open_file(&dec, path);
  CHECK(st == KLGIF_OK, "%s: open: %s", path, klgif_strerror(st));
  klgif_info info;
  st = klgif_decoder_get_info(dec, &info);
  CHECK(st == KLGIF_OK && info.width == w && info.height == h, "%s: screen differs", path);

  int last_disposal = 0, lx = 0, ly = 0, lw = 0, lh = 0;
  for (int i = 0; i < gif->ImageCount && failures == 0; ++i) {
    const SavedImage* si = &gif->SavedImages[i];
    const GifImageDesc* d = &si->ImageDesc;
    int disposal = 0, transparent = -1;
    for (int e = 0; e < si->ExtensionBlockCount; ++e) {
      const ExtensionBlock* b = &si->ExtensionBlocks[e];
      if (b->Function == GRAPHICS_EXT_FUNC_CODE && b->ByteCount >= 4) {
        disposal = (b->Bytes[0] >> 2) & 7;
        transparent = (b->Bytes[0] & 1) ? b->Bytes[3] : -1;
      }
    }
    if (i > 0 && last_disposal == 2) {
      for (size_t y = (size_t)ly; y < (size_t)(ly + lh) && y < h; ++y)
        for (size_t x = (size_t)lx; x < (size_t)(lx + lw) && x < w; ++x) memset(&screen[(y * w + x) * 4], 0, 4);
    } else if (i > 0 && last_disposal == 3) {
      memcpy(screen, saved, w * h * 4);
    }
    if (disposal == 3) memcpy(saved, screen, w * h * 4);
    const ColorMapObject* map = d->ColorMap ? d->ColorMap : gif->SColorMap;
    for (int y = 0; y < d->Height; ++y)
      for (int x = 0; x < d->Width; ++x) {
        const size_t sx = (size_t)(d->Left + x), sy = (size_t)(d->Top + y);
        const int index = si->RasterBits[(size_t)y * d->Width + x];
        if (sx >= w || sy >= h || index == transparent) continue;
        uint8_t* p = &screen[(sy * w + sx) * 4];
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
        if (map != NULL && index < map->ColorCount) {
          p[0] = map->Colors[index].Red;
          p[1] = map->Colors[index].Green;
          p[2] = map->Colors[index].Blue;
        }
      }
    last_disposal = disposal;
    lx = d->Left, ly = d->Top, lw = d->Width, lh = d->Height;

    klgif_frame frame;
    st = klgif_decoder_next_frame(dec, &frame);
    CHECK(st == KLGIF_OK, "%s: frame %d: %s", path, i, klgif_strerror(st));
    if (st != KLGIF_OK) break;
    st = klgif_decoder_frame_rgba(dec, ours, w * h * 4, &frame);
    CHECK(st == KLGIF_OK, "%s: frame %d: %s", path, i, klgif_strerror(st));
    CHECK(memcmp(ours, screen, w * h * 4) == 0, "%s: frame %d: the composed screen differs", path, i);
  }
  if (failures == 0) {
    klgif_frame frame;
    st = klgif_decoder_next_frame(dec, &frame);
    CHECK(st == KLGIF_END, "%s: after giflib's %d frames: %s", path, gif->ImageCount, klgif_strerror(st));
    printf("ok %s (%d frames)\n", path, gif->ImageCount);
  }
  klgif_decoder_close(dec);
  DGifCloseFile(gif, &err);
  free(screen);
  free(saved);
  free(ours);
}

static void check_hostile(void) {
  static const uint8_t file[] = {
      'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, /* screen 65535 x 65535 */
      0, 0, 0, 255, 255, 255,                                          /* global table of 2 */
      0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,                     /* a frame as large */
      2, 2, 0x4C, 0x01, 0, 0x3B};                                      /* a few codes, trailer */
  klgif_decoder* dec = NULL;
  klgif_frame frame;
  uint8_t px[4];
  /* Default limits: the frame's pixels. */
  klgif_decoder_open_memory(&dec, file, sizeof file);
  klgif_status st = klgif_decoder_next_frame(dec, &frame);
  CHECK(st == KLGIF_ERR_LIMIT_PIXELS, "hostile, default limits: %s", klgif_strerror(st));
  klgif_decoder_close(dec);
  /* Pixels allowed, 8 GiB of memory allowed: the 16 GiB screen is still refused before allocating. */
  klgif_limits limits = {(uint64_t)1 << 33, 0, (uint64_t)8 << 30};
  klgif_decoder_open_memory(&dec, file, sizeof file);
  klgif_decoder_set_limits(dec, &limits);
  st = klgif_decoder_next_frame(dec, &frame);
  if (st == KLGIF_OK) st = klgif_decoder_frame_rgba(dec, px, SIZE_MAX, &frame);
  CHECK(st == KLGIF_ERR_LIMIT_MEMORY, "hostile, memory limit: %s", klgif_strerror(st));
  CHECK(klgif_decoder_peak_memory(dec) < 1024 * 1024, "hostile: %llu bytes held",
        (unsigned long long)klgif_decoder_peak_memory(dec));
  printf("hostile: %s (%s)\n", klgif_strerror(st), klgif_decoder_message(dec));
  klgif_decoder_close(dec);
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--hostile") == 0) {
    check_hostile();
  } else {
    for (int i = 1; i < argc; ++i) check_file(argv[i]);
  }
  return failures == 0 ? 0 : 1;
}
