#!/usr/bin/env bash
# Builds everything: the native programs in build/bin, the Windows cross
# builds in build-win64/bin and build-win32/bin.
#   --native               only the native build
#   QOR_SKIP_BOOTSTRAP=1   skip the package check (already done)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ -n "${QOR_SKIP_BOOTSTRAP:-}" ] || scripts/bootstrap.sh

jobs=$(nproc)
# The developer build runs against the local service (loopback HTTP allowed).
cmake -S . -B build -G Ninja -DQOR_LOCAL_SERVICE=ON
cmake --build build -j "$jobs"
[ "${1:-}" = "--native" ] && exit 0

# The Windows builds are test builds run under wine: they pin the committed
# test update key explicitly (a release passes the release key instead). The
# Windows program packs its UI bundle with the native build's packer.
test_key=$(base64 -w0 update-boundary/testdata/update-test.pub)
cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DQOR_HOST_PACKER="$root/build/bin/qor_bundle_packer" -DQOR_UPDATER_PUBKEY="$test_key"
cmake --build build-win64 -j "$jobs"

cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build build-win32 -j "$jobs"
