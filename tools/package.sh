#!/usr/bin/env bash
# Builds the packages into build/packages/: the Debian packages (checked with
# lintian and against tests/install/deb-contents.txt), and the Windows
# installer and zip (from build/windows, which tools/ci/wine-tests.sh makes;
# the installer is then tried under Wine).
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

build_windows() {
  local build="$top/build/windows"
  if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "no Windows build in $build: run tools/ci/wine-tests.sh $top $build first" >&2
    exit 1
  fi
  vs_need_packages nsis zip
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
  cp "$install"/lib/libvsLibrary.dll.a "$stage/SDK/lib/"
  cp "$top/include/README.md" "$stage/SDK/satellites.md"
  cp -r "$top/examples" "$stage/SDK/"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$top/testapp/win32/vsDACTest.ico" \
    -DOUTFILE="$out/vsLibrary-$version-win64-setup.exe" "$top/tools/windows/vsLibrary.nsi"
  rm -f "$out/vsLibrary-$version-win64.zip"
  (cd "$out/windows" && zip -qr "$out/vsLibrary-$version-win64.zip" "vsLibrary-$version-win64")
  vs_need_packages xvfb xauth xdotool
  "$top/tests/install/check_installer.sh" "$out/vsLibrary-$version-win64-setup.exe" "$out/windows/check"
}

for part in "${parts[@]}"; do
  case $part in
    deb) build_deb ;;
    windows) build_windows ;;
    *) echo "usage: $0 [deb] [windows]" >&2; exit 2 ;;
  esac
done
ls -l "$out"
