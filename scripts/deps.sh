#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, skipping those already installed.
# Usage: scripts/deps.sh [build|run|test|fuzz|windows|package|perf|all]   (default: all; perf is not in all)
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkgconf git ccache
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libzxing-dev nlohmann-json3-dev
  libsqlite3-dev libssl-dev libcpp-httplib-dev libjpeg-dev libx11-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
  # Inter and the Material icons: the UI's fonts, read at run time on Linux and bundled into the
  # Windows build.
  fonts-inter fonts-material-design-icons-iconfont
)
run_pkgs=(xvfb xauth xdotool x11-utils)
# The Win32 host's smoke test: mingw-w64 cross compiler, Wine, and wixl for its MSI.
# Tesseract reads the address on the installed programs' login screens back from screenshots.
# The accessibility check: the AT-SPI bus (at-spi2-core) and a real AT-SPI client (pyatspi).
# The readiness check's remote-display case: a VNC-served X display (Xvnc from TigerVNC).
test_pkgs=(xvfb xauth xdotool x11-utils openbox qrencode openssl dbus-daemon
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine wine64 wixl
  tesseract-ocr imagemagick at-spi2-core python3-pyatspi dbus-bin tigervnc-standalone-server)
# The Debian package (scripts/package-deb.sh): CPack finds its library dependencies with
# dpkg-shlibdeps; its check installs it with apt and starts it on Xvfb.
package_pkgs=(dpkg-dev file fakeroot xvfb xauth xdotool x11-utils tesseract-ocr imagemagick)
# The start-up series (bench/perf/series.sh over ../shared/perf): the Chromium kiosk it is compared
# with, and the probe's poller (built from source) with its X tools.
perf_pkgs=(chromium xvfb xauth xdotool x11-utils x11-apps xterm imagemagick libx11-dev libxext-dev)
# The libFuzzer targets: clang and its fuzzer and sanitizer runtimes.
fuzz_pkgs=(clang libclang-rt-14-dev)
# The Windows build: the SDK from Debian's sources (scripts/windows-sdk.sh), the cross build with
# POSIX threads, Qt's host tools, the MSI, and Wine with fonts to run it.
windows_pkgs=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev tcl
  qt6-base-dev-tools qt6-shader-baker qt6-shadertools-dev googletest
  wixl wine wine64 fonts-wine xvfb xauth xdotool openbox imagemagick)

case "${1:-all}" in
  build) wanted=("${build_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  fuzz) wanted=("${build_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  windows) wanted=("${build_pkgs[@]}" "${windows_pkgs[@]}") ;;
  package) wanted=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
  perf) wanted=("${build_pkgs[@]}" "${perf_pkgs[@]}") ;;
  all) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" "${test_pkgs[@]}" "${fuzz_pkgs[@]}" "${windows_pkgs[@]}"
    "${package_pkgs[@]}") ;;
  *) echo "usage: $0 [build|run|test|fuzz|windows|package|perf|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Keep the list unique (run and test share packages).
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "[deps] all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "[deps] installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
