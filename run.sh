#!/usr/bin/env bash
# Sets up a fresh Debian machine (missing packages only), builds Klaptor into
# build/ and runs it with the given arguments, e.g. ./run.sh --render out.gif
# A headless render (or --help, --version) builds only the klaptor program;
# the window's program (Qt) is built when the window is wanted.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
klaptor_install_deps
targets=(klaptor klaptor-window)
for arg in "$@"; do
  case "$arg" in
    --render|--render=*|-o*|--output|--output=*|--help|-h|--version) targets=(klaptor) ;;
  esac
done
klaptor_build "${targets[@]}"
exec ./build/klaptor "$@"
