#!/usr/bin/env bash
# Builds the library and its tests for 32-bit x86 and runs the tests under qemu-i386, against Debian's i386 builds of
# FreeType, zlib, libjpeg and OpenJPEG unpacked into build/i386/root, so that it works whether or not the kernel runs
# 32-bit programs itself. Programs that the tests start, such as kx-convert, run as the kernel allows: natively on a
# 64-bit kernel with 32-bit support, which puts their stacks near the top of the address space. Needs Debian, and root
# or sudo for the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/i386
root=$build/root
libraries="libfreetype6 libfreetype-dev libpng16-16 libbrotli1 libbz2-1.0 zlib1g zlib1g-dev
    libjpeg62-turbo libjpeg62-turbo-dev libopenjp2-7 libopenjp2-7-dev libgtest-dev libgmock-dev"

as_root=
[ "$(id -u)" = 0 ] || as_root=sudo
missing=
for package in qemu-user g++-multilib; do
    [ "$(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    $as_root apt-get update -qq
    # shellcheck disable=SC2086
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

if [ ! -f "$root/.unpacked" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $as_root dpkg --add-architecture i386
        $as_root apt-get update -qq
    fi
    mkdir -p "$build/packages" "$root"
    # shellcheck disable=SC2046,SC2086
    (cd "$build/packages" && apt-get download -qq $(printf '%s:i386 ' $libraries))
    for package in "$build"/packages/*.deb; do
        dpkg-deb --extract "$package" "$root"
    done
    touch "$root/.unpacked"
fi

lib=$root/usr/lib/i386-linux-gnu
flags="-m32 -idirafter $root/usr/include/i386-linux-gnu"
links="-m32 -Wl,-rpath-link,$lib:$root/lib/i386-linux-gnu"
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$build/out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_WERROR=ON \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=i686 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$links" -DCMAKE_SHARED_LINKER_FLAGS="$links" \
    -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_ROOT_PATH="$root" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-E;LD_LIBRARY_PATH=$lib:$root/lib/i386-linux-gnu" >/dev/null
# cmake --build honours CMAKE_BUILD_PARALLEL_LEVEL by itself; CTEST_PARALLEL_LEVEL limits the tests the same way.
cmake --build "$build/out"
# The rules look at the sources and the native tools, not at the 32-bit programs.
ctest --test-dir "$build/out" --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --no-tests=error \
    --exclude-regex "^rules\\."
