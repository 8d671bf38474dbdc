#!/usr/bin/env bash
# What browsers show of the WebP and animated PNG renders: every example
# rendered as GIF (exact colours, every frame whole), WebP and animated PNG,
# decoded frame by frame in headless chromium (tools/web/media-frames.mjs):
# the same pictures for the same times, the same loop count.
#
#   tools/media-check.sh [--keep DIR]
#
# Exit 0 when all match, 1 when one differs, 77 when chromium or node is
# missing (a test runner may count that as skipped).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KLAPTOR_BUILD:-$root/build}"
keep=""
if [ "${1:-}" = "--keep" ]; then keep="$2"; fi
for tool in chromium node npm; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing: skipped" >&2; exit 77; }
done
[ -x "$build/klaptor" ] && [ -x "$build/klaptor-gif" ] || { echo "$0: $build/klaptor is not built" >&2; exit 2; }
web="$root/tools/web"
if [ ! -d "$web/node_modules/puppeteer-core" ]; then
  (cd "$web" && flock "$web/.install.lock" npm ci --silent --no-audit --no-fund)
fi
work="${keep:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT

for flp in "$root"/examples/*.Flp; do
  name="$(basename "$flp" .Flp)"
  for ext in gif webp png; do
    "$build/klaptor" -q -o "$work/$name.$ext" "$flp" --set Colors=Exact \
      --set Merge=False --set Crop=False --set Pallete=False
  done
done
# A board that plays three times.
for ext in gif webp png; do
  "$build/klaptor" -q -o "$work/thrice.$ext" "$root/examples/countdown.Flp" --loop 3 --set Colors=Exact \
    --set Merge=False --set Crop=False --set Pallete=False
done
# klaptor-gif convert on the peers' animations (transparency, disposal,
# partial frames): the pictures the browser shows of the GIF itself.
for gif in "$root"/tests/data/peers/{imagemagick-anim,gifsicle-optimized,gifsicle-extensions,ffmpeg-testsrc}.gif; do
  name="peer-$(basename "$gif" .gif)"
  cp "$gif" "$work/$name.gif"
  "$build/klaptor-gif" convert "$gif" "$work/$name.webp" 2>/dev/null
  "$build/klaptor-gif" convert "$gif" "$work/$name.png" 2>/dev/null
done
node "$web/media-frames.mjs" "$work"
