#!/usr/bin/env bash
# File sizes of Klaptor's optimisation beside gifsicle -O3 on the same inputs,
# as ratios (Klaptor / gifsicle; below 1.0 is smaller than gifsicle).
#   renders:  `klaptor --render` with Merge, Crop and Palette on, against
#             gifsicle -O3 on the same render made with all three off - the
#             600-frame 40-line board (optimize_bench --write), every example
#             flip file (one of them a per-character board), and the short
#             render in the tests;
#   optimize: `klaptor-gif optimize IN OUT` (its default, --level=2) and
#             --level=3 against gifsicle -O3 on the same file - the
#             unoptimised renders above and the peers' animations in
#             tests/data/peers;
#   families: `klaptor-gif optimize` against gifsicle -O3 on animations
#             written by ffmpeg (its default palette; palettegen), Pillow,
#             ImageMagick, gifsicle itself and screen-recording-like ones,
#             made afresh by bench/make_families.sh (a total per family;
#             KLAPTOR_NO_FAMILIES=1 leaves them out).
# Builds what it needs through the shared build lock.
# Usage: bench/gifsicle_compare.sh [WORKDIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"

if ! command -v gifsicle >/dev/null 2>&1; then
  echo "gifsicle is not installed; nothing to compare against" >&2
  exit 0
fi
build="${KLAPTOR_BUILD_DIR:-$root/build}"
if [ ! -x "$build/bench/optimize_bench" ] || [ ! -x "$build/klaptor-gif" ] || [ ! -x "$build/klaptor" ]; then
  # shellcheck source=/dev/null
  source "$root/tools/deps.sh"
  klaptor_build optimize_bench klaptor-gif klaptor
fi
klaptor="$build/klaptor"
kgif="$build/klaptor-gif"
size() { stat -c %s "$1"; }

# name  ours  peer  -> one line; sums per table
declare -A sum_ours sum_peer
row() {
  local table=$1 name=$2 ours=$3 peer=$4
  sum_ours[$table]=$(( ${sum_ours[$table]:-0} + ours ))
  sum_peer[$table]=$(( ${sum_peer[$table]:-0} + peer ))
  awk -v t="$table" -v n="$name" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "%-9s %-34s %10d %10d   %.3f\n", t, n, o, p, o / p }'
}

printf "%-9s %-34s %10s %10s   %s\n" "table" "input" "klaptor" "gifsicle" "ratio"

# --- renders
nice -n 10 "$build/bench/optimize_bench" --write "$work" >/dev/null
renders=()
# The 40-line board: the bench writes it unoptimised; ours is the optimiser
# run on it, as the render does after its frames.
cp "$work/folds.gif" "$work/render-40lines-raw.gif"
nice -n 10 "$kgif" optimize "$work/folds.gif" "$work/render-40lines-klaptor.gif" --level=2 >/dev/null
nice -n 10 gifsicle -O3 "$work/render-40lines-raw.gif" -o "$work/render-40lines-gifsicle.gif"
row render "40 lines, 600 frames 757x90" "$(size "$work/render-40lines-klaptor.gif")" \
  "$(size "$work/render-40lines-gifsicle.gif")"
renders+=("$work/render-40lines-raw.gif")
for flp in "$root"/examples/*.Flp; do
  name=$(basename "$flp" .Flp)
  nice -n 10 "$klaptor" --quiet --render "$work/$name-raw.gif" "$flp" \
    --set Merge=False --set Crop=False --set Pallete=False
  nice -n 10 "$klaptor" --quiet --render "$work/$name-klaptor.gif" "$flp" \
    --set Merge=True --set Crop=True --set Pallete=True
  nice -n 10 gifsicle -O3 "$work/$name-raw.gif" -o "$work/$name-gifsicle.gif"
  row render "$name" "$(size "$work/$name-klaptor.gif")" "$(size "$work/$name-gifsicle.gif")"
  renders+=("$work/$name-raw.gif")
done

# --- optimize on files
inputs=("${renders[@]}" "$root"/tests/data/optimize/*.gif "$root"/tests/data/peers/*.gif)
for in in "${inputs[@]}"; do
  name=$(basename "$in" .gif)
  nice -n 10 gifsicle -O3 "$in" -o "$work/$name-o-gifsicle.gif" 2>/dev/null || continue
  nice -n 10 "$kgif" optimize "$in" "$work/$name-o-klaptor.gif" >/dev/null 2>&1 || continue
  nice -n 10 "$kgif" optimize "$in" "$work/$name-o3-klaptor.gif" --level=3 >/dev/null 2>&1 || continue
  row optimize "$name" "$(size "$work/$name-o-klaptor.gif")" "$(size "$work/$name-o-gifsicle.gif")"
  row optimize3 "$name" "$(size "$work/$name-o3-klaptor.gif")" "$(size "$work/$name-o-gifsicle.gif")"
done

# --- families: animations as other programs write them (bench/make_families.sh),
# each optimised by us (the default level) and by gifsicle -O3; a table per family.
families=()
if [ "${KLAPTOR_NO_FAMILIES:-0}" != 1 ] && command -v ffmpeg >/dev/null 2>&1 &&
   [ -x /usr/bin/convert ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  [ -d "$work/families" ] || "$root/bench/make_families.sh" "$work/families" >/dev/null 2>&1
  for d in "$work"/families/*/; do
    fam=$(basename "$d")
    families+=("$fam")
    for in in "$d"*.gif; do
      [ -f "$in" ] || continue
      name=$fam-$(basename "$in" .gif)
      nice -n 10 gifsicle -O3 "$in" -o "$work/$name-f-gifsicle.gif" 2>/dev/null || continue
      nice -n 10 "$kgif" optimize "$in" "$work/$name-f-klaptor.gif" >/dev/null 2>&1 || continue
      row "$fam" "$(basename "$in" .gif)" "$(size "$work/$name-f-klaptor.gif")" "$(size "$work/$name-f-gifsicle.gif")"
    done
  done
else
  echo "(families skipped: they need ffmpeg, ImageMagick and Pillow)" >&2
fi

echo
for t in render optimize optimize3 "${families[@]}"; do
  awk -v t="$t" -v o="${sum_ours[$t]:-0}" -v p="${sum_peer[$t]:-1}" \
    'BEGIN { printf "total %-9s klaptor %10d  gifsicle -O3 %10d  ratio %.3f\n", t, o, p, o / p }'
done
