"""Round trip through the Tango device server against the same calls made directly through vslibrary.

    /usr/bin/python3 bench/bench_tango.py build/native [pairs per round] [--load N]

One pair is a Wavelength write plus a Ready read through a DeviceProxy on
this machine (the server runs VsMonochromator in a process of its own,
without a database), against ``Interface.move(..., wait=False)`` plus
``Interface.ready`` in this process, on the dummy satellite. A bare Tango
device whose attributes only store and return a value gives the cost of
Tango's own round trips; the same device handing each request to the
library's worker (with an empty job) gives the cost of the hand-off alone.
Debian's C++ TangoTest device (package tango-test), when installed, gives
a compiled device's figure: a write of its double_scalar plus a read of its
boolean_scalar. With ``--load N``, N busy processes run beside the rounds
(the machine's own load comes on top; the load average is printed). The
devices run in alternating rounds; the best round
of each is printed in microseconds per pair, with the ratios, and the median
over the rounds of each round's own ratio to the bare device (on a shared
machine the load changes from round to round, less within one). The load
average is printed too. Needs python3-tango.
"""

from __future__ import annotations

import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "python" / "src"))

NAME = "1400 Line Dummy Velospec"
ROUNDS = 15
TANGO_TEST = "/usr/lib/tango/TangoTest"


def busy() -> None:
    while True:
        pass


