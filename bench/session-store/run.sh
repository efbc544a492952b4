#!/usr/bin/env bash
# Builds and runs the remembered-session store stress run in its own build
# directory: two writer processes and a reader over one store folder.
#   bench/session-store/run.sh [rounds]   (default 1000 writes per writer)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir="$root/build-bench-session-store"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_SESSION_STORE_BENCH=ON -DQOR_LOCAL_SERVICE=ON \
  -DQOR_BUNDLE_SOURCE=fixture -DQOR_BUILD_QOR_STUDIO=OFF -DQOR_BUILD_ENGINE_PROBE=OFF \
  -DQOR_BUILD_INSTALLER_BRAND=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j 2 --target session_store_stress
"$dir/bin/session_store_stress" "${1:-1000}"
