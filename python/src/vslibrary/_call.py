"""Calling the library: result checks, texts, and which interface is current."""

from __future__ import annotations

import ctypes
from typing import Optional

from . import lowlevel
from .errors import VsError

ENCODING = "utf-8"


def text(raw: Optional[bytes]) -> str:
    return raw.decode(ENCODING, "replace") if raw else ""


def name_bytes(name: str) -> bytes:
    return name.encode(ENCODING, "surrogateescape")


def call_text(export: str, *arguments: object) -> str:
    shown = [format(a, "g") if isinstance(a, float) else repr(a) for a in arguments]
    return f"{export}({', '.join(shown)})"


def pending_reports(lib: ctypes.CDLL) -> list[str]:
    reports: list[str] = []
    # The count sums every interface's queue, so a shared queue counts more
    # than once; stop at the first empty answer.
    while len(reports) < 100 and lib.vs_Num_Driver_Errors():
        raw = lib.vs_Last_Driver_Error()
        if raw is None:
            break
        reports.append(text(raw))
    return reports


def error(code: int, export: str, *arguments: object, detail: str = "") -> VsError:
    """The ``VsError`` for a failed call, with the driver reports waiting now."""
    lib = lowlevel.library()
    message = text(lib.vs_Char_Error_String(code))
    return VsError(code, message, call_text(export, *arguments), pending_reports(lib), detail)


def check(code: int, export: str, *arguments: object) -> None:
    """Raises ``VsError`` unless ``code``, the result of ``export(*arguments)``, is 0."""
    if code:
        raise error(code, export, *arguments)


# The handle of the interface the library has current, as far as this package
# knows; None when unknown, so that the next call selects its own again.
current: Optional[int] = None


def forget_current() -> None:
    global current
    current = None


def make_current(handle: int) -> ctypes.CDLL:
    """Makes the interface of ``handle`` the library's current one; returns the library."""
    global current
    lib = lowlevel.library()
    if current != handle:
        code = lib.vs_Set_Handle(handle)
        if code:
            current = None
            raise error(code, "vs_Set_Handle", handle)
        current = handle
    return lib
