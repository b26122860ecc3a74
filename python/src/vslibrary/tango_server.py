"""Tango device server ``VsMonochromator``: one Velospec monochromator on a Tango control system.

Start it as ``VsMonochromator <instance>`` (a Tango database names its
devices) or without a database, ``VsMonochromator <instance> -nodb -port
<port> -dlist <device name>``; see docs/tango.md.

vsLibrary expects every call on the thread that loaded it, and the USB
satellite's keep-alive timer runs only while that thread pumps its messages.
So one worker thread per process (``LibraryWorker``) loads the library, runs
every call from a queue and pumps between calls; Tango's threads only hand
it work and wait for the answer with a time-out. Each device keeps a
``Monochromator`` that lives on the worker: it moves, polls the ready flags
while a move settles, runs scans and decides the device state. Change
events leave through a thread of the device's own, so the worker never
waits for Tango.
"""

from __future__ import annotations

import collections
import concurrent.futures
import copy
import logging
import math
import queue
import re
import selectors
import socket
import sys
import threading
import time
import warnings
from typing import Any, Callable, Iterator, Optional, TypeVar

import tango
from tango import AttrQuality, AttrWriteType, DevState
from tango.server import Device, attribute, class_property, command, device_property, run

from . import core, lowlevel
from .codes import ResultCode
from .errors import LibraryNotFoundError, VsError, WrongThreadError

__all__ = ["LibraryWorker", "Monochromator", "VsMonochromator", "main"]

T = TypeVar("T")

# Refusals of a request that say nothing about the instrument: the device
# stays as it was.
_REQUEST_ERRORS = frozenset(
    ResultCode[name]
    for name in (
        "vs_Err_Invalid_Position",
        "vs_Err_Invalid_Wavelength",
        "vs_Err_Invalid_In_Slit_Width",
        "vs_Err_Invalid_Out_Slit_Width",
        "vs_Err_Invalid_Scan_Step",
        "vs_Err_Wavelength_Range",
        "vs_Err_Wavelength_Conversion",
        "vs_Err_Bandwidth_Range",
        "vs_Err_Bandwidth_Conversion",
        "vs_Err_Slit_Voltage_Conversion",
        "vs_Err_Grating_Lines",
        "vs_Err_Slit_Width_Conversion",
    )
)

_STARTUP_ERRORS = (VsError, LibraryNotFoundError, WrongThreadError, OSError)


class _LineCatcher(logging.Handler):
    def __init__(self) -> None:
        super().__init__(logging.DEBUG)
        self.lines: list[str] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.lines.append(record.getMessage())


def library_lines(job: Callable[[], T], level: int = 4) -> tuple[T, list[str]]:
    """Runs ``job`` with the library's debug lines switched on at ``level`` and returns its result and the lines.

    The lines reach Python only where the library can also write its log
    file; elsewhere the list is empty. Logging is off again afterwards.
    Worker only.
    """
    catcher = _LineCatcher()
    logger = logging.getLogger("vslibrary")
    logger.addHandler(catcher)
    propagate, logger.propagate = logger.propagate, False
    old_level = logger.level
    logger.setLevel(logging.DEBUG)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # an unwritable log folder: no lines
            core.set_debug(level)
        try:
            return job(), catcher.lines
        finally:
            core.set_debug(0)
    finally:
        logger.removeHandler(catcher)
        logger.propagate = propagate
        logger.setLevel(old_level)


_SEARCHED = re.compile(r"Searching (?P<folder>.+) for vsDAC\S*$")
_OPENING = re.compile(r"vs_Open_IO opening (?P<name>.*)$")


def _found(pattern: "re.Pattern[str]", lines: list[str], group: str) -> Iterator[str]:
    for line in lines:
        match = pattern.search(line)
        if match:
            yield match[group]


class DeviceRefusal(Exception):
    """A request the device does not take in its present state; ``reason`` names the kind."""

    def __init__(self, reason: str, text: str) -> None:
        super().__init__(text)
        self.reason = reason


class CallTimeout(Exception):
    """The worker did not answer in time."""


