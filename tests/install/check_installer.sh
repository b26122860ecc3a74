#!/usr/bin/env bash
# Installs the Windows installer silently into a fresh Wine prefix, in a
# folder whose name the ANSI code page cannot hold, then: the installed
# vsctl.exe lists the eight simulated monochromators, the installed
# vsDACTest.exe opens its chooser, and uninstalling leaves nothing behind.
# The zip, unpacked into such a folder, lists them too, and a DLL named
# FTD2XX.dll in the current folder is not loaded.
# Usage: check_installer.sh <setup.exe> <scratch folder> [<zip> [<marker.dll>]]
set -euo pipefail
if [[ ${1:-} != --on-display ]]; then
  setup=$(realpath "$1")
  scratch=$(realpath -m "$2")
  zip=${3:+$(realpath "$3")}
  marker=${4:+$(realpath "$4")}
  rm -rf "$scratch" && mkdir -p "$scratch"
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display "$setup" "$scratch" "$zip" "$marker"
fi
setup=$2
scratch=$3
zip=${4:-}
marker=${5:-}
# Wine names files on the Linux side in the locale's encoding.
export LC_ALL=C.UTF-8
name="Łukasz 测试"

export WINEPREFIX="$scratch/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
. "$(dirname "$0")/../../tools/ci/wine-prefix.sh"

fail() { echo "installer check: $*" >&2; exit 1; }
# A command that fails outside fail() says where, not only the exit status.
trap 'echo "installer check: line $LINENO failed: $BASH_COMMAND" >&2' ERR
c="$WINEPREFIX/drive_c"
folder="$c/Program Files/Velospec/$name"
system="$c/windows/system32"

# The installer reads /D= unquoted, to the end of its command line: through
# cmd, which hands the line on as written.
"$wine" cmd /c "Z:${setup//\//\\} /S /D=C:\\Program Files\\Velospec\\$name" </dev/null >/dev/null 2>&1 || fail "the installer failed"
for file in "$folder/vsctl.exe" "$folder/vsDACTest.exe" "$folder/uninstall.exe" "$folder/SDK/include/vsLibrary.h" \
    "$folder/SDK/lib/libvsLibrary.dll.a" "$folder/SDK/lib/vsLibrary.lib" "$folder/SDK/lib/vsLibrary.def" \
    "$folder/SDK/satellites.md" "$system/vsLibrary.dll" \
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
"$wineserver" -k || true
wait || true
# A new server cannot start while the old one still holds the prefix.
"$wineserver" -w
"$wineserver" -p

# The uninstaller runs on from a copy of itself in the temporary folder.
"$wine" "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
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
if [[ -n $zip ]]; then
  mkdir -p "$scratch/$name"
  (cd "$scratch/$name" && unzip -q "$zip")
  program=$(ls -d "$scratch/$name"/vsLibrary-*-win64)
  # The USB satellite is in the zip and looks for FTDI's driver: not here.
  [[ -n $marker ]] && cp "$marker" "$scratch/FTD2XX.dll"
  zipped=$(cd "$scratch" && DISPLAY= "$wine" "$program/vsctl.exe" list </dev/null 2>&1 | tr -d '\r') || true
  [[ $(grep -c 'Dummy Velospec' <<<"$zipped") -eq 8 ]] || fail "vsctl list from the zip shows: $zipped"
  if [[ -n $marker ]]; then
    [[ ! -e $scratch/FTD2XX.dll.loaded ]] || fail "the zip's vsctl loaded FTD2XX.dll from the current folder"
    # ... though it does look for one: beside the program, it is loaded.
    cp "$marker" "$program/FTD2XX.dll"
    (cd "$scratch" && DISPLAY= "$wine" "$program/vsctl.exe" list </dev/null >/dev/null 2>&1) || true
    [[ -e $program/FTD2XX.dll.loaded ]] || fail "the zip's vsctl did not load FTD2XX.dll beside it"
  fi
fi
echo "installer check passed: $(grep -c 'Dummy Velospec' <<<"$listed") interfaces, chooser window $chooser"
