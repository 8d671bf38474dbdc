#!/usr/bin/env bash
# Checks what reaches the real screen while the window plays its lines: starts
# build/klaptor with a two-line flip file on a fresh Xvfb display (the real
# xcb platform), samples the flip display's area from the X server for a few
# seconds and counts the distinct pictures seen. A display that only changes
# from line to line shows 2 or 3; one whose folds reach the screen shows many.
#
#   tools/fold-screen-check.sh [--seconds S] [--min N] [--keep DIR]
#
# --keep DIR writes each distinct picture as DIR/fold-NN.png (and the whole
# screen at the first sample as DIR/screen.png). Exit 0 when at least N
# (default 10) distinct pictures were seen, 1 when fewer, 77 when Xvfb or
# ImageMagick's import is missing (a test runner may count that as skipped).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${KLAPTOR_BIN:-$root/build/klaptor}"
seconds=8
min=10
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --min) min="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds S] [--min N] [--keep DIR]" >&2; exit 2 ;;
  esac
done

if [ "${KLAPTOR_FOLD_INSIDE:-}" != 1 ]; then
  for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (xvfb, imagemagick): skipped" >&2; exit 77; }
  done
  [ -x "$bin" ] || { echo "$0: $bin is not built" >&2; exit 2; }
  args=(--seconds "$seconds" --min "$min")
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    args+=(--keep "$(cd "$keep" && pwd)")
  fi
  export KLAPTOR_FOLD_INSIDE=1 KLAPTOR_BIN="$bin"
  exec xvfb-run -a -s "-screen 0 1024x600x24 -nolisten tcp" "${BASH_SOURCE[0]}" "${args[@]}"
fi

# --- Inside the virtual X server -------------------------------------------
tmp="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Two lines, 10 steps of 100 ms a fold, 1.5 s a line; a board colour found
# nowhere else in the window, so the display can be located on the screen.
flip="$tmp/two.Flp"
printf '%s\r\n' "Alignment=Center" "Interval=100" "FramesPerLine=10" "HingeSize=2" "TimePerLine=1500" \
  "Width=400" "Height=90" "Bitmap=" "Stretch=False" "Merge=True" "Crop=True" "Pallete=True" \
  "BackColor=9196305" "HingeColor=0" "FontColor=54741" "FontName=Arial" "FontSize=48" \
  "Bold=False" "Italic=False" "Underline=False" "StrikeOut=False" \
  "Line0=FIRST" "Line1=SECOND" "Line2=EndOfText" > "$flip"

export QT_QPA_PLATFORM=xcb
"$KLAPTOR_BIN" "$flip" 2>"$tmp/klaptor.err" &
pid=$!

# The board's bounding box: pixels of exactly its colour (17, 83, 140).
board=""
for _ in $(seq 1 40); do
  sleep 0.25
  import -window root -depth 8 "ppm:$tmp/screen.ppm" 2>/dev/null || continue
  # PPM: "P6\n1024 600\n255\n" then RGB triples.
  header=$(head -c 64 "$tmp/screen.ppm" | head -n 3 | wc -c)
  width=$(head -n 2 "$tmp/screen.ppm" | tail -n 1 | cut -d' ' -f1)
  board="$(tail -c +$((header + 1)) "$tmp/screen.ppm" | od -An -v -tu1 -w3 |
    awk -v w="$width" '$1 == 17 && $2 == 83 && $3 == 140 {
        x = (NR - 1) % w; y = int((NR - 1) / w)
        if (!(y in n) || x < lo[y]) lo[y] = x
        if (x > hi[y]) hi[y] = x
        n[y]++ }
      END {
        # Rows where the board colour runs wide; a toolbar glyph in the same
        # colour is only a few pixels across.
        for (y in n) if (n[y] >= 40) {
          if (!found || y + 0 < y0) y0 = y + 0; if (!found || y + 0 > y1) y1 = y + 0
          if (!found || lo[y] < x0) x0 = lo[y]; if (!found || hi[y] > x1) x1 = hi[y]
          found = 1 }
        if (found) printf "%dx%d+%d+%d", x1 - x0 + 1, y1 - y0 + 1, x0, y0 }')"
  [ -n "$board" ] && break
done
[ -n "$board" ] || { echo "$0: the flip display never appeared on the screen" >&2; cat "$tmp/klaptor.err" >&2; exit 1; }
if [ -n "$keep" ]; then import -window root "png:$keep/screen.png" 2>/dev/null || true; fi

# Sample the board for the given time, as fast as import allows.
: > "$tmp/hashes"
end=$(( $(date +%s%N) / 1000000 + seconds * 1000 ))
samples=0
while [ "$(( $(date +%s%N) / 1000000 ))" -lt "$end" ]; do
  # Without dates and offsets the same pixels always give the same bytes.
  import -window root -crop "$board" +repage -strip -define png:exclude-chunks=date,time \
    "png:$tmp/sample.png" 2>/dev/null || continue
  hash=$(md5sum < "$tmp/sample.png" | cut -d' ' -f1)
  samples=$((samples + 1))
  if ! grep -q "$hash" "$tmp/hashes"; then
    echo "$hash" >> "$tmp/hashes"
    if [ -n "$keep" ]; then cp "$tmp/sample.png" "$keep/$(printf 'fold-%02d' "$(wc -l < "$tmp/hashes")").png"; fi
  fi
done
distinct=$(wc -l < "$tmp/hashes")
seconds_per=$(awk -v s="$samples" -v t="$seconds" 'BEGIN { printf "%.1f", s / t }')
echo "board $board: $distinct distinct pictures in $samples samples over ${seconds} s (${seconds_per} Hz)"
if [ "$distinct" -lt "$min" ]; then
  echo "$0: fewer than $min distinct pictures: the folds do not reach the screen" >&2
  exit 1
fi
