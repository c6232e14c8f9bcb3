#!/bin/sh
# usage: wine.sh PREFIX PROGRAM [ARGUMENT...]
# Runs a Windows program under Wine in the Wine prefix PREFIX, which the first call makes. CTest runs the tests of the
# Windows build through this.
set -eu
WINEPREFIX=$(realpath -m "$1")
shift
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
if [ ! -f "$WINEPREFIX/.made" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.made" ]; then
            wineboot --init >/dev/null 2>&1
            wineserver --wait
            touch "$WINEPREFIX/.made"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
