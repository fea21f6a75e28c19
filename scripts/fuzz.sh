#!/usr/bin/env bash
# Builds the fuzz preset's libFuzzer targets and runs every one (build/fuzz/fuzz/fuzz_*) for
# FUZZ_SECONDS (default 60) seconds, or with FUZZ_RUNS set, for that many executions each (a long
# run outside CI: FUZZ_RUNS=10000000 nice -n 19 bash scripts/fuzz.sh). Seeds come from tests/fuzz/<area>/seeds/<target>/ when present;
# what the fuzzer finds stays in build/fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
runs="${FUZZ_RUNS:-}"

bash scripts/deps.sh fuzz
cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_all -j "$(nproc)"

shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "[fuzz] no fuzz targets were built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=(tests/fuzz/*/seeds/"$name")
  if [ -n "$runs" ]; then
    limit=(-runs="$runs")
    echo "[fuzz] $name for $runs runs"
  else
    limit=(-max_total_time="$seconds")
    echo "[fuzz] $name for ${seconds}s"
  fi
  "$target" "${limit[@]}" -print_final_stats=1 -artifact_prefix="build/fuzz/$name-" \
    "$corpus" "${seeds[@]}"
done
