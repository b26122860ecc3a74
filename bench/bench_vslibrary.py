"""Cost of the package over bare ctypes: one move without waiting and one ready poll.

    VSLIBRARY_PATH=build/native/bin /usr/bin/python3 bench/bench_vslibrary.py \\
        build/native/satellites/vsDACDummy.so [pairs per round]

Runs both loops in alternating rounds against the dummy satellite and
prints the best round of each, in nanoseconds per pair of calls, and their
ratio.
"""

from __future__ import annotations

import ctypes
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python" / "src"))

import vslibrary  # noqa: E402
from vslibrary import lowlevel  # noqa: E402

NAME = "1400 Line Dummy Velospec"
ROUNDS = 7


def bare_loop(pairs: int) -> int:
    # Declared by hand, as a script without the package would.
    library = ctypes.CDLL(lowlevel.library_file())
    set_params = library.vs_Set_Params
    set_params.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_double]
    set_params.restype = ctypes.c_uint32
    get_ready = library.vs_Get_Ready
    get_ready.argtypes = [ctypes.POINTER(ctypes.c_uint32)] * 3
    get_ready.restype = ctypes.c_uint32
    grating, in_slit, out_slit = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
    start = time.perf_counter_ns()
    for _ in range(pairs):
        if set_params(550.0, 2.0, 2.0):
            raise SystemExit("vs_Set_Params failed")
        if get_ready(ctypes.byref(grating), ctypes.byref(in_slit), ctypes.byref(out_slit)):
            raise SystemExit("vs_Get_Ready failed")
        grating.value and in_slit.value and out_slit.value
    return time.perf_counter_ns() - start


def package_loop(mono: vslibrary.Interface, pairs: int) -> int:
    start = time.perf_counter_ns()
    for _ in range(pairs):
        mono.move(550.0, 2.0, 2.0, wait=False)
        mono.ready
    return time.perf_counter_ns() - start


def main() -> None:
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    # A folder of its own, so that no other satellite beside it loads too.
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(sys.argv[1], folder)
        vslibrary.load_satellites(folder)
    with vslibrary.open(NAME) as mono:
        mono.move(550.0, 2.0, 2.0)
        bare, package = [], []
        for _ in range(ROUNDS):
            bare.append(bare_loop(pairs) / pairs)
            package.append(package_loop(mono, pairs) / pairs)
    best_bare, best_package = min(bare), min(package)
    print(f"bare ctypes:      {best_bare:8.0f} ns per move + ready")
    print(f"vslibrary:        {best_package:8.0f} ns per move + ready")
    print(f"ratio:            {best_package / best_bare:8.2f} (goal: at most 2)")


if __name__ == "__main__":
    main()
