#!/usr/bin/env bash
# Runs the probe once and compares its standard output byte for byte and its
# exit status.
#   run_case.sh <expected line without LF> <expected status> [--dir D [--loader DLL]] -- <command...>
# With --dir, the program (last word of the command) is copied into a fresh
# folder D, beside the given loader DLL (if any), and run from there.
set -uo pipefail
expected=$1 want_status=$2
shift 2
dir="" loader=""
while [ "$1" != "--" ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --loader) loader=$2; shift 2 ;;
    *) echo "run_case.sh: unknown option $1" >&2; exit 64 ;;
  esac
done
shift
cmd=("$@")
if [ -n "$dir" ]; then
  rm -rf "$dir" && mkdir -p "$dir" || exit 1
  program=${cmd[-1]}
  cp "$program" "$dir/" || exit 1
  cmd[-1]="$dir/$(basename "$program")"
  if [ -n "$loader" ]; then cp "$loader" "$dir/WebView2Loader.dll" || exit 1; fi
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"${cmd[@]}" >"$out"
status=$?
fail=0
if ! printf '%s\n' "$expected" | cmp -s - "$out"; then
  echo "stdout differs; expected:"; printf '%s\n' "$expected" | od -c | head -20
  echo "got:"; od -c "$out" | head -20
  fail=1
fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
exit $fail
