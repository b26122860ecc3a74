#!/usr/bin/env python3
"""Opens a Velospec controller and keeps it alive while the script idles.

The USB satellite pings every open controller from a timer on the thread
that loaded vsLibrary, and that timer runs only while the thread pumps its
messages. This script idles the way an event loop does: it waits on
vslibrary.message_fd() next to any descriptors of its own, and pumps
whenever the descriptor is readable.
"""

from __future__ import annotations

import argparse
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
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        epilog="The library is found through VSLIBRARY_PATH (the library file or its folder) or the installation.",
    )
    parser.add_argument("name", nargs="?", help="interface to open (default: the first one listed)")
    parser.add_argument("seconds", nargs="?", type=float, default=10.0, help="how long to idle (default 10)")
    parser.add_argument("--satellites", metavar="FOLDER", help="load the satellites of this folder instead of those found")
    args = parser.parse_args()
    if args.seconds < 0:
        parser.error("seconds must not be negative")
    try:
        if args.satellites:
            vslibrary.load_satellites(args.satellites)
        names = vslibrary.interfaces()
        name = args.name if args.name is not None else (names[0] if names else None)
        if name is None:
            print("No interface is free to open.", file=sys.stderr)
            return 1
        with vslibrary.open(name):
            print(f'Opened "{name}"; idling for {args.seconds:g} s.', flush=True)
            print(f"{idle(args.seconds)} timer ticks ran.")
    except (vslibrary.VsError, OSError) as error:
        print(error, file=sys.stderr)
        return 1
    print("Closed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
