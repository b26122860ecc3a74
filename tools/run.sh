#!/usr/bin/env bash
# Builds the system and starts its main program: the test program vsDACTest on
# the dummy satellite's simulated monochromators. Without a display it says
# how to get one and runs a timed scan with vsctl instead.
#   tools/run.sh                      vsDACTest, or vsctl scan without a display
#   tools/run.sh [sweep options]      the example client: --satellite <path> --step <nm> [name]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ci/prerequisites.sh"
vs_need_packages "${VS_NATIVE_PACKAGES[@]}"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

if [ $# -gt 0 ]; then exec "$build/bin/vs_sweep" "$@"; fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<TEXT
vsDACTest needs a display, and this session has none. To see it:
  - log in with X forwarding (ssh -X) and run tools/run.sh again, or
  - run it on a virtual display: xvfb-run -a tools/run.sh
    (xvfb-run comes with: apt-get install xvfb xauth)
Running vsctl scan on a simulated monochromator instead.

TEXT
  # As below, a program folder that holds only the dummy satellite.
  run="$build/vsctl-dummy"
  mkdir -p "$run"
  cp -f "$build/bin/vsctl" "$build/satellites/vsDACDummy.so" "$run/"
  exec "$run/vsctl" scan "1200 Line Dummy Velospec" 400 700 --step 10 --dwell 100
fi

# The program folder holds only the dummy satellite, so the library finds it
# and nothing else.
run="$build/vsDACTest-dummy"
mkdir -p "$run"
cp -f "$build/bin/vsDACTest" "$build/satellites/vsDACDummy.so" "$run/"
exec "$run/vsDACTest"
