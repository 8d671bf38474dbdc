#!/usr/bin/env bash
# Each output format beside its peers, on the examples and the 40-line board
# (bench/ffmpeg_compare.sh's text):
#   size:  our WebP (lossless), animated PNG, MP4 and WebM against our own
#          optimised GIF of the same board, against gif2webp and ffmpeg
#          converting that GIF (WebP, APNG, MP4, WebM with their defaults),
#          and against ffmpeg encoding the board's finished full-colour frames
#          (MP4, WebM, defaults);
#   PSNR:  of every video against the board's full-colour frames (our lossless
#          animated PNG, decoded), over the time line (ffmpeg's psnr filter);
#   time:  `klaptor -o OUT.mp4|webm` (composing the frames included) against
#          ffmpeg encoding the same finished frames (raw, at the same constant
#          rate) with its defaults, wall seconds, in the same run.
# Usage: bench/media_compare.sh [WORKDIR]   (prints one table per board)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/klaptor-media.XXXXXX")}"
mkdir -p "$work"
for tool in ffmpeg ffprobe gif2webp; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install ffmpeg webp)" >&2; exit 0; }
done
build="${KLAPTOR_BUILD_DIR:-$root/build}"
klaptor="$build/klaptor"
[ -x "$klaptor" ] || { echo "build klaptor first" >&2; exit 2; }

places=(BERLIN PARIS MADRID OSLO ROME VIENNA PRAGUE LISBON)
: >"$work/lines.txt"
for i in $(seq 0 39); do
  printf '%02d:%02d  %s  Platform %d\n' $((6 + i / 4)) $(((i * 13) % 60)) "${places[i % 8]}" $((1 + i % 9)) >>"$work/lines.txt"
done

now() { date +%s.%N; }
size() { stat -c %s "$1"; }
# psnr MAIN REF W H: average PSNR (RGB) of MAIN's frames against REF's frame
# shown at the same time (MAIN cropped to W x H: video has even sides).
psnr() {
  ffmpeg -v error -i "$1" -i "$2" -lavfi \
    "[0:v]crop=$3:$4:0:0,format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr=stats_file=-" -f null - 2>/dev/null |
    awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) { split($i, p, ":"); v = p[2]; if (v == "inf") v = 99; s += v; n++ } }
         END { if (n) printf "%.2f", s / n; else printf "-" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

run_board() {
  local name="$1"; shift
  local d="$work/$name"
  mkdir -p "$d"
  "$klaptor" -q -o "$d/ours.gif" "$@"
  "$klaptor" -q -o "$d/ours.webp" "$@"
  "$klaptor" -q -o "$d/ours.png" "$@"
  local t0 t1 t2
  t0=$(now); "$klaptor" -q -o "$d/ours.mp4" "$@"; t1=$(now); "$klaptor" -q -o "$d/ours.webm" "$@"; t2=$(now)
  local ours_mp4_s ours_webm_s
  ours_mp4_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  ours_webm_s=$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')
  local w h rate
  w=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$d/ours.png")
  h=$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$d/ours.png")
  rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$d/ours.mp4")
  local ew=$((w + w % 2)) eh=$((h + h % 2))
  # The finished full-colour frames at the video's constant rate, raw.
  ffmpeg -v error -y -i "$d/ours.png" -vf "fps=$rate,pad=$ew:$eh" -f rawvideo -pix_fmt rgb24 "$d/frames.rgb"

  gif2webp -quiet "$d/ours.gif" -o "$d/gif2webp.webp"
  gif2webp -quiet -min_size "$d/ours.gif" -o "$d/gif2webp-min.webp"
  ffmpeg -v error -y -i "$d/ours.gif" -c:v libwebp_anim -lossless 1 -loop 0 "$d/ffmpeg-gif.webp"
  ffmpeg -v error -y -i "$d/ours.gif" -plays 0 -f apng "$d/ffmpeg-gif.png"
  ffmpeg -v error -y -i "$d/ours.gif" -vf "pad=$ew:$eh" -pix_fmt yuv420p -movflags +faststart "$d/ffmpeg-gif.mp4"
  ffmpeg -v error -y -i "$d/ours.gif" -vf "pad=$ew:$eh" -c:v libvpx-vp9 -pix_fmt yuv420p "$d/ffmpeg-gif.webm"
  local t3 t4 t5
  t3=$(now)
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s "${ew}x$eh" -framerate "$rate" -i "$d/frames.rgb" \
    -pix_fmt yuv420p -movflags +faststart "$d/ffmpeg-frames.mp4"
  t4=$(now)
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s "${ew}x$eh" -framerate "$rate" -i "$d/frames.rgb" \
    -c:v libvpx-vp9 -pix_fmt yuv420p "$d/ffmpeg-frames.webm"
  t5=$(now)
  local peer_mp4_s peer_webm_s
  peer_mp4_s=$(awk -v a="$t3" -v b="$t4" 'BEGIN { print b - a }')
  peer_webm_s=$(awk -v a="$t4" -v b="$t5" 'BEGIN { print b - a }')

  local gif
  gif=$(size "$d/ours.gif")
  echo "== $name: ${w}x$h, $(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$d/ours.png") frames; our GIF $gif bytes"
  printf '%-22s %10s %9s %8s\n' file bytes "x GIF" PSNR
  for f in ours.webp gif2webp.webp gif2webp-min.webp ffmpeg-gif.webp ours.png ffmpeg-gif.png; do
    printf '%-22s %10d %9s %8s\n' "$f" "$(size "$d/$f")" "$(ratio "$(size "$d/$f")" "$gif")" ""
  done
  for f in ours.mp4 ffmpeg-gif.mp4 ffmpeg-frames.mp4 ours.webm ffmpeg-gif.webm ffmpeg-frames.webm; do
    printf '%-22s %10d %9s %8s\n' "$f" "$(size "$d/$f")" "$(ratio "$(size "$d/$f")" "$gif")" "$(psnr "$d/$f" "$d/ours.png" "$w" "$h")"
  done
  printf 'time mp4:  klaptor %.2f s, ffmpeg on the finished frames %.2f s (ratio ffmpeg/ours %s)\n' \
    "$ours_mp4_s" "$peer_mp4_s" "$(ratio "$peer_mp4_s" "$ours_mp4_s")"
  printf 'time webm: klaptor %.2f s, ffmpeg on the finished frames %.2f s (ratio ffmpeg/ours %s)\n' \
    "$ours_webm_s" "$peer_webm_s" "$(ratio "$peer_webm_s" "$ours_webm_s")"
}

for flp in "$root"/examples/*.Flp; do
  run_board "$(basename "$flp" .Flp)" "$flp"
done
run_board 40lines --text "$work/lines.txt"
