#!/usr/bin/env bash
# Runs every test: builds everything, then each stage in scripts/test.d in
# order. Stops at the first failing stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh
export QOR_SKIP_BOOTSTRAP=1
status=0
for stage in scripts/test.d/*.sh; do
  echo "=== $(basename "$stage")"
  start=$(date +%s)
  if ! bash "$stage"; then
    echo "=== FAILED: $(basename "$stage")"
    status=1
    break
  fi
  echo "=== ok: $(basename "$stage") ($(( $(date +%s) - start )) s)"
done
exit $status
