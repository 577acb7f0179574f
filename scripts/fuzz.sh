#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# as many at once as there are processors.
#   bash scripts/fuzz.sh            30 seconds per target
#   bash scripts/fuzz.sh 3600       an hour per target
#   FUZZ_RUNS=10000000 bash scripts/fuzz.sh   a fixed number of executions
#   FUZZ_MIN_RUNS=300000 bash scripts/fuzz.sh 15   15 seconds, but at least
#                                   300,000 executions each
# The seed corpus in fuzz/corpus is copied, never written to. The test
# command sources this file for the two functions and runs the targets for
# a shorter time.

VESK_FUZZ_DIR=build-fuzz

# Configures and builds the targets (and only them: not the installer and
# the restore tool) in build-fuzz, through the compiler cache
# (scripts/compiler_cache.sh, sourced first).
build_fuzz_targets() {
  CC=clang CXX=clang++ cmake -S . -B "$VESK_FUZZ_DIR" -G Ninja -DVESK_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${VESK_COMPILER_LAUNCHER[@]}" >/dev/null
  local targets=() source
  for source in fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done
  cmake --build "$VESK_FUZZ_DIR" -j "$(nproc)" --target "${targets[@]}" >/dev/null
}

# The executions a target's log reports.
executions_in() {
  grep -o 'stat::number_of_executed_units: *[0-9]*' "$1" | grep -o '[0-9]*$' || echo 0
}

# Runs one target on its corpus for `seconds` (or FUZZ_RUNS executions),
# then, while it made fewer than FUZZ_MIN_RUNS (when set) on a busy machine,
# for the executions missing. Its logs are build-fuzz/<name>.log (and
# <name>.more.log); its exit status and executions go to
# build-fuzz/<name>.status and <name>.runs.
run_fuzz_target() {
  local target=$1 seconds=$2
  local name
  name=$(basename "$target" _fuzz)
  local corpus="$VESK_FUZZ_DIR/corpus/$name"
  local log="$VESK_FUZZ_DIR/$name.log"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  local limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  local status=0
  "$target" "${limit[@]}" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
  local runs
  runs=$(executions_in "$log")
  local missing=$((${FUZZ_MIN_RUNS:-0} - runs))
  if [ "$status" = 0 ] && [ "$missing" -gt 0 ]; then
    log="$VESK_FUZZ_DIR/$name.more.log"
    "$target" -runs="$missing" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
    runs=$((runs + $(executions_in "$log")))
  fi
  echo "$runs" >"$VESK_FUZZ_DIR/$name.runs"
  [ "$status" = 0 ] || cp "$log" "$VESK_FUZZ_DIR/$name.failed.log"
  echo "$status" >"$VESK_FUZZ_DIR/$name.status"
}

# Runs every target, as many at once as there are processors, then prints
# each one's executions or its failure. Fails when one found something.
run_fuzz_targets() {
  local seconds=$1
  local targets=("$VESK_FUZZ_DIR"/fuzz/*_fuzz)
  local target
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    run_fuzz_target "$target" "$seconds" &
  done
  wait
  local failed=0 name
  for target in "${targets[@]}"; do
    name=$(basename "$target" _fuzz)
    if [ "$(cat "$VESK_FUZZ_DIR/$name.status")" = 0 ]; then
      echo "fuzz $name: $(cat "$VESK_FUZZ_DIR/$name.runs") executions, no findings"
    else
      echo "fuzz $name: FAILED, see $VESK_FUZZ_DIR/$name.failed.log"
      tail -n 30 "$VESK_FUZZ_DIR/$name.failed.log"
      failed=1
    fi
  done
  return $failed
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  source scripts/packages.sh
  source scripts/compiler_cache.sh
  ensure_packages "${VESK_PACKAGES[@]}" "${VESK_FUZZ_PACKAGES[@]}"
  build_fuzz_targets
  run_fuzz_targets "${1:-30}"
fi
