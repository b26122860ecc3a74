# Sourced by .ci/run: clean Debian 12 roots made with debootstrap.
#
# The pristine minbase root is kept as a tarball, and the packages apt
# downloads are kept beside it, in $VS_CI_CACHE; each root is unpacked anew
# and removed after its stage. No installed state is ever kept.

VS_CI_CACHE=${VS_CI_CACHE:-/var/cache/vs-ci}
VS_CI_SUITE=bookworm
vs_roots=()

# The host's Debian mirror for a suite, from its apt sources.
vs_host_mirror() {  # suite default
  local uri
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v suite="$1" '
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) { print uris; exit } }
    $1 == "deb" { for (i = 3; i <= NF; i++) if ($i == suite) { print $2; exit } }')
  echo "${uri:-$2}"
}

# The tarball of a pristine minbase root; made once, under a lock.
vs_base_tarball() {
  local mirror=$1 tarball="$VS_CI_CACHE/$VS_CI_SUITE-minbase.tar"
  mkdir -p "$VS_CI_CACHE/archives"
  (
    flock 9
    if [[ ! -s $tarball ]]; then
      command -v debootstrap >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
      local dir
      dir=$(mktemp -d "$VS_CI_CACHE/debootstrap.XXXXXX")
      echo "making the base root: debootstrap --variant=minbase $VS_CI_SUITE $mirror" >&2
      debootstrap --variant=minbase --cache-dir="$VS_CI_CACHE/archives" \
        "$VS_CI_SUITE" "$dir" "$mirror" >"$dir.log" 2>&1 ||
        { tail -30 "$dir.log" >&2; rm -rf --one-file-system "$dir" "$dir.log"; exit 1; }
      rm -f "$dir"/var/cache/apt/archives/*.deb  # they are kept in the cache
      tar -C "$dir" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
      rm -rf --one-file-system "$dir" "$dir.log"
    fi
  ) 9>"$VS_CI_CACHE/lock" >&2 || return 1
  echo "$tarball"
}

# Unpacks a new root and mounts what it needs; its folder is left in vs_root.
vs_root_new() {  # name
  local mirror security tarball root
  mirror=$(vs_host_mirror "$VS_CI_SUITE" http://deb.debian.org/debian)
  security=$(vs_host_mirror "$VS_CI_SUITE-security" http://deb.debian.org/debian-security)
  tarball=$(vs_base_tarball "$mirror")
  root=$(mktemp -d "/var/tmp/vs-ci-$1.XXXXXX")
  vs_roots+=("$root")
  vs_root=$root
  tar -C "$root" -xf "$tarball"
  chmod 755 "$root"  # the root folder of every user in it
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $VS_CI_SUITE main
deb $mirror $VS_CI_SUITE-updates main
deb $security $VS_CI_SUITE-security main
EOF
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cp /etc/hosts "$root/etc/hosts"
  # A root lives for one stage: dpkg need not sync every file it writes.
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/vs-ci-unsafe-io"
  # No root has an init: packages must not start services inside it.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
  # The downloaded packages, as hard links (copies across file systems).
  if compgen -G "$VS_CI_CACHE/archives/*.deb" >/dev/null; then
    cp -aln "$VS_CI_CACHE"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null ||
      cp -an "$VS_CI_CACHE"/archives/*.deb "$root/var/cache/apt/archives/"
  fi
}

# Runs a shell command inside a root, as root, in a bare environment.
vs_root_run() {  # root command
  chroot "$1" /usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive CI=true /bin/bash -ec "$2"
}

# Ends what still runs inside a root, keeps its downloads, unmounts and
# removes it. Nothing is removed while anything is still mounted there.
vs_root_remove() {  # root
  local root=$1 pid link
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}
    pid=${pid%/root}
    [[ $(readlink "$link" 2>/dev/null) == "$root"* ]] && kill -KILL "$pid" 2>/dev/null
  done
  local archives="$root/var/cache/apt/archives"
  if compgen -G "$archives/*.deb" >/dev/null; then
    cp -aln "$archives"/*.deb "$VS_CI_CACHE/archives/" 2>/dev/null ||
      cp -an "$archives"/*.deb "$VS_CI_CACHE/archives/" || true
  fi
  local mount
  for mount in dev/shm dev/pts dev sys proc; do
    mountpoint -q "$root/$mount" && { umount "$root/$mount" || umount -l "$root/$mount"; }
  done
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "still mounted under $root; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

vs_roots_remove_all() {
  local root status=0
  for root in "${vs_roots[@]}"; do
    [[ -d $root ]] && { vs_root_remove "$root" || status=1; }
  done
  vs_roots=()
  return $status
}
