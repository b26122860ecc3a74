#!/usr/bin/env bash
# Run by .ci/run as root inside a clean root: installs our Debian packages as
# a user would, uses them as a normal user, and checks that purging them
# leaves nothing of ours behind.
# Usage: check-installed.sh <deb>...
set -euo pipefail
debs=("$@")
ours=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)

# A user's machine reads manual pages. Users' own files (their logs among
# them) stay in their homes after a purge, as everywhere.
apt-get install -y -qq --no-install-recommends man-db >/dev/null
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /home -o -path /root \) \
    -prune -o -print | sort
}
files >/tmp/files-before

echo "--- apt-get install ${debs[*]}"
apt-get install -y -qq "${debs[@]}" >/dev/null
useradd -m user
as_user() { runuser -u user -- env HOME=/home/user "$@"; }

echo "--- vsctl list"
as_user vsctl list | tee /tmp/list
count=$(grep -c 'Line Dummy Velospec' /tmp/list || true)
[[ $count -eq 8 ]] || { echo "vsctl list shows $count dummy interfaces, not 8" >&2; exit 1; }
echo "--- vsctl move 550 2 --wait"
as_user vsctl move 550 2 --wait
echo "--- vsctl run of the example program cycle file"
as_user vsctl run /usr/share/doc/vsctl/examples/program-cycle.txt --for 2 | tail -3
echo "--- vsDACTest without a display"
as_user vsDACTest 2>&1 | tee /tmp/vsdactest || true
grep -q "needs a display" /tmp/vsdactest
echo "--- python3: import vslibrary, open, move"
as_user python3 -c '
import vslibrary
with vslibrary.open("1200 Line Dummy Velospec") as mono:
    mono.move(550, 2, 2)
    print("moved; limits", mono.limits)'
echo "--- VsMonochromator --help"
as_user VsMonochromator --help >/tmp/help
head -5 /tmp/help
echo "--- man vsctl"
as_user env MANPAGER=cat MANWIDTH=80 man vsctl >/tmp/man 2>/tmp/man.err ||
  { cat /tmp/man.err >&2; exit 1; }
grep -q vsctl /tmp/man && head -8 /tmp/man
echo "--- vsctl --log list, as root and as a user: the log stays out of /usr"
vsctl --log list >/dev/null 2>&1
as_user vsctl --log list >/dev/null 2>&1

echo "--- apt-get purge ${ours//$'\n'/ }"
# shellcheck disable=SC2086
apt-get purge -y -qq $ours >/dev/null
files >/tmp/files-after
left=$(comm -13 /tmp/files-before /tmp/files-after | grep -i -E '/vs[^/]*(/|$)|velospec' || true)
if [[ -n $left ]]; then
  echo "left behind after apt-get purge:" >&2
  echo "$left" >&2
  exit 1
fi
echo "nothing of ours is left after apt-get purge"
