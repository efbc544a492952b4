#!/usr/bin/env bash
# Checks the plug-in DLL's export table and imports.
#   check_exports.sh <objdump> <qor_brand.dll> <expected pe format>
set -uo pipefail
objdump=$1 dll=$2 format=$3
expected="Attach BeginLayout CompletionHeading CreateBrandBitmap CreateLabel DestroyControls DetachAll
DetachPage EndLayout FinishPaint StartPageTimer StopPageTimerExport Surface"
dump=$("$objdump" -p "$dll") || exit 1
fail=0

if ! "$objdump" -f "$dll" | grep -q "file format $format"; then
  echo "not a $format DLL"; fail=1
fi

# Names from the export name-pointer table: "[   0] +base[   1] 0000 Attach"
names=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | awk '{print $NF}' | sort)
want=$(printf '%s\n' $expected | sort)
if [ "$names" != "$want" ]; then
  echo "exported names differ:"; diff <(printf '%s\n' "$want") <(printf '%s\n' "$names"); fail=1
fi
if printf '%s\n' "$names" | grep -q '[@_]'; then
  echo "decorated export names"; fail=1
fi

# Only system libraries: no compiler runtime DLLs beside the plug-in.
imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for lib in $imports; do
  case "$lib" in
    kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll|advapi32.dll|api-ms-win-*) ;;
    *) echo "unexpected import: $lib"; fail=1 ;;
  esac
done
[ $fail -eq 0 ] && echo "exports ok: $(printf '%s ' $names)"
exit $fail
