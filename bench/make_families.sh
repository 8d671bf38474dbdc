#!/usr/bin/env bash
# Writes animated GIFs as other programs write them, by family, into DIR:
#   DIR/ffmpeg/       ffmpeg's GIF encoder with its default palette
#   DIR/palettegen/   ffmpeg with palettegen/paletteuse (global and per frame)
#   DIR/pillow/       Pillow: full frames, sprites with disposal 2, optimize on
#   DIR/imagemagick/  ImageMagick: plain frames and -layers Optimize
#   DIR/gifsicle/     gifsicle's own output (-O1 of the above)
#   DIR/screen/       screen-recording-like: a still desktop where a cursor
#                     moves and text is typed, a scrolling terminal
# Sizes are kept small enough for a 2-core machine shared with builds.
# Usage: bench/make_families.sh DIR
set -euo pipefail
dir="${1:?usage: $0 DIR}"
mkdir -p "$dir"/{ffmpeg,palettegen,pillow,imagemagick,gifsicle,screen}
convert=/usr/bin/convert
ff() { nice -n 10 ffmpeg -nostdin -loglevel error -y "$@"; }

# Moving sources: test patterns, a fractal zoom, the game of life, a moving
# gradient with noise (the hard case for every optimiser).
sources=(
  "testsrc=size=320x240:rate=10:duration=3"
  "testsrc2=size=240x180:rate=10:duration=3"
  "mandelbrot=size=200x150:rate=10:end_scale=0.1"
  "life=size=160x120:rate=10:mold=10:ratio=0.3:seed=7"
  "smptebars=size=240x180:rate=10:duration=2,drawtext=text=x:x=t*100:y=50"
  "cellauto=size=200x150:rate=10:rule=110:seed=3"
)
names=(testsrc testsrc2 mandelbrot life bars cellauto)
for i in "${!sources[@]}"; do
  src="${sources[$i]}"
  n="${names[$i]}"
  # mandelbrot and life run forever: three seconds of them.
  ff -t 3 -f lavfi -i "$src" "$dir/ffmpeg/$n.gif" 2>/dev/null ||
    ff -t 3 -f lavfi -i "${src%%,drawtext*}" "$dir/ffmpeg/$n.gif"
  ff -t 3 -f lavfi -i "$src" -filter_complex "split[a][b];[a]palettegen[p];[b][p]paletteuse" \
    "$dir/palettegen/$n.gif" 2>/dev/null || true
  ff -t 3 -f lavfi -i "$src" \
    -filter_complex "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" \
    "$dir/palettegen/$n-diff.gif" 2>/dev/null || true
  ff -t 3 -f lavfi -i "$src" \
    -filter_complex "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:dither=none" \
    "$dir/palettegen/$n-single.gif" 2>/dev/null || true
  # PNG frames for the other writers.
  mkdir -p "$dir/frames/$n"
  ff -t 2 -f lavfi -i "$src" -vf fps=8 "$dir/frames/$n/%03d.png" 2>/dev/null || true
done
# A video-like clip: a noisy moving gradient.
ff -t 3 -f lavfi -i "gradients=size=200x150:rate=10:speed=0.05:seed=2,noise=alls=12:allf=t" "$dir/ffmpeg/gradient-noise.gif"
ff -t 3 -f lavfi -i "gradients=size=200x150:rate=10:speed=0.05:seed=2,noise=alls=12:allf=t" \
  -filter_complex "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$dir/palettegen/gradient-noise.gif"

# ImageMagick: the PNG frames as they are, and with its own optimisation.
for f in "$dir"/frames/*/; do
  n=$(basename "$f")
  ls "$f"*.png >/dev/null 2>&1 || continue
  nice -n 10 $convert -delay 12 -loop 0 "$f"*.png "$dir/imagemagick/$n.gif"
  nice -n 10 $convert -delay 12 -loop 0 "$f"*.png -layers Optimize "$dir/imagemagick/$n-layers.gif"
done

# Pillow: whole frames (optimize on, its default), sprites over a cleared
# background (disposal 2), and the screen-recording-like files.
nice -n 10 /usr/bin/python3 - "$dir" <<'PY'
import glob, os, random, sys
from PIL import Image, ImageDraw
d = sys.argv[1]
for f in sorted(glob.glob(d + "/frames/*/")):
    n = os.path.basename(os.path.dirname(f))
    frames = [Image.open(p).convert("RGB") for p in sorted(glob.glob(f + "*.png"))]
    if not frames:
        continue
    frames[0].save(f"{d}/pillow/{n}.gif", save_all=True, append_images=frames[1:], duration=120, loop=0)
    pal = [fr.quantize(64) for fr in frames]
    pal[0].save(f"{d}/pillow/{n}-q64.gif", save_all=True, append_images=pal[1:], duration=120, loop=0,
                optimize=False)

