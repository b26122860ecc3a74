"""The interfaces, the module functions and the logging bridge."""

from __future__ import annotations

import ctypes
import logging
import os
import re
import sys
import threading
import time
import warnings
from typing import Any, NamedTuple, Optional, Union

from . import lowlevel
from .errors import NotReadyError, VsError

__all__ = [
    "Interface",
    "Ready",
    "SlitsDriven",
    "Limits",
    "interfaces",
    "open",
    "version",
    "program_path",
    "error_message",
    "set_debug",
    "set_lib_path",
    "set_lib_scan",
    "reload_satellites",
    "load_satellites",
    "load_settings",
    "driver_errors",
    "wavelength_to_rgb",
    "pump",
    "message_fd",
]

_logger = logging.getLogger("vslibrary")

_get_ident = threading.get_ident
_ENCODING = "utf-8"
# The handle of the interface the library has current, as far as this package
# knows; None when unknown, so that the next call selects its own again.
_current: Optional[int] = None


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


def _text(raw: Optional[bytes]) -> str:
    return raw.decode(_ENCODING, "replace") if raw else ""


def _name_bytes(name: str) -> bytes:
    return name.encode(_ENCODING, "surrogateescape")


def _call_text(export: str, *arguments: Any) -> str:
    shown = [format(a, "g") if isinstance(a, float) else repr(a) for a in arguments]
    return f"{export}({', '.join(shown)})"


def _pending_reports(lib: ctypes.CDLL) -> list[str]:
    reports: list[str] = []
    # The count sums every interface's queue, so a shared queue counts more
    # than once; stop at the first empty answer.
    while len(reports) < 100 and lib.vs_Num_Driver_Errors():
        text = lib.vs_Last_Driver_Error()
        if text is None:
            break
        reports.append(_text(text))
    return reports


def _fail(lib: ctypes.CDLL, code: int, export: str, *arguments: Any) -> VsError:
    return VsError(code, _text(lib.vs_Char_Error_String(code)), _call_text(export, *arguments), _pending_reports(lib))


def _forget_current() -> None:
    global _current
    _current = None


