#!/usr/bin/env bash
# Short libFuzzer run (AddressSanitizer + UndefinedBehaviorSanitizer) over the
# shell's command argument decoding.
#   QOR_FUZZ_SECONDS   run time (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQOR_FUZZ=ON -DQOR_BUNDLE_SOURCE=fixture \
  -DQOR_BUILD_QOR_STUDIO=OFF -DQOR_BUILD_ENGINE_PROBE=OFF -DQOR_BUILD_INSTALLER_BRAND=OFF \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 2 --target qor_shell_fuzz_command_decoding
corpus="$build/corpus-command-decoding"
mkdir -p "$corpus"
log="$build/command_decoding.log"
if ! "$build/bin/qor_shell_fuzz_command_decoding" -max_total_time="${QOR_FUZZ_SECONDS:-20}" -max_len=1024 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$build/" "$corpus" qor_studio_lib/fuzz/corpus/command_decoding \
    >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
