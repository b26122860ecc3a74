"""What concerns the library as a whole: its version, its program, messages, driver reports, colours."""

from __future__ import annotations

import ctypes

from . import _arguments as arg
from . import _call, lowlevel


def version() -> str:
    """The library's version text, such as ``"1.33"``."""
    return _call.text(lowlevel.library().vs_Library_Version_Str())


def program_path() -> str:
    """The program the library runs in (for Python, the interpreter): its folder holds the log file and is searched for satellites and ``vsLibrary.ini``."""
    return _call.text(lowlevel.library().vs_Library_Path_Str())


def error_message(code: int) -> str:
    """The library's English message for any result code."""
    value = arg.whole(code, "code")
    return _call.text(lowlevel.library().vs_Char_Error_String(value & 0xFFFFFFFF))


def driver_errors() -> list[str]:
    """Takes every driver report waiting in the satellites, most recent first."""
    return _call.pending_reports(lowlevel.library())


def wavelength_to_rgb(wavelength: float) -> tuple[int, int, int]:
    """Display colour (red, green, blue, 0-255) of a wavelength in nm; black outside 340-800 nm."""
    value = arg.number(wavelength, "wavelength")
    lib = lowlevel.library()
    red, green, blue = ctypes.c_uint8(), ctypes.c_uint8(), ctypes.c_uint8()
    code = lib.vs_Wavelength_To_RGB(value, ctypes.byref(red), ctypes.byref(green), ctypes.byref(blue))
    _call.check(code, "vs_Wavelength_To_RGB", value)
    return red.value, green.value, blue.value
