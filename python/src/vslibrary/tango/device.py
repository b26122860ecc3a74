"""The Tango device ``VsMonochromator``: the Tango side of one ``Monochromator``.

Tango's threads only hand work to the process's ``LibraryWorker`` and wait
for the answer with a time-out; no library call is made on a Tango thread.
Change events leave through a thread of the device's own, so the worker
never waits for Tango.
"""

from __future__ import annotations

import copy
import queue
import sys
import threading
import time
from typing import Any, Callable, Optional, TypeVar

import tango
from tango import AttrQuality, AttrWriteType, DevState
from tango.server import Device, attribute, class_property, command, device_property, run

from ..errors import LibraryNotFoundError, VsError, WrongThreadError
from .executor import STARTUP_ERRORS, LibraryWorker, WorkerTimeout
from .instrument import DeviceRefusal, InstrumentState, Monochromator, Quality, Snapshot

__all__ = ["VsMonochromator", "main"]

T = TypeVar("T")

DOCS = "docs/tango.md in the source tree; /usr/share/doc/python3-vslibrary/tango.md where installed"
_DESCRIPTION = "Velospec scanning monochromator through vsLibrary; see " + DOCS.split(";")[0]

_QUALITIES = {
    Quality.VALID: AttrQuality.ATTR_VALID,
    Quality.CHANGING: AttrQuality.ATTR_CHANGING,
    Quality.INVALID: AttrQuality.ATTR_INVALID,
}

_DEV_STATES = {
    InstrumentState.OFF: DevState.OFF,
    InstrumentState.ON: DevState.ON,
    InstrumentState.MOVING: DevState.MOVING,
    InstrumentState.FAULT: DevState.FAULT,
}


class _EventPusher:
    """Pushes change events from a thread of its own, so that the worker never waits for Tango."""

    def __init__(self, device: "VsMonochromator") -> None:
        self._device = device
        self._queue: "queue.SimpleQueue[Optional[tuple[str, Any, Quality]]]" = queue.SimpleQueue()
        self._closed = False
        self._thread = threading.Thread(target=self._run, name="VsMonochromator events", daemon=True)
        self._thread.start()

    def put(self, name: str, value: Any, quality: Quality) -> None:
        self._queue.put((name, value, quality))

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
                name, value, quality = item
                try:
                    if name == "State":
                        # With its value: the instrument may have moved on by now,
                        # and an event that read it would drop this one.
                        self._device.set_state(_DEV_STATES[value])
                        self._device.push_change_event("State", _DEV_STATES[value])
                    elif quality == Quality.VALID:
                        self._device.push_change_event(name, value)
                    else:
                        shown = 0.0 if value is None else value
                        self._device.push_change_event(name, shown, time.time(), _QUALITIES[quality])
                except tango.DevFailed:
                    pass  # no client is left to tell


def _throw(error: BaseException, origin: str) -> None:
    """Raises ``error`` again as a Tango exception that carries its code, name and message."""
    if isinstance(error, VsError):
        # A short first line, as forms show one line; the detail below it.
        lines = [f"{error.name} ({int(error.code)}): {error.message}"]
        detail = error.detail.replace(error.message, "", 1).strip() if error.detail else ""
        lines += [detail] if detail else []
        lines += [f"Call: {error.call}"] if error.call else []
        lines += ["Driver reports: " + "; ".join(error.driver_errors)] if error.driver_errors else []
        tango.Except.throw_exception(error.name, "\n".join(lines), origin)
    if isinstance(error, DeviceRefusal):
        tango.Except.throw_exception(error.reason, str(error), origin)
    if isinstance(error, WorkerTimeout):
        tango.Except.throw_exception("VsMonochromator_Timeout", str(error), origin)
    tango.Except.throw_exception("VsMonochromator_Error", f"{type(error).__name__}: {error}", origin)


_FOLDER = "SatelliteFolder"
_FOLDER_DOC = (
    "Folder whose satellites replace those the library found, for every device of the server; empty: keep them"
)
_stored_folders_lock = threading.Lock()
_stored_folders: Optional[tuple[str, list[tuple[str, str]]]] = None


