"""The example scripts, each in a fresh program folder with its satellite."""

import csv
import shutil
import subprocess
import sys

import pytest

from conftest import LIBRARY, REPO, SIMULATOR, copy_modules, run_program

DUMMY = "1200 Line Dummy Velospec"


def run_example(folder, name, *arguments, **options):
    path = REPO / "examples" / name
    script = (
        f"import runpy, sys; sys.argv = {[str(path), *arguments]!r}; "
        f"runpy.run_path({str(path)!r}, run_name='__main__')"
    )
    return run_program(folder, script, **options)


def test_scan_writes_a_row_per_step(tmp_path):
    output = tmp_path / "scan.csv"
    done = run_example(tmp_path, "scan.py", "--interface", DUMMY, "--start", "500",
                       "--stop", "540", "--step", "10", "--output", str(output), modules=["vsDACDummy"])
    assert done.stdout.splitlines()[-1] == f"Wrote {output}."
    rows = list(csv.DictReader(output.open()))
    assert [row["wavelength_nm"] for row in rows] == ["500", "510", "520", "530", "540"]
    assert all(float(row["grating_V"]) > 0 for row in rows)


@pytest.mark.parametrize(
    "arguments, status, message",
    [
        (["--start", "600", "--stop", "500"], 2, "--start 600 lies above --stop 500"),
        (["--start", "100", "--stop", "500"], 2, "nothing scanned: An invalid wavelength was requested from the "
                                                 "analogue output system. This interface's wavelengths run from"),
        (["--start", "500", "--stop", "510", "--bandwidth", "1000"], 2, "nothing scanned: An invalid slit bandwidth"),
        # Refused before the instrument is opened, so the unknown name does not matter yet.
        (["--interface", "No Such Velospec", "--output", "/nonexistent/scan.csv"], 2,
         "cannot write --output /nonexistent/scan.csv: No such file or directory"),
        (["--start", "500", "--stop", "510", "--output", "/dev/full"], 1, "scan.py: /dev/full: No space left on device"),
    ],
    ids=["reversed", "below-limits", "bandwidth", "unwritable", "full"],
)
def test_scan_refuses_what_it_cannot_do(tmp_path, arguments, status, message):
    output = tmp_path / "scan.csv"
    done = run_example(tmp_path, "scan.py", "--interface", DUMMY, "--output", str(output), *arguments,
                       modules=["vsDACDummy"], check=False)
    assert done.returncode == status, done.stderr
    assert message in done.stderr
    assert not output.exists()


def test_keepalive_needs_only_the_library_path(tmp_path):
    satellites = copy_modules(tmp_path / "satellites", ["vsDACDummy"])
    script = REPO / "examples" / "keepalive.py"
    environment = {"VSLIBRARY_PATH": str(LIBRARY), "PYTHONPATH": str(REPO / "python" / "src"), "PATH": "/usr/bin:/bin"}
    helped = subprocess.run([sys.executable, str(script), "--help"], env=environment, capture_output=True, text=True)
    assert helped.returncode == 0 and "--satellites FOLDER" in helped.stdout
    done = subprocess.run([sys.executable, str(script), "--satellites", str(satellites), DUMMY, "0.1"],
                          env=environment, capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [f'Opened "{DUMMY}"; idling for 0.1 s.', "0 timer ticks ran.", "Closed."]


def test_keepalive_pumps_the_queue_of_the_platform_library_in_use(tmp_path):
    # A copy of the library whose run path points back into the build: the
    # process then holds two platform libraries, and only the build's runs
    # the satellite's timers.
    copied = tmp_path / "copied"
    copied.mkdir()
    for library in (LIBRARY, LIBRARY.parent / "libvsPlatform.so"):
        shutil.copy2(library, copied / library.name)
    done = run_example(tmp_path / "program", "keepalive.py", "Velospec USB S/N:VS000001", "1", modules=["vsDACUSB"],
                       env={"LD_LIBRARY_PATH": str(SIMULATOR.parent), "VSLIBRARY_PATH": str(copied)})
    lines = done.stdout.splitlines()
    assert lines[0] == 'Opened "Velospec USB S/N:VS000001"; idling for 1 s.'
    assert int(lines[1].split()[0]) > 0, "the keep-alive timer ran"
    assert lines[2] == "Closed."
