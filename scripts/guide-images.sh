#!/usr/bin/env bash
# Copies the lab guide's pictures (docs/panduan-lab.md) from the screenshots the tests made into
# docs/images/, scaled to 960 pixels wide: run after `ctest --preset asan` (the widget tests'
# screenshot run, screens_test, and the Wine test host_wine_client) and
# `scripts/package-deb.sh --check`.
# Usage: scripts/guide-images.sh [<asan build dir>]
set -euo pipefail
cd "$(dirname "$0")/.."
shots=${1:-build/asan}/screenshots
mkdir -p docs/images
copy() {
  [ -f "$1" ] || {
    echo "[guide-images] missing $1: run the test that makes it first" >&2
    exit 1
  }
  convert "$1" -resize 960x -strip "docs/images/$2"
  echo "[guide-images] docs/images/$2 <- $1"
}
copy "$shots/wine_installed_login.png" lab-login-preset.png
copy build/deb/screenshots/deb_login_preset.png lab-login-preset-linux.png
copy "$shots/exam_list_dark_1366x768.png" lab-exam-list-dark.png
copy "$shots/exam_list_empty.png" lab-send-log.png
