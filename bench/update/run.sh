#!/usr/bin/env bash
# Builds and runs the update download benchmark in its own build directory.
#   bench/update/run.sh [MiB]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir="$root/build-bench-update"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_UPDATE_BENCH=ON \
  -DQOR_BUILD_TOOLS=OFF -DQOR_BUILD_QOR_STUDIO_LIB=OFF -DQOR_BUILD_QOR_STUDIO=OFF \
  -DQOR_BUILD_ENGINE_PROBE=OFF -DQOR_BUILD_INSTALLER_BRAND=OFF >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j 2 --target update_bench
"$dir/bin/update_bench" "${1:-128}"
