#!/usr/bin/env bash
# Compares the files of Debian packages with a list of "package path" lines;
# the architecture's library folder is written as <multiarch>.
# Usage: check_deb_contents.sh <list> <deb>...
set -euo pipefail
list=$1
shift
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
actual=$(for deb in "$@"; do
  package=$(dpkg-deb -f "$deb" Package)
  # Files and links; folders follow from them.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed -e 's|^\./|/|' -e "s|/$multiarch/|/<multiarch>/|" |
    sed "s|^|$package |"
done | sort)
expected=$({ grep -v '^#' "$list" || true; } | sed '/^$/d' | sort)
if [[ $actual != "$expected" ]]; then
  echo "package contents differ from $list (< expected, > built):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "package contents match $list"
