#!/usr/bin/env bash
# Builds the system and starts its main program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ci/prerequisites.sh"
vs_need_packages "${VS_NATIVE_PACKAGES[@]}"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build/release"
exec "$top/build/release/bin/vs_demo" "${@:-$top/build/release/satellites/vsDACDummy.so}"
