#!/usr/bin/env bash
# The programs in a folder whose name the ANSI code page cannot hold, with
# the user's profile in such a folder too, tried as a user would: vsctl
# finds the satellite beside it, writes its log beside it (or, where it
# cannot, in %LOCALAPPDATA% or else the shell's folder for it), reads and
# updates vsLibrary.ini, and runs a program cycle file with such a name; a
# program without a UTF-8 manifest gets a program path from the library that
# its ANSI calls open.
# Usage: check_unicode_paths.sh <source-dir> <build-dir> <consumer.exe>
set -euo pipefail
src=$1 build=$2 consumer=$3
# Wine names files on the Linux side in the locale's encoding.
export LC_ALL=C.UTF-8
name="Łukasz 测试"
top="$build/tests/windows/unicode"
base="$top/$name"
# A Wine prefix of its own: the user's profile is set in its registry once
# the prefix has booted and before any program starts, and stays so while
# its server runs (a server starting anew boots again and resets it).
export WINEPREFIX="$top/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -d $WINEPREFIX ]] && wineserver -k >/dev/null 2>&1 || true
rm -rf "$top"
mkdir -p "$base/app" "$base/profile/AppData/Local" "$base/shell/Local AppData" "$base/documents"
cp "$build/bin/vsctl.exe" "$build/bin/vsLibrary.dll" "$build/satellites/vsDACDummy.dll" "$consumer" "$base/app/"
printf '[INTERFACE]\r\nDebugLevel=4\r\n' >"$base/app/vsLibrary.ini"
printf 'OPEN_SHUTTER\r\n450, 5, 5, 20\r\n500, 5, 5, 20\r\n' >"$base/documents/程序 $name.txt"
winpath() { echo "Z:${1//\//\\}"; }
started=$SECONDS
. "$src/tools/ci/wine-prefix.sh"
trap '"$wineserver" -k >/dev/null 2>&1 || true; "$wineserver" -w; rm -rf "$WINEPREFIX"' EXIT
# Wine gives programs these two from the volatile environment in its
# registry. The shell's folders follow neither: the user's shell folders say
# where Local AppData is.
key='HKCU\Volatile Environment'
"$wine" reg add "$key" /v USERPROFILE /d "$(winpath "$base/profile")" /f </dev/null >/dev/null 2>&1
"$wine" reg add "$key" /v LOCALAPPDATA /d "$(winpath "$base/profile/AppData/Local")" /f </dev/null >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v "Local AppData" \
  /t REG_EXPAND_SZ /d "$(winpath "$base/shell/Local AppData")" /f </dev/null >/dev/null 2>&1
echo "Wine prefix made and booted in $((SECONDS - started)) s"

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

# Where the program's folder takes no log: the user's own log folder, from
# %LOCALAPPDATA%, else the shell's folder for it.
log_lands() {  # where, folder
  status=0
  vsctl list
  check "the log goes to $1 when the program's folder takes none" test -s "$2/vsLibrary/vsLibrary.txt"
  check "... and names itself there whole" grep -qF "$(winpath "$2")\\vsLibrary\\vsLibrary.txt" "$2/vsLibrary/vsLibrary.txt"
}
rm -f "$base/app/vsLibrary.txt"
mkdir "$base/app/vsLibrary.txt"
log_lands "%LOCALAPPDATA%\\vsLibrary" "$base/profile/AppData/Local"
"$wine" reg delete "$key" /v LOCALAPPDATA /f </dev/null >/dev/null 2>&1
log_lands "the shell's Local AppData folder" "$base/shell/Local AppData"
rmdir "$base/app/vsLibrary.txt"

status=0
out=$(cd "$base/app" && "$wine" vsMsvcConsumer.exe </dev/null 2>&1) || status=$?
echo "${out//$'\r'/}" | sed 's/^/    /'
check "a program in the ANSI code page opens the program path vs_Library_Path_Str gives" \
  grep -q "^program: " <<<"$out"
check "... and that path opens" test "$status" -eq 0

[[ $failures -eq 0 ]]
