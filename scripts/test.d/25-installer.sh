#!/usr/bin/env bash
# Short libFuzzer runs of the engine probe's judgement of loader answers and
# of the branding plug-in's stack-number reading, about 15 s each.
#   QOR_FUZZ_SECONDS   run time of each (default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
dir=build-fuzz-installer
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON \
  -DQOR_BUILD_TOOLS=OFF -DQOR_BUILD_UPDATE_BOUNDARY=OFF -DQOR_BUILD_QOR_STUDIO_LIB=OFF \
  -DQOR_BUILD_QOR_STUDIO=OFF >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
targets="fuzz_engine_probe_verdict fuzz_brand_stack_number"
# shellcheck disable=SC2086
cmake --build "$dir" -j 2 --target $targets
seconds=${QOR_FUZZ_SECONDS:-15}
for target in $targets; do
  corpus="$dir/corpus-$target"
  mkdir -p "$corpus"
  echo "$target: ${seconds} s"
  log="$dir/$target.log"
  if ! "$dir/bin/$target" -max_total_time="$seconds" -max_len=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$dir/" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
done
