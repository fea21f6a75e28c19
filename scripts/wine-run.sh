#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: the build's emulator for ctest and test discovery.
# Usage: scripts/wine-run.sh <program.exe> [arguments...]
#   VEXA_WINEPREFIX   Wine prefix to use (default: build/wineprefix in the source tree); made on
#                     first use, once, even when several tests start together.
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

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "[wine-run] creating the Wine prefix $WINEPREFIX" >&2
    timeout 300 wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
) 9>"$WINEPREFIX.lock"

# The SDK's DLLs (Qt, the mingw runtime) and the program's own folder.
export WINEPATH="$(winepath -w "$sdk/bin" 2>/dev/null);$(winepath -w "$(dirname "$program")" 2>/dev/null)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# Once in a long run Wine ends a program before it has run, writing nothing (seen as a test failing in
# half a second with no output). A test program always writes something, so a silent failure is
# Wine's: it gets one more start, said on the console.
for attempt in 1 2; do
  rc=0
  wine "$program" "$@" >"$out" 2> >(grep -v -e "wine32 is missing" -e "multiarch needs" -e "dpkg --add-architecture" \
    -e "apt-get install wine32" >&2) || rc=$?
  cat "$out"
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then
    exit "$rc"
  fi
  echo "[wine-run] $(basename "$program") ended with code $rc before writing anything; starting it once more" >&2
done
