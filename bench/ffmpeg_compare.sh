#!/usr/bin/env bash
# A render from text beside ffmpeg encoding the same finished frames, timed
# in the same run, in interleaved rounds (medians), as a ratio:
#   ours:   `klaptor --render OUT.gif --text 40lines.txt` - the 40-line board
#           (600 frames of 757 x 90, as bench/render_bench), composed,
#           captured, reduced to the 216-colour cube, optimised (Merge, Crop,
#           Palette, the defaults) and written. Also with KLAPTOR_THREADS=1.
#   ffmpeg: the same 600 frames, already rendered (the render with the three
#           optimisations off, decoded once to raw RGB in memory-backed
#           storage), read as rawvideo rgb24 and encoded to a looping GIF
#           onto the same colour table (the cube, given as a palette image,
#           paletteuse without dithering); its GIF encoder cuts each frame to
#           what changes, as ours does. ffmpeg uses its default threads.
# ratio = ffmpeg seconds / our seconds (above 1: we are faster).
# Usage: bench/ffmpeg_compare.sh [ROUNDS] [WORKDIR]
# KLAPTOR_RENDER_SETS adds settings to every render, e.g. the card look:
#   KLAPTOR_RENDER_SETS="--set Look=Cards --set Bounce=True" bench/ffmpeg_compare.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-5}"
work="${2:-$(mktemp -d "${TMPDIR:-/dev/shm}/klaptor-ffmpeg.XXXXXX")}"
mkdir -p "$work"

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is not installed; nothing to compare against" >&2
  exit 0
fi
build="${KLAPTOR_BUILD_DIR:-$root/build}"
if [ ! -x "$build/klaptor" ]; then
  # shellcheck source=/dev/null
  source "$root/tools/deps.sh"
  klaptor_build klaptor
fi
klaptor="$build/klaptor"
# shellcheck disable=SC2206
sets=(${KLAPTOR_RENDER_SETS:-})

# The text of bench/render_bench: 40 departures.
places=(BERLIN PARIS MADRID OSLO ROME VIENNA PRAGUE LISBON)
: >"$work/lines.txt"
for i in $(seq 0 39); do
  printf '%02d:%02d  %s  Platform %d\n' $((6 + i / 4)) $(((i * 13) % 60)) "${places[i % 8]}" $((1 + i % 9)) >>"$work/lines.txt"
done

# The finished frames, once: every frame whole, in the cube's colours.
"$klaptor" -q --render "$work/raw.gif" --text "$work/lines.txt" "${sets[@]}" \
  --set Merge=False --set Crop=False --set Palette=False
ffmpeg -v error -y -i "$work/raw.gif" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$work/frames.rgb"
frame_bytes=$((757 * 90 * 3))
frames=$(($(stat -c %s "$work/frames.rgb") / frame_bytes))
# The cube as a 16 x 16 palette image (216 colours, then black).
python3 - "$work/cube.rgb" <<'EOF'
import sys
levels = [0, 51, 102, 153, 204, 255]
cube = [(r, g, b) for r in levels for g in levels for b in levels]
cube += [(0, 0, 0)] * (256 - len(cube))
open(sys.argv[1], "wb").write(bytes(c for rgb in cube for c in rgb))
EOF
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 16x16 -i "$work/cube.rgb" "$work/cube.png"

ours() { "$klaptor" -q --render "$work/ours.gif" --text "$work/lines.txt" "${sets[@]}"; }
ours1() { KLAPTOR_THREADS=1 "$klaptor" -q --render "$work/ours1.gif" --text "$work/lines.txt" "${sets[@]}"; }
peer() {
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 757x90 -framerate 20 -i "$work/frames.rgb" \
    -i "$work/cube.png" -lavfi "[0:v][1:v]paletteuse=dither=none" -loop 0 "$work/ffmpeg.gif"
}
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/t-ours" ; : >"$work/t-ours1" ; : >"$work/t-peer"
for _ in $(seq "$rounds"); do
  seconds ours >>"$work/t-ours"
  seconds peer >>"$work/t-peer"
  seconds ours1 >>"$work/t-ours1"
done
t_ours=$(median <"$work/t-ours")
t_ours1=$(median <"$work/t-ours1")
t_peer=$(median <"$work/t-peer")
cmp -s "$work/ours.gif" "$work/ours1.gif" || echo "warning: one thread and several wrote different files" >&2

echo "frames: $frames of 757x90${sets[*]:+ (${sets[*]})}, $rounds rounds, medians; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %8.3f s  %9d bytes\n' "klaptor --render (from text)" "$t_ours" "$(stat -c %s "$work/ours.gif")"
printf '%-34s %8.3f s  %9d bytes\n' "klaptor --render, KLAPTOR_THREADS=1" "$t_ours1" "$(stat -c %s "$work/ours1.gif")"
printf '%-34s %8.3f s  %9d bytes\n' "ffmpeg (finished frames -> cube)" "$t_peer" "$(stat -c %s "$work/ffmpeg.gif")"
awk -v p="$t_peer" -v o="$t_ours" -v o1="$t_ours1" \
  'BEGIN { printf "ratio ffmpeg/ours: %.2f (threads), %.2f (one thread); goal 2.00\n", p / o, p / o1 }'
