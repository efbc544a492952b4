#!/usr/bin/env bash
# Short libFuzzer runs of the update client's parsers (manifest with the
# download URL rule; minisign keys and signatures), about 20 s each.
#   QOR_FUZZ_SECONDS   run time of each (default 20)
# Inputs may reach 256 KiB (a manifest may be far larger than libFuzzer's
# default 4 KiB); manifest seeds nested that deep are written at each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
dir=build-fuzz-update
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON \
  -DQOR_BUILD_TOOLS=OFF -DQOR_BUILD_QOR_STUDIO_LIB=OFF -DQOR_BUILD_QOR_STUDIO=OFF \
  -DQOR_BUILD_ENGINE_PROBE=OFF -DQOR_BUILD_INSTALLER_BRAND=OFF >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j 2 --target fuzz_manifest fuzz_minisign
seconds=${QOR_FUZZ_SECONDS:-20}
for target in manifest minisign; do
  corpus="$dir/corpus-$target"
  mkdir -p "$corpus"
  cp -n update-boundary/fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
  if [ "$target" = manifest ]; then
    python3 - "$corpus" <<'PY'
import sys
for depth in (63, 64, 100000):
    with open(f"{sys.argv[1]}/deep-{depth}", "w") as f:
        f.write('{"version":"9.9.9","bytes":1,"url":"https://app.qorstudio.ru/downloads/windows/a-update.nsis.exe",'
                '"signature":"x","ignored":' + "[" * depth + "]" * depth + "}")
PY
  fi
  echo "fuzz_$target: ${seconds} s"
  log="$dir/fuzz_$target.log"
  if ! "$dir/bin/fuzz_$target" -max_total_time="$seconds" -max_len=262144 -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/" \
      "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
done
