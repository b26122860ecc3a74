"""Checks of the arguments the package hands to the library.

ctypes would turn a wrong type into an ``AttributeError`` or
``ctypes.ArgumentError`` that names nothing; these raise ``TypeError`` (or
``ValueError``) naming the parameter.
"""

from __future__ import annotations

import numbers
import os
from typing import Optional, Union

PathArgument = Union[str, "os.PathLike[str]"]


def _kind(value: object) -> str:
    return f"{type(value).__name__} {value!r}"


def number(value: object, parameter: str) -> float:
    """A real number as a float; bools are refused."""
    kind = type(value)
    if kind is float or kind is int:  # the usual case, without the slower checks below
        return float(value)  # type: ignore[arg-type]
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return float(value)
    raise TypeError(f"{parameter} must be a number, not {_kind(value)}")


def optional_number(value: object, parameter: str) -> Optional[float]:
    return None if value is None else number(value, parameter)


def whole(value: object, parameter: str) -> int:
    """An integer (not a float, not a bool)."""
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return int(value)
    raise TypeError(f"{parameter} must be a whole number, not {_kind(value)}")


def flag(value: object, parameter: str) -> bool:
    """A bool, or 0 and 1."""
    if value is True or value is False:
        return value
    if isinstance(value, numbers.Integral) and int(value) in (0, 1):
        return bool(value)
    raise TypeError(f"{parameter} must be True or False, not {_kind(value)}")


def text(value: object, parameter: str) -> str:
    if isinstance(value, str):
        return value
    raise TypeError(f"{parameter} must be a str, not {_kind(value)}")


def optional_text(value: object, parameter: str) -> Optional[str]:
    return None if value is None else text(value, parameter)


def path(value: object, parameter: str) -> str:
    """A str or os.PathLike naming a file or folder."""
    if isinstance(value, (str, os.PathLike)):
        resolved = os.fspath(value)
        if isinstance(resolved, str):
            return resolved
    raise TypeError(f"{parameter} must be a path (str or os.PathLike), not {_kind(value)}")
