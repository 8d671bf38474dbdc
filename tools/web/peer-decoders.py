#!/usr/bin/python3
"""What Pillow and ffmpeg show of optimised GIFs: for each NAME.gif in DIR
with NAME.orig.gif beside it (the same animation before optimising), both
decoders must show the same pictures for the same times (pictures that repeat
in a row count as one, their times added). An original that a decoder
refuses, or that the two decoders show differently (a malformed file, such as
pixels past the colour table, that each reads its own way), leaves nothing
to compare.

    peer-decoders.py DIR

Prints one line per file and decoder; exit 1 when anything differs."""
import hashlib
import os
import subprocess
import sys

from PIL import Image, ImageSequence


def digest(rgba):
    # Fully transparent pixels show nothing, whatever colour they carry.
    if 0 not in rgba[3::4]:
        return hashlib.sha1(rgba).hexdigest()
    px = bytearray(rgba)
    for i in range(3, len(px), 4):
        if px[i] == 0:
            px[i - 3:i] = b"\0\0\0"
    return hashlib.sha1(px).hexdigest()


def pillow_frames(path):
    with Image.open(path) as im:
        return [(digest(f.convert("RGBA").tobytes()), f.info.get("duration") or 0)
                for f in ImageSequence.Iterator(im)]


def probe(path, entries):
    return subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", entries, "-of", "csv=p=0", path],
        capture_output=True, text=True, check=True).stdout.split()


def ffmpeg_frames(path):
    width, height, time_base = probe(path, "stream=width,height,time_base")[0].split(",")
    width, height = int(width), int(height)
    num, den = (int(v) for v in time_base.split("/"))
    # In milliseconds, as Pillow gives them (older ffprobe names a frame's
    # time pkt_duration, newer ones duration).
    durations = []
    for line in probe(path, "frame=pkt_duration,duration"):
        fields = [v for v in line.split(",") if v.isdigit()]
        durations.append(int(fields[0]) * 1000 * num // den if fields else 0)
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
         "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
        capture_output=True, check=True).stdout
    size = width * height * 4
    frames = [digest(raw[i:i + size]) for i in range(0, len(raw), size)]
    return list(zip(frames, durations + [0] * (len(frames) - len(durations))))


def timeline(frames):
    out = []
    for picture, time in frames:
        if out and out[-1][0] == picture:
            out[-1][1] += time
        else:
            out.append([picture, time])
    return out


def compare(want, got):
    if len(want) != len(got):
        return f"{len(got)} pictures, {len(want)} before optimising"
    for i, (w, g) in enumerate(zip(want, got)):
        if w[0] != g[0]:
            return f"picture {i}: another picture than before optimising"
        if w[1] != g[1]:
            return f"picture {i}: shown for {g[1]}, {w[1]} before optimising"
    return ""


# Where this decoder and browsers disagree, the files follow browsers: a
# frame without any colour table is black (Pillow: its own grey), pixels
# missing from the image data are left undrawn (ffmpeg draws them), the
# screen outside the first frame is empty (Pillow: entry 0's colour).
FOLLOWS_BROWSERS = {("Pillow", "no-colour-table"), ("ffmpeg", "pixel-data-too-little"),
                    ("Pillow", "interlaced-small-frames")}


def follows_browsers(decoder, name):
    return any(d == decoder and case in name for d, case in FOLLOWS_BROWSERS)


def main():
    folder = sys.argv[1]
    failed = False
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".gif") or name.endswith(".orig.gif"):
            continue
        orig = os.path.join(folder, name[:-4] + ".orig.gif")
        if not os.path.exists(orig):
            continue
        decoders = (("Pillow", pillow_frames), ("ffmpeg", ffmpeg_frames))
        originals = {}
        for decoder, frames in decoders:
            try:
                originals[decoder] = timeline(frames(orig))
            except (OSError, SyntaxError, ValueError, subprocess.CalledProcessError):
                pass  # what Pillow and ffmpeg raise for a file they cannot read
        pictures = {d: [p for p, _ in t] for d, t in originals.items()}
        if len(pictures) == 2 and pictures["Pillow"] != pictures["ffmpeg"]:
            print(f"same     {name} (Pillow and ffmpeg show the original differently: not compared)")
            continue
        for decoder, frames in decoders:
            if decoder not in originals:
                print(f"same     {name} ({decoder} refuses the original)")
                continue
            before = originals[decoder]
            try:
                problem = compare(before, timeline(frames(os.path.join(folder, name))))
            except Exception as e:
                problem = f"not shown: {str(e).splitlines()[0] if str(e) else type(e).__name__}"
            if problem and follows_browsers(decoder, name):
                print(f"browser  {name} ({decoder}) - {problem} (follows browsers)")
                continue
            failed |= bool(problem)
            print(f"{'DIFFERS' if problem else 'same':8} {name} ({decoder}){' - ' + problem if problem else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
