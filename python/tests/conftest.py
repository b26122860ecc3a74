"""Test setup: the library, satellites and simulator of a build tree.

VS_TEST_BUILD_DIR names the build tree (default: build/native). The package
under test is the one in python/src; the library comes from the build tree
through VSLIBRARY_PATH. Tests give the library its satellites by copying
them into a folder of their own and pointing the library there, or run a
script in a fresh program folder (a copy of the interpreter) when they need
a library that starts from nothing.
"""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Iterable, Optional

import pytest

REPO = Path(__file__).resolve().parents[2]
SOURCE = REPO / "python" / "src"
BUILD = Path(os.environ.get("VS_TEST_BUILD_DIR", REPO / "build" / "native")).resolve()
LIBRARY = BUILD / "bin" / "libvsLibrary.so"
MODULES = {
    "vsDACDummy": BUILD / "satellites" / "vsDACDummy.so",
    "vsDACUSB": BUILD / "satellites" / "vsDACUSB.so",
    "vsDACRecorder": BUILD / "test-satellites" / "vsDACRecorder.so",
}
SIMULATOR = BUILD / "ftdisim" / "libftd2xx.so"
# The version text the build gave the library, from its generated header.
VERSION = re.search(r'#define VS_LIBRARY_VERSION "([^"]+)"', (BUILD / "include" / "vsVersion.h").read_text())[1]
DUMMY_1400 = "1400 Line Dummy Velospec"

if not LIBRARY.is_file():
    raise pytest.UsageError(f"no {LIBRARY}: build vsLibrary there or set VS_TEST_BUILD_DIR to a build tree")
os.environ["VSLIBRARY_PATH"] = str(LIBRARY)
sys.path.insert(0, str(SOURCE))


def copy_modules(folder: Path, names: Iterable[str]) -> Path:
    """Copies satellite modules (by name) into folder; returns it."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        shutil.copy2(MODULES[name], folder / MODULES[name].name)
    return folder


@pytest.fixture(scope="module")
def dummy(tmp_path_factory: pytest.TempPathFactory) -> str:
    """The library with only the dummy satellite loaded; the name of one of its interfaces."""
    import vslibrary

    vslibrary.load_satellites(copy_modules(tmp_path_factory.mktemp("dummy"), ["vsDACDummy"]))
    return DUMMY_1400


class Recorder:
    """The recording satellite in a folder of its own: its configuration and the calls it received."""

    def __init__(self, folder: Path) -> None:
        self.module = copy_modules(folder, ["vsDACRecorder"]) / MODULES["vsDACRecorder"].name

    def configure(self, **keys: str) -> None:
        text = "".join(f"{key}={value}\n" for key, value in keys.items())
        Path(f"{self.module}.cfg").write_text(text)

    def calls(self) -> list[str]:
        path = Path(f"{self.module}.calls")
        return path.read_text().splitlines() if path.exists() else []

    def clear(self) -> None:
        Path(f"{self.module}.calls").unlink(missing_ok=True)


@pytest.fixture
def recorder(tmp_path: Path):
    """Loads the recorder (configure it first with ``recorder.configure`` and reload) as the only satellite."""
    import vslibrary

    rec = Recorder(tmp_path / "recorder")
    rec.configure()
    vslibrary.load_satellites(rec.module.parent)
    yield rec


class Simulator:
    """The simulated USB controllers' test controls (tools/ftdisim/vsFtdiSim.h)."""

    def __init__(self) -> None:
        # Loaded by full path first; the USB satellite then finds it by its bare name.
        self.lib = ctypes.CDLL(str(SIMULATOR))
        self.lib.vsSim_Configure.argtypes = [ctypes.c_char_p]
        self.lib.vsSim_Received.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t]
        self.lib.vsSim_Received.restype = ctypes.c_size_t
        self.lib.vsSim_ClearReceived.argtypes = [ctypes.c_int]
        self.lib.vsSim_IsOpen.argtypes = [ctypes.c_int]

    def configure(self, text: Optional[str] = None) -> None:
        assert self.lib.vsSim_Configure(None if text is None else text.encode()) == 0

    def received(self, controller: int = 0) -> bytes:
        size = self.lib.vsSim_Received(controller, None, 0)
        buffer = (ctypes.c_uint8 * size)()
        self.lib.vsSim_Received(controller, buffer, size)
        return bytes(buffer)

    def clear(self, controller: int = 0) -> None:
        self.lib.vsSim_ClearReceived(controller)

    def is_open(self, controller: int = 0) -> bool:
        return self.lib.vsSim_IsOpen(controller) == 1


@pytest.fixture(scope="module")
def usb(tmp_path_factory: pytest.TempPathFactory) -> Simulator:
    """The library with only the USB satellite, over one simulated controller."""
    import vslibrary

    sim = Simulator()
    sim.configure()
    vslibrary.load_satellites(copy_modules(tmp_path_factory.mktemp("usb"), ["vsDACUSB"]))
    return sim


def run_program(
    folder: Path,
    script: str,
    modules: Iterable[str] = (),
    files: Optional[dict[str, str]] = None,
    env: Optional[dict[str, str]] = None,
    check: bool = True,
) -> subprocess.CompletedProcess[str]:
    """Runs a script in a fresh program folder: a copy of the interpreter, with the given satellites and files beside it.

    The library loaded there finds its satellites and settings file in that
    folder, as it would for a program installed there, and writes its log
    file there. With ``check``, the script's failure fails the test with its output.
    """
    folder.mkdir(parents=True, exist_ok=True)
    interpreter = folder / "python3"
    shutil.copy2(os.path.realpath(sys.executable), interpreter)
    (folder / "pyvenv.cfg").write_text(
        f"home = {os.path.dirname(os.path.realpath(sys.executable))}\ninclude-system-site-packages = true\n"
    )
    copy_modules(folder, modules)
    for name, text in (files or {}).items():
        (folder / name).write_text(text)
    environment = dict(os.environ, PYTHONPATH=str(SOURCE), PYTHONDONTWRITEBYTECODE="1")
    environment.update(env or {})
    done = subprocess.run(
        [str(interpreter), "-c", script], cwd=folder, env=environment, capture_output=True, text=True, timeout=120
    )
    assert not check or done.returncode == 0, f"the script failed:\n{done.stdout}\n{done.stderr}"
    return done
