#!/usr/bin/env bash
# App-scheme serving throughput against plain Brotli decoding, for the
# largest entries of the packed UI bundle.
#   bench/bundle/run.sh [build-dir=build] [entries=5] [seconds=1.0]
# Uses the libraries of an existing native build (scripts/build.sh --native).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
lib() {
  local found
  found=$(find "$build" -name "$1" -print -quit)
  [ -n "$found" ] || { echo "bench: $1 not found in $build (build qor_bundle first)" >&2; exit 1; }
  echo "$found"
}
out="$build/bench"
mkdir -p "$out"
g++ -std=c++20 -O2 -DNDEBUG -I "$root/qor_studio_lib" "$root/bench/bundle/serve_bench.cpp" \
  "$(lib libqor_bundle.a)" "$(lib libqor_bundle_core.a)" "$(lib libqor_core.a)" -lbrotlidec \
  -o "$out/serve_bench"
"$out/serve_bench" "${2:-5}" "${3:-1.0}"
