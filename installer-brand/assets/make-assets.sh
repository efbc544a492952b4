#!/usr/bin/env bash
# Draws the installer's brand bitmaps with ImageMagick (24-bit BMP, as the
# installer's static controls load them).
#   make-assets.sh <output folder>
set -euo pipefail
out=$1
mkdir -p "$out"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
light=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bg='#15171B' gold='#EBBF53' text='#F3F0E8' border='#4B4F54'

# Page background: graphite with a gold rule, the wordmark and a faint grid.
convert -size 680x480 "xc:$bg" \
  -fill none -stroke '#1F2125' -strokewidth 1 \
  -draw "path 'M 0,140 L 680,140 M 0,280 L 680,280 M 170,0 L 170,480 M 340,0 L 340,480 M 510,0 L 510,480'" \
  -stroke none -fill "$gold" -draw "rectangle 0,0 5,479" \
  -fill "$gold" -draw "roundrectangle 24,18 56,50 6,6" \
  -fill "$bg" -draw "rectangle 32,26 48,42" \
  -font "$font" -pointsize 20 -fill "$text" -annotate +68+42 'QOR STUDIO' \
  -font "$light" -pointsize 11 -fill "$border" -annotate +68+58 'production planning & shop floor' \
  -type TrueColor BMP3:"$out/page-background.bmp"

# Brand mark: the gold square on graphite, for small placements.
convert -size 64x64 "xc:$bg" -fill "$gold" -draw "roundrectangle 8,8 55,55 10,10" \
  -fill "$bg" -draw "rectangle 20,20 43,43" -type TrueColor BMP3:"$out/brand-mark.bmp"
