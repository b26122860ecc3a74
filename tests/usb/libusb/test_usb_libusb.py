"""The USB satellite through Debian's libftdi1 and libusb-1.0, with only the kernel's side simulated (usb_bus.py).

Run under umockdev-wrapper. VS_TEST_BUILD_DIR names the build tree.
"""

from __future__ import annotations

import json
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
firmware=1.2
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
    copy_vsctl(tmp_path)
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


def share_as_the_rule_does(bus: UsbBus) -> tuple[str, str]:
    """Gives the device nodes the udev rule's mode and group; returns the group's name and, for setpriv, the group.

    Where the machine has no such group, a free group id stands in for it.
    """
    import grp

    mode, group = udev_rule()
    gids = {g.gr_name: g.gr_gid for g in grp.getgrall()}
    gid = gids.get(group, next(i for i in range(60000, 65000) if i not in gids.values()))
    bus.share(mode, gid)
    return group, group if group in gids else str(gid)


def copy_vsctl(folder: Path) -> None:
    """vsctl with the USB satellite, and the libraries it finds through LD_LIBRARY_PATH: others may not enter the build tree (under /root)."""
    shutil.copy2(BUILD / "bin" / "vsctl", folder)
    shutil.copy2(BUILD / "satellites" / "vsDACUSB.so", folder)
    for library in (BUILD / "bin").glob("lib*.so.*"):
        shutil.copy2(library, folder)


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None, reason="needs root to act as another user")
def test_a_user_in_the_rules_group_opens_a_controller_and_others_cannot(bus: UsbBus) -> None:
    import tempfile

    _, group = share_as_the_rule_does(bus)
    with tempfile.TemporaryDirectory() as folder:  # pytest's own folders are the test user's alone
        os.chmod(folder, 0o777)
        check_access_as_nobody(bus, Path(folder), group)


def check_access_as_nobody(bus: UsbBus, tmp_path: Path, group: str) -> None:
    copy_vsctl(tmp_path)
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


def verdicts(report: dict, name: str) -> list[str]:
    return [check["verdict"] for check in report["checks"] if check["name"] == name]


def doctor(bus: UsbBus, folder: Path, *options: str, who: tuple[str, ...] = (), home: str | None = None) -> tuple[int, dict]:
    environment = dict(os.environ, UMOCKDEV_DIR=bus.root, VS_USB_TRANSPORT="libftdi", LD_LIBRARY_PATH=str(folder))
    if home is not None:
        environment["HOME"] = home
        environment.pop("XDG_STATE_HOME", None)
    done = subprocess.run(
        [*who, str(folder / "vsctl"), "doctor", "--json", *options],
        cwd=folder, env=environment, capture_output=True, text=True, timeout=120,
    )
    return done.returncode, json.loads(done.stdout)


def udev_rule_installed() -> bool:
    folders = ("/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d")
    return any(Path(folder, "60-velospec.rules").exists() for folder in folders)


def test_doctor_finds_both_controllers_usable_and_then_a_kernel_driver_holding_one(bus: UsbBus, tmp_path: Path) -> None:
    copy_vsctl(tmp_path)
    status, report = doctor(bus, tmp_path)
    for name in ("usb_device", "device_access", "kernel_driver", "interface_open"):
        assert verdicts(report, name) == ["OK", "OK"], (name, report)
    assert verdicts(report, "usb_transport") == ["OK"]
    opened = {check["subject"]: check["detail"] for check in report["checks"] if check["name"] == "interface_open"}
    assert "1.4" in opened[FIRST] and "1.2" in opened[SECOND], opened
    assert verdicts(report, "udev_rule") == ["OK" if udev_rule_installed() else "WARN"]
    others = [check for check in report["checks"] if check["name"] != "udev_rule"]
    assert all(check["verdict"] == "OK" for check in others), report
    assert status == 0 and report["ok"] is True

    interface = bus.bind_kernel_driver(0, "ftdi_sio")
    try:
        status, report = doctor(bus, tmp_path, "--no-open")
        assert verdicts(report, "kernel_driver") == ["WARN", "OK"], report
        held = next(check for check in report["checks"] if check["verdict"] == "WARN" and check["name"] == "kernel_driver")
        assert "ftdi_sio" in held["detail"] and "unbind" in held["remedy"]
    finally:
        bus.testbed.remove_device(interface)


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None, reason="needs root to act as another user")
def test_doctor_tells_a_user_outside_the_group_and_without_a_writable_log_folder(bus: UsbBus) -> None:
    import tempfile

    group, member_group = share_as_the_rule_does(bus)
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        os.chmod(folder, 0o755)  # the program's folder, and its home, are not the user's to write
        copy_vsctl(folder)
        outsider = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")
        status, report = doctor(bus, folder, who=outsider, home=name)
        assert verdicts(report, "device_access") == ["FAIL", "FAIL"], report
        refused = next(check for check in report["checks"] if check["name"] == "device_access")
        assert group in refused["remedy"]
        assert verdicts(report, "log_file") == ["WARN"], report
        assert verdicts(report, "interface_name") == ["WARN", "WARN"], report
        assert status == 1 and report["ok"] is False

        member = ("setpriv", "--reuid=nobody", "--regid=nogroup", f"--groups={member_group}")
        _, report = doctor(bus, folder, "--no-open", who=member, home=name)
        assert verdicts(report, "device_access") == ["OK", "OK"], report
