#!/usr/bin/env bash
# Runs a Windows program under wine64 in a prefix of its own whose system DPI
# is set to the given value.
#   run_at_dpi.sh <wine-run.sh> <dpi> <program.exe> [args...]
set -euo pipefail
wine_run=$1 dpi=$2
shift 2
export QOR_WINEPREFIX=${QOR_WINEPREFIX_BASE:-/tmp/qor-wine-$(id -u)}-dpi$dpi
exec 8>"$QOR_WINEPREFIX.dpi-lock"
flock 8
"$wine_run" --prepare
if [ ! -f "$QOR_WINEPREFIX/.qor-dpi-$dpi" ]; then
  QOR_NO_XVFB=1 "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  WINEPREFIX=$QOR_WINEPREFIX /usr/lib/wine/wineserver -w
  touch "$QOR_WINEPREFIX/.qor-dpi-$dpi"
fi
flock -u 8
exec "$wine_run" "$@"
