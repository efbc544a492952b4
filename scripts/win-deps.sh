#!/usr/bin/env bash
# Fetches the Debian source of a C library that the Windows cross build
# compiles itself (Debian ships no mingw-w64 builds of it) and unpacks it into
# a cache folder once:
#   win-deps.sh CACHE_DIR PACKAGE   prints the unpacked source folder
#   win-deps.sh --install CACHE_DIR libsodium HOST
#                                   cross-builds the static library for HOST
#                                   (e.g. x86_64-w64-mingw32) into a prefix
#                                   under CACHE_DIR once; prints the prefix
# A cached copy is reused as long as it is there; the folder names the Debian
# source version it was unpacked from, the prefix names that version, the host
# and the recipe, so a change of either builds afresh.
set -euo pipefail

if [ "${1:-}" = "--install" ]; then
  cache=$2 package=$3 host=$4
  case "$package" in
    libsodium)
      # Only what signature checks need (Ed25519, BLAKE2b, Base64): the
      # minimal build; static, no tests.
      recipe="--enable-minimal --disable-shared --enable-static --disable-pie --without-pthreads"
      ;;
    *) echo "win-deps.sh: no build recipe for $package" >&2; exit 2 ;;
  esac
  source_dir=$("$0" "$cache" "$package")
  tag=$(printf '%s %s' "$host" "$recipe" | sha256sum | cut -c1-10)
  prefix="$cache/prefix-$(basename "$source_dir")-$host-$tag"
  if [ -f "$prefix/.built" ]; then
    echo "$prefix"
    exit 0
  fi
  # Debian's source carries no generated configure script.
  if [ ! -x "$source_dir/configure" ]; then
    (cd "$source_dir" && autoreconf -fi >/dev/null 2>&1) ||
      { echo "win-deps.sh: autoreconf failed for $package" >&2; exit 1; }
  fi
  build="$cache/build-$(basename "$prefix")"
  rm -rf "$build" "$prefix"
  mkdir -p "$build"
  (
    cd "$build"
    # shellcheck disable=SC2086
    "$source_dir/configure" --host="$host" --prefix="$prefix" $recipe CFLAGS="-O2" >build.log 2>&1
    make -j"$(nproc)" >>build.log 2>&1
    make install >>build.log 2>&1
  ) || { echo "win-deps.sh: building $package failed; see $build/build.log" >&2; exit 1; }
  rm -rf "$build"
  touch "$prefix/.built"
  echo "$prefix"
  exit 0
fi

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
