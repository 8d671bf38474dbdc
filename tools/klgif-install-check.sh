#!/usr/bin/env bash
# libklaptor-gif as an outside program sees it: installs the library alone
# (component klgif) into a temporary prefix, builds programs against it with
# nothing but `pkg-config --cflags --libs klaptor-gif` (giflib and libspng
# besides), and runs them:
#   1. the test corpus decoded frame for frame as giflib composes it;
#   2. a file claiming 65535 x 65535 pixels refused by the limits under a
#      256 MiB address-space cap (an allocation would fail instead);
#   3. the examples: a GIF's frames to PNG pictures and back to a GIF that
#      shows the same pictures;
#   4. a CMake project using find_package(KlaptorGif).
# Exit 77 (skipped) where a C compiler or pkg-config is missing, or in
# sanitizer builds (the installed library needs the sanitizer's runtime).
#   tools/klgif-install-check.sh BUILD_DIR [SANITIZE]
set -euo pipefail
build="$(cd "$1" && pwd)"
sanitize="${2:-OFF}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "$sanitize" in OFF | "" | 0 | FALSE | false) ;; *) echo "skipped in a sanitizer build"; exit 77 ;; esac
cc="${CC:-cc}"
command -v "$cc" >/dev/null && command -v pkg-config >/dev/null || { echo "no C compiler or pkg-config"; exit 77; }

work="$(mktemp -d /tmp/klgif-install.XXXXXX)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component klgif >/dev/null
pc="$(find "$prefix" -name klaptor-gif.pc | head -n1)"
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir="$(pkg-config --variable=libdir klaptor-gif)"
flags=(-std=c99 -O1 -Wall -Wextra -Werror)
klgif=($(pkg-config --cflags --libs klaptor-gif))
# The installed library is found at run time through the rpath.
rpath=(-Wl,-rpath,"$libdir")

"$cc" "${flags[@]}" -o "$work/corpus_check" "$root/tests/klgif/outside/corpus_check.c" "${klgif[@]}" -lgif "${rpath[@]}"
"$cc" "${flags[@]}" -o "$work/klgif-frames" "$root/examples/libklaptor-gif/klgif-frames.c" "${klgif[@]}" \
  $(pkg-config --cflags --libs spng) "${rpath[@]}"
"$cc" "${flags[@]}" -o "$work/klgif-animate" "$root/examples/libklaptor-gif/klgif-animate.c" "${klgif[@]}" \
  $(pkg-config --cflags --libs spng) "${rpath[@]}"
# Only the C interface comes out of the shared library.
if nm -D --defined-only "$libdir/libklaptor-gif.so" | awk '$2 == "T" && $3 !~ /^klgif_/' | grep .; then
  echo "FAIL: symbols other than klgif_* exported"
  exit 1
fi

echo "== the corpus as giflib composes it"
"$work/corpus_check" "$root"/tests/data/edge/*.gif "$root"/tests/data/peers/*.gif \
  "$root"/tests/data/optimize/*.gif "$root"/examples/*.gif

echo "== a hostile size under a 256 MiB cap"
(ulimit -v 262144 && "$work/corpus_check" --hostile)

echo "== the examples: frames to PNG and back"
mkdir "$work/a" "$work/b"
"$work/klgif-frames" "$root/examples/scoreboard.gif" "$work/a"
"$work/klgif-animate" -O 0 "$work/again.gif" 10 "$work"/a/*.png
"$work/klgif-frames" "$work/again.gif" "$work/b"
diff -r "$work/a" "$work/b"
# Optimised, it is a smaller file that giflib reads as the same pictures.
"$work/klgif-animate" "$work/small.gif" 10 "$work"/a/*.png
"$work/corpus_check" "$work/small.gif"
echo "frames written again: $(stat -c %s "$work/again.gif") bytes, optimised: $(stat -c %s "$work/small.gif") bytes"

echo "== find_package(KlaptorGif)"
mkdir "$work/cm"
cat > "$work/cm/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(outside C CXX)
find_package(KlaptorGif 1.0 REQUIRED)
add_executable(shared_user user.c)
target_link_libraries(shared_user PRIVATE KlaptorGif::KlaptorGif)
# C++ callers use the toolkit's classes from the static library.
if(TARGET KlaptorGif::static)
  add_executable(cxx_user user.cpp)
  target_link_libraries(cxx_user PRIVATE KlaptorGif::static)
  set_target_properties(cxx_user PROPERTIES CXX_STANDARD 20)
endif()
CMAKE
cat > "$work/cm/user.c" <<'C'
#include <klgif.h>
#include <stdio.h>
int main(void) {
  klgif_encoder* e;
  if (klgif_encoder_new(&e, 4, 4) != KLGIF_OK) return 1;
  klgif_encoder_close(e);
  printf("C: libklaptor-gif %s\n", klgif_version());
  return 0;
}
C
cat > "$work/cm/user.cpp" <<'CPP'
#include <cstdio>
#include "gif/GIFImage.h"
int main() {
  TGIFImage doc;
  TMemoryStream s;
  doc.GlobalColorMap().Add(RGBColor(1, 2, 3));
  std::printf("C++: a document with %d frames\n", doc.Images().Count());
  return 0;
}
CPP
cmake -S "$work/cm" -B "$work/cm/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/cm/build" -j1 >/dev/null
"$work/cm/build/shared_user"
if [ -x "$work/cm/build/cxx_user" ]; then "$work/cm/build/cxx_user"; fi
echo "all checks passed"
