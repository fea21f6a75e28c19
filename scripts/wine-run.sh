#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: the build's emulator for ctest and test discovery.
# Usage: scripts/wine-run.sh <program.exe> [arguments...]
#   VEXA_WINEPREFIX   Wine prefix to use (default: build/wineprefix in the source tree); made on
#                     first use, once, even when several tests start together (scripts/wine-prefix.sh;
#                     its "up" holds one wineserver for a whole run, as scripts/windows-build.sh does).
#   VEXA_WINDOWS_SDK  the SDK whose DLLs the program loads (default: build/windows-sdk)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || {
  echo "usage: $0 <program.exe> [arguments...]" >&2
  exit 2
}
export WINEPREFIX="${VEXA_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
sdk="$(realpath -m "${VEXA_WINDOWS_SDK:-$root/build/windows-sdk}")"
program="$(realpath "$1")"
shift

bash "$root/scripts/wine-prefix.sh" make

# The SDK's DLLs (Qt, the mingw runtime) and the program's own folder, through the prefix's Z: drive
# (the Unix root); winepath would cost two more Wine starts per test.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH="$(winpath "$sdk/bin");$(winpath "$(dirname "$program")")"
# A test program always writes something: a silent end is Wine failing to start it, said plainly.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
rc=0
wine "$program" "$@" >"$out" 2> >(grep -v -e "wine32 is missing" -e "multiarch needs" -e "dpkg --add-architecture" \
  -e "apt-get install wine32" >&2) || rc=$?
cat "$out"
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
  echo "[wine-run] $(basename "$program") ended with code $rc before writing anything: Wine did not start it" >&2
fi
exit "$rc"
