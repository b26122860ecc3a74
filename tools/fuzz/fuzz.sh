#!/usr/bin/env bash
# Runs the hostile-controller fuzz driver for a while in a sanitizer build.
# Usage: tools/fuzz/fuzz.sh [build-dir] [seconds] [first-seed]
#   build-dir   default build/fuzz; configured with the sanitizers if new
#   seconds     default 180
#   first-seed  default from the clock; each iteration takes the next seed
# A failure prints its seed and the command that repeats it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/fuzz}
seconds=${2:-180}
seed=${3:-$(date +%s)}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DVS_SANITIZE=ON -DVS_BUILD_BENCH=OFF \
    -DVS_CONFIG_DIR="$top/build/no-config" -DVS_SATELLITE_DIR="$top/build/no-satellites" >/dev/null
fi
cmake --build "$build" --target vs_fuzz_hostile -j2
echo "== fuzzing for $seconds s from seed $seed"
"$build/bin/vs_fuzz_hostile" --seed "$seed" --seconds "$seconds"
