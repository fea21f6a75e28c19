#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt="$(command -v clang-format || command -v clang-format-14 || true)"
[ -n "$fmt" ] || { echo "[format] clang-format is not installed" >&2; exit 1; }
bad=()
while IFS= read -r -d '' f; do
  "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  printf '[format] not formatted: %s\n' "${bad[@]}" >&2
  echo "[format] run: cmake --build --preset dev --target format" >&2
  exit 1
fi
echo "[format] every C++ source is formatted"
