#!/usr/bin/env bash
# The program linked against vsLibrary.lib runs beside vsLibrary.dll.
# Usage: check_msvc_link.sh <build-dir> <wine> <consumer.exe>
set -euo pipefail
build=$1 wine=$2 consumer=$3
work="$build/tests/windows/msvc-run"
rm -rf "$work" && mkdir -p "$work"
cp "$consumer" "$build/bin/vsLibrary.dll" "$work/"
out=$(cd "$work" && "$wine" vsMsvcConsumer.exe </dev/null 2>&1)
echo "$out"
version=$(sed -n 's/^project(vsLibrary VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
grep -qx "vsLibrary $version" <<<"${out//$'\r'/}"
