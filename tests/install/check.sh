#!/usr/bin/env bash
# usage: check.sh BUILD_FOLDER
# Installs a build, checks that the notice and the licences come with it, then builds and runs an example against that
# copy: once through CMake and once through pkg-config.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$1" --prefix "$work/prefix" >/dev/null
cd "$work"

# The notice, and every licence that it names, go with the library.
test -f prefix/share/doc/kelvo/NOTICE
for licence in $(grep -o 'licenses/[a-z0-9-]*\.txt' "$root/NOTICE" | sort -u); do
    cmp "$root/$licence" "prefix/share/doc/kelvo/$licence"
done
"$root/examples/make_sample.py" sample.pdf

cmake -S "$root/tests/install" -B cmake-host -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build cmake-host >/dev/null
cmake-host/first-page sample.pdf by-cmake.png

export PKG_CONFIG_PATH=$(dirname "$(find prefix -name kelvo.pc)")
# shellcheck disable=SC2046
cc -std=c99 "$root/examples/first-page.c" $(pkg-config --cflags --libs kelvo) -o pkg-config-host
LD_LIBRARY_PATH=$(pkg-config --variable=libdir kelvo) ./pkg-config-host sample.pdf by-pkg-config.png

pngcheck -q by-cmake.png
cmp by-cmake.png by-pkg-config.png
echo "The installed library works through CMake and through pkg-config."
