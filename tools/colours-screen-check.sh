#!/usr/bin/env bash
# Checks that the window shows what the GIF will show: for each colour mode
# (Ramps, Cube, Exact) and for a plain board and one over a background
# picture, photographs the window under Xvfb (tools/screenshot.sh) at frame N
# of a render, renders the same file with build/klaptor, and compares the
# display's pixels on the X server with frame N of the file (decoded by
# Pillow), pixel for pixel.
#
#   tools/colours-screen-check.sh [--frame N] [--keep DIR]
#
# Prints one line per case with the pixels that differ. Exit 0 when every
# Ramps and Cube case matches exactly, 1 otherwise, 77 when Xvfb or Pillow is
# missing. Exact mode is reported, not required: its table is chosen from all
# frames once the render ends, so the window shows the colours as drawn.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${KLAPTOR_BIN:-$root/build/klaptor}"
frame=20
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --frame) frame="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: $0 [--frame N] [--keep DIR]" >&2; exit 2 ;;
  esac
done
command -v xvfb-run >/dev/null || { echo "$0: xvfb-run is missing: skipped" >&2; exit 77; }
# The system's Python, where Debian's Pillow is (a user's own Python may lack it).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import PIL' 2>/dev/null || { echo "$0: Pillow is missing: skipped" >&2; exit 77; }
[ -x "$bin" ] || { echo "$0: $bin is not built" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# A picture smaller than the board, so that the board's colour frames it.
"$py" - "$tmp/picture.bmp" <<'EOF'
import random, sys
from PIL import Image
random.seed(5)
w, h = 300, 70
im = Image.new("RGB", (w, h))
im.putdata([(min(255, 40 + 180 * x // w + random.randint(-6, 6)), min(255, 30 + 150 * y // h + random.randint(-6, 6)),
             max(0, 160 - 120 * x // w + random.randint(-6, 6))) for y in range(h) for x in range(w)])
im.save(sys.argv[1])
EOF

flip() {  # flip NAME MODE PICTURE
  printf '%s\r\n' "Alignment=Center" "Interval=40" "FramesPerLine=12" "HingeSize=2" "TimePerLine=1000" \
    "Width=420" "Height=90" "Bitmap=$3" "Stretch=False" "Merge=False" "Crop=False" "Pallete=True" \
    "BackColor=10053171" "HingeColor=0" "FontColor=1110271" "FontName=DejaVu Sans" "FontSize=40" \
    "Bold=True" "Italic=False" "Underline=False" "StrikeOut=False" \
    "Line0=KLAPTOR" "Line1=Sechs" "Line2=EndOfText" "Colors=$2" > "$1"
}

failed=0
for board in plain picture; do
  for mode in Ramps Cube Exact; do
    f="$tmp/$board-$mode.Flp"
    flip "$f" "$mode" "$([ "$board" = picture ] && echo "$tmp/picture.bmp" || true)"
    "$root/tools/screenshot.sh" "$tmp/shot.png" "$f" --render "$frame" --delay 1500 2>/dev/null
    "$bin" --render "$tmp/out.gif" --quiet "$f"
    if [ -n "$keep" ]; then mkdir -p "$keep"; cp "$tmp/shot.png" "$keep/$board-$mode.png"; fi
    result=$("$py" - "$tmp/shot.png" "$tmp/out.gif" "$frame" <<'EOF'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
gif = Image.open(sys.argv[2])
# The display shows the last frame captured when the progress reaches N.
gif.seek(int(sys.argv[3]) - 1)
want = gif.convert("RGB")
W, H = want.size
S = shot.tobytes(); SW, SH = shot.size
rows = [want.crop((0, y, W, y + 1)).tobytes() for y in range(H)]
# Find the display: the frame's most varied row, searched row by row of the screen.
key = max(range(H), key=lambda y: len(set(rows[y][i:i + 3] for i in range(0, 3 * W, 3))))
best = None
for sy in range(SH):
    line = S[3 * SW * sy:3 * SW * (sy + 1)]
    start = line.find(rows[key])
    while start >= 0:
        if start % 3 == 0:
            x0, y0 = start // 3, sy - key
            if 0 <= y0 and y0 + H <= SH:
                bad = 0
                for y in range(H):
                    got = S[3 * (SW * (y0 + y) + x0):3 * (SW * (y0 + y) + x0 + W)]
                    if got != rows[y]:
                        bad += sum(got[i:i + 3] != rows[y][i:i + 3] for i in range(0, 3 * W, 3))
                if best is None or bad < best[0]:
                    best = (bad, x0, y0)
        start = line.find(rows[key], start + 1)
if best is None:
    print("display-not-found")
else:
    print("%d %d,%d" % best)
EOF
)
    case "$result" in
      "0 "*) echo "$board $mode: the display equals frame $frame of the GIF (at ${result#* })" ;;
      *)
        echo "$board $mode: differs from frame $frame of the GIF: $result"
        if [ "$mode" != Exact ]; then failed=1; fi ;;
    esac
  done
done
exit "$failed"
