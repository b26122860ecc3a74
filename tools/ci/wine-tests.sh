#!/usr/bin/env bash
# Cross-builds the tree for 64-bit Windows with mingw-w64 and runs the tests under Wine.
# Usage: tools/ci/wine-tests.sh <source-dir> <build-dir>
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 <source-dir> <build-dir>" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
mkdir -p "$2"
build=$(cd "$2" && pwd)

# --- Prerequisites -------------------------------------------------------------
missing=()
need_command() {  # package command
  command -v "$2" >/dev/null 2>&1 || missing+=("$1")
}
need_package() {  # package
  dpkg -s "$1" >/dev/null 2>&1 || missing+=("$1")
}
need_command g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++-posix
need_command wine64 wineserver
need_package googletest
need_package libsimpleini-dev
need_package libcli11-dev
need_package nlohmann-json3-dev
# The test program's Win32 windows are tested on a virtual display.
need_command xvfb xvfb-run
need_package xauth
need_command cmake cmake
need_command ninja-build ninja
# vsLibrary.lib for Microsoft's linker, and a program linked against it as
# Visual Studio links one.
need_command llvm llvm-dlltool
need_command lld lld-link
need_command clang clang
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "== installing ${missing[*]}"
  sudo=()
  [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null 2>&1 && sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The wine64 loader runs 64-bit programs directly; the wine wrapper wants wine32.
if [[ -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64
else
  wine=$(command -v wine64 || command -v wine)
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# --- Wine prefix of its own ------------------------------------------------------
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko install prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Without a display a message box returns at once instead of waiting for a click.
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$WINEPREFIX"
# One server for the whole run instead of one per test program.
"$wineserver" -p
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# Boot the prefix here, making it first if needed: the helper processes Wine
# starts with the first program stay up with the server and would otherwise
# keep that program's output pipes open, so that ctest waits on them forever.
start=$SECONDS
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "== creating Wine prefix $WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
else
  "$wine" wineboot </dev/null >/dev/null 2>&1
fi
# Windows on that display have no window manager to wait for.
"$wine" reg add 'HKCU\Software\Wine\AppDefaults\vs_test_testapp_win32.exe\X11 Driver' \
  /v Managed /d N /f </dev/null >/dev/null 2>&1
echo "== Wine ready in $((SECONDS - start)) s"

# --- Configure and build -----------------------------------------------------------
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DVS_BUILD_BENCH=OFF -DVS_WERROR=ON
cmake --build "$build"

# A program finds its DLLs beside it or on PATH: put every build folder holding one on it.
winepath=()
while IFS= read -r dir; do
  winepath+=("Z:${dir//\//\\}")
done < <(find "$build" \( -path "$WINEPREFIX" -o -path "$build/ftdisim" \) -prune -o -type f -iname '*.dll' -printf '%h\n' | sort -u)
WINEPATH=$(IFS=';'; echo "${winepath[*]}")
export WINEPATH

# --- Tests ---------------------------------------------------------------------------
ctest --test-dir "$build" --output-on-failure --timeout 300
