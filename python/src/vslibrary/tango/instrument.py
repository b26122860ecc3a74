"""The instrument behind a VsMonochromator device: its state machine and its scan sequencer.

``Monochromator`` opens one interface, moves it, follows the ready flags
while a move settles, runs scans point by point and decides the state
(``InstrumentState``) and the status text. It knows nothing of Tango: it
runs on the library's worker, takes the time from an injected clock and
hands its change events to a ``publish`` callable.
"""

from __future__ import annotations

import enum
import math
import time
from typing import Any, Callable, NamedTuple, Optional, Protocol, TypeVar

from ..codes import ResultCode
from ..errors import LibraryNotFoundError, VsError, WrongThreadError
from ..interface import Limits, Ready, SlitsDriven
from ..library import last_scan
from ..registry import interfaces
from ..registry import open as open_interface
from .executor import STARTUP_ERRORS, WorkerClient

__all__ = ["InstrumentState", "Monochromator", "DeviceRefusal", "InstrumentHost", "InstrumentInterface", "Quality", "Snapshot"]

T = TypeVar("T")


class InstrumentState(enum.Enum):
    """OFF: closed; ON: open and ready; MOVING: a move or a scan is under way; FAULT: see the status."""

    OFF = "OFF"
    ON = "ON"
    MOVING = "MOVING"
    FAULT = "FAULT"


class Quality(enum.Enum):
    """How far a published value describes the instrument: CHANGING while a move settles, INVALID when unknown."""

    VALID = "VALID"
    CHANGING = "CHANGING"
    INVALID = "INVALID"


_POSITIONS = (("Wavelength", "wavelength"), ("InBandwidth", "in_bandwidth"), ("OutBandwidth", "out_bandwidth"))


class Snapshot(NamedTuple):
    """What the instrument knew at one moment (``taken``, on its clock), read by other threads as a whole.

    ``position_quality`` applies to the three set points; a set point that
    is None is INVALID. A tuple, as the worker takes one after every request.
    """

    taken: float
    state: InstrumentState
    status: str
    is_open: bool
    wavelength: Optional[float]
    in_bandwidth: Optional[float]
    out_bandwidth: Optional[float]
    position_quality: Quality
    ready: bool
    shutters: tuple[bool, bool, bool]  # grating, input slit, output slit
    limits: Optional[Limits]
    grating_lines: int
    slits_driven: tuple[bool, bool]
    voltages: Optional[tuple[float, float, float]]


