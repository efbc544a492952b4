#!/usr/bin/env bash
# Short libFuzzer runs (AddressSanitizer + UndefinedBehaviorSanitizer) over the
# shell's command message reading and argument decoding, and the session
# store's UTF-8 check.
#   QOR_FUZZ_SECONDS   run time of each (default 20)
# Inputs may reach 256 KiB, so messages as large as a page can send (deeply
# nested ones included) are tried; seeds that deep are written at each run.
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
cmake --build "$build" -j 2 --target qor_shell_fuzz_command_decoding qor_session_store_utf8_fuzz
seconds=${QOR_FUZZ_SECONDS:-20}
max_len=262144
corpus="$build/corpus-command-decoding"
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import sys
for depth in (63, 64, 100000):
    with open(f"{sys.argv[1]}/deep-{depth}", "w") as f:
        f.write("remembered_session_write\n" + '{"material":"x","args":' + "[" * depth + "]" * depth + "}")
PY
log="$build/command_decoding.log"
echo "qor_shell_fuzz_command_decoding: ${seconds} s"
if ! "$build/bin/qor_shell_fuzz_command_decoding" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$build/" "$corpus" qor_studio_lib/fuzz/corpus/command_decoding \
    >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true

corpus="$build/corpus-session-store-utf8"
mkdir -p "$corpus"
log="$build/session_store_utf8.log"
echo "qor_session_store_utf8_fuzz: ${seconds} s"
# Material and stored file are at most 32 KiB; twice that covers every read.
if ! "$build/bin/qor_session_store_utf8_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/" "$corpus" >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
