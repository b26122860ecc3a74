"""The USB satellite through Debian's libftdi1 and libusb-1.0, with only the kernel's side simulated (usb_bus.py).

Run under umockdev-wrapper. VS_TEST_BUILD_DIR names the build tree.
"""

from __future__ import annotations

import os
import select
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

from usb_bus import Controllers, UsbBus

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("VS_TEST_BUILD_DIR", REPO / "build" / "native")).resolve()
FIRST = "Velospec USB S/N:VS000001"
SECOND = "Velospec USB S/N:VS000002"
CONTROLLERS = """
[controller]
serial=VS000001
watchdog_ms=0
[controller]
serial=VS000002
lines=1800
in_slit_kind=0
watchdog_ms=0
"""

if "umockdev-preload" not in os.environ.get("LD_PRELOAD", ""):
    pytest.skip("needs umockdev-wrapper", allow_module_level=True)

os.environ["VSLIBRARY_PATH"] = str(BUILD / "bin" / "libvsLibrary.so")
os.environ["VS_USB_TRANSPORT"] = "libftdi"  # the simulator below is loaded under the D2XX name
sys.path.insert(0, str(REPO / "python" / "src"))
import vslibrary  # noqa: E402
from vslibrary.codes import ResultCode  # noqa: E402


@pytest.fixture(scope="module")
def bus(tmp_path_factory: pytest.TempPathFactory) -> UsbBus:
    """Two controllers on the bus, and the library with only the USB satellite."""
    controllers = Controllers(BUILD / "ftdisim" / "libftd2xx.so")
    controllers.configure(CONTROLLERS)
    usb_bus = UsbBus(controllers, 2)
    folder = tmp_path_factory.mktemp("satellites")
    shutil.copy2(BUILD / "satellites" / "vsDACUSB.so", folder)
    vslibrary.load_satellites(folder)
    return usb_bus


def test_both_controllers_are_listed_and_identified_by_their_flash_header(bus: UsbBus) -> None:
    assert sorted(vslibrary.interfaces()) == [FIRST, SECOND]
    for name, lines, in_slit_driven in ((FIRST, 1200, True), (SECOND, 1800, False)):
        with vslibrary.open(name) as mono:
            assert mono.grating_lines == lines
            assert mono.slits_driven.in_slit == in_slit_driven


def test_one_opened_by_serial_moves_and_polls_ready(bus: UsbBus) -> None:
    with vslibrary.open(SECOND) as mono:
        bus.controllers.clear(0)
        bus.controllers.clear(1)
        mono.move(550, 2, 2)
        sent = bus.controllers.received(1)
        assert sent[:1] == b"\x0c" and len(sent) > 7, sent
        assert set(sent[7:]) == {7}, "ready polls until ready"
        assert mono.ready
    assert bus.controllers.received(0) == b""


def test_an_idle_controller_is_pinged_while_the_thread_pumps(bus: UsbBus) -> None:
    with vslibrary.open(FIRST) as mono:
        mono.move(500, 2, 2)
        bus.controllers.clear(0)
        fd = vslibrary.message_fd()
        deadline = time.monotonic() + 20
        while not bus.controllers.received(0) and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.5)[0]:
                vslibrary.pump()
        assert bus.controllers.received(0) == b"\x00"


def test_unplugged_mid_move_is_reported_survived_and_found_again_once_back(bus: UsbBus) -> None:
    mono = vslibrary.open(FIRST)
    mono.move(600, 2, 2, wait=False)
    bus.unplug(0)
    with pytest.raises(vslibrary.VsError) as failed:
        mono.wait_ready(timeout=10)
    assert failed.value.code == ResultCode.vs_Err_IO_Not_Initiated
    assert "USB device write timeout." in failed.value.driver_errors
    mono.close()

    vslibrary.reload_satellites()
    assert vslibrary.interfaces() == [SECOND]
    with vslibrary.open(SECOND) as other:
        other.move(520, 2, 2)

    bus.plug(0)
    vslibrary.reload_satellites()
    assert sorted(vslibrary.interfaces()) == [FIRST, SECOND]
    with vslibrary.open(FIRST) as again:
        again.move(610, 2, 2)


