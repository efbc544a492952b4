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

shot="$work/screenshot.png"
rm -f "$shot"
export wine_run installer shot
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$wine_run" "$installer" &
  pid=$!
  for _ in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q "qor-brand-test.exe"; then break; fi
    sleep 0.5
  done
  sleep 4   # let the page paint
  import -window root "$shot" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
'
[ -s "$shot" ] || { echo "no screenshot taken"; exit 1; }

# Crop to the installer window: the bounding box of everything not black.
convert "$shot" -trim +repage "$png"
# Pixels of one colour in the whole window, or in its bottom strip (the
# button row, below the page and its brand bitmap).
count() { convert "$png" "${@:2}" -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:; }
gold=$(count 'rgb(235,191,83)' -gravity South -crop 100%x14%+0+0 +repage)
page=$(count 'rgb(21,23,27)')
echo "screenshot $png: $(identify -format '%wx%h' "$png"), primary-button pixels $gold, page pixels $page"
[ "$gold" -gt 300 ] || { echo "the primary button is not drawn in the brand colour"; exit 1; }
[ "$page" -gt 20000 ] || { echo "the page does not carry the brand background"; exit 1; }
