"""What concerns the library as a whole: its version, its program, messages, driver reports, colours."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass

from . import _arguments as arg
from . import _call, lowlevel


def version() -> str:
    """The library's version text, "major.minor" (the package's ``__version__`` is the same)."""
    return _call.text(lowlevel.library().vs_Library_Version_Str())


def program_path() -> str:
    """The program the library runs in (for Python, the interpreter): its folder holds the log file and is searched for satellites and ``vsLibrary.ini``."""
    return _call.text(lowlevel.library().vs_Library_Path_Str())


def library_file() -> str:
    """Full path of the library module the package loaded."""
    return _call.text(lowlevel.library().vsx_Library_File())


def settings_file() -> str:
    """The settings file ``vsLibrary.ini`` the library finds and reads; "" when there is none."""
    return _call.text(lowlevel.library().vsx_Settings_File())


def log_file() -> str:
    """The library's log file: the one being written, else where the next one would go; "" when none could be."""
    return _call.text(lowlevel.library().vsx_Log_File())


@dataclass(frozen=True)
class Finding:
    """A satellite candidate file the scan found: its name in the folder, and why it was refused ("" when loaded)."""

    file: str
    loaded: bool
    reason: str = ""


@dataclass(frozen=True)
class ScannedFolder:
    """A folder the last satellite scan searched, and what it found there."""

    folder: str
    findings: tuple[Finding, ...]


def _finding(line: str) -> Finding:
    verdict, _, rest = line.partition("\t")
    file, _, reason = rest.partition("\t")
    return Finding(file, verdict == "loaded", reason)


def last_scan() -> list[ScannedFolder]:
    """The folders the library's last satellite scan searched, in order, with what it found in each."""
    lib = lowlevel.library()
    return [
        ScannedFolder(
            _call.text(lib.vsx_Scan_Folder(index)),
            tuple(_finding(line) for line in _call.text(lib.vsx_Scan_Folder_Findings(index)).split("\n") if line),
        )
        for index in range(lib.vsx_Scan_Folder_Count())
    ]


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
