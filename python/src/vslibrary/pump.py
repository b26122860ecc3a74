"""Running the satellites' timers on the loading thread: the keep-alive of idle USB controllers."""

from __future__ import annotations

import ctypes
import sys

from . import lowlevel


def pump() -> int:
    """Runs the satellites' due timers on this thread (the loading thread) and returns how many ran.

    Idle USB controllers are pinged from such a timer and power down when it
    does not run; call this a few times a second while you hold one open and
    do nothing else with it, or wait on ``message_fd()`` and call it then.
    It never waits.
    """
    lowlevel.library()
    if sys.platform == "win32":
        return _pump_windows()
    return int(lowlevel.platform_library().vsp_pump_messages())


def message_fd() -> int:
    """A descriptor that becomes readable when a timer of this thread is due; then call ``pump()``.

    For ``select``, ``selectors`` or ``asyncio``'s ``loop.add_reader``. Do
    not read or close it. Linux only: on Windows, call ``pump()`` regularly.
    """
    lowlevel.library()
    if sys.platform == "win32":
        raise OSError("no message descriptor on Windows: call vslibrary.pump() regularly instead")
    fd = int(lowlevel.platform_library().vsp_message_fd())
    if fd < 0:
        raise OSError("the system could not make a descriptor for the message queue")
    return fd


def _pump_windows() -> int:
    from ctypes import wintypes

    user32 = ctypes.windll.user32  # type: ignore[attr-defined]
    message = wintypes.MSG()
    handled = 0
    while user32.PeekMessageW(ctypes.byref(message), None, 0, 0, 1):  # PM_REMOVE
        user32.TranslateMessage(ctypes.byref(message))
        user32.DispatchMessageW(ctypes.byref(message))
        handled += 1
    return handled