def start_tango_test():
    """Debian's TangoTest without a database on a free port, and its proxy; None when it is not installed."""
    if not os.access(TANGO_TEST, os.X_OK):
        return None, None
    import tango

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    process = subprocess.Popen(
        [TANGO_TEST, "bench", "-nodb", "-dlist", "bench/tg/1", "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )  # fmt: skip
    proxy = tango.DeviceProxy(f"tango://127.0.0.1:{port}/bench/tg/1#dbase=no")
    deadline = time.monotonic() + 30
    while True:
        try:
            proxy.ping()
            return process, proxy
        except tango.DevFailed:
            if time.monotonic() > deadline or process.poll() is not None:
                process.kill()
                return None, None
            time.sleep(1.1)  # a proxy retries a connection once a second at most


def tango_test_round(device, pairs: int) -> int:
    start = time.perf_counter_ns()
    for n in range(pairs):
        device.double_scalar = 550.0 + (n & 1)
        device.boolean_scalar
    return time.perf_counter_ns() - start


def bare_device_class():
    from tango import AttrWriteType
    from tango.server import Device, attribute

    class Bare(Device):
        """A Wavelength and a Ready that only store and return a value."""

        _wavelength = 0.0

        @attribute(dtype=float, access=AttrWriteType.READ_WRITE)
        def Wavelength(self):
            return self._wavelength

        @Wavelength.write
        def Wavelength(self, value):
            self._wavelength = value

        @attribute(dtype=bool)
        def Ready(self):
            return True

    return Bare


def handed_device_class():
    from tango import AttrWriteType
    from tango.server import Device, attribute

    from vslibrary.tango.executor import LibraryWorker

    class Handed(Device):
        """The bare device's two attributes, each handing an empty job to the library's worker and waiting for it."""

        _wavelength = 0.0

        def init_device(self):
            super().init_device()
            self._worker = LibraryWorker.get()

        @attribute(dtype=float, access=AttrWriteType.READ_WRITE)
        def Wavelength(self):
            return self._wavelength

        @Wavelength.write
        def Wavelength(self, value):
            self._worker.call(lambda: None, 2.0)
            self._wavelength = value

        @attribute(dtype=bool)
        def Ready(self):
            return self._worker.call(lambda: True, 2.0)

    return Handed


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
    arguments = sys.argv[1:]
    load = 0
    if "--load" in arguments:
        at = arguments.index("--load")
        load = int(arguments[at + 1])
        del arguments[at : at + 2]
    build = Path(arguments[0]).resolve()
    pairs = int(arguments[1]) if len(arguments) > 1 else 2000
    os.environ["VSLIBRARY_PATH"] = str(build / "bin")
    folder = Path(tempfile.mkdtemp(prefix="vs-bench-tango-"))
    shutil.copy2(build / "satellites" / "vsDACDummy.so", folder)

    import tango
    from tango.test_context import DeviceTestContext

    from vslibrary.tango_server import VsMonochromator

    # The server's process starts before this one loads the library, so that
    # it does not inherit a library bound to this thread.
    context = DeviceTestContext(VsMonochromator, process=True, properties={"Interface": NAME}, timeout=30)
    tango.Database(context.db).put_class_property("VsMonochromator", {"SatelliteFolder": str(folder)})
    bare_context = DeviceTestContext(bare_device_class(), process=True, timeout=30)
    handed_context = DeviceTestContext(handed_device_class(), process=True, timeout=30)
    context.start()
    bare_context.start()
    handed_context.start()
    tango_test_process, tango_test = start_tango_test()
    loaders = [multiprocessing.Process(target=busy, daemon=True) for _ in range(load)]
    for loader in loaders:
        loader.start()
    loads = []
    try:
        device = context.device
        bare = bare_context.device
        handed = handed_context.device
        device.Wavelength = 550.0
        device.InBandwidth = 2.0
        device.OutBandwidth = 2.0

        import vslibrary

        vslibrary.load_satellites(folder)
        with vslibrary.open(NAME) as mono:
            best = {"tango": None, "bare": None, "handed": None, "direct": None}
            round_ratios = []
            loops = {
                "tango": lambda: tango_round(device, pairs),
                "bare": lambda: tango_round(bare, pairs),
                "handed": lambda: tango_round(handed, pairs),
                "direct": lambda: direct_round(mono, pairs),
            }
            if tango_test is not None:
                best["TangoTest"] = None
                loops["TangoTest"] = lambda: tango_test_round(tango_test, pairs)
            for loop in loops.values():
                loop()  # warm up
            for _ in range(ROUNDS):
                this_round = {}
                for name, loop in loops.items():
                    elapsed = loop()
                    this_round[name] = elapsed
                    best[name] = elapsed if best[name] is None else min(best[name], elapsed)
                round_ratios.append(this_round["tango"] / this_round["bare"])
                loads.append(os.getloadavg()[0])
    finally:
        for loader in loaders:
            loader.terminate()
        if tango_test_process is not None:
            tango_test_process.terminate()
            tango_test_process.wait()
        context.stop()
        bare_context.stop()
        handed_context.stop()
        shutil.rmtree(folder, ignore_errors=True)

    us = {name: elapsed / pairs / 1000 for name, elapsed in best.items()}
    print(f"pairs per round: {pairs}, best of {ROUNDS} rounds, microseconds per pair")
    print(f"VsMonochromator through Tango: {us['tango']:10.1f}  (Wavelength write + Ready read)")
    print(f"bare Tango device:             {us['bare']:10.1f}  (the same two requests, no work)")
    print(f"bare, handing off to a worker: {us['handed']:10.1f}  (no work, but each request waits for the worker)")
    print(f"direct through vslibrary:      {us['direct']:10.1f}  (move(wait=False) + ready)")
    if "TangoTest" in us:
        print(f"TangoTest (C++):               {us['TangoTest']:10.1f}  (double_scalar write + boolean_scalar read)")
    print(f"ratio VsMonochromator / direct: {us['tango'] / us['direct']:9.1f}")
    print(f"ratio VsMonochromator / bare:   {us['tango'] / us['bare']:9.2f}  (best rounds)")
    print(f"ratio VsMonochromator / bare:   {statistics.median(round_ratios):9.2f}  (median of the rounds' own ratios)")
    print(f"ratio handing off / bare:       {us['handed'] / us['bare']:9.2f}  (best rounds: the floor of a thread-owned library)")
    if "TangoTest" in us:
        print(f"ratio VsMonochromator / TangoTest: {us['tango'] / us['TangoTest']:6.2f}  (best rounds)")
    print(
        f"load average (1 min) over the rounds: {min(loads):.2f} to {max(loads):.2f}, {load} busy processes added, "
        f"{os.cpu_count()} processors"
    )
    print(f"=> at most about {1e6 / us['tango']:.0f} set-and-check pairs per second through Tango")


if __name__ == "__main__":
    main()
