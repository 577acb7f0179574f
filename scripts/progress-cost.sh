#!/usr/bin/env bash
# Measures what showing progress costs an install: the same interactive run
# of a generated package with no display, with the terminal line (on a
# pseudo-terminal) and with the GTK window (on a virtual X display of its
# own), round by round in one process. Prints each display's median run,
# its ratio to the run without one, and the time spent inside the display.
#
#   bash scripts/progress-cost.sh             # 5000 small files, two 64 MiB manuals
#   bash scripts/progress-cost.sh --quick     # a tiny package, to try the script out
#
# Options (passed on): --files N, --big-mib M, --rounds R (default 5).
# All generated data lives in a temporary directory under build-bench/ and
# is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/packages.sh
ensure_packages "${VESK_PACKAGES[@]}"

arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) arguments+=(--files 200 --big-mib 4 --rounds 3); shift ;;
    --files|--big-mib|--rounds) arguments+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
  esac
done

build=$repo/build-bench
echo "Building the measurement (Release, $build) ..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vesk_progress_cost >/dev/null

work=$(mktemp -d "$build/progress-data.XXXXXX")
server=""
cleanup() {
  set +e
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A virtual X display of our own; it writes its number once it accepts
# connections.
display=""
if command -v Xvfb >/dev/null; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  server=$!
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] && display=:$(head -1 "$work/display")
fi

env -i PATH="$PATH" HOME="$work" LANG=C.UTF-8 DISPLAY="$display" \
  DBUS_SESSION_BUS_ADDRESS=disabled: \
  "$build/vesk_progress_cost" --template "$repo/package" --work "$work" "${arguments[@]}"
