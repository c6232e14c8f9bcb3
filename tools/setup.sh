#!/bin/sh
# Installs the Debian packages that are missing for building and testing; with --ci, also those that .ci/run needs.
set -eu

packages="
    g++ cmake ninja-build ccache python3 pkg-config
    libfreetype-dev zlib1g-dev libjpeg-dev libopenjp2-7-dev libpng-dev
    fonts-liberation2 fonts-opensymbol fonts-dejavu-core aglfn poppler-data unicode-data python3-webcolors
    libgtest-dev libgmock-dev libbenchmark-dev
    qpdf netpbm pngcheck libxml2-utils
"
ci_packages="
    clang libclang-rt-14-dev llvm clang-format python3-numpy
    g++-mingw-w64-i686-win32 libz-mingw-w64-dev
"
if [ "${1:-}" = --ci ]; then
    packages="$packages $ci_packages"
fi

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "Not a Debian system. Make sure that the counterparts of these packages are installed:$packages"
    exit 0
fi

missing=
for package in $packages; do
    if [ "$(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
        missing="$missing $package"
    fi
done
[ -n "$missing" ] || exit 0

echo "Installing:$missing"
as_root=
[ "$(id -u)" = 0 ] || as_root=sudo
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
