#!/usr/bin/env bash
# What viewers show of the GIFs Klaptor writes: renders the example flip
# files as saved (Merge, Crop, Palette) and plain (all three off), optimises
# the peers' animations of tests/data/peers (levels 2 and 3) and recodes
# and optimises them and the crafted edge cases of tests/data/edge, then has
# headless chromium decode every frame (tools/web/browser-frames.mjs): each
# optimised file must show the same pictures for the same times as the file
# it was made from, and each render what ImageMagick's coalesced frames show
# for the file's delays; a continuous render must show the timed render's
# pictures frame for frame. Pillow and ffmpeg then check the same pairs
# (tools/web/peer-decoders.py).
#
#   tools/viewers-check.sh [--keep DIR] [--files-only]
#
# --files-only skips the renders: only the commands over the test files.
#
# Exit 0 when every frame matches, 1 when one differs, 77 when chromium,
# node, ImageMagick, Pillow or ffmpeg is missing (a test runner may count that as skipped).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KLAPTOR_BUILD:-$root/build}"
keep=""
renders=1
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep="$2"; shift 2 ;;
    --files-only) renders=0; shift ;;
    *) echo "usage: $0 [--keep DIR] [--files-only]" >&2; exit 2 ;;
  esac
done

for tool in chromium node npm convert identify ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing: skipped" >&2; exit 77; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "$0: Pillow is missing: skipped" >&2; exit 77; }
for bin in klaptor klaptor-gif; do
  [ -x "$build/$bin" ] || { echo "$0: $build/$bin is not built" >&2; exit 2; }
done
web="$root/tools/web"
if [ ! -d "$web/node_modules/puppeteer-core" ]; then
  (cd "$web" && flock "$web/.install.lock" npm ci --silent --no-audit --no-fund)
fi

work="${keep:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT

for flp in "$root"/examples/*.Flp; do
  [ "$renders" = 1 ] || break
  name="$(basename "$flp" .Flp)"
  "$build/klaptor" --render "$work/render-$name.gif" "$flp" --quiet
  "$build/klaptor" --render "$work/render-$name.orig.gif" "$flp" --quiet \
    --set Merge=False --set Crop=False --set Pallete=False
done
# Continuous mode changes the timing only: every fold starts from the line
# before it, frame for frame the pictures of the timed render.
printf 'AAA\nBBB\nCCC\n' >"$work/three.txt"
three=(--text "$work/three.txt" --set FramesPerLine=4 --set Width=240 --set Height=48 --set FontSize=24
  --set Merge=False --set Crop=False --quiet)
"$build/klaptor" --render "$work/continuous.gif" "${three[@]}" --set Continuous=True
"$build/klaptor" --render "$work/continuous.folds.gif" "${three[@]}"
# Each command over a file: OUT beside a copy of IN as OUT.orig.gif. The
# crafted files draw reader warnings; a command that fails leaves an empty
# OUT, which is the same as the input only for a viewer that refuses both.
run() {
  local out="$1" in="$2"
  shift 2
  cp "$in" "${out%.gif}.orig.gif"
  if ! "$build/klaptor-gif" "$@" "$in" "$out" >/dev/null 2>"$out.err"; then
    echo "failed   $(basename "$out"): $(tail -n 1 "$out.err")"
    : >"$out"
  fi
  rm -f "$out.err"
}
for gif in "$root"/tests/data/peers/*.gif "$root"/tests/data/edge/*.gif; do
  name="$(basename "$gif" .gif)"
  run "$work/recode-$name.gif" "$gif" recode
  run "$work/opt2-$name.gif" "$gif" optimize
done
for gif in "$root"/tests/data/peers/*.gif; do
  name="$(basename "$gif" .gif)"
  run "$work/opt3-$name.gif" "$gif" optimize --level=3
done

for gif in "$work"/render-*.gif; do
  [ -e "$gif" ] || break
  ref="${gif%.gif}.ref"
  mkdir -p "$ref"
  convert "$gif" -coalesce +adjoin -depth 8 "rgba:$ref/frame-%05d.rgba"
  # Delays in hundredths of a second, as microseconds.
  identify -format '%T\n' "$gif" | awk '{ print $1 * 10000 }' >"$ref/durations"
done

status=0
node "$web/browser-frames.mjs" "$work" || status=1
"$web/peer-decoders.py" "$work" || status=1
exit $status
