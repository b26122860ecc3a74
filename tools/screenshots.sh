#!/usr/bin/env bash
# Screenshots of vsDACTest on the dummy monochromators, taken on a virtual
# display: docs/vsDACTest-chooser.png, -control.png and -running.png; then
# without a satellite, the chooser's diagnosis: docs/vsDACTest-diagnosis.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--on-display" ]; then
  . "$top/tools/ci/prerequisites.sh"
  vs_need_packages "${VS_NATIVE_PACKAGES[@]}" "${VS_DISPLAY_PACKAGES[@]}"
  build="$top/build/screenshots"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target vsDACTest vsDACDummy
  run="$build/run"
  rm -rf "$run" && mkdir -p "$run"
  cp "$build/bin/vsDACTest" "$build/satellites/vsDACDummy.so" "$top/examples/program-cycle.txt" "$run/"
  # A program folder with the library but no satellite, under a short path
  # the report shows.
  empty=${TMPDIR:-/tmp}/vsDACTest
  rm -rf "$empty" && mkdir -p "$empty"
  cp "$build/bin/vsDACTest" "$build/bin/libvsLibrary.so.1" "$build/bin/libvsPlatform.so.1" "$empty/"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --on-display "$run"
fi

run=$2
docs="$top/docs"
mkdir -p "$docs"
cat > "$run/twmrc" <<'TWM'
RandomPlacement
UsePPosition "on"
NoGrabServer
TWM
twm -f "$run/twmrc" >/dev/null 2>&1 &
(cd "$run" && LANG=C.UTF-8 exec ./vsDACTest >/dev/null 2>&1) &
program=$!

. "$top/tools/screenshot-helpers.sh"
shot() {  # window id, file
  sleep 0.5
  import -frame -window "$1" "$docs/$2"
  echo "$docs/$2"
}

chooser=$(window '^vsLibrary v')
shot "$chooser" vsDACTest-chooser.png
# Init on the first interface.
xdotool mousemove --window "$chooser" 125 281 click 1
control=$(window '^1200 Line Dummy Velospec$')
# Type a move: slits first, then the wavelength.
for at in "244 145" "244 205" "253 33"; do
  case $at in "253 33") value=532.5 ;; *) value=4 ;; esac
  xdotool mousemove --window "$control" $at click 1 key ctrl+a type "$value"
  xdotool key Return
done
shot "$control" vsDACTest-control.png
# Load the example program cycle through the file dialog, and run it.
xdotool mousemove --window "$control" 203 328 click 1
dialog=$(window '^Open Program File$')
sleep 0.5
xdotool type "$run/program-cycle.txt"
xdotool key Return
sleep 0.5
xdotool mousemove --window "$control" 327 328 click 1
running=$(window '^Program Running$')
sleep 1.5
shot "$running" vsDACTest-running.png
xdotool mousemove --window "$running" 453 97 click 1
sleep 0.5
xdotool key --window "$chooser" Escape
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# Nothing listed: the chooser offers the diagnosis over its empty list.
empty=${TMPDIR:-/tmp}/vsDACTest
(cd "$empty" && LANG=C.UTF-8 LD_LIBRARY_PATH="$empty" exec ./vsDACTest >/dev/null 2>&1) &
program=$!
chooser=$(wait_past_boxes '^vsLibrary v')
xdotool mousemove --window "$chooser" 166 151 click 1
diagnosis=$(wait_past_boxes '^Why is nothing listed\?$')
shot "$diagnosis" vsDACTest-diagnosis.png
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
