#!/usr/bin/env bash
# klaptor-gif beside gifsicle on animations of many 1 x 1 frames: `info` and
# `recode` at N and 4 N frames for N = 12500 (wall time; ratio to gifsicle at
# each size, and growth per frame from N to 4 N: 1 is linear, 4 quadratic).
# Builds scale_bench and klaptor-gif through the shared build lock.
# Usage: bench/scale_compare.sh [WORKDIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
if ! command -v gifsicle >/dev/null 2>&1; then
  echo "gifsicle is not installed; nothing to compare against" >&2
  exit 0
fi
build="${KLAPTOR_BUILD_DIR:-$root/build}"
if [ ! -x "$build/bench/scale_bench" ] || [ ! -x "$build/klaptor-gif" ]; then
  # shellcheck source=/dev/null
  source "$root/tools/deps.sh"
  klaptor_build scale_bench klaptor-gif
fi

seconds() {  # wall time of a command, output dropped
  local start end
  start=$(date +%s.%N)
  nice -n 10 "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

small=12500
large=$((4 * small))
declare -A t
for n in $small $large; do
  "$build/bench/scale_bench" --write "$work" "$n"
  in="$work/frames-$n.gif"
  t[ours_info_$n]=$(seconds "$build/klaptor-gif" info "$in")
  t[peer_info_$n]=$(seconds gifsicle --info "$in")
  t[ours_recode_$n]=$(seconds "$build/klaptor-gif" recode "$in" "$work/ours-$n.gif")
  t[peer_recode_$n]=$(seconds gifsicle "$in" -o "$work/gifsicle-$n.gif")
done
printf "%-8s %12s %12s %12s %12s %10s %10s\n" "" "ours $small" "gifsicle" "ours $large" "gifsicle" "growth" "peer grow"
for op in info recode; do
  awk -v op="$op" -v o1="${t[ours_${op}_$small]}" -v p1="${t[peer_${op}_$small]}" \
      -v o4="${t[ours_${op}_$large]}" -v p4="${t[peer_${op}_$large]}" 'BEGIN {
    printf "%-8s %11.3fs %11.3fs %11.3fs %11.3fs %10.2f %10.2f\n", op, o1, p1, o4, p4, o4 / o1 / 4, p4 / p1 / 4
    printf "%-8s ours / gifsicle: %.2f at the smaller size, %.2f at the larger\n", "", o1 / p1, o4 / p4 }'
done
