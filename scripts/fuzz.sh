#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   bash scripts/fuzz.sh            30 seconds per target
#   bash scripts/fuzz.sh 3600       an hour per target
#   FUZZ_RUNS=10000000 bash scripts/fuzz.sh   a fixed number of executions
# The seed corpus in fuzz/corpus is copied, never written to.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${VESK_PACKAGES[@]}" clang libclang-rt-14-dev

seconds=${1:-30}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVESK_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null

status=0
for target in "$dir"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  if "$target" "${limit[@]}" -print_final_stats=1 "$corpus" >"$dir/$name.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$name.log" | grep -o '[0-9]*$')
    echo "fuzz $name: ${runs:-?} executions, no findings"
  else
    echo "fuzz $name: FAILED, see $dir/$name.log"
    tail -n 30 "$dir/$name.log"
    status=1
  fi
done
exit $status
