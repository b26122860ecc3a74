#!/usr/bin/env python3
"""Scans a wavelength range and writes what each step did to a CSV file.

    scan.py [--interface NAME] [--start NM] [--stop NM] [--step NM]
            [--bandwidth NM] [--satellites FOLDER] [--output scan.csv]

The range defaults to the interface's limits. Each step moves, waits until
the mechanisms have settled, and writes the wavelength, the bandwidths, the
drive voltages and the settling time. Progress shows as a bar when tqdm is
installed, as plain lines otherwise.
"""

from __future__ import annotations

import argparse
import contextlib
import csv
import os
import sys
import time
from typing import Iterable, Iterator

import vslibrary


def progress(steps: list[float]) -> Iterable[float]:
    """The steps, with a progress display."""
    try:
        from tqdm import tqdm
    except ImportError:
        return plain_progress(steps)
    bar: Iterable[float] = tqdm(steps, unit="step")  # typed also where tqdm has no stubs
    return bar


def plain_progress(steps: list[float]) -> Iterator[float]:
    every = max(1, len(steps) // 10)
    for number, wavelength in enumerate(steps, 1):
        yield wavelength
        if number % every == 0 or number == len(steps):
            print(f"{number}/{len(steps)} steps, {wavelength:g} nm", flush=True)


def wavelengths(start: float, stop: float, step: float) -> list[float]:
    count = int((stop - start) / step + 1e-9) + 1
    return [round(start + i * step, 9) for i in range(count)]


def check_range(mono: vslibrary.Interface, start: float, stop: float, bandwidth: float) -> str:
    """Why the scan cannot run on this interface; empty when it can."""
    if start > stop:
        return f"the start, {start:g} nm, lies above the stop, {stop:g} nm"
    for wavelength in (start, stop):
        try:
            mono.validate(wavelength, bandwidth, bandwidth)
        except vslibrary.VsError as error:
            return error.detail or error.message
    return ""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--interface", help="interface name (default: the library's default)")
    parser.add_argument("--start", type=float, help="first wavelength in nm (default: the lowest)")
    parser.add_argument("--stop", type=float, help="last wavelength in nm (default: the highest)")
    parser.add_argument("--step", type=float, default=10.0, help="step in nm (default 10)")
    parser.add_argument("--bandwidth", type=float, default=2.0, help="both slit bandwidths in nm (default 2)")
    parser.add_argument("--satellites", help="load the satellites of this folder instead of those found")
    parser.add_argument("--output", default="scan.csv", help="CSV file to write (default scan.csv)")
    args = parser.parse_args()
    if args.step <= 0:
        parser.error("--step must be positive")
    if args.start is not None and args.stop is not None and args.start > args.stop:
        parser.error(f"--start {args.start:g} lies above --stop {args.stop:g}")

    # Before the instrument is touched: a path that cannot be written fails here.
    try:
        file = open(args.output, "w", newline="")
    except OSError as error:
        parser.error(f"cannot write --output {args.output}: {error.strerror}")
    started = False
    try:
        with file:
            if args.satellites:
                vslibrary.load_satellites(args.satellites)
            with vslibrary.open(args.interface) as mono:
                start = mono.min_wavelength if args.start is None else args.start
                stop = mono.max_wavelength if args.stop is None else args.stop
                bandwidth = args.bandwidth
                problem = check_range(mono, start, stop, bandwidth)
                if problem:
                    print(f"{parser.prog}: nothing scanned: {problem}", file=sys.stderr)
                    return 2
                out = csv.writer(file)
                out.writerow(["wavelength_nm", "in_bandwidth_nm", "out_bandwidth_nm",
                              "grating_V", "in_slit_V", "out_slit_V", "settle_ms"])
                started = True
                for wavelength in progress(wavelengths(start, stop, args.step)):
                    began = time.perf_counter()
                    mono.move(wavelength, bandwidth, bandwidth, timeout=5.0)
                    settle_ms = (time.perf_counter() - began) * 1000.0
                    in_width = mono.in_slit_bandwidth_to_width(wavelength, bandwidth)
                    out_width = mono.out_slit_bandwidth_to_width(wavelength, bandwidth)
                    out.writerow([f"{wavelength:g}", f"{bandwidth:g}", f"{bandwidth:g}",
                                  f"{mono.wavelength_to_voltage(wavelength):.6f}",
                                  f"{mono.in_slit_width_to_voltage(in_width):.6f}",
                                  f"{mono.out_slit_width_to_voltage(out_width):.6f}",
                                  f"{settle_ms:.3f}"])
    except (vslibrary.VsError, vslibrary.NotReadyError, vslibrary.LibraryNotFoundError) as error:
        print(error, file=sys.stderr)
        return 1
    except OSError as error:  # the CSV file, or the satellite folder
        what = error.filename or args.output
        print(f"{parser.prog}: {what}: {error.strerror or error}", file=sys.stderr)
        return 1
    finally:
        # No empty file left behind (a failed scan keeps its rows); devices and pipes stay.
        if not started and os.path.isfile(args.output):
            with contextlib.suppress(OSError):
                os.remove(args.output)
    print(f"Wrote {args.output}.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
