"""The C interface of vsLibrary as ctypes sees it.

``EXPORTS`` declares every export once, with its result and argument types;
``library()`` finds and loads the shared library on first use and applies the
table. The functions of the returned ``ctypes.CDLL`` return bare numbers and
check nothing: the rest of the package wraps them.

The library is looked up in this order:

1. the environment variable ``VSLIBRARY_PATH``: the library file, or the
   folder that holds it;
2. the installation, through ``ctypes.util.find_library("vsLibrary")`` (the
   loader's cache and ``LD_LIBRARY_PATH`` on Linux, ``PATH`` on Windows);
3. otherwise ``LibraryNotFoundError``, which names what was searched.

Importing the package never loads the library; the first call does. The
thread of that first call is the only one the package lets call it later.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import Any, Optional

ENVIRONMENT_VARIABLE = "VSLIBRARY_PATH"
"""Environment variable naming the library file or its folder."""

if sys.platform == "win32":
    LIBRARY_FILE = "vsLibrary.dll"
elif sys.platform == "darwin":
    LIBRARY_FILE = "libvsLibrary.dylib"
else:
    LIBRARY_FILE = "libvsLibrary.so"

DebugCallback = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_char_p)
"""``void (*)(uint32_t level, const char *text)``: receives the library's log lines."""

_code = ctypes.c_uint32  # a result code (vs_Result)
_flag = ctypes.c_uint32
_text = ctypes.c_char_p
_double = ctypes.c_double
_u32 = ctypes.c_uint32
_u32_out = ctypes.POINTER(ctypes.c_uint32)
_double_io = ctypes.POINTER(ctypes.c_double)
_u8_out = ctypes.POINTER(ctypes.c_uint8)
_buffer = ctypes.POINTER(ctypes.c_char)
# wchar_t on Windows, char16_t elsewhere: 16 bits either way.
_wide_text = ctypes.POINTER(ctypes.c_uint16)