class Interface:
    """One opened monochromator interface.

    Get one from ``vslibrary.open()``. Every call first makes this interface
    the library's current one, so several ``Interface`` objects can be used
    side by side. Failures raise ``VsError``. Use it as a context manager, or
    call ``close()``; call it only from the thread that loaded the library.
    """

    def __init__(self, name: Optional[str], handle: int) -> None:
        self._lib = lowlevel.library()
        self._owner = lowlevel.owner_thread()
        self._name = name
        self._handle = handle
        self._closed = False

    @property
    def name(self) -> Optional[str]:
        """The name it was opened by; None when the library chose its default."""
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
        global _current
        if _get_ident() != self._owner:
            lowlevel.check_thread()
        if self._closed:
            raise ValueError(f"{self!r} is closed")
        lib = self._lib
        if _current != self._handle:
            code = lib.vs_Set_Handle(self._handle)
            if code:
                _current = None
                raise _fail(lib, code, "vs_Set_Handle", self._handle)
            _current = self._handle
        return lib

    def close(self) -> None:
        """Closes the interface (the settings file may first park or shut it). Closing twice does nothing."""
        if self._closed:
            return
        lib = self._select()
        code = lib.vs_Close_IO()
        self._closed = True
        if code:
            raise _fail(lib, code, "vs_Close_IO")

    # Motion

    def validate(self, wavelength: float, in_bandwidth: float, out_bandwidth: float) -> None:
        """Raises ``VsError`` unless the values convert within the limits; moves nothing."""
        lib = self._select()
        code = lib.vs_Valid_Params(wavelength, in_bandwidth, out_bandwidth)
        if code:
            raise _fail(lib, code, "vs_Valid_Params", wavelength, in_bandwidth, out_bandwidth)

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
        lib = self._select()
        code = lib.vs_Set_Params(wavelength, in_bandwidth, out_bandwidth)
        if code:
            raise _fail(lib, code, "vs_Set_Params", wavelength, in_bandwidth, out_bandwidth)
        if wait:
            self.wait_ready(timeout)

    @property
    def ready_flags(self) -> Ready:
        """The ready flags of grating, input slit and output slit."""
        lib = self._select()
        grating, in_slit, out_slit = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
        code = lib.vs_Get_Ready(ctypes.byref(grating), ctypes.byref(in_slit), ctypes.byref(out_slit))
        if code:
            raise _fail(lib, code, "vs_Get_Ready")
        return Ready(grating.value != 0, in_slit.value != 0, out_slit.value != 0)

    @property
    def ready(self) -> bool:
        """True when grating and both slits have settled."""
        return self.ready_flags.all

    def wait_ready(self, timeout: Optional[float] = 2.0, poll_interval: float = 0.001) -> Ready:
        """Polls until all three mechanisms are ready; ``NotReadyError`` after ``timeout`` seconds (None: no limit)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            flags = self.ready_flags
            if flags.all:
                return flags
            if deadline is not None and time.monotonic() >= deadline:
                raise NotReadyError(f"{self._name or 'the interface'} was not ready after {timeout} s: {flags}", flags)
            time.sleep(poll_interval)

    def _shutter(self, export: str, shut: bool) -> None:
        lib = self._select()
        flag = 1 if shut else 0
        code = getattr(lib, export)(flag)
        if code:
            raise _fail(lib, code, export, bool(shut))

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
        self._shutter("vs_Switch_Control", on)

    @property
    def slits_driven(self) -> SlitsDriven:
        """Whether the input and the output slit have a drive."""
        lib = self._select()
        in_slit, out_slit = ctypes.c_uint32(), ctypes.c_uint32()
        code = lib.vs_Slits_Driven(ctypes.byref(in_slit), ctypes.byref(out_slit))
        if code:
            raise _fail(lib, code, "vs_Slits_Driven")
        return SlitsDriven(in_slit.value != 0, out_slit.value != 0)

    # Limits and calibration

    def _limit(self, export: str) -> float:
        lib = self._select()
        value = ctypes.c_double()
        code = getattr(lib, export)(ctypes.byref(value))
        if code:
            raise _fail(lib, code, export)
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
        """Grating lines per mm. Setting it (100-10000) resets the whole calibration to that grating's defaults."""
        lib = self._select()
        lines = ctypes.c_uint32()
        code = lib.vs_Grating_Lines(ctypes.byref(lines))
        if code:
            raise _fail(lib, code, "vs_Grating_Lines")
        return lines.value

    @grating_lines.setter
    def grating_lines(self, lines: int) -> None:
        lib = self._select()
        code = lib.vs_Set_Grating_Lines(lines)
        if code:
            raise _fail(lib, code, "vs_Set_Grating_Lines", lines)

    def set_mechanical_offset(self, volts: float) -> None:
        """Sets the mechanical offset of the grating drive in volts; the limits stay as they are."""
        lib = self._select()
        code = lib.vs_Set_Mechanical_Offset(volts)
        if code:
            raise _fail(lib, code, "vs_Set_Mechanical_Offset", volts)

    # Conversions with this interface's calibration

    def _convert(self, export: str, value: float, wavelength: Optional[float] = None) -> float:
        lib = self._select()
        io = ctypes.c_double(value)
        if wavelength is None:
            code = getattr(lib, export)(ctypes.byref(io))
            arguments: tuple[float, ...] = (value,)
        else:
            code = getattr(lib, export)(wavelength, ctypes.byref(io))
            arguments = (wavelength, value)
        if code:
            raise _fail(lib, code, export, *arguments)
        return io.value

    def wavelength_to_voltage(self, wavelength: float) -> float:
        """Grating drive voltage for a wavelength in nm."""
        return self._convert("vs_Wavelength_To_Voltage", wavelength)

    def voltage_to_wavelength(self, volts: float) -> float:
        """Wavelength in nm for a grating drive voltage."""
        return self._convert("vs_Voltage_To_Wavelength", volts)

    def in_slit_bandwidth_to_width(self, wavelength: float, bandwidth: float) -> float:
        """Input slit width in micrometres for a bandwidth in nm at a wavelength in nm."""
        return self._convert("vs_In_Slit_Bandwidth_To_Width", bandwidth, wavelength)

    def out_slit_bandwidth_to_width(self, wavelength: float, bandwidth: float) -> float:
        """Output slit width in micrometres for a bandwidth in nm at a wavelength in nm."""
        return self._convert("vs_Out_Slit_Bandwidth_To_Width", bandwidth, wavelength)

    def in_slit_width_to_bandwidth(self, wavelength: float, width: float) -> float:
        """Input slit bandwidth in nm for a width in micrometres at a wavelength in nm."""
        return self._convert("vs_In_Slit_Width_To_Bandwidth", width, wavelength)

    def out_slit_width_to_bandwidth(self, wavelength: float, width: float) -> float:
        """Output slit bandwidth in nm for a width in micrometres at a wavelength in nm."""
        return self._convert("vs_Out_Slit_Width_To_Bandwidth", width, wavelength)

    def in_slit_width_to_voltage(self, width: float) -> float:
        """Input slit drive voltage for a width in micrometres."""
        return self._convert("vs_In_Slit_Width_To_Voltage", width)

    def in_slit_voltage_to_width(self, volts: float) -> float:
        """Input slit width in micrometres for a drive voltage."""
        return self._convert("vs_In_Slit_Voltage_To_Width", volts)

    def out_slit_width_to_voltage(self, width: float) -> float:
        """Output slit drive voltage for a width in micrometres."""
        return self._convert("vs_Out_Slit_Width_To_Voltage", width)

    def out_slit_voltage_to_width(self, volts: float) -> float:
        """Output slit width in micrometres for a drive voltage."""
        return self._convert("vs_Out_Slit_Voltage_To_Width", volts)


