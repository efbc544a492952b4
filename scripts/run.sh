#!/usr/bin/env bash
# Builds and runs the desktop program against the local service with demo data.
# Without a display the program runs under Xvfb and a screenshot of its window
# is written to build/screenshot.png every few seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh --native

port=${QOR_SERVICE_PORT:-8765}
data="$root/build/run"
mkdir -p "$data"
db="$data/demo.sqlite"
rm -f "$db" "$db-wal" "$db-shm"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [ -f dev-service/src/main.ts ]; then
  npm run build -w ui >/dev/null
  npm run --silent service -- --port "$port" --db "$db" --seed demo &
  pids+=($!)
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$port/api/health/" >/dev/null 2>&1 && break
    sleep 0.2
  done
  echo "run: local service at http://127.0.0.1:$port (demo users and password printed above)"
fi

studio=(build/bin/qor_studio --service-origin="http://127.0.0.1:$port")
if [ -n "${DISPLAY:-}" ]; then
  "${studio[@]}"
else
  shot="$root/build/screenshot.png"
  echo "run: no display; running under Xvfb, screenshot of the window: $shot"
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$@" & app=$!
    while kill -0 $app 2>/dev/null; do
      sleep 3
      import -window root "'"$shot"'.tmp.png" 2>/dev/null && mv "'"$shot"'.tmp.png" "'"$shot"'"
    done
    wait $app' _ "${studio[@]}"
fi
