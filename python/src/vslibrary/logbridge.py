"""The library's debug lines as records of the ``logging`` logger ``"vslibrary"``."""

from __future__ import annotations

import logging
import re
from typing import Any, Optional

from . import _arguments as arg
from . import _call, lowlevel

_logger = logging.getLogger("vslibrary")

# Time stamp, tag, the module's prefix (the library's or a satellite's), text.
_LINE = re.compile(
    r"^(?P<stamp>\S+) - (?P<tag>ERRO|WARN|INFO|VERB|CALL|\?\?\?\?): (?:(?P<module>vs\w+) +- )?(?P<text>.*)$", re.DOTALL
)
_LEVELS = {
    "ERRO": logging.ERROR,
    "WARN": logging.WARNING,
    "INFO": logging.INFO,
    "VERB": logging.DEBUG,
    "CALL": logging.DEBUG,
    "????": logging.INFO,
}
_callback: Optional[Any] = None  # the ctypes callback, kept alive for the library's sake
_installed = False
# While the callback is installed, the library first hands it the bare text of
# its greeting, then (with logging on) the same text as a line: keep the line.
_installing = False


def _forward(level: int, raw: Optional[bytes]) -> None:
    try:
        line = _call.text(raw)
        match = _LINE.match(line)
        if match is None:
            if not _installing and line.strip():
                _logger.info("%s", line, extra={"vs_line": line, "vs_stamp": "", "vs_module": ""})
            return
        text = match["text"]
        if text.strip():  # the library separates calls with blank lines
            extra = {"vs_line": line, "vs_stamp": match["stamp"], "vs_module": match["module"] or ""}
            _logger.log(_LEVELS[match["tag"]], "%s", text, extra=extra)
    except Exception:  # an exception must not unwind into the library
        pass


def set_debug(level: int, calls: bool = False) -> None:
    """Routes the library's debug lines into the ``logging`` logger ``"vslibrary"``.

    ``level``: the highest level passed on, 1 errors, 2 warnings, 3
    information, 4 detail; 0 switches the library's logging off. ``calls``
    adds a line for every exported call. The library writes the same lines
    to ``vsLibrary.txt`` beside the program (for Python, the interpreter's
    folder), or in the user's log folder where that folder cannot be
    written; the first line then names the file. Each line reaches
    the logger at its own level (detail and calls at DEBUG) as its bare text,
    without the time stamp, tag and module prefix; the record's ``vs_line``
    holds the whole line and ``vs_module`` the module that wrote it.
    """
    global _callback, _installed, _installing
    chosen = arg.whole(level, "level")
    if not 0 <= chosen <= 4:
        raise ValueError(f"level must be 0 to 4 (0 off, 1 errors, 2 warnings, 3 information, 4 detail), not {chosen}")
    with_calls = arg.flag(calls, "calls")
    lib = lowlevel.library()
    on = chosen != 0 or with_calls
    lib.vs_Set_Debug_Level(chosen, 1 if with_calls else 0)
    if on and not _installed:
        if _callback is None:
            _callback = lowlevel.DebugCallback(_forward)
        _installing = True
        try:
            lib.vs_Install_Debug_Callback(_callback)
        finally:
            _installing = False
        _installed = True
    elif not on and _installed:
        lib.vs_Install_Debug_Callback(lowlevel.DebugCallback(0))  # null: removes it
        _installed = False