# Module functions


def version() -> str:
    """The library's version text, such as ``"1.33"``."""
    return _text(lowlevel.library().vs_Library_Version_Str())


def program_path() -> str:
    """The program the library runs in (for Python, the interpreter): its folder holds the log file and is searched for satellites and ``vsLibrary.ini``."""
    return _text(lowlevel.library().vs_Library_Path_Str())


def error_message(code: int) -> str:
    """The library's English message for any result code."""
    return _text(lowlevel.library().vs_Char_Error_String(code & 0xFFFFFFFF))


def interfaces() -> list[str]:
    """Names of the interfaces that are free to open (open ones are left out unless the settings file lists them)."""
    lib = lowlevel.library()
    size = 4096
    while True:
        buffer = ctypes.create_string_buffer(size)
        code = lib.vs_Query_IO(0, buffer, size)
        _forget_current()  # a query may rescan the satellites
        if code:
            raise _fail(lib, code, "vs_Query_IO", 0, "<buffer>", size)
        raw = buffer.raw
        end = raw.find(b"\0")
        if end >= 0:
            return [name.decode(_ENCODING, "surrogateescape") for name in raw[:end].split(b"\t") if name]
        size *= 4  # the names filled the buffer without a terminator


def open(name: Optional[str] = None) -> Interface:
    """Opens an interface by name and returns it; ``None`` opens the settings file's default, else the first one.

    Raises ``VsError``: ``vs_Err_IO_Init_Failed`` for an unknown name,
    ``vs_Err_IO_In_Use`` for one that is already open.
    """
    lib = lowlevel.library()
    code = lib.vs_Open_IO(0, None if name is None else _name_bytes(name))
    _forget_current()
    if code:
        raise _fail(lib, code, "vs_Open_IO", 0, name)
    handle = ctypes.c_uint32()
    code = lib.vs_Get_Handle(ctypes.byref(handle))
    if code:
        raise _fail(lib, code, "vs_Get_Handle")
    global _current
    _current = handle.value
    return Interface(name, handle.value)


def set_lib_path(path: Union[str, os.PathLike[str]]) -> None:
    """Names the folder searched first for satellites, by any file in it (or the folder itself); effective at the next scan."""
    path = os.fspath(path)
    if os.path.isdir(path):
        files = sorted(entry.path for entry in os.scandir(path) if entry.is_file())
        if not files:
            raise FileNotFoundError(f"{path} holds no file, so the library cannot be pointed at it")
        path = files[0]
    elif not os.path.isfile(path):
        raise FileNotFoundError(f"no such file or folder: {path}")
    lib = lowlevel.library()
    code = lib.vs_Set_Lib_Path(os.fsencode(path))
    if code:
        raise _fail(lib, code, "vs_Set_Lib_Path", path)


def set_lib_scan(on: bool) -> None:
    """Whether a scan also searches the program's folder and the configuration and satellite folders; effective at the next scan."""
    lib = lowlevel.library()
    code = lib.vs_Set_Lib_Scan(1 if on else 0)
    if code:
        raise _fail(lib, code, "vs_Set_Lib_Scan", bool(on))


def reload_satellites() -> None:
    """Unloads and reloads every satellite; open interfaces are opened again."""
    lib = lowlevel.library()
    code = lib.vs_Reload_Satellites()
    _forget_current()
    if code:
        raise _fail(lib, code, "vs_Reload_Satellites")


def load_satellites(folder: Union[str, os.PathLike[str]], scan_other_folders: bool = False) -> None:
    """Loads the satellites of ``folder`` in place of those found at load; with ``scan_other_folders`` also the usual ones."""
    set_lib_path(folder)
    set_lib_scan(scan_other_folders)
    reload_satellites()


def load_settings(path: Optional[Union[str, os.PathLike[str]]] = None) -> None:
    """Loads the interface setup from a settings file (``None``: the ``vsLibrary.ini`` the library finds)."""
    lib = lowlevel.library()
    encoded = None if path is None else os.fsencode(path)
    code = lib.vs_Load_Interface_Defaults(encoded)
    _forget_current()
    if code:
        raise _fail(lib, code, "vs_Load_Interface_Defaults", None if path is None else os.fspath(path))


def driver_errors() -> list[str]:
    """Takes every driver report waiting in the satellites, most recent first."""
    return _pending_reports(lowlevel.library())


