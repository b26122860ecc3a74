#!/usr/bin/env bash
# Builds everything and runs every test: native, with sanitizers, the
# Windows build under Wine, and the packages for both platforms.
# VS_TEST_DEB=0 leaves out the Debian packages: CI builds them from their
# Build-Depends in a clean root instead (.ci/run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ci/prerequisites.sh"
vs_need_packages "${VS_NATIVE_PACKAGES[@]}"
vs_need_database_packages

# Tests must not see an installation on this machine.
isolated=(-DVS_CONFIG_DIR="$top/build/no-config" -DVS_SATELLITE_DIR="$top/build/no-satellites")
# Our own builds treat warnings as errors; packagers' builds do not.
isolated+=(-DVS_WERROR=ON)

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

if [[ ${VS_TEST_DEB:-1} == 0 ]]; then
  echo "=== Debian packages: skipped (VS_TEST_DEB=0; CI builds them in a clean root)"
else
  echo "=== Debian packages, checked with lintian and against their contents list"
  "$top/tools/package.sh" deb
fi
