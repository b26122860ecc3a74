"""Listing and opening interfaces, and choosing the satellites that offer them."""

from __future__ import annotations

import ctypes
import errno
import os
from typing import Optional

from . import _arguments as arg
from . import _call, lowlevel
from ._arguments import PathArgument
from .codes import ResultCode
from .errors import VsError
from .interface import Interface, held, held_by_name


def interfaces() -> list[str]:
    """Names of the interfaces that are free to open (open ones are left out unless the settings file lists them)."""
    lib = lowlevel.library()
    size = 4096
    while True:
        buffer = ctypes.create_string_buffer(size)
        code = lib.vs_Query_IO(0, buffer, size)
        _call.forget_current()  # a query may rescan the satellites
        _call.check(code, "vs_Query_IO", 0, "<buffer>", size)
        raw = buffer.raw
        end = raw.find(b"\0")
        if end >= 0:
            return [_call.name_text(name) for name in raw[:end].split(b"\t") if name]
        size *= 4  # the names filled the buffer without a terminator


def _listing(names: list[str]) -> str:
    return ", ".join(repr(name) for name in names)


def _not_found(name: Optional[str]) -> str:
    """Says why no interface of that name could be found, and which ones could be."""
    try:
        names = interfaces()
    except VsError as error:
        if error.code == ResultCode.vs_Err_No_IO_Library:
            return (
                "There is no interface to open: no satellite is loaded "
                "(vslibrary.load_satellites(folder) loads those of a folder)."
            )
        return ""
    if name is not None and name in names:
        return ""  # it exists: the satellite failed to start it, and its code says why
    if not names and lowlevel.library().vs_Count_IO() == 0:
        return "There is no interface to open: the loaded satellites found no device."
    wanted = f"No interface is named {name!r}." if name is not None else "The settings file's default interface was not found."
    free = f" The free interfaces are: {_listing(names)}." if names else " No interface is free."
    return wanted + free


def _in_use(name: Optional[str], code_of: str, *arguments: object) -> Exception:
    which = repr(name) if name is not None else "The default interface"
    return _call.error(
        ResultCode.vs_Err_IO_In_Use,
        code_of,
        *arguments,
        detail=f"{which} is already open in this program: use its Interface object, or close that first.",
    )


def current_name() -> str:
    """The name of the library's current interface (open or not); "" when none is current."""
    return _call.text(lowlevel.library().vsx_Current_IO_Name())


def firmware_version() -> str:
    """The firmware version the current interface's device reported when it opened, such as "1.4" from a USB
    controller; "" when it is not open or its satellite does not say."""
    return _call.text(lowlevel.library().vsx_Firmware_Version())


def default_name() -> str:
    """The interface the settings file names as the default; "" when it names none (then the first opens)."""
    return _call.text(lowlevel.library().vsx_Default_IO_Name())


def open(name: Optional[str] = None) -> Interface:
    """Opens an interface by name and returns it; ``None`` opens the settings file's default, else the first one.

    Each interface is open once: opening one that this program holds open
    raises ``VsError`` with ``vs_Err_IO_In_Use``; use the ``Interface`` you
    have. An unknown name raises ``VsError`` (``vs_Err_IO_Init_Failed``)
    whose text lists the free interfaces. ``Interface.name`` tells which
    interface the default was.
    """
    wanted = arg.optional_text(name, "name")
    if wanted is not None and held_by_name(wanted) is not None:
        raise _in_use(wanted, "vs_Open_IO", 0, wanted)
    lib = lowlevel.library()
    code = lib.vs_Open_IO(0, None if wanted is None else _call.name_bytes(wanted))
    _call.forget_current()
    if code:
        detail = _not_found(wanted) if code == ResultCode.vs_Err_IO_Init_Failed else ""
        raise _call.error(code, "vs_Open_IO", 0, wanted, detail=detail)
    handle = ctypes.c_uint32()
    _call.check(lib.vs_Get_Handle(ctypes.byref(handle)), "vs_Get_Handle")
    holder = held(handle.value)
    if holder is not None:
        # The library listed it and opened it again; the program already holds it.
        raise _in_use(holder.name, "vs_Open_IO", 0, wanted)
    _call.current = handle.value
    resolved = wanted if wanted is not None else current_name()
    return Interface(resolved or None, handle.value)


def set_lib_path(path: PathArgument) -> None:
    """Names the folder searched first for satellites, by any file in it (or the folder itself); effective at the next scan."""
    given = arg.path(path, "path")
    if os.path.isdir(given):
        files = sorted(entry.path for entry in os.scandir(given) if entry.is_file())
        if not files:
            raise FileNotFoundError(errno.ENOENT, "the folder holds no file, so the library cannot be pointed at it", given)
        given = files[0]
    elif not os.path.isfile(given):
        raise FileNotFoundError(errno.ENOENT, "no such file or folder", given)
    lib = lowlevel.library()
    _call.check(lib.vs_Set_Lib_Path(_call.path_bytes(given)), "vs_Set_Lib_Path", given)


def set_lib_scan(on: bool) -> None:
    """Whether a scan also searches the program's folder and the configuration and satellite folders; effective at the next scan."""
    value = arg.flag(on, "on")
    lib = lowlevel.library()
    _call.check(lib.vs_Set_Lib_Scan(1 if value else 0), "vs_Set_Lib_Scan", value)


def reload_satellites() -> None:
    """Unloads and reloads every satellite; open interfaces are opened again."""
    lib = lowlevel.library()
    code = lib.vs_Reload_Satellites()
    _call.forget_current()
    _call.check(code, "vs_Reload_Satellites")


def load_satellites(folder: PathArgument, scan_other_folders: bool = False) -> None:
    """Loads the satellites of ``folder`` in place of those found at load; with ``scan_other_folders`` also the usual ones."""
    given = arg.path(folder, "folder")
    scan = arg.flag(scan_other_folders, "scan_other_folders")
    set_lib_path(given)
    set_lib_scan(scan)
    reload_satellites()


def load_settings(path: Optional[PathArgument] = None) -> None:
    """Loads the interface setup from a settings file (``None``: the ``vsLibrary.ini`` the library finds)."""
    given = None if path is None else arg.path(path, "path")
    lib = lowlevel.library()
    code = lib.vs_Load_Interface_Defaults(None if given is None else _call.path_bytes(given))
    _call.forget_current()
    _call.check(code, "vs_Load_Interface_Defaults", given)
