"""Writes every frame of a GIF as Pillow shows it (the whole screen, RGBA,
frame after frame) to OUT, for the tests that compare decoders."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im, open(sys.argv[2], "wb") as out:
    for i in range(im.n_frames):
        im.seek(i)
        out.write(im.convert("RGBA").tobytes())
