#!/usr/bin/env bash
# Usage: tools/sanitize.sh asan|tsan [CTEST-ARGS...]
#
#   asan  builds everything into build-asan/ with clang, AddressSanitizer and
#         UndefinedBehaviorSanitizer, and runs the whole test suite there
#         (every report aborts its test; leaks are reported).
#   tsan  builds the threaded suites into build-tsan/ with clang and
#         ThreadSanitizer and runs them: the pipe and the job pool, atomic
#         writes, parallel save and load, the optimiser's parallel tries, the
#         streamed render and the command-line runs (Ctrl+C included) of both
#         programs.
#
# Both builds go through klaptor_build, so they hold the shared build lock and
# use two jobs. They are compiled at -O1: the suites run at a usable speed and
# the reports still point at the right lines.
#
# Left out of the asan run: viewers_check and fold_screen (they drive
# chromium and an X server; the window's own tests do run).
set -euo pipefail
kind="${1:-}"
case "$kind" in
  asan | tsan) shift ;;
  *)
    echo "usage: tools/sanitize.sh asan|tsan [CTEST-ARGS...]" >&2
    exit 2
    ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source tools/deps.sh
klaptor_install_deps clang

export KLAPTOR_BUILD_DIR="$root/build-$kind"
common=(-DCMAKE_CXX_COMPILER=clang++ -DKLAPTOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1
        -DCMAKE_CXX_FLAGS=-gline-tables-only)
symbolizer="$(command -v llvm-symbolizer || ls /usr/bin/llvm-symbolizer-* 2>/dev/null | head -n1 || true)"
if [ -n "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer"
fi

if [ "$kind" = asan ]; then
  KLAPTOR_CMAKE_ARGS="${common[*]} -DKLAPTOR_SANITIZE=address" klaptor_build
  export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  cd "$KLAPTOR_BUILD_DIR"
  # The window's tests and the command-line runs are several times slower
  # under the sanitizers than ctest's default allows.
  exec ctest --output-on-failure -j2 --timeout 1500 -E '^(viewers_check|fold_screen)$' "$@"
fi

targets=(platform_tests gif_tests optimize_tests app_tests cli_tests klaptor klaptor-gif)
KLAPTOR_CMAKE_ARGS="${common[*]} -DKLAPTOR_SANITIZE=thread" klaptor_build "${targets[@]}"
# A report fails the process that has it (the programs the command-line
# tests start included), so the test fails.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
cd "$KLAPTOR_BUILD_DIR"
ctest --output-on-failure -j2 --timeout 1500 -R '^(platform|gif|app|cli)_tests$' "$@"
# Of the optimiser's suite the threaded part: the parallel tries and the
# command's runs (the rest, some 12 minutes under
# ThreadSanitizer, runs the same code on the same threads).
GTEST_FILTER='ParallelOptimize.*:OptimizeCommand.*' exec ctest --output-on-failure --timeout 1500 \
  -R '^optimize_tests$' "$@"
