"""Tango device server ``VsMonochromator``: one Velospec monochromator on a Tango control system.

Start it as ``VsMonochromator <instance>`` (a Tango database names its
devices) or without a database, ``VsMonochromator <instance> -nodb -port
<port> -dlist <device name>``; see docs/tango.md.

vsLibrary expects every call on the thread that loaded it, and the USB
satellite's keep-alive timer runs only while that thread pumps its messages.
So one worker thread per process (``LibraryWorker``) loads the library, runs
every call from a queue and pumps between calls; Tango's threads only hand
it work and wait for the answer with a time-out. Each device keeps a
``Monochromator`` that lives on the worker: it moves, polls the ready flags
while a move settles, runs scans and decides the device state. Change
events leave through a thread of the device's own, so the worker never
waits for Tango.
"""

from __future__ import annotations

from .tango.device import VsMonochromator, main
from .tango.executor import LibraryWorker, WorkerTimeout
from .tango.instrument import DeviceRefusal, InstrumentState, Monochromator

__all__ = ["LibraryWorker", "Monochromator", "VsMonochromator", "main", "WorkerTimeout", "DeviceRefusal", "InstrumentState"]

if __name__ == "__main__":
    main()