EXPORTS: dict[str, tuple[Any, tuple[Any, ...]]] = {
    # Version and path
    "vs_Library_Version": (_double, ()),
    "vs_Library_Version_Str": (_text, ()),
    "vs_Library_Path_Str": (_text, ()),
    # Messages of result codes
    "vs_Wide_Error_String": (_wide_text, (_code,)),
    "vs_Char_Error_String": (_text, (_code,)),
    # Logging
    "vs_Install_Debug_Callback": (None, (DebugCallback,)),
    "vs_Set_Debug_Level": (None, (ctypes.c_int32, _flag)),
    # Satellite search and settings
    "vs_Set_Lib_Path": (_code, (_text,)),
    "vs_Set_Lib_Scan": (_code, (_flag,)),
    "vs_Load_Interface_Defaults": (_code, (_text,)),
    "vs_Load_DAC_Defaults": (_code, (_text,)),
    # Interfaces
    "vs_Query_IO": (_code, (_u32, _buffer, _u32)),
    "vs_Count_IO": (_u32, ()),
    "vs_Name_IO": (_text, (_u32,)),
    "vs_Open_IO": (_code, (_u32, _text)),
    "vs_Close_IO": (_code, ()),
    "vs_Get_Handle": (_code, (_u32_out,)),
    "vs_Set_Handle": (_code, (_u32,)),
    "vs_Reload_Satellites": (_code, ()),
    # Motion
    "vs_Valid_Params": (_code, (_double, _double, _double)),
    "vs_Set_Params": (_code, (_double, _double, _double)),
    "vs_Get_Ready": (_code, (_u32_out, _u32_out, _u32_out)),
    "vs_Shut_Grating": (_code, (_flag,)),
    "vs_Shut_In_Slit": (_code, (_flag,)),
    "vs_Shut_Out_Slit": (_code, (_flag,)),
    "vs_Shut_Both_Slits": (_code, (_flag,)),
    "vs_Switch_Control": (_code, (_flag,)),
    "vs_Slits_Driven": (_code, (_u32_out, _u32_out)),
    "vs_Num_Driver_Errors": (_u32, ()),
    "vs_Last_Driver_Error": (_text, ()),
    # Limits and calibration
    "vs_Max_Wavelength": (_code, (_double_io,)),
    "vs_Min_Wavelength": (_code, (_double_io,)),
    "vs_Max_InSlit": (_code, (_double_io,)),
    "vs_Min_InSlit": (_code, (_double_io,)),
    "vs_Max_OutSlit": (_code, (_double_io,)),
    "vs_Min_OutSlit": (_code, (_double_io,)),
    "vs_Grating_Lines": (_code, (_u32_out,)),
    "vs_Set_Grating_Lines": (_code, (_u32,)),
    "vs_Set_Mechanical_Offset": (_code, (_double,)),
    # Conversions
    "vs_Wavelength_To_Voltage": (_code, (_double_io,)),
    "vs_Voltage_To_Wavelength": (_code, (_double_io,)),
    "vs_In_Slit_Bandwidth_To_Width": (_code, (_double, _double_io)),
    "vs_Out_Slit_Bandwidth_To_Width": (_code, (_double, _double_io)),
    "vs_In_Slit_Width_To_Bandwidth": (_code, (_double, _double_io)),
    "vs_Out_Slit_Width_To_Bandwidth": (_code, (_double, _double_io)),
    "vs_In_Slit_Width_To_Voltage": (_code, (_double_io,)),
    "vs_In_Slit_Voltage_To_Width": (_code, (_double_io,)),
    "vs_Out_Slit_Width_To_Voltage": (_code, (_double_io,)),
    "vs_Out_Slit_Voltage_To_Width": (_code, (_double_io,)),
    # Colour
    "vs_Wavelength_To_RGB": (_code, (_double, _u8_out, _u8_out, _u8_out)),
    # The library's extensions: its state without reading its files
    "vsx_Current_IO_Name": (_text, ()),
    "vsx_Default_IO_Name": (_text, ()),
    "vsx_Firmware_Version": (_text, ()),
    "vsx_Scan_Folder_Count": (_u32, ()),
    "vsx_Scan_Folder": (_text, (_u32,)),
    "vsx_Scan_Folder_Findings": (_text, (_u32,)),
    "vsx_Library_File": (_text, ()),
    "vsx_Settings_File": (_text, ()),
    "vsx_Log_File": (_text, ()),
}
"""Every export: name -> (result type, argument types). ``None`` as result means void."""

PLATFORM_EXPORTS: dict[str, tuple[Any, tuple[Any, ...]]] = {
    "vsp_message_fd": (ctypes.c_int, ()),
    "vsp_pump_messages": (ctypes.c_int, ()),
}
"""The message queue of the platform library (Linux), from ``vsMessageQueue.h``."""


class LibraryNotFoundError(OSError):
    """vsLibrary could not be found or loaded; the text says where the package looked."""


class WrongThreadError(RuntimeError):
    """A call came from another thread than the one that loaded vsLibrary."""


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_file: Optional[str] = None
_platform: Optional[ctypes.CDLL] = None
_owner: Optional[int] = None
_owner_name = ""


def _apply(library: ctypes.CDLL, table: dict[str, tuple[Any, tuple[Any, ...]]], file: str) -> None:
    for name, (result, arguments) in table.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise LibraryNotFoundError(f"{file} has no export {name}: it is not a vsLibrary this package can use")
        function.restype = result
        function.argtypes = arguments


def _locate() -> str:
    searched = []
    given = os.environ.get(ENVIRONMENT_VARIABLE)
    if given:
        candidate = os.path.join(given, LIBRARY_FILE) if os.path.isdir(given) else given
        if os.path.isfile(candidate):
            return candidate
        # An explicit choice that is wrong must not fall back to another copy.
        raise LibraryNotFoundError(
            f"{ENVIRONMENT_VARIABLE} is {given!r}, but there is no {candidate}; "
            f"set it to the {LIBRARY_FILE} file or its folder, or unset it to use the installed library"
        )
    searched.append(f"{ENVIRONMENT_VARIABLE} (not set)")
    found = ctypes.util.find_library("vsLibrary")
    if found:
        return found
    where = "PATH" if sys.platform == "win32" else "the loader cache (ldconfig) and LD_LIBRARY_PATH"
    searched.append(f'ctypes.util.find_library("vsLibrary"), which searched {where}: nothing')
    raise LibraryNotFoundError(
        f"vsLibrary ({LIBRARY_FILE}) was not found. Searched: " + "; ".join(searched) + ". "
        f"Build or install vsLibrary, or set {ENVIRONMENT_VARIABLE} to the library file or its folder."
    )


