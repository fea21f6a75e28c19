#!/usr/bin/env bash
# Sets up and runs every test: the asan preset (AddressSanitizer + UBSan), all ctest labels.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test
source scripts/build-as-user.sh
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)" "$@"
