"""One opened monochromator interface, and the table of those this program holds open."""

from __future__ import annotations

import ctypes
import threading
import time
from typing import NamedTuple, Optional

from . import _arguments as arg
from . import _call, constants, lowlevel
from .codes import ResultCode
from .errors import NotReadyError, VsError


class Ready(NamedTuple):
    """Ready flags of the three mechanisms: True once each has settled."""

    grating: bool
    in_slit: bool
    out_slit: bool

    @property
    def all(self) -> bool:
        """True when all three have settled."""
        return self.grating and self.in_slit and self.out_slit


class SlitsDriven(NamedTuple):
    """Whether each slit has a drive."""

    in_slit: bool
    out_slit: bool


class Limits(NamedTuple):
    """Limits of an interface: wavelengths and slit bandwidths in nm."""

    min_wavelength: float
    max_wavelength: float
    min_in_slit: float
    max_in_slit: float
    min_out_slit: float
    max_out_slit: float


# What the arguments of an export are, for the limits named in its errors.
_ROLES: dict[str, tuple[str, ...]] = {
    "vs_Set_Params": ("wavelength", "in_slit", "out_slit"),
    "vs_Valid_Params": ("wavelength", "in_slit", "out_slit"),
    "vs_Wavelength_To_Voltage": ("wavelength",),
    "vs_In_Slit_Bandwidth_To_Width": ("wavelength", "in_slit"),
    "vs_Out_Slit_Bandwidth_To_Width": ("wavelength", "out_slit"),
    "vs_In_Slit_Width_To_Bandwidth": ("wavelength", ""),
    "vs_Out_Slit_Width_To_Bandwidth": ("wavelength", ""),
}
_SLITS = {"in_slit": "input slit", "out_slit": "output slit"}
# Any wavelength handed to the library, and any grating line count.
_WAVELENGTH_RANGE = (constants.MIN_WAVELENGTH, constants.MAX_WAVELENGTH)
_LINES_RANGE = (constants.MIN_GRATING_LINES, constants.MAX_GRATING_LINES)

_open: dict[int, "Interface"] = {}
_get_ident = threading.get_ident


def held(handle: int) -> Optional["Interface"]:
    """The open ``Interface`` of a handle, if this program holds one."""
    return _open.get(handle)


def held_by_name(name: str) -> Optional["Interface"]:
    """The open ``Interface`` opened under ``name``, if any."""
    return next((i for i in _open.values() if i.name == name), None)


