#!/usr/bin/env bash
# usage: check_exports.sh kelvo.dll
# Compares a DLL's export table with the export list.
set -euo pipefail

listed=$(awk '/^    / { print $1 }' "$(dirname "$0")/kelvo.def" | sort)
exported=$(i686-w64-mingw32-objdump -p "$1" | awk '/Ordinal\/Name Pointer/ { on = 1; next } !NF { on = 0 } on { print $NF }' | sort)
diff <(echo "$listed") <(echo "$exported")
echo "$1 exports the $(wc -l <<<"$listed") names of the list."