def test_vsctl_lists_and_moves(bus: UsbBus, tmp_path: Path) -> None:
    shutil.copy2(BUILD / "bin" / "vsctl", tmp_path)
    shutil.copy2(BUILD / "satellites" / "vsDACUSB.so", tmp_path)
    environment = dict(os.environ, UMOCKDEV_DIR=bus.root, VS_USB_TRANSPORT="libftdi")

    def vsctl(*arguments: str) -> str:
        done = subprocess.run(
            [str(tmp_path / "vsctl"), *arguments], cwd=tmp_path, env=environment, capture_output=True, text=True, timeout=120
        )
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    assert sorted(vsctl("list").splitlines()) == [FIRST, SECOND]
    bus.controllers.clear(1)
    vsctl("move", SECOND, "540", "2", "--wait")
    assert bus.controllers.received(1)[-1:] == b"\x04", "powered down on close"
    assert b"\x0c" in bus.controllers.received(1)


def udev_rule() -> tuple[int, str]:
    """MODE and GROUP of the installed udev rule for the controllers."""
    rule = (REPO / "tools" / "udev" / "60-velospec.rules").read_text()
    line = next(line for line in rule.splitlines() if 'ATTR{idVendor}=="7a3c"' in line and 'ATTR{idProduct}=="0001"' in line)
    keys = dict(part.strip().split("=", 1) for part in line.split(",") if "==" not in part)
    return int(keys["MODE"].strip('"'), 8), keys["GROUP"].strip('"')


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None, reason="needs root to act as another user")
def test_a_user_in_the_rules_group_opens_a_controller_and_others_cannot(bus: UsbBus) -> None:
    import grp
    import tempfile

    mode, group = udev_rule()
    gids = {g.gr_name: g.gr_gid for g in grp.getgrall()}
    # Where the machine has no such group, a free group id stands in for it.
    gid = gids.get(group, next(i for i in range(60000, 65000) if i not in gids.values()))
    bus.share(mode, gid)
    with tempfile.TemporaryDirectory() as folder:  # pytest's own folders are the test user's alone
        os.chmod(folder, 0o777)
        check_access_as_nobody(bus, Path(folder), str(gid))


def check_access_as_nobody(bus: UsbBus, tmp_path: Path, group: str) -> None:
    """The copied vsctl finds its libraries beside it: the build tree may be closed to others (under /root)."""
    shutil.copy2(BUILD / "bin" / "vsctl", tmp_path)
    shutil.copy2(BUILD / "satellites" / "vsDACUSB.so", tmp_path)
    for library in (BUILD / "bin").glob("lib*.so.*"):
        shutil.copy2(library, tmp_path)
    environment = dict(
        os.environ, UMOCKDEV_DIR=bus.root, VS_USB_TRANSPORT="libftdi", HOME=str(tmp_path), LD_LIBRARY_PATH=str(tmp_path)
    )

    def vsctl_as_nobody(groups: list[str], *arguments: str) -> subprocess.CompletedProcess[str]:
        who = ["setpriv", "--reuid=nobody", "--regid=nogroup"]
        who += [f"--groups={','.join(groups)}"] if groups else ["--clear-groups"]
        return subprocess.run(
            [*who, str(tmp_path / "vsctl"), *arguments], cwd=tmp_path, env=environment, capture_output=True, text=True, timeout=120
        )

    listed = vsctl_as_nobody([group], "list")
    assert sorted(listed.stdout.splitlines()) == [FIRST, SECOND], listed.stderr
    moved = vsctl_as_nobody([group], "move", FIRST, "530", "2", "--wait")
    assert moved.returncode == 0, moved.stdout + moved.stderr

    # Without the group the controllers are seen but cannot be opened, so their strings stay unread.
    assert vsctl_as_nobody([], "list").stdout.splitlines() == [" S/N:", " S/N:"]
    assert vsctl_as_nobody([], "move", FIRST, "530").returncode != 0
