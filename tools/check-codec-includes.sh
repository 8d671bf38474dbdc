#!/usr/bin/env bash
# Fails when a file of src/gif/codec includes a project header other than the
# coders' own, the platform layer's and the message texts: the coders stand
# apart from the document model (CMake links them alone; this catches headers
# that would compile anyway).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bad=$(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root"/src/gif/codec/*.h "$root"/src/gif/codec/*.cpp |
      grep -vE '#[[:space:]]*include[[:space:]]*"(gif/codec/[^"]+|platform/[^"]+|gif/GIFMessages\.h)"' || true)
if [ -n "$bad" ]; then
  echo "src/gif/codec includes headers outside the coders:" >&2
  echo "$bad" >&2
  exit 1
fi
