#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12
# x86-64 machine (run as root). Idempotent: a second run only checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stamp_dir="$root/build/.bootstrap"
mkdir -p "$stamp_dir"

# Debian packages: every component lists what it needs in scripts/apt/*.txt.
packages=$(grep -hv '^\s*#' scripts/apt/*.txt | xargs -n1 | sort -u | xargs)
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "bootstrap: installing Debian packages:$missing"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq $missing
fi

# Node.js 20 or newer (the machines carry it; Debian's own is older).
need_node=1
if command -v node >/dev/null 2>&1; then
  major=$(node -p 'process.versions.node.split(".")[0]')
  [ "$major" -ge 20 ] && need_node=0
fi
if [ "$need_node" -eq 1 ]; then
  echo "bootstrap: Node.js 20 or newer is required (found: $(node -v 2>/dev/null || echo none))" >&2
  exit 1
fi

# npm dependencies from the one committed lockfile; skipped when unchanged.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -d node_modules ] || [ "$(cat "$stamp_dir/npm" 2>/dev/null)" != "$lock_sum" ]; then
  echo "bootstrap: npm ci"
  npm ci --no-audit --no-fund
  echo "$lock_sum" > "$stamp_dir/npm"
fi

# A wine prefix prepared once for the Windows tests.
"$root/scripts/wine-run.sh" --prepare
