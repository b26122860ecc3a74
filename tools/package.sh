#!/usr/bin/env bash
# Builds the packages into build/packages/: the Debian packages (checked with
# lintian and against tests/install/deb-contents.txt), and the Windows
# installer, zip and symbols zip (from build/windows, which
# tools/ci/wine-tests.sh makes; the installer and zip are then tried under
# Wine).
# Usage: tools/package.sh [deb] [windows]     (both when none is named)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ci/prerequisites.sh"
out="$top/build/packages"
parts=("$@")
[[ ${#parts[@]} -eq 0 ]] && parts=(deb windows)

version=$(sed -n 's/^project(vsLibrary VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
mkdir -p "$out"

# The tracked and new files of the tree, without build folders.
export_tree() {  # destination
  mkdir -p "$1"
  (cd "$top" && git ls-files -co --exclude-standard -z | tar --null -T - -c) | tar -x -C "$1"
}

build_deb() {
  vs_need_packages "${VS_DEB_PACKAGES[@]}"
  local changelog
  changelog=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
  if [[ $changelog != "$version" ]]; then
    echo "debian/changelog gives $changelog, project() $version: add a changelog entry (dch -v $version)" >&2
    exit 1
  fi
  local work="$out/deb"
  rm -rf "$work" "$out"/*.deb
  export_tree "$work/vslibrary-$version"
  echo "=== Debian packages"
  # Debian's own interpreter and tools, whatever else is first on PATH.
  (cd "$work/vslibrary-$version" &&
    env PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg-buildpackage -us -uc -b -j2 >"$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log"; exit 1; }
  lintian --fail-on error,warning "$work"/*.changes
  # The debug symbols stay in the work folder.
  local debs
  mapfile -t debs < <(ls "$work"/*.deb | grep -v -- '-dbgsym_')
  "$top/tests/install/check_deb_contents.sh" "$top/tests/install/deb-contents.txt" "${debs[@]}"
  cp "${debs[@]}" "$out/"
}

# Strips the programs and DLLs in <folder>; their debug information goes to
# <symbols>/<file>.debug, which each stripped file names in .gnu_debuglink
# (with its CRC), so that gdb or a crash tool finds and checks it.
strip_windows_binaries() {  # folder symbols
  local objcopy=x86_64-w64-mingw32-objcopy objdump=x86_64-w64-mingw32-objdump binary name
  mkdir -p "$2"
  for binary in "$1"/*.dll "$1"/*.exe; do
    name=$(basename "$binary")
    "$objcopy" --only-keep-debug "$binary" "$2/$name.debug"
    "$objcopy" --strip-all "$binary"
    (cd "$2" && "$objcopy" --add-gnu-debuglink="$name.debug" "$binary")
    if "$objdump" -h "$binary" | grep -q ' \.debug_' || ! "$objdump" -h "$binary" | grep -q gnu_debuglink ||
      ! "$objdump" -h "$2/$name.debug" | grep -q ' \.debug_info'; then
      echo "$name: not stripped with its symbols beside it" >&2
      exit 1
    fi
  done
}

build_windows() {
  local build="$top/build/windows"
  if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "no Windows build in $build: run tools/ci/wine-tests.sh $top $build first" >&2
    exit 1
  fi
  vs_need_packages nsis zip unzip
  echo "=== Windows installer and zip"
  cmake --build "$build" >/dev/null
  # The zip's tree: programs, library and satellites side by side, so that
  # each program finds the others; the SDK beside them.
  local install="$out/windows/install" stage="$out/windows/vsLibrary-$version-win64"
  rm -rf "$out/windows"
  cmake --install "$build" --prefix "$install" >/dev/null
  mkdir -p "$stage/SDK/lib"
  find "$install" \( -name '*.dll' -o -name '*.exe' \) -exec cp {} "$stage/" \;
  cp -r "$install/include" "$stage/SDK/"
  # Import libraries for MinGW and for Microsoft's linker, and the .def file.
  cp "$install"/lib/libvsLibrary.dll.a "$install"/lib/vsLibrary.lib "$install"/lib/vsLibrary.def "$stage/SDK/lib/"
  strip_windows_binaries "$stage" "$out/windows/vsLibrary-$version-win64-symbols"
  cp "$top/include/README.md" "$stage/SDK/satellites.md"
  cp -r "$top/examples" "$stage/SDK/"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$top/testapp/win32/vsDACTest.ico" \
    -DOUTFILE="$out/vsLibrary-$version-win64-setup.exe" "$top/tools/windows/vsLibrary.nsi"
  rm -f "$out/vsLibrary-$version-win64.zip" "$out/vsLibrary-$version-win64-symbols.zip"
  (cd "$out/windows" && zip -qr "$out/vsLibrary-$version-win64.zip" "vsLibrary-$version-win64" &&
    zip -qr "$out/vsLibrary-$version-win64-symbols.zip" "vsLibrary-$version-win64-symbols")
  vs_need_packages xvfb xauth xdotool
  "$top/tests/install/check_installer.sh" "$out/vsLibrary-$version-win64-setup.exe" "$out/windows/check" \
    "$out/vsLibrary-$version-win64.zip" "$build/tests/windows/marker/marker.dll"
}

for part in "${parts[@]}"; do
  case $part in
    deb) build_deb ;;
    windows) build_windows ;;
    *) echo "usage: $0 [deb] [windows]" >&2; exit 2 ;;
  esac
done
ls -l "$out"
