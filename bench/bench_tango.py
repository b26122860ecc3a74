"""Round trip through the Tango device server against the same calls made directly through vslibrary.

    /usr/bin/python3 bench/bench_tango.py build/native [pairs per round]

One pair is a Wavelength write plus a Ready read through a DeviceProxy on
this machine (the server runs VsMonochromator in a process of its own,
without a database), against ``Interface.move(..., wait=False)`` plus
``Interface.ready`` in this process. Both run against the dummy satellite in
alternating rounds; the best round of each is printed in microseconds per
pair, with their ratio. Needs python3-tango.
"""

from __future__ import annotations

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "python" / "src"))

NAME = "1400 Line Dummy Velospec"
ROUNDS = 7


def tango_round(device, pairs: int) -> int:
    start = time.perf_counter_ns()
    for n in range(pairs):
        device.Wavelength = 550.0 + (n & 1)
        device.Ready
    return time.perf_counter_ns() - start


def direct_round(mono, pairs: int) -> int:
    start = time.perf_counter_ns()
    for n in range(pairs):
        mono.move(550.0 + (n & 1), 2.0, 2.0, wait=False)
        mono.ready
    return time.perf_counter_ns() - start


def main() -> None:
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = Path(sys.argv[1]).resolve()
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    os.environ["VSLIBRARY_PATH"] = str(build / "bin")
    folder = Path(tempfile.mkdtemp(prefix="vs-bench-tango-"))
    shutil.copy2(build / "satellites" / "vsDACDummy.so", folder)

    from tango.test_context import DeviceTestContext

    from vslibrary.tango_server import VsMonochromator

    # The server's process starts before this one loads the library, so that
    # it does not inherit a library bound to this thread.
    context = DeviceTestContext(
        VsMonochromator, process=True, properties={"Interface": NAME, "SatelliteFolder": str(folder)}, timeout=30
    )
    context.start()
    try:
        device = context.device
        device.Wavelength = 550.0
        device.InBandwidth = 2.0
        device.OutBandwidth = 2.0

        import vslibrary

        vslibrary.load_satellites(folder)
        with vslibrary.open(NAME) as mono:
            tango_round(device, pairs // 10)  # warm up both
            direct_round(mono, pairs // 10)
            tango_best = direct_best = None
            for _ in range(ROUNDS):
                t = tango_round(device, pairs)
                d = direct_round(mono, pairs)
                tango_best = t if tango_best is None else min(tango_best, t)
                direct_best = d if direct_best is None else min(direct_best, d)
    finally:
        context.stop()
        shutil.rmtree(folder, ignore_errors=True)

    assert tango_best is not None and direct_best is not None
    tango_us = tango_best / pairs / 1000
    direct_us = direct_best / pairs / 1000
    print(f"pairs per round: {pairs}, best of {ROUNDS} rounds")
    print(f"through Tango (DeviceProxy):  {tango_us:10.1f} us per Wavelength write + Ready read")
    print(f"direct (vslibrary):           {direct_us:10.1f} us per move(wait=False) + ready")
    print(f"ratio Tango / direct:         {tango_us / direct_us:10.1f}")
    print(f"=> at most about {1e6 / tango_us:.0f} set-and-check pairs per second through Tango")


if __name__ == "__main__":
    main()