class LibraryWorker:
    """The thread that owns vsLibrary in this process.

    It makes the process's first library call, so the package binds the
    library to it; then it runs submitted jobs in order, pumps the platform
    message queue between them (the USB keep-alive), and lets each attached
    client poll on its own schedule through ``tick``.
    """

    _instance: Optional["LibraryWorker"] = None
    _instance_lock = threading.Lock()

    # How long the worker sleeps at most when nothing is due: without a
    # message descriptor (Windows) it must pump on its own.
    IDLE_WAIT = 1.0
    PUMP_WITHOUT_DESCRIPTOR = 0.02

    @classmethod
    def get(cls) -> "LibraryWorker":
        """The process's worker, started on first use."""
        with cls._instance_lock:
            if cls._instance is None:
                cls._instance = cls()
            return cls._instance

    def __init__(self) -> None:
        self._jobs: collections.deque[tuple[Callable[[], Any], concurrent.futures.Future[Any]]] = collections.deque()
        self._wake_in, self._wake_out = socket.socketpair()
        self._wake_in.setblocking(False)
        self._wake_out.setblocking(False)
        self._clients: list[Any] = []
        self.load_error: Optional[BaseException] = None
        self.loaded_folder: Optional[str] = None
        # Open interfaces by handle: the device that holds each, and its name. Worker only.
        self.holders: dict[int, tuple[str, str]] = {}
        self._started = threading.Event()
        self._thread = threading.Thread(target=self._run, name="vsLibrary worker", daemon=True)
        self._thread.start()
        self._started.wait()

    @property
    def ident(self) -> Optional[int]:
        """``threading.get_ident()`` of the worker thread."""
        return self._thread.ident

    def submit(self, job: Callable[[], T]) -> "concurrent.futures.Future[T]":
        """Queues a job for the worker and returns its future."""
        future: concurrent.futures.Future[T] = concurrent.futures.Future()
        self._jobs.append((job, future))
        try:
            self._wake_out.send(b"\0")
        except BlockingIOError:
            pass  # the socket is full of wake-ups already
        return future

    def call(self, job: Callable[[], T], timeout: float) -> T:
        """Runs a job on the worker and returns its result, or raises ``CallTimeout`` after ``timeout`` seconds."""
        if threading.get_ident() == self.ident:
            return job()
        future = self.submit(job)
        try:
            return future.result(timeout)
        except concurrent.futures.TimeoutError:
            future.cancel()
            raise CallTimeout(f"the vsLibrary worker did not answer within {timeout:g} s") from None

    def use_folder(self, folder: str) -> None:
        """Loads the satellites of ``folder`` in place of those the library found, unless it did already. Worker only."""
        if self.load_error is not None:
            raise self.load_error
        if folder and folder != self.loaded_folder:
            core.load_satellites(folder)
            self.loaded_folder = folder

    def attach(self, client: Any) -> None:
        """Lets the worker call ``client.tick(now)`` and ``client.check_health(reports)``, and
        ``client.failed(error)`` when either raises. Worker only."""
        if client not in self._clients:
            self._clients.append(client)

    def detach(self, client: Any) -> None:
        """The reverse of ``attach``. Worker only."""
        if client in self._clients:
            self._clients.remove(client)

    def _run(self) -> None:
        selector = selectors.DefaultSelector()
        selector.register(self._wake_in, selectors.EVENT_READ)
        descriptor = False
        try:
            # The first call loads the library and makes this thread its owner.
            lowlevel.library()
            if sys.platform != "win32":
                selector.register(core.message_fd(), selectors.EVENT_READ)
                descriptor = True
        except _STARTUP_ERRORS as error:
            self.load_error = error
        self._started.set()
        while True:
            wait = self._due_in(time.monotonic())
            if not descriptor and self.load_error is None:
                wait = min(wait, self.PUMP_WITHOUT_DESCRIPTOR)
            if not self._jobs:
                selector.select(wait)
            try:
                self._wake_in.recv(4096)  # what is left wakes the next select at once
            except BlockingIOError:
                pass
            ran = False
            while self._jobs:
                job, future = self._jobs.popleft()
                if future.set_running_or_notify_cancel():
                    try:
                        future.set_result(job())
                    except BaseException as error:  # handed to the waiting thread
                        future.set_exception(error)
                self._pump()  # also between jobs, for the keep-alive
                ran = True
            if not ran:
                self._pump()
            now = time.monotonic()
            for client in list(self._clients):
                self._guarded(client, client.tick, now)

    def _pump(self) -> None:
        if self.load_error is not None:
            return
        if core.pump() and self._clients:
            # A timer ran: the USB keep-alive reports a controller it lost.
            reports = core.driver_errors()
            if reports:
                for client in list(self._clients):
                    self._guarded(client, client.check_health, reports)

    @staticmethod
    def _guarded(client: Any, hook: Callable[..., None], *arguments: Any) -> None:
        # The worker must outlive any client's fault.
        try:
            hook(*arguments)
        except Exception as error:
            client.failed(error)

    def _due_in(self, now: float) -> float:
        wait = self.IDLE_WAIT
        for client in self._clients:
            due = client.due
            if due is not None:
                wait = min(wait, max(0.0, due - now))
        return wait


class _Scan:
    """A scan in progress: the points, the dwell and where it stands."""

    def __init__(self, points: list[float], dwell: float) -> None:
        self.points = points
        self.dwell = dwell
        self.index = 0  # the next point to move to
        self.settling = False


