"""The server started by hand, as the README and the guide start it: without a database and with a database file."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

tango = pytest.importorskip("tango")

from tango import DevState  # noqa: E402

from tango_database import free_port  # noqa: E402
from tango_support import BUILD, REPO, SATELLITES, WAIT, wait_for  # noqa: E402

DEVICE = "demo/vs/mono1"


@pytest.fixture(scope="module")
def program(tmp_path_factory) -> Path:
    """An interpreter in a folder that also holds the dummy satellite, where the library looks first."""
    folder = tmp_path_factory.mktemp("program")
    shutil.copy2(os.path.realpath(sys.executable), folder / "python3")
    home = os.path.dirname(os.path.realpath(sys.executable))
    (folder / "pyvenv.cfg").write_text(f"home = {home}\ninclude-system-site-packages = true\n")
    shutil.copy2(SATELLITES["vsDACDummy"], folder)
    return folder / "python3"


def environment() -> dict[str, str]:
    return dict(
        os.environ,
        PYTHONPATH=str(REPO / "python" / "src"),
        VSLIBRARY_PATH=str(BUILD / "bin" / "libvsLibrary.so"),
        PYTHONUNBUFFERED="1",
        PYTHONDONTWRITEBYTECODE="1",
    )


def test_help_names_the_device_its_properties_and_the_docs(program):
    done = subprocess.run(
        [program, "-m", "vslibrary.tango_server", "--help"], env=environment(), capture_output=True, text=True, timeout=WAIT
    )
    assert done.returncode == 0, done.stderr
    for text in ("VsMonochromator <instance>", "-nodb", "Interface", "CallTimeout", "SatelliteFolder", "docs/tango.md"):
        assert text in done.stdout, text


@pytest.mark.parametrize("mode", ["nodb", "file"])
def test_the_server_runs_as_started_by_hand(program, tmp_path, mode):
    port = free_port()
    if mode == "nodb":
        # The README's quick try, on a free port.
        arguments = ["demo", "-nodb", "-port", str(port), "-dlist", DEVICE]
    else:
        database = tmp_path / "demo.db"
        database.write_text(f'VsMonochromator/demo/DEVICE/VsMonochromator: "{DEVICE}"\n')
        arguments = ["demo", f"-file={database}", "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"]
    log = tmp_path / "server.log"
    with log.open("w") as output:
        server = subprocess.Popen(
            [program, "-m", "vslibrary.tango_server", *arguments],
            env=environment(), stdout=output, stderr=subprocess.STDOUT,
        )  # fmt: skip
    try:
        assert wait_for(lambda: "Ready to accept request" in log.read_text() or server.poll() is not None)
        assert server.poll() is None, log.read_text()
        device = tango.DeviceProxy(f"tango://127.0.0.1:{port}/{DEVICE}#dbase=no")
        assert device.state() == DevState.ON, device.status()
        assert "'1200 Line Dummy Velospec'" in device.status(), "the library's default, by name"
        config = device.get_attribute_config("Wavelength")
        assert (config.min_value, config.max_value) == ("300", "800"), "the limits in every mode"
        device.Wavelength = 500.0
        assert wait_for(lambda: device.state() == DevState.ON), device.status()
        assert device.read_attribute("Wavelength").w_value == 500.0
        assert "NOT found" not in log.read_text()
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(WAIT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    assert server.returncode in (0, -signal.SIGTERM), log.read_text()
