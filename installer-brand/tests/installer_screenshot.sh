#!/usr/bin/env bash
# Builds the test installer with makensis, runs it under wine64 on a private
# Xvfb display and takes screenshots of its first page (<png>) and of its
# finish page (<png> with "-finish"): the page and the custom-drawn buttons
# must carry the brand colours, the finish page its light band.
#   installer_screenshot.sh <wine-run.sh> <nsi> <plugin dir> <fix plugin dir> <assets dir> <work dir> <png>
set -euo pipefail
wine_run=$1 nsi=$2 plugin_dir=$3 fix_dir=$4 assets=$5 work=$6 png=$7
mkdir -p "$work"
installer="$work/qor-brand-test.exe"
makensis -V2 -DAUTO_ADVANCE -DPLUGIN_DIR="$plugin_dir" -DWINE_COMMON_CONTROLS_FIX="$fix_dir" -DASSETS_DIR="$assets" \
  -DOUT_FILE="$installer" "$nsi"
"$wine_run" --prepare

# Runs on the Xvfb display: start the installer, wait for its window, then
# take screenshots until the branded first page shows, and again until the
# installer has moved on to its finish page (at most about 40 s each).
cat >"$work/capture.sh" <<'INNER'
set -uo pipefail
wine_run=$1 installer=$2 png=$3
finish=${png%.png}-finish.png
# Pixels of one colour in a screenshot, or in its bottom strip (the button
# row, below the page and its brand bitmap).
count() { convert "$1" "${@:3}" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:; }
shoot() { import -window root "$1.raw.png" 2>/dev/null && convert "$1.raw.png" -trim +repage "$1" && rm -f "$1.raw.png"; }
"$wine_run" "$installer" &
pid=$!
for _ in $(seq 1 120); do
  xwininfo -root -tree 2>/dev/null | grep -q "qor-brand-test.exe" && break
  sleep 0.5
done
status=1
for _ in $(seq 1 40); do
  sleep 1
  shoot "$png" || continue
  gold=$(count "$png" 'rgb(235,191,83)' -gravity South -crop 100%x14%+0+0 +repage)
  page=$(count "$png" 'rgb(21,23,27)')
  if [ "$gold" -gt 300 ] && [ "$page" -gt 20000 ]; then status=0; break; fi
done
echo "first page $png: $(identify -format '%wx%h' "$png" 2>/dev/null), primary-button pixels ${gold:-0}, page pixels ${page:-0}"
if [ $status -ne 0 ]; then
  echo "the page or the primary button does not carry the brand colours"
else
  status=1
  for _ in $(seq 1 20); do
    sleep 2
    shoot "$finish" || continue
    band=$(count "$finish" 'rgb(235,231,220)')
    gold=$(count "$finish" 'rgb(235,191,83)' -gravity South -crop 100%x14%+0+0 +repage)
    if [ "$band" -gt 20000 ] && [ "$gold" -gt 300 ]; then status=0; break; fi
  done
  echo "finish page $finish: band pixels ${band:-0}, primary-button pixels ${gold:-0}"
  [ $status -eq 0 ] || echo "the finish page does not show its light band and brand buttons"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/capture.sh" "$wine_run" "$installer" "$png"