class Monochromator:
    """The device's view of one interface. Every method runs on the worker.

    The Tango side reads the plain attributes below (state, status, the
    last set values) without the worker; only the worker writes them.
    ``publish(name, value, valid)`` hands a change event to the device;
    ``owner`` names the device in messages to other devices.
    """

    POLL_PERIOD = 0.01

    def __init__(
        self,
        worker: LibraryWorker,
        owner: str,
        interface: Optional[str],
        ready_timeout: float,
        publish: Callable[[str, Any, bool], None],
    ) -> None:
        self.worker = worker
        self.owner = owner
        self.interface_name = interface
        self.ready_timeout = ready_timeout
        self._publish_event = publish
        self._iface: Optional[core.Interface] = None
        self._opened_as: Optional[str] = None  # the name the library opened, when known
        self.state_status: tuple[DevState, str] = (DevState.OFF, "Closed. Run Open to open the interface.")
        # The set points; None when unknown. After a change of calibration
        # the values stay (the next move starts from them) but no longer
        # describe where the instrument stands: ``position_known`` is False.
        self.wavelength: Optional[float] = None
        self.position_known = False
        self.in_bandwidth: Optional[float] = None
        self.out_bandwidth: Optional[float] = None
        self.voltages: Optional[tuple[float, float, float]] = None
        self.ready = False
        self.shutters = {"grating": False, "in_slit": False, "out_slit": False}
        self.limits: Optional[core.Limits] = None
        self.grating_lines = 0
        self.slits_driven = (False, False)
        self.due: Optional[float] = None
        self._settle_deadline = 0.0
        self._scan: Optional[_Scan] = None

    # State

    @property
    def label(self) -> str:
        if self.interface_name:
            return repr(self.interface_name)
        if self._opened_as:
            return f"the library's default interface, {self._opened_as!r}"
        return "the library's default interface"

    @property
    def is_open(self) -> bool:
        """True while the interface is open and answers: the device is ON or MOVING."""
        return self._iface is not None and self.state in (DevState.ON, DevState.MOVING)

    def _publish(self, name: str, value: Any, valid: bool = True) -> None:
        self._publish_event(name, value, valid)

    def fault(self, text: str) -> None:
        """Puts the device in FAULT with ``text`` as its status."""
        self._fault(text)

    @property
    def state(self) -> DevState:
        return self.state_status[0]

    @property
    def scanning(self) -> bool:
        return self._scan is not None

    def _set_state(self, state: DevState, status: str) -> None:
        changed = state != self.state
        self.state_status = (state, status)
        if changed:
            self._publish("State", state)

    def _set_ready(self, ready: bool) -> None:
        if ready != self.ready:
            self.ready = ready
            self._publish("Ready", ready)

    def _fault(self, text: str) -> None:
        self._scan = None
        self.due = None
        self._set_state(DevState.FAULT, text)

    def _idle_status(self) -> str:
        where = "" if self.wavelength is None else f" at {self.wavelength:g} nm"
        return f"Open: {self.label}, ready{where}."

    def _moving_status(self) -> str:
        if self._scan is not None:
            scan = self._scan
            return f"Scanning {scan.points[0]:g} to {scan.points[-1]:g} nm: point {scan.index} of {len(scan.points)}."
        return f"Moving to {self.wavelength:g} nm (bandwidths {self.in_bandwidth:g} and {self.out_bandwidth:g} nm)."

    def _device_error(self, error: VsError, doing: str, reports: Optional[list[str]] = None, hint: str = "") -> None:
        text = f"{doing} failed: {error.name} ({int(error.code)}): {error.message}"
        reports = list(error.driver_errors) + list(reports or [])
        if reports:
            text += "\nDriver reports: " + "; ".join(reports)
        if hint:
            text += "\n" + hint
        self._fault(text)

    def _usable(self) -> core.Interface:
        if self.state == DevState.FAULT:
            raise DeviceRefusal("VsMonochromator_Fault", "The device is in FAULT: " + self.state_status[1])
        if self._iface is None or self.state == DevState.OFF:
            raise DeviceRefusal("VsMonochromator_Closed", "The interface is closed: run Open first.")
        return self._iface

    # Opening and closing

    def open(self) -> None:
        """Opens the interface (again after a fault); reads its limits and ready flags."""
        if self._iface is not None and self.state != DevState.FAULT:
            return
        self._discard()
        try:
            if self.worker.load_error is not None:
                raise self.worker.load_error
            self._refuse_held(self.interface_name)
            if self.interface_name:
                iface = core.open(self.interface_name)
            else:
                # The library picks its default; its log line names it.
                iface, lines = library_lines(lambda: core.open(None), 3)
                self._opened_as = iface.name or next(_found(_OPENING, lines, "name"), None)
        except VsError as error:
            if error.code == ResultCode.vs_Err_IO_In_Use and self.worker.holders:
                # The library's default is an interface that a device of this server holds.
                holders = ", ".join(f"{name!r} (device {owner})" for owner, name in self.worker.holders.values())
                self._fault(f"Opening {self.label} refused: it is open already; this server holds {holders}.")
            else:
                self._device_error(error, f"Opening {self.label}", hint=self._offered())
            raise
        except DeviceRefusal as refusal:
            self._fault(str(refusal))
            raise
        except _STARTUP_ERRORS as error:
            self._fault(f"Opening {self.label} failed: {error}")
            raise
        self._iface = iface
        self.worker.holders[iface.handle] = (self.owner, self.interface_name or self._opened_as or "")
        try:
            self._read_calibration()
            self.wavelength = None
            self.position_known = True
            self.voltages = None
            self.in_bandwidth = self.limits.min_in_slit if self.limits else 0.0
            self.out_bandwidth = self.limits.min_out_slit if self.limits else 0.0
            self.shutters = dict.fromkeys(self.shutters, False)
            self.ready = iface.ready
        except VsError as error:
            self._device_error(error, f"Reading {self.label}")
            raise
        self.worker.attach(self)
        self._publish("Ready", self.ready)
        if self.ready:
            self._set_state(DevState.ON, self._idle_status())
        else:
            self._start_settling(f"Open: {self.label}, waiting for the mechanisms to settle.")

    def _refuse_held(self, name: Optional[str]) -> None:
        """Refuses an interface that another device of this process holds."""
        for owner, held_name in self.worker.holders.values():
            if owner != self.owner and name and held_name == name:
                raise DeviceRefusal(
                    "VsMonochromator_InUse",
                    f"Opening {self.label} refused: device {owner} holds {held_name or 'it'!r}. "
                    "Give each device an interface of its own.",
                )

    @staticmethod
    def _offered() -> str:
        try:
            names = core.interfaces()
        except VsError as error:
            if error.code != ResultCode.vs_Err_No_IO_Library:
                return ""
            return Monochromator._no_satellites(error)
        if not names:
            return "The library found no interfaces: put the satellites where it looks, or set SatelliteFolder."
        return "The library lists: " + ", ".join(repr(name) for name in names) + "."

    @staticmethod
    def _no_satellites(error: VsError) -> str:
        """Says that no satellite was found and, as the library's log tells it, where it looked."""

        def rescan() -> None:
            try:
                core.reload_satellites()
            except VsError:
                pass  # the same failure: it is the search that is wanted

        _, lines = library_lines(rescan)
        folders = list(dict.fromkeys(_found(_SEARCHED, lines, "folder")))
        text = f"The library found no satellite: {error.name} ({int(error.code)}): {error.message}"
        if folders:
            text += "\nIt searched: " + ", ".join(folders) + "."
        else:
            text += "\nThe library's log (vsLibrary.txt, level 4) lists the folders it searched."
        return text + "\nPut the satellites (vsDAC*) in one of its folders, or set the SatelliteFolder class property."

    def _read_calibration(self) -> None:
        assert self._iface is not None
        self.limits = self._iface.limits
        self.grating_lines = self._iface.grating_lines
        self.slits_driven = tuple(self._iface.slits_driven)  # type: ignore[assignment]

    def close(self) -> None:
        """Closes the interface; the device goes OFF."""
        iface = self._iface
        self._discard()
        self._set_state(DevState.OFF, "Closed. Run Open to open the interface.")
        if iface is not None and not iface.closed:
            iface.close()

    def _discard(self) -> None:
        iface, self._iface = self._iface, None
        self._scan = None
        self.due = None
        self.worker.detach(self)
        if iface is not None:
            self.worker.holders.pop(iface.handle, None)
        if iface is not None and self.state == DevState.FAULT:
            try:
                iface.close()
            except VsError:
                pass  # it failed already; the open that follows says how it stands now

    # Motion

    def move(
        self,
        wavelength: Optional[float] = None,
        in_bandwidth: Optional[float] = None,
        out_bandwidth: Optional[float] = None,
    ) -> None:
        """Sends a new set point; what is not given keeps its last value."""
        if self._scan is not None:
            raise DeviceRefusal("VsMonochromator_Scanning", "A scan is running: run Stop first.")
        self._move(wavelength, in_bandwidth, out_bandwidth)
        self._start_settling(self._moving_status())

    def _move(self, wavelength: Optional[float], in_bandwidth: Optional[float], out_bandwidth: Optional[float]) -> None:
        iface = self._usable()
        w = self.wavelength if wavelength is None else wavelength
        i = self.in_bandwidth if in_bandwidth is None else in_bandwidth
        o = self.out_bandwidth if out_bandwidth is None else out_bandwidth
        if w is None:
            raise DeviceRefusal(
                "VsMonochromator_NoWavelength",
                "Write Wavelength first: the bandwidths are converted at the centre wavelength.",
            )
        assert i is not None and o is not None
        try:
            iface.move(w, i, o, wait=False)
        except VsError as error:
            if error.code not in _REQUEST_ERRORS:
                self._device_error(error, "Moving")
            raise
        # Stale values are published again: their quality changes.
        stale = not self.position_known
        if w != self.wavelength or stale:
            self._publish("Wavelength", w)
        if i != self.in_bandwidth or stale:
            self._publish("InBandwidth", i)
        if o != self.out_bandwidth or stale:
            self._publish("OutBandwidth", o)
        self.wavelength, self.in_bandwidth, self.out_bandwidth = w, i, o
        self.position_known = True
        self.voltages = None  # worked out when read
        self._set_ready(False)

    def drive_voltages(self) -> Optional[tuple[float, float, float]]:
        """The drive voltages of the last move (grating, input slit, output slit); None when unknown."""
        iface, w, i, o = self._iface, self.wavelength, self.in_bandwidth, self.out_bandwidth
        if self.voltages is None and iface is not None and self.position_known and None not in (w, i, o):
            assert w is not None and i is not None and o is not None
            try:
                self.voltages = (
                    iface.wavelength_to_voltage(w),
                    iface.in_slit_width_to_voltage(iface.in_slit_bandwidth_to_width(w, i)),
                    iface.out_slit_width_to_voltage(iface.out_slit_bandwidth_to_width(w, o)),
                )
            except VsError:
                pass
        return self.voltages

    def _start_settling(self, status: str) -> None:
        self._settle_deadline = time.monotonic() + self.ready_timeout
        self.due = time.monotonic() + self.POLL_PERIOD
        self._set_state(DevState.MOVING, status)

    def _poll(self) -> Optional[bool]:
        """Reads the ready flags; None after a failure, which faults the device."""
        assert self._iface is not None
        try:
            ready = self._iface.ready
        except VsError as error:
            self._device_error(error, "Reading the ready flags")
            return None
        self._set_ready(ready)
        return ready

    def read_ready(self) -> bool:
        """The ready flags of all three mechanisms, read now."""
        self._usable()
        ready = self._poll()
        if ready is None:
            raise DeviceRefusal("VsMonochromator_Fault", self.state_status[1])
        if ready and self._scan is None and self.state == DevState.MOVING:
            self.due = None
            self._set_state(DevState.ON, self._idle_status())
        return ready

    def shut(self, which: str, shut: bool) -> None:
        """Shuts or opens the grating (``"grating"``), ``"in_slit"`` or ``"out_slit"``."""
        iface = self._usable()
        try:
            getattr(iface, "shut_" + which)(shut)
        except VsError as error:
            self._device_error(error, "Setting a shutter")
            raise
        self.shutters[which] = bool(shut)

    def set_grating_lines(self, lines: int) -> core.Limits:
        """Sets the grating's line count, which resets the calibration; returns the new limits."""
        iface = self._usable()
        if self._scan is not None:
            raise DeviceRefusal("VsMonochromator_Scanning", "A scan is running: run Stop first.")
        iface.grating_lines = lines
        self._read_calibration()
        # The calibration changed: the set points no longer say where the instrument stands.
        if self.position_known:
            self.position_known = False
            self.voltages = None
            for name, value in (
                ("Wavelength", self.wavelength),
                ("InBandwidth", self.in_bandwidth),
                ("OutBandwidth", self.out_bandwidth),
            ):
                self._publish(name, value, False)
        assert self.limits is not None
        return self.limits

    # Scans

    def scan(self, start: float, stop: float, step: float, dwell: float) -> int:
        """Starts a scan from ``start`` to ``stop`` nm in steps of ``step``, ``dwell`` s at each point.

        Returns the number of points. The end points are checked first; the
        scan then runs from the worker's ticks.
        """
        iface = self._usable()
        if self._scan is not None:
            raise DeviceRefusal("VsMonochromator_Scanning", "A scan is running already: run Stop first.")
        if not all(math.isfinite(v) for v in (start, stop, step, dwell)) or step == 0 or dwell < 0:
            raise DeviceRefusal(
                "VsMonochromator_BadScan", "Scan needs finite values, a step other than 0 and a dwell of 0 s or more."
            )
        count = int(math.floor(abs(stop - start) / abs(step) + 1e-9)) + 1
        if count > 1_000_000:
            raise DeviceRefusal("VsMonochromator_BadScan", f"Scan of {count} points refused: at most 1000000.")
        direction = 1.0 if stop >= start else -1.0
        points = [start + direction * abs(step) * n for n in range(count)]
        if self.in_bandwidth is None or self.out_bandwidth is None:
            raise DeviceRefusal("VsMonochromator_NoBandwidth", "The bandwidths are not known.")
        for point in (points[0], points[-1]):
            iface.validate(point, self.in_bandwidth, self.out_bandwidth)
        self._scan = _Scan(points, dwell)
        self._step(time.monotonic())
        return count

    def stop(self) -> None:
        """Ends a scan at once; the last move still settles (the state follows the ready flags)."""
        if self._scan is None:
            return
        self._scan = None
        if self.state == DevState.MOVING:
            self._start_settling(self._moving_status())

    def _step(self, now: float) -> None:
        scan = self._scan
        assert scan is not None
        if scan.index >= len(scan.points):
            self._scan = None
            self.due = None
            self._set_state(DevState.ON, self._idle_status())
            return
        point = scan.points[scan.index]
        scan.index += 1
        try:
            self._move(point, None, None)
        except (VsError, DeviceRefusal) as error:
            if self.state != DevState.FAULT:
                self._fault(f"Scan stopped at {point:g} nm: {error}")
            return
        scan.settling = True
        self._settle_deadline = now + self.ready_timeout
        self.due = now + self.POLL_PERIOD
        self._set_state(DevState.MOVING, self._moving_status())

    # Worker hooks

    def tick(self, now: float) -> None:
        """Polls a settling move and advances a scan when due."""
        if self.due is None or now < self.due or self._iface is None:
            return
        scan = self._scan
        if scan is not None and not scan.settling:
            self._step(now)
            return
        ready = self._poll()
        if ready is None:
            return
        if not ready:
            if now > self._settle_deadline:
                late = f"{self.label} was not ready {self.ready_timeout:g} s after the move to {self.wavelength:g} nm."
                self._fault(late)
            else:
                self.due = now + self.POLL_PERIOD
            return
        if scan is not None:
            scan.settling = False
            self.due = now + scan.dwell
        else:
            self.due = None
            self._set_state(DevState.ON, self._idle_status())

    def failed(self, error: Exception) -> None:
        """A worker hook raised: the device goes to FAULT with the error."""
        self._fault(f"Internal error: {type(error).__name__}: {error}")

    def check_health(self, reports: list[str]) -> None:
        """Driver reports came in from a timer: checks that the interface still answers."""
        if self._iface is None or self.state in (DevState.OFF, DevState.FAULT):
            return
        try:
            self._iface.ready_flags
        except VsError as error:
            self._device_error(error, f"{self.label} was lost: reading its ready flags", reports)