def _stored_satellite_folders(class_name: str) -> tuple[str, list[tuple[str, str]]]:
    """The class's ``SatelliteFolder``, and (device, folder) for each device of this server that stores one, by name.

    Read from the database once for all the server's devices, so that it
    does not matter which device initialises first. The class property is
    read here rather than declared: PyTango prints a warning for each
    declared class property that is absent, and this one is optional.
    """
    global _stored_folders
    with _stored_folders_lock:
        if _stored_folders is None:
            util = tango.Util.instance()
            own = ""
            found = []
            if tango.Util._UseDb:
                database = util.get_database()
                own = "\n".join(database.get_class_property(class_name, [_FOLDER])[_FOLDER]).strip()
                for name in sorted(database.get_device_name(util.get_ds_name(), class_name)):
                    values = database.get_device_property(name, [_FOLDER])[_FOLDER]
                    folder = "\n".join(values).strip()
                    if folder:
                        found.append((name, folder))
            _stored_folders = (own, found)
        return _stored_folders


_NM = dict(dtype=float, unit="nm", format="%8.3f")
_LIMIT = dict(_NM, access=AttrWriteType.READ)
_MOTION = dict(_NM, access=AttrWriteType.READ_WRITE)
_VOLTS = dict(dtype=float, unit="V", format="%8.4f", access=AttrWriteType.READ)
_SHUTTER = dict(dtype=bool, access=AttrWriteType.READ_WRITE)

# The motion attributes, with the fields of ``Limits`` that bound them.
_RANGES = {
    "Wavelength": ("min_wavelength", "max_wavelength"),
    "InBandwidth": ("min_in_slit", "max_in_slit"),
    "OutBandwidth": ("min_out_slit", "max_out_slit"),
}
_SHUTTERS = {"GratingShut": 0, "InSlitShut": 1, "OutSlitShut": 2}  # their place in ``Snapshot.shutters``


