"""The example scripts, each in a fresh program folder with its satellite."""

import csv

from conftest import REPO, SIMULATOR, run_program


def run_example(folder, name, *arguments, **options):
    path = REPO / "examples" / name
    script = (
        f"import runpy, sys; sys.argv = {[str(path), *arguments]!r}; "
        f"runpy.run_path({str(path)!r}, run_name='__main__')"
    )
    return run_program(folder, script, **options)


def test_scan_writes_a_row_per_step(tmp_path):
    output = tmp_path / "scan.csv"
    done = run_example(tmp_path, "scan.py", "--interface", "1200 Line Dummy Velospec", "--start", "500",
                       "--stop", "540", "--step", "10", "--output", str(output), modules=["vsDACDummy"])
    assert done.stdout.splitlines()[-1] == f"Wrote {output}."
    rows = list(csv.DictReader(output.open()))
    assert [row["wavelength_nm"] for row in rows] == ["500", "510", "520", "530", "540"]
    assert all(float(row["grating_V"]) > 0 for row in rows)


def test_keepalive_idles_with_the_controller_open(tmp_path):
    done = run_example(tmp_path, "keepalive.py", "Velospec USB S/N:VS000001", "1", modules=["vsDACUSB"],
                       env={"LD_LIBRARY_PATH": str(SIMULATOR.parent)})
    lines = done.stdout.splitlines()
    assert lines[0] == 'Opened "Velospec USB S/N:VS000001"; idling for 1 s.'
    assert int(lines[1].split()[0]) > 0, "the keep-alive timer ran"
    assert lines[2] == "Closed."
