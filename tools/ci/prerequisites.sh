# Sourced by the build scripts: installs what is missing, with apt-get.
vs_need_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
VS_NATIVE_PACKAGES=(cmake ninja-build g++ binutils pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsimpleini-dev libcli11-dev nlohmann-json3-dev
  qt6-base-dev fonts-dejavu-core python3-pytest python3-setuptools python3-wheel python3-pip python3-build mypy
  python3-tango python3-taurus)
# USB on Linux through Debian's libftdi1: its declarations for the build, and
# the simulated USB device that the tests drive it through.
VS_NATIVE_PACKAGES+=(libftdi1-dev libusb-1.0-0-dev libftdi1-2 umockdev gir1.2-umockdev-1.0 python3-gi)
# The Tango tests' own database server and Tango's Starter. The tests start
# MariaDB and DataBaseds themselves, so installing configures no database and
# starts no service.
VS_DATABASE_PACKAGES=(mariadb-server tango-db tango-starter)
vs_need_database_packages() {
  local missing=() policy=/usr/sbin/policy-rc.d made=""
  for pkg in "${VS_DATABASE_PACKAGES[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "tango-db tango-db/dbconfig-install boolean false" | debconf-set-selections
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && made=1
  fi
  local status=0
  vs_need_packages "${missing[@]}" || status=$?
  [ -z "$made" ] || rm -f "$policy"
  # Nor do they start at boot: the tests need them only while they run.
  local pkg service
  for pkg in "${missing[@]}"; do
    service=${pkg%-server}
    if command -v systemctl >/dev/null; then systemctl disable --quiet "$service" >/dev/null 2>&1 || true; fi
    update-rc.d "$service" disable >/dev/null 2>&1 || true
  done
  return $status
}
# Starting the test program where there is no display, and its screenshots.
VS_DISPLAY_PACKAGES=(xvfb xauth xfonts-base xdotool twm imagemagick)
# Building and checking the Debian packages (tools/package.sh).
VS_DEB_PACKAGES=(debhelper dh-python pybuild-plugin-pyproject python3-all python3-setuptools python3-build
  python3-installer pkgconf dpkg-dev lintian desktop-file-utils man-db)
