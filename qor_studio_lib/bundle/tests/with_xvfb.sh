#!/usr/bin/env bash
# Runs a command on a display of its own. Xvfb picks a free display number
# itself (-displayfd), so parallel test runs never race for one.
set -euo pipefail
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [ -n "$(tr -d '\n' <"$dir/display")" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=":$(tr -d '\n' <"$dir/display")"
export DISPLAY
"$@"
