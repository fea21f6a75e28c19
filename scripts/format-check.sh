#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt="$(command -v clang-format || command -v clang-format-14 || true)"
[ -n "$fmt" ] || { echo "[format] clang-format is not installed" >&2; exit 1; }
mapfile -d '' -t files < <(git ls-files -z -- '*.cpp' '*.h')
# One run over every file; only when it fails, one run per file to name them.
if "$fmt" --dry-run -Werror "${files[@]}" >/dev/null 2>&1; then
  echo "[format] every C++ source is formatted"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf '[format] not formatted: %s\n' "${bad[@]}" >&2
  echo "[format] run: cmake --build --preset dev --target format" >&2
  exit 1
fi
echo "[format] every C++ source is formatted"
