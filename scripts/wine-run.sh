#!/usr/bin/env bash
# Runs a Windows program under wine64 in the project's own prefix.
#   wine-run.sh --prepare         create the prefix (once)
#   wine-run.sh prog.exe args...  run a program (under Xvfb when no display)
set -euo pipefail
export WINEPREFIX=${QOR_WINEPREFIX:-/tmp/qor-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver

prepare() {
  exec 9>"${WINEPREFIX}.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.qor-ready" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$server" -w || true
    touch "$WINEPREFIX/.qor-ready"
  fi
  flock -u 9
}

if [ "${1:-}" = "--prepare" ]; then
  prepare
  exit 0
fi
prepare
if [ -z "${DISPLAY:-}" ] && [ -z "${QOR_NO_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$@"
fi
exec "$wine" "$@"
