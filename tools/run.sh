#!/usr/bin/env bash
# Builds the system and starts its main program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ci/prerequisites.sh"
vs_need_packages "${VS_NATIVE_PACKAGES[@]}"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build/release"
# Without arguments: sweep a simulated monochromator of the dummy satellite.
if [ $# -eq 0 ]; then set -- --satellite "$top/build/release/satellites/vsDACDummy.so"; fi
exec "$top/build/release/bin/vs_sweep" "$@"
