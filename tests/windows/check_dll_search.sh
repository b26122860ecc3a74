#!/usr/bin/env bash
# Where the programs look for FTDI's D2XX driver, tried as a user would: a
# marker DLL named FTD2XX.dll is planted in one place at a time and vsctl
# list is run. The current folder and a PATH folder must never be searched;
# the program's own folder and System32 must be.
# Usage: check_dll_search.sh <build-dir> <wine> <marker-dll>
# (under tools/ci/wine-tests.sh, which sets WINEPREFIX)
set -euo pipefail
build=$1 wine=$2 marker=$3
work="$build/tests/windows/dll-search"
rm -rf "$work"
mkdir -p "$work/app" "$work/documents" "$work/on-path"
cp "$build/bin/vsctl.exe" "$build/bin/vsLibrary.dll" "$build/satellites/vsDACUSB.dll" "$work/app/"
system32="$WINEPREFIX/drive_c/windows/system32"
winpath() { echo "Z:${1//\//\\}"; }

failures=0
# place: where the marker goes; expected: loaded or ignored
try() {
  local place=$1 folder=$2 expected=$3
  cp "$marker" "$folder/FTD2XX.dll"
  (cd "$work/documents" && WINEPATH="$(winpath "$work/on-path")" "$wine" "$(winpath "$work/app/vsctl.exe")" list \
    </dev/null >"$work/out.txt" 2>&1) || true
  local got=ignored
  [[ -e $folder/FTD2XX.dll.loaded ]] && got=loaded
  rm -f "$folder/FTD2XX.dll" "$folder/FTD2XX.dll.loaded"
  if [[ $got == "$expected" ]]; then
    echo "ok: FTD2XX.dll in the $place: $got"
  else
    echo "FAIL: FTD2XX.dll in the $place: $got, expected $expected"
    sed 's/^/    /' "$work/out.txt"
    failures=$((failures + 1))
  fi
}
try "current folder" "$work/documents" ignored
try "PATH folder" "$work/on-path" ignored
try "program's folder" "$work/app" loaded
try "system folder" "$system32" loaded
[[ $failures -eq 0 ]]