class _EventPusher:
    """Pushes change events from a thread of its own, so that the worker never waits for Tango."""

    def __init__(self, device: "VsMonochromator") -> None:
        self._device = device
        self._queue: "queue.SimpleQueue[Optional[tuple[str, Any, bool]]]" = queue.SimpleQueue()
        self._closed = False
        self._thread = threading.Thread(target=self._run, name="VsMonochromator events", daemon=True)
        self._thread.start()

    def put(self, name: str, value: Any, valid: bool = True) -> None:
        self._queue.put((name, value, valid))

    def close(self) -> None:
        # No join: a push waits for the device's lock, which the caller may hold.
        self._closed = True
        self._queue.put(None)

    def _run(self) -> None:
        with tango.EnsureOmniThread():
            while True:
                item = self._queue.get()
                if item is None or self._closed:
                    return
                name, value, valid = item
                try:
                    if name == "State":
                        self._device.set_state(value)
                        self._device.push_change_event("State")
                    elif valid:
                        self._device.push_change_event(name, value)
                    else:
                        invalid = 0.0 if value is None else value
                        self._device.push_change_event(name, invalid, time.time(), AttrQuality.ATTR_INVALID)
                except tango.DevFailed:
                    pass  # no client is left to tell


def _throw(error: BaseException, origin: str) -> None:
    """Raises ``error`` again as a Tango exception that carries its code, name and message."""
    if isinstance(error, VsError):
        tango.Except.throw_exception(error.name, str(error), origin)
    if isinstance(error, DeviceRefusal):
        tango.Except.throw_exception(error.reason, str(error), origin)
    if isinstance(error, CallTimeout):
        tango.Except.throw_exception("VsMonochromator_Timeout", str(error), origin)
    tango.Except.throw_exception("VsMonochromator_Error", f"{type(error).__name__}: {error}", origin)