class Interface:
    """One opened monochromator interface.

    Get one from ``vslibrary.open()``; there is one object per open
    interface. Every call first makes this interface the library's current
    one, so several ``Interface`` objects can be used side by side. Failures
    raise ``VsError``. Use it as a context manager, or call ``close()``; once
    closed it refuses every call with ``ValueError``. Call it only from the
    thread that loaded the library.
    """

    def __init__(self, name: Optional[str], handle: int) -> None:
        self._lib = lowlevel.library()
        self._owner = lowlevel.owner_thread()
        self._name = name
        self._handle = handle
        self._closed = False
        _open[handle] = self

    @property
    def name(self) -> Optional[str]:
        """The interface's name; None only when opened without one and the package could not tell which the library chose."""
        return self._name

    @property
    def handle(self) -> int:
        """The library's handle of the interface."""
        return self._handle

    @property
    def closed(self) -> bool:
        """True once ``close()`` has run."""
        return self._closed

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<vslibrary.Interface {self._name!r} handle=0x{self._handle:08X} {state}>"

    def __enter__(self) -> "Interface":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _select(self) -> ctypes.CDLL:
        if _get_ident() != self._owner:
            lowlevel.check_thread()
        if self._closed:
            raise ValueError(f"{self!r} is closed")
        if _call.current != self._handle:
            _call.make_current(self._handle)
        return self._lib

    def _check(self, code: int, export: str, *arguments: object) -> None:
        """Raises ``VsError`` for a nonzero code; a value out of its limits is named with them."""
        if code:
            raise _call.error(code, export, *arguments, detail=self._limits_detail(code, export, arguments))

    def close(self) -> None:
        """Closes the interface (the settings file may first park or shut it). Closing twice does nothing."""
        if self._closed:
            return
        lib = self._select()
        code = lib.vs_Close_IO()
        self._closed = True
        _open.pop(self._handle, None)
        _call.check(code, "vs_Close_IO")

    # Motion

    def validate(self, wavelength: float, in_bandwidth: float, out_bandwidth: float) -> None:
        """Raises ``VsError`` unless the values convert within the limits; moves nothing."""
        values = (
            arg.number(wavelength, "wavelength"),
            arg.number(in_bandwidth, "in_bandwidth"),
            arg.number(out_bandwidth, "out_bandwidth"),
        )
        lib = self._select()
        self._check(lib.vs_Valid_Params(*values), "vs_Valid_Params", *values)

    def move(
        self,
        wavelength: float,
        in_bandwidth: float,
        out_bandwidth: float,
        wait: bool = True,
        timeout: Optional[float] = 2.0,
    ) -> None:
        """Moves to a centre wavelength and two slit bandwidths, all in nm.

        With ``wait`` it returns once all three mechanisms report ready, and
        raises ``NotReadyError`` after ``timeout`` seconds; without, it
        returns as soon as the drive voltages are sent (poll ``ready``).
        """
        w = arg.number(wavelength, "wavelength")
        i = arg.number(in_bandwidth, "in_bandwidth")
        o = arg.number(out_bandwidth, "out_bandwidth")
        limit = arg.optional_number(timeout, "timeout") if wait else None
        lib = self._select()
        self._check(lib.vs_Set_Params(w, i, o), "vs_Set_Params", w, i, o)
        if wait:
            self.wait_ready(limit)

    @property
    def ready_flags(self) -> Ready:
        """The ready flags of grating, input slit and output slit."""
        lib = self._select()
        grating, in_slit, out_slit = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
        _call.check(lib.vs_Get_Ready(ctypes.byref(grating), ctypes.byref(in_slit), ctypes.byref(out_slit)), "vs_Get_Ready")
        return Ready(grating.value != 0, in_slit.value != 0, out_slit.value != 0)

    @property
    def ready(self) -> bool:
        """True when grating and both slits have settled."""
        return self.ready_flags.all

    def wait_ready(self, timeout: Optional[float] = 2.0, poll_interval: float = 0.001) -> Ready:
        """Polls until all three mechanisms are ready; ``NotReadyError`` after ``timeout`` seconds (None: no limit)."""
        limit = arg.optional_number(timeout, "timeout")
        interval = arg.number(poll_interval, "poll_interval")
        deadline = None if limit is None else time.monotonic() + limit
        while True:
            flags = self.ready_flags
            if flags.all:
                return flags
            if deadline is not None and time.monotonic() >= deadline:
                raise NotReadyError(f"{self._name or 'the interface'} was not ready after {limit:g} s: {flags}", flags)
            time.sleep(interval)

    def _shutter(self, export: str, shut: object, parameter: str = "shut") -> None:
        value = arg.flag(shut, parameter)
        lib = self._select()
        _call.check(getattr(lib, export)(1 if value else 0), export, value)

    def shut_grating(self, shut: bool = True) -> None:
        """Shuts (True) or opens (False) the grating shutter."""
        self._shutter("vs_Shut_Grating", shut)

    def shut_in_slit(self, shut: bool = True) -> None:
        """Shuts (True) or opens (False) the input slit."""
        self._shutter("vs_Shut_In_Slit", shut)

    def shut_out_slit(self, shut: bool = True) -> None:
        """Shuts (True) or opens (False) the output slit."""
        self._shutter("vs_Shut_Out_Slit", shut)

    def shut_both_slits(self, shut: bool = True) -> None:
        """Shuts (True) or opens (False) both slits."""
        self._shutter("vs_Shut_Both_Slits", shut)

    def switch_control(self, on: bool) -> None:
        """Switches the controller's control mode."""
        self._shutter("vs_Switch_Control", on, "on")

    @property
    def slits_driven(self) -> SlitsDriven:
        """Whether the input and the output slit have a drive."""
        lib = self._select()
        in_slit, out_slit = ctypes.c_uint32(), ctypes.c_uint32()
        _call.check(lib.vs_Slits_Driven(ctypes.byref(in_slit), ctypes.byref(out_slit)), "vs_Slits_Driven")
        return SlitsDriven(in_slit.value != 0, out_slit.value != 0)

    # Limits and calibration

    def _limit(self, export: str) -> float:
        lib = self._select()
        value = ctypes.c_double()
        _call.check(getattr(lib, export)(ctypes.byref(value)), export)
        return value.value

    @property
    def min_wavelength(self) -> float:
        """Lowest wavelength in nm."""
        return self._limit("vs_Min_Wavelength")

    @property
    def max_wavelength(self) -> float:
        """Highest wavelength in nm."""
        return self._limit("vs_Max_Wavelength")

    @property
    def min_in_slit(self) -> float:
        """Smallest input slit bandwidth in nm."""
        return self._limit("vs_Min_InSlit")

    @property
    def max_in_slit(self) -> float:
        """Largest input slit bandwidth in nm."""
        return self._limit("vs_Max_InSlit")

    @property
    def min_out_slit(self) -> float:
        """Smallest output slit bandwidth in nm."""
        return self._limit("vs_Min_OutSlit")

    @property
    def max_out_slit(self) -> float:
        """Largest output slit bandwidth in nm."""
        return self._limit("vs_Max_OutSlit")

    @property
    def limits(self) -> Limits:
        """All six limits at once."""
        return Limits(
            self.min_wavelength,
            self.max_wavelength,
            self.min_in_slit,
            self.max_in_slit,
            self.min_out_slit,
            self.max_out_slit,
        )

    @property
    def grating_lines(self) -> int:
        """Grating lines per mm. Setting it (``constants.MIN_GRATING_LINES`` to ``MAX_GRATING_LINES``) resets the whole calibration to that grating's defaults."""
        lib = self._select()
        lines = ctypes.c_uint32()
        _call.check(lib.vs_Grating_Lines(ctypes.byref(lines)), "vs_Grating_Lines")
        return lines.value

    @grating_lines.setter
    def grating_lines(self, lines: int) -> None:
        count = arg.whole(lines, "grating_lines")
        lib = self._select()
        # The export takes an unsigned 32-bit count, which would wrap a negative or huge one into range.
        in_range = 0 <= count <= 0xFFFFFFFF
        code = lib.vs_Set_Grating_Lines(count) if in_range else int(ResultCode.vs_Err_Grating_Lines)
        self._check(code, "vs_Set_Grating_Lines", count)

    def set_mechanical_offset(self, volts: float) -> None:
        """Sets the mechanical offset of the grating drive in volts; the limits stay as they are."""
        value = arg.number(volts, "volts")
        lib = self._select()
        _call.check(lib.vs_Set_Mechanical_Offset(value), "vs_Set_Mechanical_Offset", value)

    # Conversions with this interface's calibration

    def _convert(self, export: str, parameter: str, value: object, wavelength: object = None) -> float:
        number = arg.number(value, parameter)
        io = ctypes.c_double(number)
        arguments: tuple[float, ...]
        if wavelength is None:
            lib = self._select()
            code = getattr(lib, export)(ctypes.byref(io))
            arguments = (number,)
        else:
            at = arg.number(wavelength, "wavelength")
            lib = self._select()
            code = getattr(lib, export)(at, ctypes.byref(io))
            arguments = (at, number)
        self._check(code, export, *arguments)
        return float(io.value)

    def wavelength_to_voltage(self, wavelength: float) -> float:
        """Grating drive voltage for a wavelength in nm."""
        return self._convert("vs_Wavelength_To_Voltage", "wavelength", wavelength)

    def voltage_to_wavelength(self, volts: float) -> float:
        """Wavelength in nm for a grating drive voltage."""
        return self._convert("vs_Voltage_To_Wavelength", "volts", volts)

    def in_slit_bandwidth_to_width(self, wavelength: float, bandwidth: float) -> float:
        """Input slit width in micrometres for a bandwidth in nm at a wavelength in nm."""
        return self._convert("vs_In_Slit_Bandwidth_To_Width", "bandwidth", bandwidth, wavelength)

    def out_slit_bandwidth_to_width(self, wavelength: float, bandwidth: float) -> float:
        """Output slit width in micrometres for a bandwidth in nm at a wavelength in nm."""
        return self._convert("vs_Out_Slit_Bandwidth_To_Width", "bandwidth", bandwidth, wavelength)

    def in_slit_width_to_bandwidth(self, wavelength: float, width: float) -> float:
        """Input slit bandwidth in nm for a width in micrometres at a wavelength in nm."""
        return self._convert("vs_In_Slit_Width_To_Bandwidth", "width", width, wavelength)

    def out_slit_width_to_bandwidth(self, wavelength: float, width: float) -> float:
        """Output slit bandwidth in nm for a width in micrometres at a wavelength in nm."""
        return self._convert("vs_Out_Slit_Width_To_Bandwidth", "width", width, wavelength)

    def in_slit_width_to_voltage(self, width: float) -> float:
        """Input slit drive voltage for a width in micrometres."""
        return self._convert("vs_In_Slit_Width_To_Voltage", "width", width)

    def in_slit_voltage_to_width(self, volts: float) -> float:
        """Input slit width in micrometres for a drive voltage."""
        return self._convert("vs_In_Slit_Voltage_To_Width", "volts", volts)

    def out_slit_width_to_voltage(self, width: float) -> float:
        """Output slit drive voltage for a width in micrometres."""
        return self._convert("vs_Out_Slit_Width_To_Voltage", "width", width)

    def out_slit_voltage_to_width(self, volts: float) -> float:
        """Output slit width in micrometres for a drive voltage."""
        return self._convert("vs_Out_Slit_Voltage_To_Width", "volts", volts)

    # Errors that name the limits

    def _limits_detail(self, code: int, export: str, arguments: tuple[object, ...]) -> str:
        """The library's text with the limits that the arguments broke; empty when none applies."""
        values = {role: value for role, value in zip(_ROLES.get(export, ()), arguments) if role}
        asked = {role: float(value) for role, value in values.items() if isinstance(value, float)}
        notes: list[str] = []
        try:
            if code == ResultCode.vs_Err_Invalid_Wavelength and "wavelength" in asked:
                low, high = _WAVELENGTH_RANGE
                notes.append(f"Wavelengths run from {low:g} to {high:g} nm; {asked['wavelength']:g} nm was asked.")
            elif code == ResultCode.vs_Err_Wavelength_Range:
                low, high = self.min_wavelength, self.max_wavelength
                shown = f"; {asked['wavelength']:g} nm was asked" if "wavelength" in asked else ""
                notes.append(f"This interface's wavelengths run from {low:g} to {high:g} nm{shown}.")
            elif code == ResultCode.vs_Err_Bandwidth_Range:
                for role, slit in _SLITS.items():
                    if role not in asked:
                        continue
                    low, high = (
                        (self.min_in_slit, self.max_in_slit) if role == "in_slit" else (self.min_out_slit, self.max_out_slit)
                    )
                    if not low <= asked[role] <= high:
                        notes.append(
                            f"The {slit}'s bandwidths run from {low:g} to {high:g} nm; {asked[role]:g} nm was asked."
                        )
            elif code == ResultCode.vs_Err_Grating_Lines and arguments:
                low_lines, high_lines = _LINES_RANGE
                notes.append(f"Grating lines run from {low_lines} to {high_lines} per mm; {arguments[0]} was asked.")
        except VsError:
            return ""  # the limits could not be read; the library's text stands alone
        if not notes:
            return ""
        message = _call.text(lowlevel.library().vs_Char_Error_String(code))
        return " ".join([message, *notes])
