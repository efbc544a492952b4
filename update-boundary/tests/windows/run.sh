#!/usr/bin/env bash
# Runs the update client's Windows tests under wine64 against a loopback
# HTTPS server (with a throw-away CA) reached through its tunnelling proxy.
# Makes the fixtures: an installer-like file, its signatures by the test key
# (pre-hashed and legacy) and by another key.
#   run.sh update_boundary_win_tests.exe https_server.py [gtest args...]
# QOR_SERVER_LOG=<file> keeps the server's own messages.
set -euo pipefail
exe=$1 server=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
testdata=$here/../../testdata
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$server" --workdir "$work/server" --tunnel >"$work/server.out" 2>${QOR_SERVER_LOG:-/dev/null} &
pid=$!
for _ in $(seq 200); do grep -q READY "$work/server.out" 2>/dev/null && break; sleep 0.05; done
grep -q READY "$work/server.out" || { cat "$work/server.out" >&2; exit 1; }
tunnel=$(awk '$1 == "TUNNEL" {print $2}' "$work/server.out")
ca=$(awk '$1 == "CA" {print $2}' "$work/server.out")

files=$work/server/files
{ printf 'MZ'; head -c 1048593 /dev/urandom; } >"$files/app-update.nsis.exe"
cp "$testdata/update-test.key" "$work/release.key"
minisign -G -W -f -p "$work/other.pub" -s "$work/other.key" >/dev/null
sign() {  # key out [minisign options]
  local key=$1 out=$2
  shift 2
  minisign -S "$@" -s "$key" -m "$files/app-update.nsis.exe" -x "$work/sig" -t "timestamp:1 file:app-update.nsis.exe" >/dev/null
  base64 -w0 "$work/sig" >"$work/$out"
}
sign "$work/release.key" sig-prehashed.b64
sign "$work/release.key" sig-legacy.b64 -l
sign "$work/other.key" sig-other.b64
base64 -w0 "$testdata/update-test.pub" >"$work/key.b64"

export QOR_TEST_PROXY=127.0.0.1:$tunnel
export QOR_TEST_CA=Z:$ca
export QOR_TEST_DIR=Z:$work
export QOR_TEST_FILES=Z:$files
"$here/../../../scripts/wine-run.sh" --prepare
QOR_NO_XVFB=1 "$here/../../../scripts/wine-run.sh" "$exe" "$@"
