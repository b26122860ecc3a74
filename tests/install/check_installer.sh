#!/usr/bin/env bash
# Installs the Windows installer silently into a fresh Wine prefix, then: the
# installed vsctl.exe lists the eight simulated monochromators, the installed
# vsDACTest.exe opens its chooser, and uninstalling leaves nothing behind.
# Usage: check_installer.sh <setup.exe> <scratch folder>
set -euo pipefail
if [[ ${1:-} != --on-display ]]; then
  setup=$(realpath "$1")
  scratch=$(realpath -m "$2")
  rm -rf "$scratch" && mkdir -p "$scratch"
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display "$setup" "$scratch"
fi
setup=$2
scratch=$3

export WINEPREFIX="$scratch/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
. "$(dirname "$0")/../../tools/ci/wine-prefix.sh"

fail() { echo "installer check: $*" >&2; exit 1; }
c="$WINEPREFIX/drive_c"
folder="$c/Program Files/Velospec/vsLibrary"
system="$c/windows/system32"

"$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
for file in "$folder/vsctl.exe" "$folder/vsDACTest.exe" "$folder/uninstall.exe" "$folder/SDK/include/vsLibrary.h" \
    "$folder/SDK/lib/libvsLibrary.dll.a" "$folder/SDK/satellites.md" "$system/vsLibrary.dll" \
    "$system/vsDACDummy.dll" \
    "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/vsLibrary/vsDACTest.lnk"; do
  [[ -f $file ]] || fail "not installed: $file"
done
"$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vsLibrary' /v UninstallString \
  </dev/null >/dev/null 2>&1 || fail "no uninstaller registered"

# Without FTDI's driver the USB satellite is left out, so that no message
# box waits for a click.
[[ ! -e $system/vsDACUSB.dll ]] || fail "vsDACUSB.dll installed without FTD2XX.dll"
# From another folder, as a user's program would run it.
listed=$(cd "$scratch" && DISPLAY= "$wine" "$folder/vsctl.exe" list </dev/null 2>&1 | tr -d '\r') || fail "vsctl list: $listed"
[[ $(grep -c 'Dummy Velospec' <<<"$listed") -eq 8 ]] || fail "vsctl list shows: $listed"

(cd "$scratch" && "$wine" "$folder/vsDACTest.exe" </dev/null >/dev/null 2>&1) &
chooser=
for _ in $(seq 300); do
  chooser=$(xdotool search --onlyvisible --name '^vsLibrary v' 2>/dev/null | head -1) && [[ -n $chooser ]] && break
  sleep 0.1
done
[[ -n $chooser ]] || fail "vsDACTest.exe opened no chooser"
"$wineserver" -k
wait || true
"$wineserver" -p

# The uninstaller runs on from a copy of itself in the temporary folder.
"$wine" "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 600); do
  [[ -e $folder ]] || break
  sleep 0.1
done
[[ ! -e $folder ]] || fail "left after uninstalling: $(find "$folder")"
for file in vsLibrary.dll vsDACDummy.dll vsDACUSB.dll; do
  [[ ! -e $system/$file ]] || fail "left after uninstalling: $system/$file"
done
! "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vsLibrary' </dev/null >/dev/null 2>&1 ||
  fail "the uninstaller is still registered"
echo "installer check passed: $(grep -c 'Dummy Velospec' <<<"$listed") interfaces, chooser window $chooser"
