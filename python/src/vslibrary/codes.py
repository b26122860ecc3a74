"""Result codes of vsLibrary, read from the C header ``vsResultCodes.h``.

The package carries the header itself, so the names and numbers here are
always those the library was built with; nothing is copied by hand.
"""

from __future__ import annotations

import enum
import re
from pathlib import Path

HEADER: Path = Path(__file__).with_name("vsResultCodes.h")
"""The C header the codes are read from."""

_DEFINE = re.compile(r"^#define\s+(vs_\w+)\s+\(\(vs_Result\)\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?\)\s*$", re.MULTILINE)


def parse_header(text: str) -> dict[str, int]:
    """Returns the result codes that ``#define`` lines of a header declare, by name."""
    return {name: int(value, 0) for name, value in _DEFINE.findall(text)}


def _load() -> dict[str, int]:
    try:
        text = HEADER.read_text(encoding="ascii")
    except OSError as error:
        raise ImportError(f"vslibrary: cannot read its copy of the result codes, {HEADER}: {error}") from error
    codes = parse_header(text)
    if not codes:
        raise ImportError(f"vslibrary: {HEADER} declares no result codes")
    return codes


ResultCode = enum.IntEnum("ResultCode", _load(), module=__name__)  # type: ignore[misc]
ResultCode.__doc__ = """Every result code of vsLibrary, by its C name (``ResultCode.vs_Err_Invalid_Wavelength``).

0 (``vs_No_Error``) is success. Codes are unsigned 32-bit values; ``vs_Err_Unhandled`` is 0xFFFFFFFF."""


def code_name(code: int) -> str:
    """The C name of a result code, or a description of a number that is none."""
    try:
        return ResultCode(code).name
    except ValueError:
        return f"unknown result code 0x{code & 0xFFFFFFFF:X}"
