#!/usr/bin/env bash
# The programs in a folder whose name the ANSI code page cannot hold, with
# the user's profile in such a folder too, tried as a user would: vsctl
# finds the satellite beside it, writes its log beside it, reads and
# updates vsLibrary.ini, and runs a
# program cycle file with such a name; a program without a UTF-8 manifest
# gets a program path from the library that its ANSI calls open.
# Usage: check_unicode_paths.sh <source-dir> <build-dir> <wine> <consumer.exe>
set -euo pipefail
src=$1 build=$2 wine=$3 consumer=$4
# Wine names files on the Linux side in the locale's encoding.
export LC_ALL=C.UTF-8
name="Łukasz 测试"
top="$build/tests/windows/unicode"
base="$top/$name"
rm -rf "$top"
mkdir -p "$base/app" "$base/profile/AppData/Local" "$base/documents"
cp "$build/bin/vsctl.exe" "$build/bin/vsLibrary.dll" "$build/satellites/vsDACDummy.dll" "$consumer" "$base/app/"
printf '[INTERFACE]\r\nDebugLevel=4\r\n' >"$base/app/vsLibrary.ini"
printf 'OPEN_SHUTTER\r\n450, 5, 5, 20\r\n500, 5, 5, 20\r\n' >"$base/documents/程序 $name.txt"
winpath() { echo "Z:${1//\//\\}"; }
# Wine sets these two from the user's volatile environment in its registry,
# whatever the Linux environment says: set them there for this test only.
key='HKCU\Volatile Environment'
declare -A saved
for variable in USERPROFILE LOCALAPPDATA; do
  saved[$variable]=$("$wine" reg query "$key" /v "$variable" </dev/null 2>/dev/null |
    sed -n "s/^ *$variable *REG_[A-Z_]* *//p" | tr -d '\r')
done
set_profile() {  # USERPROFILE LOCALAPPDATA
  "$wine" reg add "$key" /v USERPROFILE /d "$1" /f </dev/null >/dev/null 2>&1
  "$wine" reg add "$key" /v LOCALAPPDATA /d "$2" /f </dev/null >/dev/null 2>&1
}
trap 'set_profile "${saved[USERPROFILE]}" "${saved[LOCALAPPDATA]}"' EXIT
set_profile "$(winpath "$base/profile")" "$(winpath "$base/profile/AppData/Local")"

failures=0
check() {  # description, then a command that succeeds when it holds
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
vsctl() {  # runs vsctl from the documents folder into $out
  out=$(cd "$base/documents" && "$wine" "$(winpath "$base/app/vsctl.exe")" "$@" </dev/null 2>&1) || status=$?
  out=${out//$'\r'/}
}

status=0
vsctl list
echo "$out" | sed 's/^/    /'
check "vsctl list finds the satellite beside it" grep -q "1200 Line Dummy Velospec" <<<"$out"
check "the log is written beside the program" test -s "$base/app/vsLibrary.txt"
check "the log names the program's folder whole" grep -q "$name" "$base/app/vsLibrary.txt"
check "vsLibrary.ini is read and updated with the satellite's path" \
  grep -q "Interfaces0=.*$name.app.vsDACDummy.dll" "$base/app/vsLibrary.ini"

status=0
vsctl run "1200 Line Dummy Velospec" "程序 $name.txt" --for 0.2
echo "$out" | sed 's/^/    /'
check "vsctl run opens a program cycle file named so (exit $status)" test "$status" -eq 0


status=0
out=$(cd "$base/app" && "$wine" vsMsvcConsumer.exe </dev/null 2>&1) || status=$?
echo "${out//$'\r'/}" | sed 's/^/    /'
check "a program in the ANSI code page opens the program path vs_Library_Path_Str gives" \
  grep -q "^program: " <<<"$out"
check "... and that path opens" test "$status" -eq 0

[[ $failures -eq 0 ]]
