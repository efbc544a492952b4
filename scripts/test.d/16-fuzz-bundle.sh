#!/usr/bin/env bash
# Short libFuzzer run (AddressSanitizer + UndefinedBehaviorSanitizer) over
# app-scheme request resolution and the worker filter.
#   QOR_FUZZ_SECONDS   run time (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=build-fuzz-bundle
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DQOR_FUZZ=ON -DQOR_BUNDLE_SOURCE=fixture \
  -DQOR_BUILD_UPDATE_BOUNDARY=OFF -DQOR_BUILD_QOR_STUDIO=OFF -DQOR_BUILD_ENGINE_PROBE=OFF \
  -DQOR_BUILD_INSTALLER_BRAND=OFF >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 2 --target qor_bundle_fuzz
seeds=qor_studio_lib/bundle/fuzz/corpus
corpus="$build/corpus-bundle"
mkdir -p "$corpus"
"$build/bin/qor_bundle_fuzz" -max_total_time="${QOR_FUZZ_SECONDS:-20}" -max_len=512 -print_final_stats=1 \
  -dict=qor_studio_lib/bundle/fuzz/bundle.dict -artifact_prefix="$build/" "$corpus" "$seeds"