class _DlInfo(ctypes.Structure):
    _fields_ = [
        ("dli_fname", ctypes.c_char_p),
        ("dli_fbase", ctypes.c_void_p),
        ("dli_sname", ctypes.c_char_p),
        ("dli_saddr", ctypes.c_void_p),
    ]


def _file_of(library: ctypes.CDLL, name: str) -> str:
    """The file a library found by bare name was loaded from, where the system tells it."""
    if sys.platform == "win32" or os.path.dirname(name):
        return name
    try:
        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
        info = _DlInfo()
        address = ctypes.cast(library.vs_Library_Version, ctypes.c_void_p)
        if dladdr(address, ctypes.byref(info)) and info.dli_fname:
            return os.fsdecode(info.dli_fname)
    except (AttributeError, OSError):
        pass
    return name


def library() -> ctypes.CDLL:
    """The loaded vsLibrary with the prototypes of ``EXPORTS``, loaded on the first call.

    Raises ``LibraryNotFoundError`` when it cannot be found or loaded, and
    ``WrongThreadError`` when called from another thread than the first call's.
    """
    global _library, _library_file, _owner, _owner_name
    if _library is not None:
        check_thread()
        return _library
    with _lock:
        if _library is None:
            file = _locate()
            try:
                loaded = ctypes.CDLL(file)
            except OSError as error:
                raise LibraryNotFoundError(f"vsLibrary was found as {file} but cannot be loaded: {error}") from error
            _apply(loaded, EXPORTS, file)
            _library_file = _file_of(loaded, file)
            _owner = threading.get_ident()
            _owner_name = threading.current_thread().name
            _library = loaded
    check_thread()
    return _library


def library_file() -> Optional[str]:
    """The file the library was loaded from; None before it is loaded."""
    return _library_file


def owner_thread() -> Optional[int]:
    """``threading.get_ident()`` of the thread that loaded the library; None before."""
    return _owner


def check_thread() -> None:
    """Raises ``WrongThreadError`` unless called on the thread that loaded the library."""
    if _owner is not None and threading.get_ident() != _owner:
        raise WrongThreadError(
            f"vsLibrary was loaded on thread {_owner_name!r} and must be called only from it, "
            f"not from {threading.current_thread().name!r}: the library and its satellites keep "
            "unlocked state and run their timers on the loading thread"
        )


def platform_library() -> ctypes.CDLL:
    """The platform library that vsLibrary uses (Linux), with ``vsp_message_fd`` and ``vsp_pump_messages``.

    The functions are looked up through vsLibrary's own handle, which the
    loader searches together with the libraries vsLibrary was linked with:
    so they are those of the message queue that vsLibrary and its satellites
    use, even when another copy of the platform library is loaded (a copied
    program folder whose run path points back into a build, for example).
    """
    global _platform
    loaded = library()
    if _platform is None:
        if sys.platform == "win32":
            raise LibraryNotFoundError("on Windows the loading thread's message loop runs the timers: use pump()")
        file = _library_file or LIBRARY_FILE
        scope = ctypes.CDLL(file, handle=loaded._handle)
        _apply(scope, PLATFORM_EXPORTS, f"{file} (with the libraries it was linked with)")
        _platform = scope
    return _platform


def wide_text(pointer: Any) -> Optional[str]:
    """Reads a zero-terminated 16-bit text as returned by ``vs_Wide_Error_String``."""
    if not pointer:
        return None
    units = []
    index = 0
    while pointer[index]:
        units.append(pointer[index])
        index += 1
    return b"".join(unit.to_bytes(2, "little") for unit in units).decode("utf-16-le", "replace")
