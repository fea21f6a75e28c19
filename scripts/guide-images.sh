#!/usr/bin/env bash
# Copies the lab guide's pictures (docs/panduan-lab.md) from the screenshots the tests made into
# docs/images/, scaled to 960 pixels wide: run after `ctest --preset asan` (the screenshot run and
# the Wine tests) and `scripts/package-deb.sh --check`.
# Usage: scripts/guide-images.sh [<asan build dir>]
set -euo pipefail
cd "$(dirname "$0")/.."
asan=${1:-build/asan}/screenshots
deb=build/deb/screenshots
mkdir -p docs/images
copy() {
  [ -f "$1" ] || {
    echo "[guide-images] missing $1: run the test that makes it first" >&2
    exit 1
  }
  convert "$1" -resize 960x -strip "docs/images/$2"
  echo "[guide-images] docs/images/$2 <- $1"
}
copy "$asan/wine_installed_login.png" lab-login-preset.png
copy "$deb/deb_login_preset.png" lab-login-preset-linux.png
copy "$asan/screens_1366x768_dark_exam_list.png" lab-exam-list-dark.png
copy "$asan/screens_1366x768_light_violation.png" lab-violation.png