class VsMonochromator(Device):
    """A Velospec scanning monochromator driven through vsLibrary.

    Writing Wavelength, InBandwidth or OutBandwidth moves it; the state is
    MOVING until all three mechanisms report ready, then ON. Change events
    are pushed for Wavelength, the bandwidths, Ready and State; the set
    points carry CHANGING while a move settles. The motion attributes carry
    the interface's limits as min_value and max_value, and a configuration
    event follows each change of them.

    Reads are served from the worker's last snapshot of the instrument.
    Ready is read through the worker unless that snapshot is at most
    ``Monochromator.POLL_PERIOD`` old, which it always is while a move
    settles: the worker polls the ready flags at that period and takes a
    snapshot after each poll and after every request.
    """

    Interface = device_property(dtype=str, default_value="", doc="Interface name; empty: the library's default")
    CallTimeout = device_property(dtype=float, default_value=2.0, doc="Seconds a request waits for the library")
    OpenTimeout = device_property(dtype=float, default_value=10.0, doc="Seconds Open waits for the library")
    ReadyTimeout = device_property(
        dtype=float, default_value=10.0, doc="Seconds a move may take to settle before the device goes to FAULT"
    )

    # Lifecycle

    def __init__(self, cl: Any, name: str) -> None:
        # As Device.__init__, with a description of our own instead of Tango's "A Tango device".
        self._tango_properties: dict[str, Any] = {}
        tango.LatestDeviceImpl.__init__(self, cl, name, _DESCRIPTION)
        self.init_device()

    def init_device(self) -> None:
        # Events and the instrument come first, so that whatever fails below
        # leaves a device that reports it and pushes its events.
        self._events = _EventPusher(self)
        attributes = self.get_device_attr()
        self._event_attributes = {}
        for name in ("State", "Wavelength", "InBandwidth", "OutBandwidth", "Ready"):
            self.set_change_event(name, True, False)
            self._event_attributes[name] = attributes.get_attr_by_name(name)
        self._set_points = {
            name: attributes.get_w_attr_by_name(name) for name in (*_RANGES, *_SHUTTERS, "GratingLines")
        }
        self._ranges_set: dict[str, tuple[float, float]] = {}
        self._note = ""
        self._folder = ""
        self._folder_note = ""
        self._worker = LibraryWorker.get()
        self._mono = Monochromator(self._worker, self.get_name(), None, 10.0, self._publish)
        self.set_state(DevState.OFF)  # until the instrument says otherwise
        if self._read_properties():
            self._open("init_device")

    def _publish(self, name: str, value: Any, quality: Quality) -> None:
        # Checked here, so that an event nobody listens to wakes no thread.
        if self._event_attributes[name].change_event_subscribed():
            self._events.put(name, value, quality)

    def _read_properties(self) -> bool:
        """Reads the properties into the instrument; on failure the device goes to FAULT with the reason."""
        self._properties_read = False
        try:
            self.get_device_properties()
            self._choose_folder()
        except (tango.DevFailed, ValueError, TypeError) as failure:
            # Tango's own failures, and a value that does not convert to the property's type.
            if isinstance(failure, tango.DevFailed):
                reason = "; ".join(f"{e.reason}: {e.desc.strip()}" for e in failure.args)
            else:
                reason = f"{self._unconvertible()}: {failure}"
            text = f"Reading the device's properties failed: {reason}\nRun Init once they read, or Open to try again."
            self._worker_call(lambda: self._mono.fault(text), self._timeout(self.OpenTimeout))
            return False
        mono = self._mono
        mono.interface_name = (self.Interface or "").strip() or None
        mono.ready_timeout = self.ReadyTimeout
        self._properties_read = True
        return True

    def _choose_folder(self) -> None:
        """Chooses the satellite folder: the class property, else the first device-level one stored for the server.

        Devices once carried ``SatelliteFolder`` themselves. A stored value is
        still honoured, and the device's status says to move it.
        """
        class_name = self.get_device_class().get_name()
        self._folder, stored = _stored_satellite_folders(class_name)
        own = dict(stored).get(self.get_name())
        self._folder_note = ""
        if own is None:
            if not self._folder and stored:
                self._folder = stored[0][1]
            return
        if self._folder:
            self._folder_note = (
                f"\nNote: this device's {_FOLDER} property ('{own}') is ignored: the class property "
                f"('{self._folder}') applies. Delete it: tango_admin --delete-property {self.get_name()} {_FOLDER}"
            )
        else:
            holder, self._folder = stored[0]
            if own != self._folder:
                self._folder_note = (
                    f"\nNote: this device's {_FOLDER} ('{own}') is not used: the server loads one folder, "
                    f"'{self._folder}' of device {holder}."
                )
            command = (
                f"python3 -c 'import tango; tango.Database().put_class_property(\"{class_name}\", "
                f'{{"{_FOLDER}": "{self._folder}"}})\''
            )
            self._folder_note += (
                f"\nNote: {_FOLDER} as a device property is deprecated; move it to the class property: {command}"
                f" and tango_admin --delete-property {self.get_name()} {_FOLDER}"
            )
        self.warn_stream(self._folder_note.strip())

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

    def _worker_call(self, job: Callable[[], T], timeout: float) -> T:
        """Runs ``job`` on the worker; the instrument takes a new snapshot after it, whatever it did."""
        mono = self._mono

        def run() -> T:
            try:
                return job()
            finally:
                mono.refresh()

        return self._worker.call(run, timeout)

    def _open(self, origin: str) -> None:
        try:
            self._call(self._open_job, origin, self.OpenTimeout)
        except tango.DevFailed:
            if origin != "init_device":
                raise  # Open tells its client; Init leaves FAULT with the reason in the status
        self._apply_limits()

    def _open_job(self) -> None:
        try:
            self._worker.use_folder(self._folder)
        except STARTUP_ERRORS as error:
            self._mono.fault(self._mono.folder_failure(self._folder, error))
            raise
        self._mono.open()

    def delete_device(self) -> None:
        try:
            self._worker_call(self._mono.close, self._timeout(self.OpenTimeout))
        except (VsError, WorkerTimeout):
            pass
        self._events.close()

    def dev_state(self) -> DevState:
        return _DEV_STATES[self._mono.snapshot.state]

    def dev_status(self) -> str:
        return self._mono.snapshot.status + self._note + self._folder_note

    def _call(self, job: Callable[[], T], origin: str, timeout: Optional[float] = None) -> T:
        try:
            return self._worker_call(job, self._timeout(self.CallTimeout if timeout is None else timeout))
        except (VsError, DeviceRefusal, WorkerTimeout, LibraryNotFoundError, WrongThreadError, OSError) as error:
            _throw(error, f"VsMonochromator.{origin}")
            raise  # not reached

    def _apply_limits(self) -> None:
        """Puts the interface's limits into the motion attributes' min_value and max_value.

        Tango then refuses a write outside them itself, and pushes a
        configuration event for each change. Where Tango cannot store them,
        the status says so; the library still refuses what is out of range.
        """
        limits = self._mono.snapshot.limits
        if limits is None:
            return
        try:
            for name, (low_field, high_field) in _RANGES.items():
                low, high = getattr(limits, low_field), getattr(limits, high_field)
                if self._ranges_set.get(name) == (low, high):
                    continue
                attr = self._set_points[name]
                # In an order that never puts the minimum above the maximum on the way.
                if attr.is_max_value() and low >= attr.get_max_value():
                    attr.set_max_value(high)
                    attr.set_min_value(low)
                else:
                    attr.set_min_value(low)
                    attr.set_max_value(high)
                self._ranges_set[name] = (low, high)
            self._note = ""
        except tango.DevFailed as failure:
            self._ranges_set.clear()
            self._note = (
                "\nNote: the new limits are in force, but the attribute configuration that shows them (min_value, "
                f"max_value) could not be stored in the Tango database: {failure.args[0].desc.strip()}"
            )
            self.warn_stream(self._note.strip())

    def _position(self, field: str, name: str) -> Any:
        """A set point with its quality, from one snapshot; it also becomes the attribute's write value."""
        snapshot = self._mono.snapshot
        value = getattr(snapshot, field)
        if value is None:
            return 0.0, time.time(), AttrQuality.ATTR_INVALID
        self._set_points[name].set_write_value(value)
        return value, time.time(), _QUALITIES[snapshot.position_quality]

    # Motion

    @attribute(label="Wavelength", doc="Centre wavelength; a write moves the monochromator", **_MOTION)
    def Wavelength(self) -> Any:
        return self._position("wavelength", "Wavelength")

    @Wavelength.write  # type: ignore[no-redef]
    def Wavelength(self, value: float) -> None:
        self._call(lambda: self._mono.move(wavelength=value), "write_Wavelength")

    @attribute(label="Input bandwidth", doc="Input slit bandwidth; a write moves the slit", **_MOTION)
    def InBandwidth(self) -> Any:
        return self._position("in_bandwidth", "InBandwidth")

    @InBandwidth.write  # type: ignore[no-redef]
    def InBandwidth(self, value: float) -> None:
        self._call(lambda: self._mono.move(in_bandwidth=value), "write_InBandwidth")

    @attribute(label="Output bandwidth", doc="Output slit bandwidth; a write moves the slit", **_MOTION)
    def OutBandwidth(self) -> Any:
        return self._position("out_bandwidth", "OutBandwidth")

    @OutBandwidth.write  # type: ignore[no-redef]
    def OutBandwidth(self, value: float) -> None:
        self._call(lambda: self._mono.move(out_bandwidth=value), "write_OutBandwidth")

    @attribute(dtype=bool, label="Ready", doc="True once grating and both slits have settled (read from the device)")
    def Ready(self) -> bool:
        snapshot = self._mono.snapshot
        if snapshot.is_open and time.monotonic() - snapshot.taken <= Monochromator.POLL_PERIOD:
            return snapshot.ready
        return self._call(self._mono.read_ready, "read_Ready")

    # Shutters and calibration

    def _shutter(self, name: str) -> Any:
        shut = self._mono.snapshot.shutters[_SHUTTERS[name]]
        self._set_points[name].set_write_value(shut)
        return shut

    @attribute(label="Grating shut", doc="Grating shutter as last set", **_SHUTTER)
    def GratingShut(self) -> bool:
        return self._shutter("GratingShut")

    @GratingShut.write  # type: ignore[no-redef]
    def GratingShut(self, value: bool) -> None:
        self._call(lambda: self._mono.shut("grating", value), "write_GratingShut")

    @attribute(label="Input slit shut", doc="Input slit shutter as last set", **_SHUTTER)
    def InSlitShut(self) -> bool:
        return self._shutter("InSlitShut")

    @InSlitShut.write  # type: ignore[no-redef]
    def InSlitShut(self, value: bool) -> None:
        self._call(lambda: self._mono.shut("in_slit", value), "write_InSlitShut")

    @attribute(label="Output slit shut", doc="Output slit shutter as last set", **_SHUTTER)
    def OutSlitShut(self) -> bool:
        return self._shutter("OutSlitShut")

    @OutSlitShut.write  # type: ignore[no-redef]
    def OutSlitShut(self, value: bool) -> None:
        self._call(lambda: self._mono.shut("out_slit", value), "write_OutSlitShut")

    @attribute(
        dtype=int,
        access=AttrWriteType.READ_WRITE,
        unit="1/mm",
        format="%d",
        label="Grating lines",
        doc="Grating lines per mm; a write resets the calibration and the limits to that grating's defaults",
    )
    def GratingLines(self) -> Any:
        snapshot = self._mono.snapshot
        if snapshot.is_open:
            self._set_points["GratingLines"].set_write_value(snapshot.grating_lines)
        return self._known(snapshot, snapshot.grating_lines)

    @GratingLines.write  # type: ignore[no-redef]
    def GratingLines(self, value: int) -> None:
        self._call(lambda: self._mono.set_grating_lines(value), "write_GratingLines")
        self._apply_limits()

    @staticmethod
    def _known(snapshot: Snapshot, value: Any) -> Any:
        """What the open interface reports; INVALID while no interface is open."""
        quality = AttrQuality.ATTR_VALID if snapshot.is_open else AttrQuality.ATTR_INVALID
        return value, time.time(), quality

    def _limit(self, field: str) -> Any:
        snapshot = self._mono.snapshot
        return self._known(snapshot, 0.0 if snapshot.limits is None else getattr(snapshot.limits, field))

    @attribute(label="Minimum wavelength", doc="Lowest wavelength the interface takes", **_LIMIT)
    def MinWavelength(self) -> Any:
        return self._limit("min_wavelength")

    @attribute(label="Maximum wavelength", doc="Highest wavelength the interface takes", **_LIMIT)
    def MaxWavelength(self) -> Any:
        return self._limit("max_wavelength")

    @attribute(label="Minimum input bandwidth", doc="Narrowest input slit bandwidth the interface takes", **_LIMIT)
    def MinInBandwidth(self) -> Any:
        return self._limit("min_in_slit")

    @attribute(label="Maximum input bandwidth", doc="Widest input slit bandwidth the interface takes", **_LIMIT)
    def MaxInBandwidth(self) -> Any:
        return self._limit("max_in_slit")

    @attribute(label="Minimum output bandwidth", doc="Narrowest output slit bandwidth the interface takes", **_LIMIT)
    def MinOutBandwidth(self) -> Any:
        return self._limit("min_out_slit")

    @attribute(label="Maximum output bandwidth", doc="Widest output slit bandwidth the interface takes", **_LIMIT)
    def MaxOutBandwidth(self) -> Any:
        return self._limit("max_out_slit")

    @attribute(dtype=(bool,), max_dim_x=2, label="Slits driven", doc="Whether the input and the output slit are driven")
    def SlitsDriven(self) -> Any:
        snapshot = self._mono.snapshot
        return self._known(snapshot, snapshot.slits_driven)

    def _voltage(self, index: int) -> Any:
        snapshot = self._mono.snapshot
        voltages = snapshot.voltages
        if voltages is None:
            voltages = self._call(self._mono.drive_voltages, "read_voltage")
            snapshot = self._mono.snapshot
        if voltages is None or snapshot.position_quality == Quality.INVALID:
            return 0.0, time.time(), AttrQuality.ATTR_INVALID
        return voltages[index], time.time(), _QUALITIES[snapshot.position_quality]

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
        if not self._properties_read and not self._read_properties():
            tango.Except.throw_exception(
                "VsMonochromator_Properties", self._mono.snapshot.status, "VsMonochromator.Open"
            )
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


