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
from .library import (
    Finding,
    ScannedFolder,
    driver_errors,
    error_message,
    last_scan,
    library_file,
    log_file,
    program_path,
    settings_file,
    version,
    wavelength_to_rgb,
)
from .logbridge import set_debug
from .pump import message_fd, pump
from .registry import (
    current_name,
    default_name,
    firmware_version,
    interfaces,
    load_satellites,
    load_settings,
    open,
    reload_satellites,
    set_lib_path,
    set_lib_scan,
)
from .errors import LibraryNotFoundError, NotReadyError, VsError, WrongThreadError

__version__ = "1.33"

__all__ = [
    "Check",
    "Finding",
    "Interface",
    "Limits",
    "LibraryNotFoundError",
    "NotReadyError",
    "Ready",
    "Report",
    "ResultCode",
    "ScannedFolder",
    "SlitsDriven",
    "VsError",
    "WrongThreadError",
    "current_name",
    "default_name",
    "doctor",
    "driver_errors",
    "error_message",
    "firmware_version",
    "interfaces",
    "last_scan",
    "library_file",
    "load_satellites",
    "load_settings",
    "log_file",
    "message_fd",
    "open",
    "program_path",
    "pump",
    "reload_satellites",
    "set_debug",
    "set_lib_path",
    "set_lib_scan",
    "settings_file",
    "version",
    "wavelength_to_rgb",
]
