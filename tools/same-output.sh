#!/usr/bin/env bash
# Checks that two builds write the same bytes: every example render (and the
# README's commands, a few settings variants and the built-in welcome text) with
# both `klaptor` programs, and `klaptor-gif optimize` (each level, the classic
# steps) and `recode` over the small GIFs in tests/data and the examples.
# Usage: tools/same-output.sh BASE_BIN_DIR NEW_BIN_DIR
# Prints one line per difference and exits 1 when any output differs.
# Only small inputs are used (the fuzz corpus holds a decompression bomb).
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BASE_BIN_DIR NEW_BIN_DIR" >&2
  exit 2
fi
base="$(cd "$1" && pwd)" new="$(cd "$2" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/base" "$work/new"

compared=0 differ=0 failed=0
# run NAME COMMAND-WITH-@BIN@-AND-@OUT@: runs it with each build's binaries and
# compares the output file, the exit status and stderr.
run() {
  local name="$1" cmd="$2" side dir status
  for side in base new; do
    dir="$work/$side"
    local bin="$base"
    [ "$side" = new ] && bin="$new"
    local c="${cmd//@BIN@/$bin}"
    # Run inside the side's folder with a relative output name, so that the
    # messages naming the output are the same on both sides.
    c="${c//@OUT@/$name}"
    (cd "$dir" && eval "$c") >"$dir/$name.stdout" 2>"$dir/$name.stderr"
    status=$?
    echo "$status" >"$dir/$name.status"
  done
  compared=$((compared + 1))
  [ "$(cat "$work/base/$name.status")" = 0 ] || failed=$((failed + 1))
  local f
  for f in "$name" "$name.status" "$name.stdout" "$name.stderr"; do
    if [ -e "$work/base/$f" ] || [ -e "$work/new/$f" ]; then
      if ! cmp -s "$work/base/$f" "$work/new/$f"; then
        echo "DIFFERS: $f ($cmd)"
        differ=$((differ + 1))
      fi
    fi
  done
}

# Renders: every example, the welcome text, and settings the examples do not use.
for flp in "$root"/examples/*.Flp; do
  n="$(basename "$flp" .Flp)"
  run "render-$n.gif" "@BIN@/klaptor --quiet --render @OUT@ $root/examples/$n.Flp"
done
run "render-default.gif" "@BIN@/klaptor --quiet --render @OUT@"
i=0
for set in "Colors=Exact" "Flaps=Characters" "Flaps=Characters --set Stagger=2 --set Cycle=True" \
           "Continuous=True" "Merge=False --set Crop=False --set Pallete=False" \
           "Alignment=Center --set Bold=True --set Width=320 --set Height=60"; do
  i=$((i + 1))
  run "render-set$i.gif" "@BIN@/klaptor --quiet --render @OUT@ $root/examples/welcome.Flp --set ${set}"
done
run "render-loop3.gif" "@BIN@/klaptor --quiet --render @OUT@ $root/examples/departures.Flp --loop 3"
run "render-stdout.gif" "@BIN@/klaptor --quiet --render - $root/examples/scoreboard.Flp > @OUT@"

# The GIF tools over small files: the test corpus and the example renders.
gifs=()
while IFS= read -r -d '' g; do
  gifs+=("$g")
done < <(find "$root/tests/data" "$root/examples" -name '*.gif' -size -2M -print0 | sort -z)
for g in "${gifs[@]}"; do
  n="$(echo "${g#"$root"/}" | tr '/' '_')"
  run "recode-$n" "@BIN@/klaptor-gif recode '$g' @OUT@"
  run "recode-rle-$n" "@BIN@/klaptor-gif recode '$g' @OUT@ --rle"
  run "info-$n" "@BIN@/klaptor-gif info '$g' > @OUT@"
  for opt in "" "--level=1" "--level=2" "--level=3" "--palette --merge --crop" \
             "--merge --crop --cleanup --colormaps" "--palette --merge --crop --cleanup --colormaps" \
             "--lossy-palette"; do
    o="$(echo "$opt" | tr -d ' =-')"
    run "opt${o:+-$o}-$n" "@BIN@/klaptor-gif optimize '$g' @OUT@ $opt"
  done
done

echo "same-output: $compared commands ($failed of them failing on both sides alike), $differ differences"
[ "$differ" -eq 0 ]