def wavelength_to_rgb(wavelength: float) -> tuple[int, int, int]:
    """Display colour (red, green, blue, 0-255) of a wavelength in nm; black outside 340-800 nm."""
    lib = lowlevel.library()
    red, green, blue = ctypes.c_uint8(), ctypes.c_uint8(), ctypes.c_uint8()
    code = lib.vs_Wavelength_To_RGB(wavelength, ctypes.byref(red), ctypes.byref(green), ctypes.byref(blue))
    if code:
        raise _fail(lib, code, "vs_Wavelength_To_RGB", wavelength)
    return red.value, green.value, blue.value


# Logging bridge

_LINE = re.compile(r"^(?P<stamp>\S+) - (?P<tag>ERRO|WARN|INFO|VERB|CALL|\?\?\?\?): (?P<text>.*)$", re.DOTALL)
_LEVELS = {
    "ERRO": logging.ERROR,
    "WARN": logging.WARNING,
    "INFO": logging.INFO,
    "VERB": logging.DEBUG,
    "CALL": logging.DEBUG,
    "????": logging.INFO,
}
_callback: Optional[Any] = None  # the ctypes callback, kept alive for the library's sake
_callback_installed = False


def _forward(level: int, raw: Optional[bytes]) -> None:
    try:
        line = _text(raw)
        match = _LINE.match(line)
        if match:
            _logger.log(_LEVELS[match["tag"]], "%s", match["text"], extra={"vs_line": line, "vs_stamp": match["stamp"]})
        else:
            _logger.info("%s", line, extra={"vs_line": line, "vs_stamp": ""})
    except Exception:  # an exception must not unwind into the library
        pass


def set_debug(level: int, calls: bool = False) -> None:
    """Routes the library's debug lines into the ``logging`` logger ``"vslibrary"``.

    ``level``: the highest level passed on, 1 errors, 2 warnings, 3
    information, 4 detail; 0 switches the library's logging off. ``calls``
    adds a line for every exported call. The library writes the same lines
    to ``vsLibrary.txt`` beside the program (for Python, the interpreter's
    folder) and passes on only what it could write there. Each line reaches
    the logger at its own level (detail and calls at DEBUG), without the
    library's time stamp and tag; the whole line is in the record's
    ``vs_line`` attribute.
    """
    global _callback, _callback_installed
    lib = lowlevel.library()
    on = level != 0 or calls
    if on:
        folder = os.path.dirname(program_path())
        if folder and not os.access(folder, os.W_OK):
            warnings.warn(
                f"vsLibrary writes its log beside the program, in {folder}, which this user cannot write: "
                "no debug lines will reach logging. Run Python from a virtual environment made with "
                "'python3 -m venv --copies' (see the package README).",
                RuntimeWarning,
                stacklevel=2,
            )
    lib.vs_Set_Debug_Level(level, 1 if calls else 0)
    if on and not _callback_installed:
        if _callback is None:
            _callback = lowlevel.DebugCallback(_forward)
        lib.vs_Install_Debug_Callback(_callback)
        _callback_installed = True
    elif not on and _callback_installed:
        lib.vs_Install_Debug_Callback(lowlevel.DebugCallback(0))  # null: removes it
        _callback_installed = False


# Keep-alive


def pump() -> int:
    """Runs the satellites' due timers on this thread (the loading thread) and returns how many ran.

    Idle USB controllers are pinged from such a timer and power down when it
    does not run; call this a few times a second while you hold one open and
    do nothing else with it, or wait on ``message_fd()`` and call it then.
    It never waits.
    """
    lowlevel.library()
    if sys.platform == "win32":
        return _pump_windows()
    return int(lowlevel.platform_library().vsp_pump_messages())


def message_fd() -> int:
    """A descriptor that becomes readable when a timer of this thread is due; then call ``pump()``.

    For ``select``, ``selectors`` or ``asyncio``'s ``loop.add_reader``. Do
    not read or close it. Linux only: on Windows, call ``pump()`` regularly.
    """
    lowlevel.library()
    if sys.platform == "win32":
        raise OSError("no message descriptor on Windows: call vslibrary.pump() regularly instead")
    fd = int(lowlevel.platform_library().vsp_message_fd())
    if fd < 0:
        raise OSError("the system could not make a descriptor for the message queue")
    return fd


def _pump_windows() -> int:
    from ctypes import wintypes

    user32 = ctypes.windll.user32  # type: ignore[attr-defined]
    message = wintypes.MSG()
    handled = 0
    while user32.PeekMessageW(ctypes.byref(message), None, 0, 0, 1):  # PM_REMOVE
        user32.TranslateMessage(ctypes.byref(message))
        user32.DispatchMessageW(ctypes.byref(message))
        handled += 1
    return handled
