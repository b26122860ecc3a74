"""Exceptions of the vslibrary package."""

from __future__ import annotations

from typing import Iterable, Optional, Union

from .codes import ResultCode, code_name
from .lowlevel import LibraryNotFoundError, WrongThreadError

__all__ = ["VsError", "NotReadyError", "LibraryNotFoundError", "WrongThreadError"]


class VsError(Exception):
    """A call of vsLibrary failed.

    Attributes:
        code: the result code, a ``ResultCode`` (a plain ``int`` for a number
            the header does not name).
        name: its C name, such as ``"vs_Err_Invalid_Wavelength"``.
        message: the library's own text for the code.
        call: the export that failed, with what it was asked, e.g. ``"vs_Set_Params(5, 2, 2)"``.
        driver_errors: driver reports that were waiting when the call failed,
            most recent first; they have left the library's queue.
        detail: what the package adds to the library's text, such as the
            limits a value broke or the names that can be opened; shown in
            place of ``message`` when set.
    """

    code: Union[ResultCode, int]
    name: str
    message: str
    call: str
    driver_errors: list[str]
    detail: str

    def __init__(
        self,
        code: int,
        message: str,
        call: str = "",
        driver_errors: Optional[Iterable[str]] = None,
        detail: str = "",
    ) -> None:
        try:
            self.code = ResultCode(code)
        except ValueError:
            self.code = code
        self.name = code_name(code)
        self.message = message
        self.call = call
        self.driver_errors = list(driver_errors or [])
        self.detail = detail
        super().__init__(str(self))

    def __str__(self) -> str:
        text = f"{self.name} ({int(self.code)}): " + (self.detail or self.message).replace("\r\n", "\n")
        if self.call:
            text = f"{self.call}: {text}"
        if self.driver_errors:
            text += "\nDriver reports: " + "; ".join(self.driver_errors)
        return text

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (int(self.code), self.message, self.call, self.driver_errors, self.detail))


class NotReadyError(TimeoutError):
    """A monochromator did not report ready within the time allowed.

    Attributes:
        ready: the last ``Ready`` flags read (which mechanisms had settled).
    """

    def __init__(self, text: str, ready: object) -> None:
        super().__init__(text)
        self.ready = ready
