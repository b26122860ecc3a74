"""Starting VsMonochromator for the tests, with test commands that look inside its process.

Each server runs in a process of its own (DeviceTestContext with
process=True), so every one starts with a fresh library. The test process
itself never loads the library: it only talks Tango.
"""

from __future__ import annotations

import atexit
import ctypes
import json
import multiprocessing
import os
import queue
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Any, Callable, Iterator, Optional

import tango
from tango.server import command, device_property
from tango.test_context import DeviceTestContext, MultiDeviceTestContext

from vslibrary import lowlevel
from vslibrary.tango_server import LibraryWorker, VsMonochromator

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("VS_TEST_BUILD_DIR", REPO / "build" / "native")).resolve()
SATELLITES = {name: BUILD / "satellites" / f"{name}.so" for name in ("vsDACDummy", "vsDACUSB")}
SIMULATOR = BUILD / "ftdisim" / "libftd2xx.so"
DUMMY_1400 = "1400 Line Dummy Velospec"
USB_NAME = "Velospec USB S/N:VS000001"
WAIT = 10.0  # how long a test waits for something that should happen at once


class RecordingLibrary:
    """Stands in front of the loaded vsLibrary and notes each export called, its arguments and the calling thread."""

    def __init__(self, library: ctypes.CDLL) -> None:
        self._library = library
        self.calls: list[tuple[str, list[Any], int]] = []

    def __getattr__(self, name: str) -> Callable[..., Any]:
        function = getattr(self._library, name)

        def call(*arguments: Any) -> Any:
            shown = [a if isinstance(a, (int, float)) else None for a in arguments]
            self.calls.append((name, shown, threading.get_ident()))
            return function(*arguments)

        return call


_recorder: Optional[RecordingLibrary] = None
_simulator: Optional[ctypes.CDLL] = None


def _install_recorder() -> None:
    global _recorder
    if _recorder is None:
        _recorder = RecordingLibrary(lowlevel.library())
        lowlevel._library = _recorder  # every later call of the package goes through it


class RecordedMonochromator(VsMonochromator):
    """VsMonochromator with commands that report what reached the library and drive the simulated controller."""

    SimulatorLibrary = device_property(dtype=str, default_value="", doc="The simulated D2XX library, if any")

    def init_device(self) -> None:
        global _simulator
        try:
            self.get_device_properties()
        except (tango.DevFailed, ValueError):
            pass  # the server's own reading reports it
        if self.SimulatorLibrary and _simulator is None:
            # Loaded by full path before the USB satellite asks for the driver by its bare name.
            _simulator = ctypes.CDLL(self.SimulatorLibrary)
            _simulator.vsSim_Received.restype = ctypes.c_size_t
            _simulator.vsSim_Received.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t]
        LibraryWorker.get().call(_install_recorder, WAIT)
        super().init_device()

    @command(dtype_out=str)
    def LibraryCalls(self) -> str:
        """JSON: the worker's thread and every call so far as [export, arguments, thread]."""
        assert _recorder is not None
        return json.dumps({"worker": LibraryWorker.get().ident, "calls": _recorder.calls})

    @command(dtype_in=int)
    def SimUnplug(self, controller: int) -> None:
        assert _simulator is not None
        LibraryWorker.get().call(lambda: _simulator.vsSim_Unplug(controller), WAIT)

    @command(dtype_in=int)
    def SimClear(self, controller: int) -> None:
        assert _simulator is not None
        LibraryWorker.get().call(lambda: _simulator.vsSim_ClearReceived(controller), WAIT)

    @command(dtype_in=int, dtype_out=(int,))
    def SimReceived(self, controller: int) -> list[int]:
        """The bytes the simulated controller received since the last clear."""
        assert _simulator is not None

        def received() -> list[int]:
            size = _simulator.vsSim_Received(controller, None, 0)
            buffer = (ctypes.c_uint8 * max(size, 1))()
            _simulator.vsSim_Received(controller, buffer, size)
            return list(buffer[:size])

        return LibraryWorker.get().call(received, WAIT)


def satellite_folder(folder: Path, name: str) -> str:
    """A folder holding only the named satellite."""
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(SATELLITES[name], folder / SATELLITES[name].name)
    return str(folder)


CLASS_PROPERTIES = ("SatelliteFolder",)


