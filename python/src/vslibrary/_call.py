"""Calling the library: result checks, texts, and which interface is current."""

from __future__ import annotations

import ctypes
import sys
from typing import NamedTuple, Optional

from . import lowlevel
from .errors import VsError


class Codec(NamedTuple):
    """How texts cross the library's 8-bit exports."""

    name: str  # Python's codec
    names: str  # error handler for interface names, both ways
    paths: str  # error handler for paths passed in


def codec() -> Codec:
    """The codec of the library's 8-bit texts: the process's ANSI code page on Windows, UTF-8 elsewhere.

    On Windows a character the code page cannot hold stands as '?', as the
    library sends it; a path holding one goes in its short (8.3) form. On
    Linux bytes that are not UTF-8 pass through as surrogates, as in os.fsencode.
    """
    if sys.platform == "win32":
        return Codec("mbcs", "replace", "strict")
    return Codec("utf-8", "surrogateescape", "surrogateescape")


def text(raw: Optional[bytes]) -> str:
    return raw.decode(codec().name, "replace") if raw else ""


def name_text(raw: bytes) -> str:
    """A name the library gave, such that name_bytes gives its bytes back."""
    used = codec()
    return raw.decode(used.name, used.names)


def name_bytes(name: str) -> bytes:
    used = codec()
    return name.encode(used.name, used.names)


def short_path(path: str) -> str:
    """The short (8.3) form of an existing path on Windows; "" where it has none (and on other systems)."""
    if sys.platform != "win32":
        return ""
    get = ctypes.windll.kernel32.GetShortPathNameW
    size = get(path, None, 0)
    buffer = ctypes.create_unicode_buffer(max(size, 1))
    return buffer.value if size and get(path, buffer, size) < size else ""


def path_bytes(path: str) -> bytes:
    """A path as the library takes it; ValueError when the code page cannot hold it, nor its short form."""
    used = codec()
    try:
        return path.encode(used.name, used.paths)
    except UnicodeEncodeError:
        short = short_path(path)
    if short:
        try:
            return short.encode(used.name, used.paths)
        except UnicodeEncodeError:
            pass
    raise ValueError(
        f"the path {path!r} cannot be passed to the library: this program's code page ({used.name}) "
        "cannot hold its name and it has no short form that it can"
    )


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
