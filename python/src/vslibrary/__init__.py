"""vslibrary: drive Velospec scanning monochromators from Python through vsLibrary.

    import vslibrary

    print(vslibrary.interfaces())
    with vslibrary.open("1200 Line Dummy Velospec") as mono:
        mono.move(550, 2, 2)          # nm; waits until the mechanisms settle
        print(mono.limits)

Failures raise ``VsError`` with the library's code, name and message. Call
the package from one thread only: the one that made the first call. The
shared library is found through ``VSLIBRARY_PATH`` or the installation (see
``vslibrary.lowlevel``); importing never loads it.
"""

from .codes import ResultCode
from .doctor import Check, Report, doctor
from .interface import Interface, Limits, Ready, SlitsDriven
from .library import driver_errors, error_message, program_path, version, wavelength_to_rgb
from .logbridge import set_debug
from .pump import message_fd, pump
from .registry import interfaces, load_satellites, load_settings, open, reload_satellites, set_lib_path, set_lib_scan
from .errors import LibraryNotFoundError, NotReadyError, VsError, WrongThreadError

__version__ = "1.33"

__all__ = [
    "Check",
    "Interface",
    "Limits",
    "LibraryNotFoundError",
    "NotReadyError",
    "Ready",
    "Report",
    "ResultCode",
    "SlitsDriven",
    "VsError",
    "WrongThreadError",
    "doctor",
    "driver_errors",
    "error_message",
    "interfaces",
    "load_satellites",
    "load_settings",
    "message_fd",
    "open",
    "program_path",
    "pump",
    "reload_satellites",
    "set_debug",
    "set_lib_path",
    "set_lib_scan",
    "version",
    "wavelength_to_rgb",
]
