#!/usr/bin/env bash
# Builds the test installer with makensis, runs it under wine64 on a private
# Xvfb display, takes a screenshot of its branded page and checks that the
# page and the custom-drawn buttons carry the brand colours.
#   installer_screenshot.sh <wine-run.sh> <nsi> <plugin dir> <fix plugin dir> <assets dir> <work dir> <png>
set -euo pipefail
wine_run=$1 nsi=$2 plugin_dir=$3 fix_dir=$4 assets=$5 work=$6 png=$7
mkdir -p "$work"
installer="$work/qor-brand-test.exe"
makensis -V2 -DPLUGIN_DIR="$plugin_dir" -DWINE_COMMON_CONTROLS_FIX="$fix_dir" -DASSETS_DIR="$assets" \
  -DOUT_FILE="$installer" "$nsi"
"$wine_run" --prepare

# Runs on the Xvfb display: start the installer, wait for its window, then
# take screenshots until the branded page shows (at most about 40 s).
cat >"$work/capture.sh" <<'INNER'
set -uo pipefail
wine_run=$1 installer=$2 png=$3
# Pixels of one colour in the whole window, or in its bottom strip (the
# button row, below the page and its brand bitmap).
count() { convert "$png" "${@:2}" -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:; }
"$wine_run" "$installer" &
pid=$!
for _ in $(seq 1 120); do
  xwininfo -root -tree 2>/dev/null | grep -q "qor-brand-test.exe" && break
  sleep 0.5
done
status=1
for _ in $(seq 1 20); do
  sleep 2
  import -window root "$png.raw.png" 2>/dev/null || continue
  convert "$png.raw.png" -trim +repage "$png"
  gold=$(count 'rgb(235,191,83)' -gravity South -crop 100%x14%+0+0 +repage)
  page=$(count 'rgb(21,23,27)')
  if [ "$gold" -gt 300 ] && [ "$page" -gt 20000 ]; then status=0; break; fi
done
echo "screenshot $png: $(identify -format '%wx%h' "$png" 2>/dev/null), primary-button pixels ${gold:-0}, page pixels ${page:-0}"
[ $status -eq 0 ] || echo "the page or the primary button does not carry the brand colours"
rm -f "$png.raw.png"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/capture.sh" "$wine_run" "$installer" "$png"
