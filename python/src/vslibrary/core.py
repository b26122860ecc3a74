"""The package's public calls in one namespace, as earlier versions had them here.

They live in ``interface``, ``registry``, ``library``, ``logbridge`` and ``pump``.
"""

from __future__ import annotations

from .interface import Interface, Limits, Ready, SlitsDriven
from .library import driver_errors, error_message, program_path, version, wavelength_to_rgb
from .logbridge import set_debug
from .pump import message_fd, pump
from .registry import interfaces, load_satellites, load_settings, open, reload_satellites, set_lib_path, set_lib_scan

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
