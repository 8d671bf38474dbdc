#!/usr/bin/env bash
# `klaptor-gif info` beside `gifsicle --info` on the same files, in
# interleaved rounds (bench/rounds.py: medians of CPU time, spreads, ratios
# peer / ours, the load average). Files: the peers' animations and the small
# render in tests/data, the 40-line board's 600 frames as rendered (and
# unoptimised), and made-up animations of 5,000 and 50,000 small frames (the
# time per frame should stay the same: linear in frames).
# Usage: bench/info_compare.sh [ROUNDS] [WORKDIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-7}"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/klaptor-info.XXXXXX")}"
mkdir -p "$work"

if ! command -v gifsicle >/dev/null 2>&1; then
  echo "gifsicle is not installed; nothing to compare against" >&2
  exit 0
fi
build="${KLAPTOR_BUILD_DIR:-$root/build}"
if [ ! -x "$build/klaptor-gif" ] || [ ! -x "$build/klaptor" ]; then
  # shellcheck source=/dev/null
  source "$root/tools/deps.sh"
  klaptor_build klaptor-gif klaptor
fi
kgif="$build/klaptor-gif"

# The 40-line board of bench/ffmpeg_compare.sh, optimised and not.
places=(BERLIN PARIS MADRID OSLO ROME VIENNA PRAGUE LISBON)
: >"$work/lines.txt"
for i in $(seq 0 39); do
  printf '%02d:%02d  %s  Platform %d\n' $((6 + i / 4)) $(((i * 13) % 60)) "${places[i % 8]}" $((1 + i % 9)) >>"$work/lines.txt"
done
[ -s "$work/render-40.gif" ] || "$build/klaptor" -q --render "$work/render-40.gif" --text "$work/lines.txt"
[ -s "$work/render-40-raw.gif" ] || "$build/klaptor" -q --render "$work/render-40-raw.gif" --text "$work/lines.txt" \
  --set Merge=False --set Crop=False --set Palette=False

# Many small frames: 16 x 16 each, a graphic control block each, LZW data of
# a few codes, as a screen recorder writes frames that change little.
python3 - "$work" <<'EOF'
import os, struct, sys
work = sys.argv[1]
def lzw_one_colour(pixels, index):
    # Clear code, then the index as literals (3-bit codes are enough for a
    # short run at code size 2 until the table grows; keep it simple: clear
    # before every 2 literals), end code. Valid for any decoder.
    codes = []
    for i in range(pixels):
        if i % 2 == 0:
            codes.append(4)
        codes.append(index)
    codes.append(5)
    bits = n = 0
    out = bytearray()
    for c in codes:
        bits |= c << n
        n += 3
        while n >= 8:
            out.append(bits & 255)
            bits >>= 8
            n -= 8
    if n:
        out.append(bits & 255)
    data = bytearray([2])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    return bytes(data + b"\0")
for frames in (5000, 50000):
    path = os.path.join(work, f"frames-{frames}.gif")
    if os.path.exists(path):
        continue
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", 64, 64, 0x81, 0, 0))
    out += bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for i in range(frames):
        x, y = (i * 7) % 48, (i * 5) % 48
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x04, 2, 0, 0)
        out += struct.pack("<BHHHHB", 0x2C, x, y, 16, 16, 0)
        out += lzw_one_colour(16 * 16, i % 4)
    out += b";"
    open(path, "wb").write(out)
EOF

pairs="$work/pairs.tsv"
: >"$pairs"
for f in "$root"/tests/data/peers/*.gif "$root"/tests/data/optimize/*.gif "$work/render-40.gif" \
  "$work/render-40-raw.gif" "$work/frames-5000.gif" "$work/frames-50000.gif"; do
  printf '%s\t%s info %s\tgifsicle --info %s\n' "$(basename "$f")" "$kgif" "$f" "$f" >>"$pairs"
done
echo "klaptor-gif info vs gifsicle --info; $rounds rounds; $(nproc) processors"
python3 "$root/bench/rounds.py" --rounds "$rounds" "$pairs"