class InstrumentInterface(Protocol):
    """What the instrument uses of an open interface (``vslibrary.Interface``)."""

    @property
    def name(self) -> Optional[str]: ...
    @property
    def handle(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    @property
    def ready(self) -> bool: ...
    @property
    def ready_flags(self) -> Ready: ...
    @property
    def limits(self) -> Limits: ...
    @property
    def slits_driven(self) -> SlitsDriven: ...
    @property
    def grating_lines(self) -> int: ...
    @grating_lines.setter
    def grating_lines(self, lines: int) -> None: ...
    def close(self) -> None: ...
    def validate(self, wavelength: float, in_bandwidth: float, out_bandwidth: float) -> None: ...
    def move(self, wavelength: float, in_bandwidth: float, out_bandwidth: float, wait: bool = ...) -> None: ...
    def shut_grating(self, shut: bool = ...) -> None: ...
    def shut_in_slit(self, shut: bool = ...) -> None: ...
    def shut_out_slit(self, shut: bool = ...) -> None: ...
    def wavelength_to_voltage(self, wavelength: float) -> float: ...
    def in_slit_bandwidth_to_width(self, wavelength: float, bandwidth: float) -> float: ...
    def out_slit_bandwidth_to_width(self, wavelength: float, bandwidth: float) -> float: ...
    def in_slit_width_to_voltage(self, width: float) -> float: ...
    def out_slit_width_to_voltage(self, width: float) -> float: ...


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

class DeviceRefusal(Exception):
    """A request the device does not take in its present state; ``reason`` names the kind."""

    def __init__(self, reason: str, text: str) -> None:
        super().__init__(text)
        self.reason = reason


class _Scan:
    """A scan in progress: the points, the dwell and where it stands."""

    def __init__(self, points: list[float], dwell: float) -> None:
        self.points = points
        self.dwell = dwell
        self.index = 0  # the next point to move to
        self.settling = False


class InstrumentHost(Protocol):
    """What the instrument needs of the thread it runs on (``LibraryWorker``)."""

    load_error: Optional[BaseException]
    holders: dict[int, tuple[str, str]]

    def attach(self, client: WorkerClient) -> None: ...
    def detach(self, client: WorkerClient) -> None: ...


class Monochromator:
    """The device's view of one interface. Every method runs on the worker.

    The Tango side reads the plain attributes below (state, status, the
    last set values) without the worker; only the worker writes them.
    ``publish(name, value, valid)`` hands a change event to the device;
    ``owner`` names the device in messages to other devices. ``clock``
    gives the time in seconds, on the clock of the ``now`` that ``tick``
    receives; ``opener`` opens an interface by name (None: the library's
    default).
    """

    POLL_PERIOD = 0.01

    def __init__(
        self,
        worker: InstrumentHost,
        owner: str,
        interface: Optional[str],
        ready_timeout: float,
        publish: Callable[[str, Any, Quality], None],
        clock: Callable[[], float] = time.monotonic,
        opener: Callable[[Optional[str]], InstrumentInterface] = open_interface,
    ) -> None:
        self.worker = worker
        self._clock = clock
        self._opener = opener
        self.owner = owner
        self.interface_name = interface
        self.ready_timeout = ready_timeout
        self._publish_event = publish
        self._iface: Optional[InstrumentInterface] = None
        self._opened_as: Optional[str] = None  # the name the library opened, when known
        self.state_status: tuple[InstrumentState, str] = (InstrumentState.OFF, "Closed. Run Open to open the interface.")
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
        self.limits: Optional[Limits] = None
        self.grating_lines = 0
        self.slits_driven = (False, False)
        self.due: Optional[float] = None
        self._settle_deadline = 0.0
        self._scan: Optional[_Scan] = None
        self._published: dict[str, tuple[Optional[float], Quality]] = {}
        self.snapshot = self._take()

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
        return self._iface is not None and self.state in (InstrumentState.ON, InstrumentState.MOVING)

    def _publish(self, name: str, value: Any, quality: Quality = Quality.VALID) -> None:
        self._publish_event(name, value, quality)

    def _position_quality(self) -> Quality:
        if not self.is_open or not self.position_known:
            return Quality.INVALID
        return Quality.CHANGING if self.state == InstrumentState.MOVING else Quality.VALID

    def refresh(self) -> None:
        """Publishes each set point whose value or quality changed, and takes a new snapshot."""
        position_quality = self._position_quality()
        for name, field in _POSITIONS:
            value = getattr(self, field)
            published = (value, Quality.INVALID if value is None else position_quality)
            if self._published.get(name) != published:
                self._published[name] = published
                self._publish(name, *published)
        self.snapshot = self._take(position_quality)

    def _take(self, position_quality: Quality = Quality.INVALID) -> Snapshot:
        state, status = self.state_status
        shutters = self.shutters
        return Snapshot(
            taken=self._clock(),
            state=state,
            status=status,
            is_open=self.is_open,
            wavelength=self.wavelength,
            in_bandwidth=self.in_bandwidth,
            out_bandwidth=self.out_bandwidth,
            position_quality=position_quality,
            ready=self.ready,
            shutters=(shutters["grating"], shutters["in_slit"], shutters["out_slit"]),
            limits=self.limits,
            grating_lines=self.grating_lines,
            slits_driven=self.slits_driven,
            voltages=self.voltages,
        )

    def fault(self, text: str) -> None:
        """Puts the device in FAULT with ``text`` as its status."""
        self._fault(text)

    @property
    def state(self) -> InstrumentState:
        return self.state_status[0]

    @property
    def scanning(self) -> bool:
        return self._scan is not None

    def _set_state(self, state: InstrumentState, status: str) -> None:
        changed = state != self.state
        self.state_status = (state, status)
        if changed:
            self._publish("State", state)
        self.refresh()

    def _set_ready(self, ready: bool) -> None:
        if ready != self.ready:
            self.ready = ready
            self._publish("Ready", ready)

    def _fault(self, text: str) -> None:
        self._scan = None
        self.due = None
        self._set_state(InstrumentState.FAULT, text)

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

    def _usable(self) -> InstrumentInterface:
        if self.state == InstrumentState.FAULT:
            raise DeviceRefusal("VsMonochromator_Fault", "The device is in FAULT: " + self.state_status[1])
        if self._iface is None or self.state == InstrumentState.OFF:
            raise DeviceRefusal("VsMonochromator_Closed", "The interface is closed: run Open first.")
        return self._iface

    # Opening and closing

    def open(self) -> None:
        """Opens the interface (again after a fault); reads its limits and ready flags."""
        if self._iface is not None and self.state != InstrumentState.FAULT:
            return
        self._discard()
        try:
            if self.worker.load_error is not None:
                raise self.worker.load_error
            self._refuse_held(self.interface_name)
            if self.interface_name:
                iface = self._opener(self.interface_name)
            else:
                iface = self._opener(None)
                self._opened_as = iface.name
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
        except STARTUP_ERRORS as error:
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
            self._set_state(InstrumentState.ON, self._idle_status())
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
            names = interfaces()
        except VsError as error:
            if error.code != ResultCode.vs_Err_No_IO_Library:
                return ""
            return Monochromator._no_satellites(error)
        if not names:
            return "The library found no interfaces: put the satellites where it looks, or set SatelliteFolder."
        return "The library lists: " + ", ".join(repr(name) for name in names) + "."

    def folder_failure(self, folder: str, error: Exception) -> str:
        """Says why the satellites of the SatelliteFolder ``folder`` did not load, or the library itself."""
        if not folder or isinstance(error, (LibraryNotFoundError, WrongThreadError)):
            return f"Opening {self.label} failed: {error}"
        if isinstance(error, VsError) and error.code == ResultCode.vs_Err_No_IO_Library:
            return f"SatelliteFolder '{folder}' holds no satellite the library loads.\n" + self._no_satellites(error)
        return f"Loading the satellites of SatelliteFolder '{folder}' failed: {error}"

    @staticmethod
    def _no_satellites(error: VsError) -> str:
        """Says that no satellite was found, where the library looked and what it refused there."""
        text = f"The library found no satellite: {error.name} ({int(error.code)}): {error.message}"
        searched = last_scan()
        if searched:
            text += "\nIt searched: " + ", ".join(scanned.folder for scanned in searched) + "."
            refused = [
                f"{finding.file} ({finding.reason})"
                for scanned in searched
                for finding in scanned.findings
                if not finding.loaded
            ]
            if refused:
                text += "\nIt refused: " + "; ".join(refused) + "."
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
        self._set_state(InstrumentState.OFF, "Closed. Run Open to open the interface.")
        if iface is not None and not iface.closed:
            iface.close()

    def _discard(self) -> None:
        iface, self._iface = self._iface, None
        self._scan = None
        self.due = None
        self.worker.detach(self)
        if iface is not None:
            self.worker.holders.pop(iface.handle, None)
        if iface is not None and self.state == InstrumentState.FAULT:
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
        # Published by the state change that follows, with their quality.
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
        self._settle_deadline = self._clock() + self.ready_timeout
        self.due = self._clock() + self.POLL_PERIOD
        self._set_state(InstrumentState.MOVING, status)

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
        if ready and self._scan is None and self.state == InstrumentState.MOVING:
            self.due = None
            self._set_state(InstrumentState.ON, self._idle_status())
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

    def set_grating_lines(self, lines: int) -> Limits:
        """Sets the grating's line count, which resets the calibration; returns the new limits."""
        iface = self._usable()
        if self._scan is not None:
            raise DeviceRefusal("VsMonochromator_Scanning", "A scan is running: run Stop first.")
        iface.grating_lines = lines
        self._read_calibration()
        # The calibration changed: the set points no longer say where the instrument stands.
        self.position_known = False
        self.voltages = None
        self.refresh()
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
        self._step(self._clock())
        return count

    def stop(self) -> None:
        """Ends a scan at once; the last move still settles (the state follows the ready flags)."""
        if self._scan is None:
            return
        self._scan = None
        if self.state == InstrumentState.MOVING:
            self._start_settling(self._moving_status())

    def _step(self, now: float) -> None:
        scan = self._scan
        assert scan is not None
        if scan.index >= len(scan.points):
            self._scan = None
            self.due = None
            self._set_state(InstrumentState.ON, self._idle_status())
            return
        point = scan.points[scan.index]
        scan.index += 1
        try:
            self._move(point, None, None)
        except (VsError, DeviceRefusal) as error:
            if self.state != InstrumentState.FAULT:
                self._fault(f"Scan stopped at {point:g} nm: {error}")
            return
        scan.settling = True
        self._settle_deadline = now + self.ready_timeout
        self.due = now + self.POLL_PERIOD
        self._set_state(InstrumentState.MOVING, self._moving_status())

    # Worker hooks

    def tick(self, now: float) -> None:
        """Polls a settling move and advances a scan when due; a new snapshot follows."""
        if self.due is None or now < self.due or self._iface is None:
            return
        self._tick(now)
        self.refresh()

    def _tick(self, now: float) -> None:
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
            self._set_state(InstrumentState.ON, self._idle_status())

    def failed(self, error: Exception) -> None:
        """A worker hook raised: the device goes to FAULT with the error."""
        self._fault(f"Internal error: {type(error).__name__}: {error}")

    def check_health(self, reports: list[str]) -> None:
        """Driver reports came in from a timer: checks that the interface still answers."""
        if self._iface is None or self.state in (InstrumentState.OFF, InstrumentState.FAULT):
            return
        try:
            self._iface.ready_flags
        except VsError as error:
            self._device_error(error, f"{self.label} was lost: reading its ready flags", reports)
