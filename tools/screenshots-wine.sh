#!/usr/bin/env bash
# Screenshots of the Windows build's vsDACTest under Wine on the dummy
# monochromators, taken on a virtual display:
# docs/vsDACTest-windows-chooser.png and docs/vsDACTest-windows-control.png;
# then without a satellite, the chooser's diagnosis:
# docs/vsDACTest-windows-diagnosis.png.
# Usage: tools/screenshots-wine.sh [build-dir]   (default: build/screenshots-win)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--on-display" ]; then
  . "$top/tools/ci/prerequisites.sh"
  vs_need_packages cmake ninja-build g++-mingw-w64-x86-64-posix wine64 fonts-wine libsimpleini-dev \
    "${VS_DISPLAY_PACKAGES[@]}"
  build=$(realpath -m "${1:-$top/build/screenshots-win}")
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target vsDACTest vsDACDummy
  run="$build/screenshots-run"
  rm -rf "$run" && mkdir -p "$run"
  cp "$build/bin/vsDACTest.exe" "$build/bin/vsLibrary.dll" "$build/satellites/vsDACDummy.dll" \
    "$top/examples/program-cycle.txt" "$run/"
  export WINEPREFIX="$build/wineprefix-screenshots" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wide enough for the diagnosis window's longest line in Wine's fixed font.
  exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" --on-display "$run"
fi

run=$2
docs="$top/docs"
mkdir -p "$docs"
. "$top/tools/ci/wine-prefix.sh"
# Wine's own fonts (Tahoma, Marlett for the caption buttons, Fixedsys), where
# every Wine build finds them.
cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
# Wine draws the window frames itself, and the controls take its light theme.
reg() { "$wine" reg add "$@" /f </dev/null >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N
theme='HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager'
reg "$theme" /v ThemeActive /d 1
reg "$theme" /v DllName /d 'C:\windows\resources\themes\light\light.msstyles'
reg "$theme" /v ColorName /d Blue
reg "$theme" /v SizeName /d NormalSize

(cd "$run" && "$wine" ./vsDACTest.exe >/dev/null 2>&1) &

. "$top/tools/screenshot-helpers.sh"
shot() {  # window id, file
  xdotool mousemove 1270 790  # no tooltip in the picture
  sleep 1
  import -window "$1" "$docs/$2"
  echo "$docs/$2"
}
# Clicks at a point of a window's client area (client width and height given):
# the frame Wine draws is as wide on every side but the top, where the caption adds to it.
click() {  # window id, client width, client height, x, y
  local w h
  eval "$(xdotool getwindowgeometry --shell "$1")"
  w=$WIDTH h=$HEIGHT
  local border=$(((w - $2) / 2))
  local caption=$((h - $3 - border))
  xdotool mousemove --window "$1" $(($4 + border)) $(($5 + caption)) click 1
}
type_into() {  # window id, client width, client height, x, y, text
  click "$1" "$2" "$3" "$4" "$5"
  xdotool key End shift+Home
  xdotool type "$6"
  xdotool key Return
}

chooser=$(window '^vsLibrary v' 300)
shot "$chooser" vsDACTest-windows-chooser.png
click "$chooser" 332 295 125 281  # Init on the first interface
control=$(window '^1200 Line Dummy Velospec$' 300)
sleep 0.5
type_into "$control" 367 420 244 145 4
type_into "$control" 367 420 244 205 4
type_into "$control" 367 420 253 33 532.5
shot "$control" vsDACTest-windows-control.png
click "$control" 367 420 230 363  # Close
click "$chooser" 332 295 289 281  # Close
wait

# Nothing listed: the chooser offers the diagnosis over its empty list. The
# program folder has the library and no satellite, under a short path the
# report shows.
empty="$WINEPREFIX/drive_c/vsDACTest"
rm -rf "$empty" && mkdir -p "$empty"
cp "$run/vsDACTest.exe" "$run/vsLibrary.dll" "$empty/"
(cd "$empty" && "$wine" ./vsDACTest.exe >/dev/null 2>&1) &
chooser=$(wait_past_boxes '^vsLibrary v' 300)
click "$chooser" 332 295 166 151  # Why is nothing listed?
diagnosis=$(wait_past_boxes '^Why is nothing listed\?$' 300)
shot "$diagnosis" vsDACTest-windows-diagnosis.png
"$wineserver" -k
wait
