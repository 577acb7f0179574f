#!/usr/bin/env bash
# Builds the installer and runs every test twice: a normal build with
# warnings as errors, then a build under AddressSanitizer and
# UndefinedBehaviorSanitizer. First it runs each fuzz target for a bounded
# time (FUZZ_SECONDS, 30 by default; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${VESK_PACKAGES[@]}"

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVESK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

if [ "${FUZZ_SECONDS:-30}" != 0 ]; then
  echo "== fuzz targets, ${FUZZ_SECONDS:-30} s each =="
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON
