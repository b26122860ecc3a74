"""Round trip through the Tango device server against the same calls made directly through vslibrary.

    /usr/bin/python3 bench/bench_tango.py build/native [pairs per round] [--load N]

One pair is a Wavelength write plus a Ready read through a DeviceProxy on
this machine (the server runs VsMonochromator in a process of its own,
without a database), against ``Interface.move(..., wait=False)`` plus
``Interface.ready`` in this process, on the dummy satellite. A bare Tango
device whose attributes only store and return a value gives the cost of
Tango's own round trips; the same device handing each write to the
library's worker (an empty job) and reading a stored value, as
VsMonochromator reads its snapshot, gives the floor of a library owned by
one thread. Debian's C++ TangoTest device (package tango-test), when
installed, gives a compiled device's figure: a write of its double_scalar
plus a read of its boolean_scalar. With ``--load N``, N busy processes run
beside the rounds (the machine's own load comes on top).

Each round runs every device in turn, 100 pairs at a time, until each has
done its pairs, so that a change of load on a shared machine falls on all
of them alike. Printed per device, in microseconds per pair: the best round,
the median round and the processor time its server used (which waiting for
a processor does not stretch); then each round's own ratio to the bare
device, as the median with the lowest and highest round, and the load
average over the rounds. Needs python3-tango.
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
CHUNK = 100  # pairs each device runs before the next takes its turn
TANGO_TEST = "/usr/lib/tango/TangoTest"


def cpu_seconds(pid: int) -> float:
    """The processor time a process has used so far (Linux)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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
        """The bare device's two attributes; a write hands an empty job to the library's worker and waits for it."""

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
            return True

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
    rounds: list[dict[str, int]] = []
    cpu: dict[str, float] = {}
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
            loops = {
                "tango": lambda n: tango_round(device, n),
                "bare": lambda n: tango_round(bare, n),
                "handed": lambda n: tango_round(handed, n),
                "direct": lambda n: direct_round(mono, n),
            }
            if tango_test is not None:
                loops["TangoTest"] = lambda n: tango_test_round(tango_test, n)
            for loop in loops.values():
                loop(CHUNK)  # warm up
            servers = {"tango": context.thread.pid, "bare": bare_context.thread.pid, "handed": handed_context.thread.pid}
            if tango_test is not None:
                servers["TangoTest"] = tango_test_process.pid
            cpu = {name: -cpu_seconds(pid) for name, pid in servers.items()}
            for _ in range(ROUNDS):
                this_round = dict.fromkeys(loops, 0)
                for done in range(0, pairs, CHUNK):
                    for name, loop in loops.items():
                        this_round[name] += loop(min(CHUNK, pairs - done))
                rounds.append(this_round)
                loads.append(os.getloadavg()[0])
            for name, pid in servers.items():
                cpu[name] += cpu_seconds(pid)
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

    report(rounds, pairs, cpu, loads, load)


def report(rounds: list[dict[str, int]], pairs: int, cpu: dict[str, float], loads: list[float], load: int) -> None:
    def per_pair(name: str, pick) -> float:
        return pick(r[name] for r in rounds) / pairs / 1000

    def ratios(name: str, base: str) -> str:
        own = [r[name] / r[base] for r in rounds]
        return f"{statistics.median(own):5.2f}  (rounds {min(own):.2f} to {max(own):.2f})"

    captions = {
        "tango": "VsMonochromator through Tango (Wavelength write + Ready read)",
        "bare": "bare Tango device (the same two requests, no work)",
        "handed": "bare, writes handed to a worker (empty job; the floor of a thread-owned library)",
        "TangoTest": "TangoTest, C++ (double_scalar write + boolean_scalar read)",
        "direct": "direct through vslibrary (move(wait=False) + ready)",
    }
    print(f"{len(rounds)} rounds of {pairs} pairs, microseconds per pair: best round, median round, server's processor")
    for name, caption in captions.items():
        if name in rounds[0]:
            best, median = per_pair(name, min), per_pair(name, statistics.median)
            used = f"{cpu[name] * 1e6 / (pairs * len(rounds)):8.1f}" if name in cpu else " " * 8
            print(f"  {best:8.1f} {median:8.1f} {used}  {caption}")
    print("each round's own ratio, median (lowest and highest round):")
    print(f"  VsMonochromator / bare:        {ratios('tango', 'bare')}")
    print(f"  bare with hand-off / bare:     {ratios('handed', 'bare')}")
    if "TangoTest" in rounds[0]:
        print(f"  VsMonochromator / TangoTest:   {ratios('tango', 'TangoTest')}")
        print(f"  bare / TangoTest:              {ratios('bare', 'TangoTest')}")
    print(
        f"load average (1 min) over the rounds: {min(loads):.2f} to {max(loads):.2f}, {load} busy processes added, "
        f"{os.cpu_count()} processors"
    )
    print(f"=> at most about {1e6 / per_pair('tango', statistics.median):.0f} set-and-check pairs per second through Tango")


if __name__ == "__main__":
    main()
