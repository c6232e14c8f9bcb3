#!/bin/sh
# Installs the Debian packages that are missing for building and testing; with --ci, also those that .ci/run needs.
# For the Windows build, --ci also turns on Debian's i386 packages, for Wine's 32-bit half, and adds a deb-src entry for
# the machine's own suites, from which the build makes FreeType, libjpeg, OpenJPEG and libdeflate
# (platform/win32/dependencies.cmake).
set -eu

packages="
    g++ cmake ninja-build ccache python3 pkg-config
    libfreetype-dev zlib1g-dev libjpeg-dev libopenjp2-7-dev libpng-dev libdeflate-dev
    fonts-liberation2 fonts-opensymbol fonts-dejavu-core aglfn poppler-data unicode-data python3-webcolors
    libgtest-dev libgmock-dev libbenchmark-dev
    qpdf netpbm pngcheck libxml2-utils acl
"
ci_packages="
    clang libclang-rt-14-dev llvm clang-format python3-numpy gdb
    g++-mingw-w64-i686-win32 libz-mingw-w64-dev dpkg-dev wine wine32:i386
"
if [ "${1:-}" = --ci ]; then
    packages="$packages $ci_packages"
fi

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "Not a Debian system. Make sure that the counterparts of these packages are installed:$packages"
    exit 0
fi

as_root=
[ "$(id -u)" = 0 ] || as_root=sudo
refresh=

if [ "${1:-}" = --ci ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $as_root dpkg --add-architecture i386
        refresh=1
    fi
    if ! grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
        echo "Adding a deb-src entry for the suites of the Debian entries"
        sources=$(mktemp)
        for file in /etc/apt/sources.list.d/*.sources; do
            if [ -f "$file" ] && grep -q '^URIs:.*debian\.org' "$file"; then
                sed 's/^Types: deb$/Types: deb-src/' "$file" >>"$sources"
                echo >>"$sources"
            fi
        done
        if [ -s "$sources" ]; then
            $as_root cp "$sources" /etc/apt/sources.list.d/kelvo-deb-src.sources
        elif grep -qs '^deb .*debian\.org' /etc/apt/sources.list; then
            sed -n 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list >"$sources"
            $as_root cp "$sources" /etc/apt/sources.list.d/kelvo-deb-src.list
        fi
        rm -f "$sources"
        refresh=1
    fi
fi

missing=
for package in $packages; do
    if [ "$(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
        missing="$missing $package"
    fi
done
if [ -z "$missing" ]; then
    [ -z "$refresh" ] || $as_root apt-get update -qq
    exit 0
fi

echo "Installing:$missing"
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
