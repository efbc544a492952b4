#!/usr/bin/env bash
# The probe without a loader reads the runtime's registration. Each case
# writes the client keys with reg.exe into a wine prefix of its own, runs the
# probe (alone in its folder) and compares its line and exit status.
#   registry_cases.sh <probe.exe> <work dir>
set -uo pipefail
probe=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$(cd "$here/../../scripts" && pwd)/wine-run.sh
export QOR_WINEPREFIX="$work/prefix" QOR_NO_XVFB=1
key='SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
machine="HKLM\\SOFTWARE\\WOW6432Node\\${key#SOFTWARE\\}"
user="HKCU\\$key"

mkdir -p "$work/probe"
cp "$probe" "$work/probe/engine_probe.exe"
"$wine_run" --prepare

reg() { "$wine_run" reg "$@" >/dev/null 2>&1; }
set_pv() {  # set_pv <key> <value | EMPTY | -> : "-" removes the key
  case "$2" in
    -) reg delete "$1" /f ;;
    EMPTY) reg add "$1" /v pv /t REG_SZ /d "" /f ;;
    *) reg add "$1" /v pv /t REG_SZ /d "$2" /f ;;
  esac
}

fail=0
# machine value, user value, expected line, expected status
while IFS='|' read -r name m u expected status; do
  [ -z "$name" ] && continue
  set_pv "$machine" "$m"
  set_pv "$user" "$u"
  out=$("$wine_run" "$work/probe/engine_probe.exe")
  got=$?
  if [ "$out" != "$expected" ] || [ "$got" != "$status" ]; then
    echo "$name: got '$out' (status $got), expected '$expected' (status $status)"
    fail=1
  fi
done <<'CASES'
per machine|120.0.2210.91|-|{"available":true,"hresult":0,"version":"120.0.2210.91"}|0
per user|-|121.0.2277.83|{"available":true,"hresult":0,"version":"121.0.2277.83"}|0
machine empty, user set|EMPTY|119.0.1.2|{"available":true,"hresult":0,"version":"119.0.1.2"}|0
zero version is absent|0.0.0.0|-|{"available":false,"hresult":-2147024894,"version":""}|2
empty is absent|EMPTY|EMPTY|{"available":false,"hresult":-2147024894,"version":""}|2
suffix is not a version|120.0.1-beta|-|{"available":false,"hresult":0,"version":""}|2
nothing registered|-|-|{"available":false,"hresult":-2147024894,"version":""}|2
CASES
WINEPREFIX=$QOR_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
exit $fail
