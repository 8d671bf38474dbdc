#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, so a second run costs nothing. Sourced by run.sh and test.sh.
# (no shell options here: this file is sourced into callers' shells)

KLAPTOR_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libfreetype-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
  # Text shaping and bidi ordering; the faces the text tests pin (DejaVu Sans
  # for Hebrew and Arabic, Lohit for Devanagari, Loma for Thai, the colour
  # emoji) and the references they compare with (hb-shape; Pillow with Raqm).
  libharfbuzz-dev libfribidi-dev fonts-noto-color-emoji fonts-lohit-deva
  fonts-tlwg-loma-ttf libharfbuzz-bin python3-pil libraqm0
  libgtest-dev libgmock-dev googletest libbenchmark-dev libgif-dev
  # The desktop window (its tests run on Qt's offscreen platform); Xvfb and
  # xauth for tools/screenshot.sh, ImageMagick's import for
  # tools/fold-screen-check.sh (samples the screen of the X server).
  qt6-base-dev qt6-qpa-plugins xvfb xauth imagemagick
  # What viewers show of our GIFs (tools/viewers-check.sh): headless
  # chromium driven from node (puppeteer-core comes from npm), and ffmpeg.
  chromium nodejs ffmpeg
  # Formats other than GIF: WebP, animated PNG, MP4, WebM, PNG frames; the
  # webp tools (gif2webp, webpmux) as peers in bench/.
  libwebp-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libspng-dev webp
  # Background pictures in JPEG (PNG and WebP above); a Korean face for the
  # test of text in a script the board's font lacks.
  libjpeg62-turbo-dev fonts-nanum
  # The Python module of libklaptor-gif and its tests.
  pybind11-dev python3-dev python3-numpy
)
# Node builds that bring their own npm clash with Debian's npm package.
command -v npm >/dev/null 2>&1 || KLAPTOR_PACKAGES+=(npm)

klaptor_install_deps() {
  local missing=()
  local p
  for p in "${KLAPTOR_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
}

# Configures build/ once (Ninja when present) and builds the given targets with
# two jobs. A lock keeps two builds from running at once on this small machine.
klaptor_build() {
  local root build
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="${KLAPTOR_BUILD_DIR:-$root/build}"
  local gen=()
  # Paths inside the tree are hashed relative to it, so every checkout of the
  # project (a second work tree, a fresh clone) shares one compiler cache.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
  (
    flock 9
    if [ ! -f "$build/CMakeCache.txt" ]; then
      cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release ${KLAPTOR_CMAKE_ARGS:-} >&2
    fi
    if [ $# -gt 0 ]; then
      local t args=()
      for t in "$@"; do args+=(--target "$t"); done
      cmake --build "$build" -j2 "${args[@]}" >&2
    else
      cmake --build "$build" -j2 >&2
    fi
  ) 9>/tmp/klaptor-build.lock
}
