#!/usr/bin/env bash
# Builds everything and runs every test: native, with sanitizers, the
# Windows build under Wine, and the packages for both platforms.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ci/prerequisites.sh"
vs_need_packages "${VS_NATIVE_PACKAGES[@]}"
vs_need_database_packages

# Tests must not see an installation on this machine.
isolated=(-DVS_CONFIG_DIR="$top/build/no-config" -DVS_SATELLITE_DIR="$top/build/no-satellites")

echo "=== native build and tests"
cmake -S "$top" -B "$top/build/native" -G Ninja "${isolated[@]}" >/dev/null
cmake --build "$top/build/native"
ctest --test-dir "$top/build/native" --output-on-failure -j2

echo "=== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build/sanitize" -G Ninja -DVS_SANITIZE=ON -DVS_BUILD_BENCH=OFF "${isolated[@]}" >/dev/null
cmake --build "$top/build/sanitize"
ctest --test-dir "$top/build/sanitize" --output-on-failure -j2

echo "=== Windows build under Wine"
"$top/tools/ci/wine-tests.sh" "$top" "$top/build/windows"

echo "=== Windows installer and zip, tried under Wine"
"$top/tools/package.sh" windows

echo "=== Debian packages, checked with lintian and against their contents list"
"$top/tools/package.sh" deb
