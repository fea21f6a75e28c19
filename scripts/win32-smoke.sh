#!/usr/bin/env bash
# Cross-compiles the Win32 host (with a plain test engine) using mingw-w64 and runs its smoke test
# under Wine on a virtual X display.
# Usage: scripts/win32-smoke.sh [build dir]   (default: build/win32-smoke)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/win32-smoke}"

missing=()
for tool in x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres wine Xvfb cmake ninja wixl wixl-heat; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[win32-smoke] missing tools: ${missing[*]}; install them with: bash scripts/deps.sh test" >&2
  exit 1
fi

cmake -S "$root/tools/win32-smoke" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

display=""
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "[win32-smoke] no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY="$display"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "[win32-smoke] creating the Wine prefix (first run only)"
  timeout 180 wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
# One wineserver for all the programs below (killed by cleanup): a server Wine starts by itself ends
# when its last program does, and a program started in that moment fails to load.
wineserver -p

# Wine's note about its missing 32-bit half is noise here.
quiet_wine() {
  local limit=$1
  shift
  timeout "$limit" wine "$@" 2> >(grep -v -e "wine32 is missing" -e "multiarch needs" -e "dpkg --add-architecture" \
    -e "apt-get install wine32" >&2)
}

cd "$build"
quiet_wine 150 smoke_driver.exe vexa_client.exe client.log

# The MSI as a school pushes it: silent per-machine install, the installed program started once
# (the same checks), silent uninstall.
cmake --build "$build" --target msi >/dev/null
msi=$(ls "$build"/vexa_client-*-x64.msi)
installed="$WINEPREFIX/drive_c/Program Files/VEXA Client"
# The prefix outlives a run: a copy an interrupted run left installed goes first.
quiet_wine 180 msiexec /x "$(winepath -w "$msi")" /qn >/dev/null 2>&1 || true
echo "[win32-smoke] installing $(basename "$msi") with msiexec /qn"
quiet_wine 180 msiexec /i "$(winepath -w "$msi")" /qn
for f in vexa_client.exe build-settings.txt; do
  [ -f "$installed/$f" ] || { echo "[win32-smoke] the MSI did not install $f" >&2; exit 1; }
done
quiet_wine 150 smoke_driver.exe 'C:\Program Files\VEXA Client\vexa_client.exe' installed.log
echo "[win32-smoke] uninstalling with msiexec /x /qn"
quiet_wine 180 msiexec /x "$(winepath -w "$msi")" /qn
[ ! -e "$installed/vexa_client.exe" ] || { echo "[win32-smoke] msiexec /x left $installed behind" >&2; exit 1; }
echo "[win32-smoke] MSI installed, started and removed silently"