rnd = random.Random(5)
# Sprites: balls moving over a plain background, each frame whole, disposal 2.
for k, (w, h, balls) in enumerate([(160, 120, 3), (96, 96, 6)]):
    pos = [(rnd.randrange(w), rnd.randrange(h), rnd.choice([-3, -2, 2, 3]), rnd.choice([-3, 2, 3])) for _ in range(balls)]
    cols = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (230, 200, 0), (200, 0, 200), (0, 200, 200)]
    frames = []
    for t in range(30):
        im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        dr = ImageDraw.Draw(im)
        for b, (x, y, dx, dy) in enumerate(pos):
            x, y = (x + dx * t) % w, (y + dy * t) % h
            dr.ellipse([x - 8, y - 8, x + 8, y + 8], fill=cols[b % len(cols)] + (255,))
        frames.append(im)
    frames[0].save(f"{d}/pillow/sprites-{k}.gif", save_all=True, append_images=frames[1:], duration=60, loop=0,
                   disposal=2)

def screen_frames(w, h, steps, seed):
    r = random.Random(seed)
    base = Image.new("RGB", (w, h), (236, 236, 236))
    dr = ImageDraw.Draw(base)
    dr.rectangle([0, 0, w, 22], fill=(40, 60, 110))
    dr.rectangle([10, 34, w - 10, h - 10], fill=(255, 255, 255), outline=(120, 120, 120))
    for i in range(6):
        dr.rectangle([w - 70, 40 + i * 24, w - 20, 56 + i * 24], fill=(200, 210, 230), outline=(90, 90, 140))
    text = "The quick brown fox jumps over the lazy dog. 0123456789 " * 3
    out = []
    cx, cy = w // 2, h // 2
    typed = 0
    for t in range(steps):
        im = base.copy()
        d2 = ImageDraw.Draw(im)
        typed = min(len(text), typed + r.randrange(0, 3))
        line = 0
        s = text[:typed]
        while s:
            d2.text((18, 40 + line * 14), s[:34], fill=(20, 20, 20))
            s = s[34:]
            line += 1
        cx = max(0, min(w - 12, cx + r.randrange(-9, 10)))
        cy = max(0, min(h - 18, cy + r.randrange(-7, 8)))
        d2.polygon([(cx, cy), (cx, cy + 16), (cx + 4, cy + 12), (cx + 11, cy + 12)], fill=(0, 0, 0),
                   outline=(255, 255, 255))
        out.append(im)
    return out

for k, (w, h) in enumerate([(320, 200), (480, 300)]):
    fr = screen_frames(w, h, 40, k)
    fr[0].save(f"{d}/screen/desktop-{k}.gif", save_all=True, append_images=fr[1:], duration=80, loop=0)
    pal = [f.quantize(32) for f in fr]
    pal[0].save(f"{d}/screen/desktop-{k}-q.gif", save_all=True, append_images=pal[1:], duration=80, loop=0,
                optimize=False)
    for i, f in enumerate(fr):
        f.save(f"{d}/frames/desktop-{k}-{i:03d}.png")

# A terminal that scrolls: lines of text moving up one line at a time.
w, h = 320, 160
lines = ["$ make -j2 target_%d  [%3d%%] Building CXX object src/%d.o" % (i, i * 7 % 101, i) for i in range(60)]
frames = []
for t in range(30):
    im = Image.new("RGB", (w, h), (16, 16, 24))
    d2 = ImageDraw.Draw(im)
    for j in range(11):
        d2.text((4, 4 + j * 14), lines[t + j][:52], fill=(180, 230, 180) if j % 3 else (230, 230, 120))
    frames.append(im)
frames[0].save(f"{d}/screen/terminal.gif", save_all=True, append_images=frames[1:], duration=150, loop=0)
PY
# ffmpeg recording the desktop frames (its default encoder, as a screen grab tool would).
for k in 0 1; do
  ff -framerate 12 -i "$dir/frames/desktop-$k-%03d.png" "$dir/screen/desktop-$k-ffmpeg.gif"
done

# gifsicle's own output: its lighter optimisations of the other files.
for f in "$dir"/ffmpeg/testsrc.gif "$dir"/palettegen/testsrc2.gif "$dir"/pillow/life.gif \
         "$dir"/imagemagick/mandelbrot.gif "$dir"/screen/desktop-0.gif "$dir"/pillow/sprites-0.gif; do
  [ -f "$f" ] || continue
  n=$(basename "$(dirname "$f")")-$(basename "$f" .gif)
  nice -n 10 gifsicle -O1 "$f" -o "$dir/gifsicle/$n-O1.gif"
  nice -n 10 gifsicle --colors 64 -O2 "$f" -o "$dir/gifsicle/$n-c64.gif" 2>/dev/null
done
rm -rf "$dir/frames"