def usage() -> str:
    """What ``VsMonochromator --help`` prints: how to start it, the device's properties and where the docs are."""
    lines = [
        "Usage: VsMonochromator <instance> [Tango options]",
        "       VsMonochromator <instance> -nodb -port <port> -dlist <device name>   (no database)",
        "       VsMonochromator <instance> -file=<database file>",
        "       (also python3 -m vslibrary.tango_server ...)",
        "",
        "Serves devices of the Tango class VsMonochromator: " + _DESCRIPTION.split(";")[0] + ",",
        "with the attributes Wavelength, InBandwidth, OutBandwidth, Ready, the shutters, the limits and the",
        "drive voltages, and the commands Open, Close, Scan and Stop.",
        "",
        "Device properties:",
    ]
    for name, declared in VsMonochromator.TangoClassClass.device_property_list.items():
        doc, default = declared[1], declared[2]
        lines.append(f"  {name:<16}{doc} (default: {default!r})")
    lines += [
        "Class property:",
        f"  {_FOLDER:<16}{_FOLDER_DOC} (default: '')",
        "",
        "Tango's own options: VsMonochromator <instance> -?",
        "Documentation: " + DOCS + ".",
    ]
    return "\n".join(lines)


def main(args: Optional[list[str]] = None, **kwargs: Any) -> None:
    """Runs the device server; ``args``: what follows the program name, ``<instance> [Tango options]``.

    The server is named VsMonochromator however it was started (also as
    ``python3 -m vslibrary.tango_server``): Tango takes the name from the
    first argument.
    """
    if args is None:
        args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help", "-?", "help"):
        print(usage())
        return
    run((VsMonochromator,), args=["VsMonochromator", *args], **kwargs)


if __name__ == "__main__":
    main()
