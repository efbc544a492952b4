#!/usr/bin/env bash
# Fetches the Debian source of a C library that the Windows cross build
# compiles itself (Debian ships no mingw-w64 builds of it) and unpacks it into
# a cache folder once:
#   win-deps.sh CACHE_DIR PACKAGE   prints the unpacked source folder
# A cached copy is reused as long as it is there; the folder names the Debian
# source version it was unpacked from.
set -euo pipefail
cache=$1 package=$2
mkdir -p "$cache"

found=$(find "$cache" -maxdepth 2 -name .unpacked -path "*/$package-*" 2>/dev/null | head -1)
if [ -n "$found" ]; then
  dirname "$found"
  exit 0
fi

# Source packages need a deb-src entry beside the binary one (the main
# archive's stanza; the security archive keeps no older sources).
if [ -z "$(apt-cache showsrc "$package" 2>/dev/null)" ]; then
  list=/etc/apt/sources.list.d/qor-deb-src.sources
  if [ ! -f "$list" ]; then
    awk 'BEGIN{RS="";ORS="\n\n"} NR==1' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types: deb$/Types: deb-src/' > "$list"
  fi
  apt-get update -qq >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq --download-only "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true)
dsc=$(ls "$work"/"$package"_*.dsc)
version=$(basename "$dsc" .dsc)
version=${version#"${package}"_}
dir="$cache/$package-$version"
rm -rf "$dir"
dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
touch "$dir/.unpacked"
echo "$dir"
