#!/usr/bin/env bash
# Builds the installer and runs every test twice: a normal build with
# warnings as errors, then a build under AddressSanitizer and
# UndefinedBehaviorSanitizer. First the fuzz targets run, as many at once as
# there are processors, for a bounded time each (FUZZ_SECONDS, 15 by
# default), and on a machine too busy for it, on until each made
# FUZZ_MIN_RUNS executions (300,000 by default); scripts/fuzz.sh fuzzes
# longer. Every build goes through the
# compiler cache (scripts/compiler_cache.sh). At the end, even after a
# failure, a table shows how long each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/compiler_cache.sh
source scripts/fuzz.sh

phase_names=()
phase_times=()
current_phase=""
phase_start=0
run_start=${EPOCHREALTIME/[.,]/}

now() { echo "${EPOCHREALTIME/[.,]/}"; }

# Ends the running phase, if any, and starts the one named `$1`.
begin_phase() {
  end_phase
  current_phase=$1
  phase_start=$(now)
  echo "== $1 =="
}

end_phase() {
  [ -n "$current_phase" ] || return 0
  phase_names+=("$current_phase")
  phase_times+=($(($(now) - phase_start)))
  current_phase=""
}

minutes() {
  local tenths=$(($1 / 100000))
  printf '%d:%02d.%d' $((tenths / 600)) $((tenths / 10 % 60)) $((tenths % 10))
}

print_phase_table() {
  local status=$1
  local failed=$current_phase
  end_phase
  echo "== phase times =="
  local index
  for index in "${!phase_names[@]}"; do
    local mark=""
    [ "$status" != 0 ] && [ "${phase_names[$index]}" = "$failed" ] && mark="  (failed)"
    printf '%-18s %9s%s\n' "${phase_names[$index]}" "$(minutes "${phase_times[$index]}")" "$mark"
  done
  printf '%-18s %9s\n' total "$(minutes $(($(now) - run_start)))"
  if command -v ccache >/dev/null; then ccache_summary; fi
}
trap 'print_phase_table $?' EXIT

jobs=$(nproc)
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVESK_WERROR=ON "${VESK_COMPILER_LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

begin_phase "package install"
ensure_packages "${VESK_PACKAGES[@]}" "${VESK_FUZZ_PACKAGES[@]}"
ccache_start

if [ "${FUZZ_SECONDS:-15}" != 0 ]; then
  begin_phase "fuzz build"
  build_fuzz_targets
  begin_phase "fuzz run"
  export FUZZ_MIN_RUNS=${FUZZ_MIN_RUNS:-300000}
  echo "each target ${FUZZ_SECONDS:-15} s and at least $FUZZ_MIN_RUNS executions, $jobs at once"
  run_fuzz_targets "${FUZZ_SECONDS:-15}"
fi

begin_phase "normal build"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
begin_phase "normal tests"
ctest --test-dir build --output-on-failure -j "$jobs"

begin_phase "sanitizer build"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON
begin_phase "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
