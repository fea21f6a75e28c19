#!/usr/bin/env bash
# The whole Windows client from this Debian machine: the SDK (cached), the mingw cross build, the
# MSI, and the unit tests under Wine in a fresh prefix.
# Usage: VEXA_ZXING_SOURCE=<zxing-cpp-1.4.0 tarball> scripts/windows-build.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
t() { echo "[windows-build] $1 took $(($(date +%s) - $2))s"; }

t0=$(date +%s)
bash scripts/windows-sdk.sh
t "SDK" "$t0"

t0=$(date +%s)
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j2
cmake --build build/mingw --target msi
t "cross build and MSI" "$t0"

t0=$(date +%s)
rm -rf build/wineprefix build/wineprefix.lock
export VEXA_WINEPREFIX="$root/build/wineprefix"
# The prefix is made and one wineserver held before the first test, stopped after the last.
bash scripts/wine-prefix.sh up
trap 'bash scripts/wine-prefix.sh down' EXIT
ctest --preset mingw
t "unit tests under Wine" "$t0"