_NM = dict(dtype=float, unit="nm", format="%8.3f")
_LIMIT = dict(_NM, access=AttrWriteType.READ)
_MOTION = dict(_NM, access=AttrWriteType.READ_WRITE)
_VOLTS = dict(dtype=float, unit="V", format="%8.4f", access=AttrWriteType.READ)
_SHUTTER = dict(dtype=bool, access=AttrWriteType.READ_WRITE)


class VsMonochromator(Device):
    """A Velospec scanning monochromator driven through vsLibrary.

    Writing Wavelength, InBandwidth or OutBandwidth moves it; the state is
    MOVING until all three mechanisms report ready, then ON. Change events
    are pushed for Wavelength, the bandwidths, Ready and State.
    """

    Interface = device_property(dtype=str, default_value="", doc="Interface name; empty: the library's default")
    SatelliteFolder = class_property(
        dtype=str,
        default_value="",
        doc="Folder whose satellites replace those the library found, for every device of the server; "
        "empty: keep them",
    )
    CallTimeout = device_property(dtype=float, default_value=2.0, doc="Seconds a request waits for the library")
    OpenTimeout = device_property(dtype=float, default_value=10.0, doc="Seconds Open waits for the library")
    ReadyTimeout = device_property(
        dtype=float, default_value=10.0, doc="Seconds a move may take to settle before the device goes to FAULT"
    )

    # Lifecycle

    def init_device(self) -> None:
        # Events and the instrument come first, so that whatever fails below
        # leaves a device that reports it and pushes its events.
        self._events = _EventPusher(self)
        attributes = self.get_device_attr()
        self._event_attributes = {}
        for name in ("State", "Wavelength", "InBandwidth", "OutBandwidth", "Ready"):
            self.set_change_event(name, True, False)
            self._event_attributes[name] = attributes.get_attr_by_name(name)
        self._note = ""
        self._worker = LibraryWorker.get()
        self._mono = Monochromator(self._worker, self.get_name(), None, 10.0, self._publish)
        self.set_state(DevState.OFF)
        if self._read_properties():
            self._open("init_device")

    def _publish(self, name: str, value: Any, valid: bool) -> None:
        # Checked here, so that an event nobody listens to wakes no thread.
        if self._event_attributes[name].change_event_subscribed():
            self._events.put(name, value, valid)

    def _read_properties(self) -> bool:
        """Reads the properties into the instrument; on failure the device goes to FAULT with the reason."""
        try:
            self.get_device_properties()
        except (tango.DevFailed, ValueError, TypeError) as failure:
            # Tango's own failures, and a value that does not convert to the property's type.
            if isinstance(failure, tango.DevFailed):
                reason = "; ".join(f"{e.reason}: {e.desc.strip()}" for e in failure.args)
            else:
                reason = f"{self._unconvertible()}: {failure}"
            text = f"Reading the device's properties failed: {reason}\nRun Init once they read, or Open to try again."
            self._worker.call(lambda: self._mono.fault(text), self._timeout(self.OpenTimeout))
            return False
        mono = self._mono
        mono.interface_name = (self.Interface or "").strip() or None
        mono.ready_timeout = self.ReadyTimeout
        self._properties_read = True
        return True

    def _unconvertible(self) -> str:
        """Names the device properties whose stored value does not convert."""
        declared = self.get_device_class().device_property_list
        names = []
        for name, declaration in declared.items():
            try:
                self.prop_util.get_device_properties(self, {}, {name: copy.deepcopy(declaration)})
            except (ValueError, TypeError):
                names.append(name)
        return "property " + ", ".join(names) if names else "a property"

    @staticmethod
    def _timeout(seconds: Optional[float]) -> float:
        # Before the properties were ever read they are None.
        return 10.0 if seconds is None else seconds

    def _open(self, origin: str) -> None:
        try:
            self._call(self._open_job, origin, self.OpenTimeout)
        except tango.DevFailed:
            if origin != "init_device":
                raise  # Open tells its client; Init leaves FAULT with the reason in the status
        self._describe_limits()

    def _open_job(self) -> None:
        self._worker.use_folder(self.SatelliteFolder)
        self._mono.open()

    def delete_device(self) -> None:
        try:
            self._worker.call(self._mono.close, self._timeout(self.OpenTimeout))
        except (VsError, CallTimeout):
            pass
        self._events.close()

    def dev_state(self) -> DevState:
        return self._mono.state_status[0]

    def dev_status(self) -> str:
        return self._mono.state_status[1] + self._note

    def _call(self, job: Callable[[], T], origin: str, timeout: Optional[float] = None) -> T:
        try:
            return self._worker.call(job, self._timeout(self.CallTimeout if timeout is None else timeout))
        except (VsError, DeviceRefusal, CallTimeout, LibraryNotFoundError, WrongThreadError, OSError) as error:
            _throw(error, f"VsMonochromator.{origin}")
            raise  # not reached

    def _describe_limits(self) -> None:
        """Puts the interface's range into the descriptions of the motion attributes.

        Tango stores attribute descriptions in its database. When it cannot,
        the change that led here has still been made: the status notes it.
        """
        limits = self._mono.limits
        if limits is None or not self._mono.is_open:
            return
        ranges = {
            "Wavelength": ("Centre wavelength", limits.min_wavelength, limits.max_wavelength),
            "InBandwidth": ("Input slit bandwidth", limits.min_in_slit, limits.max_in_slit),
            "OutBandwidth": ("Output slit bandwidth", limits.min_out_slit, limits.max_out_slit),
        }
        attributes = self.get_device_attr()
        try:
            for name, (what, low, high) in ranges.items():
                attr = attributes.get_attr_by_name(name)
                properties = attr.get_properties()
                properties.description = f"{what}, {low:g} to {high:g} nm; a write moves the monochromator"
                attr.set_properties(properties)
            self._note = ""
        except tango.DevFailed as failure:
            self._note = (
                "\nNote: the new limits are in force, but the attribute descriptions that show them could not be "
                f"stored in the Tango database: {failure.args[0].desc.strip()}"
            )
            self.warn_stream(self._note.strip())

    def _value(self, value: Optional[float]) -> Any:
        if value is None or not self._mono.position_known:
            return (0.0 if value is None else value), time.time(), AttrQuality.ATTR_INVALID
        quality = AttrQuality.ATTR_CHANGING if self._mono.state == DevState.MOVING else AttrQuality.ATTR_VALID
        return value, time.time(), quality

    # Motion

    @attribute(label="Wavelength", doc="Centre wavelength; a write moves the monochromator", **_MOTION)
    def Wavelength(self) -> Any:
        return self._value(self._mono.wavelength)

    @Wavelength.write  # type: ignore[no-redef]
    def Wavelength(self, value: float) -> None:
        self._call(lambda: self._mono.move(wavelength=value), "write_Wavelength")

    @attribute(label="Input bandwidth", doc="Input slit bandwidth; a write moves the slit", **_MOTION)
    def InBandwidth(self) -> Any:
        return self._value(self._mono.in_bandwidth)

    @InBandwidth.write  # type: ignore[no-redef]
    def InBandwidth(self, value: float) -> None:
        self._call(lambda: self._mono.move(in_bandwidth=value), "write_InBandwidth")

    @attribute(label="Output bandwidth", doc="Output slit bandwidth; a write moves the slit", **_MOTION)
    def OutBandwidth(self) -> Any:
        return self._value(self._mono.out_bandwidth)

    @OutBandwidth.write  # type: ignore[no-redef]
    def OutBandwidth(self, value: float) -> None:
        self._call(lambda: self._mono.move(out_bandwidth=value), "write_OutBandwidth")

    @attribute(dtype=bool, label="Ready", doc="True once grating and both slits have settled (read from the device)")
    def Ready(self) -> bool:
        return self._call(self._mono.read_ready, "read_Ready")

    # Shutters and calibration

    @attribute(label="Grating shut", doc="Grating shutter as last set", **_SHUTTER)
    def GratingShut(self) -> bool:
        return self._mono.shutters["grating"]

    @GratingShut.write  # type: ignore[no-redef]
    def GratingShut(self, value: bool) -> None:
        self._call(lambda: self._mono.shut("grating", value), "write_GratingShut")

    @attribute(label="Input slit shut", doc="Input slit shutter as last set", **_SHUTTER)
    def InSlitShut(self) -> bool:
        return self._mono.shutters["in_slit"]

    @InSlitShut.write  # type: ignore[no-redef]
    def InSlitShut(self, value: bool) -> None:
        self._call(lambda: self._mono.shut("in_slit", value), "write_InSlitShut")

    @attribute(label="Output slit shut", doc="Output slit shutter as last set", **_SHUTTER)
    def OutSlitShut(self) -> bool:
        return self._mono.shutters["out_slit"]

    @OutSlitShut.write  # type: ignore[no-redef]
    def OutSlitShut(self, value: bool) -> None:
        self._call(lambda: self._mono.shut("out_slit", value), "write_OutSlitShut")

    @attribute(
        dtype=int,
        access=AttrWriteType.READ_WRITE,
        unit="lines/mm",
        format="%d",
        label="Grating lines",
        doc="Grating lines per mm; a write resets the calibration and the limits to that grating's defaults",
    )
    def GratingLines(self) -> Any:
        return self._known(self._mono.grating_lines)

    @GratingLines.write  # type: ignore[no-redef]
    def GratingLines(self, value: int) -> None:
        self._call(lambda: self._mono.set_grating_lines(value), "write_GratingLines")
        self._describe_limits()

    def _known(self, value: Any) -> Any:
        """What the open interface reports; INVALID while no interface is open."""
        quality = AttrQuality.ATTR_VALID if self._mono.is_open else AttrQuality.ATTR_INVALID
        return value, time.time(), quality

    def _limit(self, field: str) -> Any:
        limits = self._mono.limits
        return self._known(0.0 if limits is None else getattr(limits, field))

    @attribute(label="Minimum wavelength", **_LIMIT)
    def MinWavelength(self) -> Any:
        return self._limit("min_wavelength")

    @attribute(label="Maximum wavelength", **_LIMIT)
    def MaxWavelength(self) -> Any:
        return self._limit("max_wavelength")

    @attribute(label="Minimum input bandwidth", **_LIMIT)
    def MinInBandwidth(self) -> Any:
        return self._limit("min_in_slit")

    @attribute(label="Maximum input bandwidth", **_LIMIT)
    def MaxInBandwidth(self) -> Any:
        return self._limit("max_in_slit")

    @attribute(label="Minimum output bandwidth", **_LIMIT)
    def MinOutBandwidth(self) -> Any:
        return self._limit("min_out_slit")

    @attribute(label="Maximum output bandwidth", **_LIMIT)
    def MaxOutBandwidth(self) -> Any:
        return self._limit("max_out_slit")

    @attribute(dtype=(bool,), max_dim_x=2, label="Slits driven", doc="Whether the input and the output slit are driven")
    def SlitsDriven(self) -> Any:
        return self._known(self._mono.slits_driven)

    def _voltage(self, index: int) -> Any:
        voltages = self._call(self._mono.drive_voltages, "read_voltage")
        return self._value(None if voltages is None else voltages[index])

    @attribute(label="Grating voltage", doc="Grating drive voltage of the last move", **_VOLTS)
    def GratingVoltage(self) -> Any:
        return self._voltage(0)

    @attribute(label="Input slit voltage", doc="Input slit drive voltage of the last move", **_VOLTS)
    def InSlitVoltage(self) -> Any:
        return self._voltage(1)

    @attribute(label="Output slit voltage", doc="Output slit drive voltage of the last move", **_VOLTS)
    def OutSlitVoltage(self) -> Any:
        return self._voltage(2)

    # Commands

    @command(doc_in="Opens the interface (again after a fault)")
    def Open(self) -> None:
        if not getattr(self, "_properties_read", False) and not self._read_properties():
            tango.Except.throw_exception("VsMonochromator_Properties", self._mono.state_status[1], "VsMonochromator.Open")
        self._open("Open")

    @command(doc_in="Closes the interface; the device goes OFF")
    def Close(self) -> None:
        self._call(self._mono.close, "Close", self.OpenTimeout)

    @command(doc_in="Ends a scan at once; the last move still settles")
    def Stop(self) -> None:
        self._call(self._mono.stop, "Stop")

    @command(
        dtype_in=(float,),
        doc_in="from, to, step (nm), dwell (s): at each point, moves, waits for ready, then dwells",
        dtype_out=int,
        doc_out="the number of points",
    )
    def Scan(self, argin: list[float]) -> int:
        if len(argin) != 4:
            text = "Scan takes four values: from, to, step (nm), dwell (s)."
            tango.Except.throw_exception("VsMonochromator_BadScan", text, "VsMonochromator.Scan")
        start, stop, step, dwell = (float(v) for v in argin)
        return self._call(lambda: self._mono.scan(start, stop, step, dwell), "Scan")


def main(args: Optional[list[str]] = None, **kwargs: Any) -> None:
    """Runs the device server; ``args``: what follows the program name, ``<instance> [Tango options]``.

    The server is named VsMonochromator however it was started (also as
    ``python3 -m vslibrary.tango_server``): Tango takes the name from the
    first argument.
    """
    if args is None:
        args = sys.argv[1:]
    run((VsMonochromator,), args=["VsMonochromator", *args], **kwargs)


if __name__ == "__main__":
    main()
