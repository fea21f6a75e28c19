#!/usr/bin/env bash
# Builds the Debian package of the client: a release build without tests, packed by CPack into
# build/deb/package/vexa-client_<version>_amd64.deb (dependencies found by dpkg-shlibdeps).
# With --check it then installs the package with apt, starts it on Xvfb with a preset under /etc
# and removes it again (scripts/deb-check.sh; as root, it changes this machine's packages).
# Usage: scripts/package-deb.sh [--check]   (VEXA_JOBS=<n> limits the build's parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

bash scripts/deps.sh package
build=build/deb
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF \
  -DVEXA_BUILD_EXAM_SERVER=OFF -DVEXA_WERROR="${VEXA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "${VEXA_JOBS:-$(nproc)}"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/vexa-client_*.deb)
echo "[package-deb] $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb --field "$deb" Depends
if $check; then
  bash scripts/deb-check.sh "$deb"
fi
