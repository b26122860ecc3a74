#!/usr/bin/env python3
"""Opens a Velospec controller and keeps it alive while the script idles.

The USB satellite pings every open controller from a timer on the thread
that loaded vsLibrary, and that timer runs only while the thread pumps its
messages. This script idles the way an event loop does: it waits on
vslibrary.message_fd() next to any descriptors of its own, and pumps
whenever the descriptor is readable.

    keepalive.py ["<interface name>"] [seconds to idle, default 10]

Without a name it opens the first interface listed.
"""

from __future__ import annotations

import selectors
import sys
import time

import vslibrary


def idle(seconds: float) -> int:
    """Waits for the given time, running the library's timers when they are due; returns how many ran."""
    ticks = 0
    end = time.monotonic() + seconds
    if sys.platform == "win32":
        while time.monotonic() < end:
            ticks += vslibrary.pump()
            time.sleep(0.05)
        return ticks
    with selectors.DefaultSelector() as selector:
        selector.register(vslibrary.message_fd(), selectors.EVENT_READ)
        # Register your own sockets or pipes here as well.
        while (left := end - time.monotonic()) > 0:
            if selector.select(timeout=left):
                ticks += vslibrary.pump()
    return ticks


def main() -> int:
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    try:
        name = sys.argv[1] if len(sys.argv) > 1 else vslibrary.interfaces()[0]
        with vslibrary.open(name):
            print(f'Opened "{name}"; idling for {seconds:g} s.')
            print(f"{idle(seconds)} timer ticks ran.")
    except IndexError:
        print("No interface found.", file=sys.stderr)
        return 1
    except vslibrary.VsError as error:
        print(error, file=sys.stderr)
        return 1
    print("Closed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
