#!/usr/bin/python3
"""The Python module klaptor_gif against Pillow, in the same run on the same
files: every frame of a GIF composed as an RGBA numpy array. Pillow:
Image.open, seek to each frame, convert("RGBA"), numpy.asarray; ours:
klaptor_gif.read (one (N, H, W, 4) array). Best of ROUNDS, ratio = Pillow's
time / ours.
    PYTHONPATH=build/python bench/klgif_python_bench.py [ROUNDS] [FILE.gif...]"""
import os
import sys
import time

import numpy as np
from PIL import Image

import klaptor_gif

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def pillow(path):
    with Image.open(path) as im:
        frames = []
        for i in range(im.n_frames):
            im.seek(i)
            frames.append(np.asarray(im.convert("RGBA")))
        return np.stack(frames)


def ours(path):
    return klaptor_gif.read(path)[0]


def best(fn, path, rounds):
    t = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn(path)
        t = min(t, time.perf_counter() - start)
    return t


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    files = sys.argv[2:] or [os.path.join(ROOT, "examples", n) for n in ("board.gif", "departures.gif", "scoreboard.gif")] + [
        os.path.join(ROOT, "tests", "data", "optimize", "folds-160x30.gif")]
    print(f"{'file':28} {'frames':>6} {'Pillow ms':>10} {'ours ms':>9} {'ratio':>7}")
    for path in files:
        same = np.array_equal(pillow(path), ours(path))
        p, o = best(pillow, path, rounds), best(ours, path, rounds)
        n = len(ours(path))
        print(f"{os.path.basename(path):28} {n:6d} {p * 1e3:10.2f} {o * 1e3:9.2f} {p / o:7.1f}"
              + ("" if same else "  (pictures differ)"))


if __name__ == "__main__":
    main()