_program_folder: Optional[Path] = None


def program_folder() -> Path:
    """A folder with a copy of this interpreter, for the servers: the library searches it and writes its log there."""
    global _program_folder
    if _program_folder is None:
        _program_folder = Path(tempfile.mkdtemp(prefix="vs-tango-program-"))
        shutil.copy2(os.path.realpath(sys.executable), _program_folder / "python3")
        home = os.path.dirname(os.path.realpath(sys.executable))
        (_program_folder / "pyvenv.cfg").write_text(f"home = {home}\ninclude-system-site-packages = true\n")
        atexit.register(shutil.rmtree, _program_folder, True)
    return _program_folder


def start(properties: dict[str, Any], simulator: bool = False, devices: Optional[dict[str, dict[str, Any]]] = None) -> Any:
    """A started server in a process of its own; the caller stops it.

    ``properties`` are the device's, and the class's for those of
    CLASS_PROPERTIES. With ``devices`` (name: device properties) the server
    runs those devices instead of one.
    """
    # Each server starts from a clean process, not a fork of this one with
    # its Tango client state and threads, and from an interpreter in a
    # folder of its own: the library writes its log file there.
    if multiprocessing.get_start_method(allow_none=True) != "forkserver":
        multiprocessing.set_executable(str(program_folder() / "python3"))
        multiprocessing.set_start_method("forkserver", force=True)
    if simulator:
        properties = dict(properties, SimulatorLibrary=str(SIMULATOR))
    device_properties = {k: v for k, v in properties.items() if k not in CLASS_PROPERTIES}
    if devices is None:
        context = DeviceTestContext(RecordedMonochromator, process=True, properties=device_properties, timeout=WAIT)
    else:
        info = [{"name": name, "properties": dict(device_properties, **props)} for name, props in devices.items()]
        context = MultiDeviceTestContext([{"class": RecordedMonochromator, "devices": info}], process=True, timeout=WAIT)
    # The context has written its file database; the class properties join it.
    class_properties = {k: v for k, v in properties.items() if k in CLASS_PROPERTIES}
    if class_properties:
        tango.Database(context.db).put_class_property(RecordedMonochromator.__name__, class_properties)
    context.start()
    return context


def library_calls(device: tango.DeviceProxy) -> tuple[int, list[tuple[str, list[Any], int]]]:
    """The worker's thread and the calls that reached the library."""
    report = json.loads(device.LibraryCalls())
    return report["worker"], [tuple(call) for call in report["calls"]]


def commands(received: list[int]) -> list[list[int]]:
    """Bytes sent to a controller, cut into commands by their first byte."""
    cut = []
    i = 0
    while i < len(received):
        size = 1 if received[i] <= 7 else 2 if received[i] <= 11 else 7
        cut.append(received[i : i + size])
        i += size
    return cut


class Events:
    """Change events of one attribute, collected from the subscription's thread: values, or with ``quality``
    (value, quality) pairs."""

    def __init__(self, device: tango.DeviceProxy, name: str, quality: bool = False) -> None:
        self._device = device
        self._quality = quality
        self._queue: "queue.Queue[Any]" = queue.Queue()
        self._id = device.subscribe_event(name, tango.EventType.CHANGE_EVENT, self._received)

    def _received(self, event: tango.EventData) -> None:
        if not event.err:
            value = event.attr_value.value
            self._queue.put((value, event.attr_value.quality) if self._quality else value)

    def values(self) -> Iterator[Any]:
        """Values as they come, for up to WAIT seconds in all."""
        deadline = time.monotonic() + WAIT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            try:
                yield self._queue.get(timeout=left)
            except queue.Empty:
                return

    def until(self, wanted: Callable[[Any], bool]) -> list[Any]:
        """Values up to and including the first that is wanted (all of them if none is)."""
        seen = []
        for value in self.values():
            seen.append(value)
            if wanted(value):
                break
        return seen

    def drain(self) -> list[Any]:
        """What has arrived so far, without waiting."""
        seen = []
        while not self._queue.empty():
            seen.append(self._queue.get_nowait())
        return seen

    def close(self) -> None:
        self._device.unsubscribe_event(self._id)


def wait_for(condition: Callable[[], bool]) -> bool:
    """Polls a condition for up to WAIT seconds."""
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
