"""Installing the package without a network: with pip, and with cmake --install."""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD, REPO, run_program

# The README's example, against the dummy satellite found beside the program.
EXAMPLE = """
import json, sys
import vslibrary

with vslibrary.open("1200 Line Dummy Velospec") as mono:
    mono.move(550, 2, 2)
    limits = mono.limits
try:
    mono.move(550, 2, 2)
except ValueError:
    pass
try:
    vslibrary.open("1200 Line Dummy Velospec").move(5, 2, 2)
except vslibrary.VsError as error:
    text = str(error)
json.dump({"package": vslibrary.__file__, "limits": limits, "error": text}, sys.stdout)
"""


def check_installed(folder: Path, site: Path) -> None:
    done = run_program(folder, EXAMPLE, modules=["vsDACDummy"], env={"PYTHONPATH": str(site)})
    result = json.loads(done.stdout)
    assert result["package"].startswith(str(site))
    assert result["limits"][0] < result["limits"][1]
    assert result["error"] == (
        "vs_Set_Params(5, 2, 2): vs_Err_Invalid_Wavelength (771): An invalid wavelength parameter was sent to the library."
        " Wavelengths run from 10 to 10000 nm; 5 nm was asked."
    )


def files_of(folder: Path) -> dict[str, int]:
    return {str(path.relative_to(folder)): path.stat().st_mtime_ns for path in folder.rglob("*")}


def source_copy(tmp_path: Path) -> Path:
    """The python folder alone, as a user would copy it."""
    source = tmp_path / "source"
    shutil.copytree(REPO / "python", source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    return source


PIP = [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
       "--disable-pip-version-check"]


@pytest.mark.parametrize("through", ["pip", "wheel"])
def test_a_copy_of_the_folder_installs_offline_and_stays_untouched(tmp_path, through):
    source = source_copy(tmp_path)
    before = files_of(source)
    target = tmp_path / "site"
    if through == "pip":
        subprocess.run([*PIP, "--target", str(target), str(source)], check=True, capture_output=True)
    else:
        dist = tmp_path / "dist"
        subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(dist), str(source)],
                       check=True, capture_output=True)
        [wheel] = dist.glob("vslibrary-*.whl")
        subprocess.run([*PIP, "--target", str(target), str(wheel)], check=True, capture_output=True)
    assert files_of(source) == before, "the build wrote into the source folder"
    assert (target / "vslibrary" / "py.typed").is_file()
    check_installed(tmp_path / "program", target)


def test_cmake_installs_it(tmp_path):
    if not (BUILD / "python" / "cmake_install.cmake").is_file():
        pytest.skip(f"{BUILD} was configured without the python folder")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    cache = (BUILD / "CMakeCache.txt").read_text()
    folder = re.search(r"^VS_PYTHON_INSTALL_DIR:\w+=(.*)$", cache, re.MULTILINE).group(1)
    check_installed(tmp_path / "program", prefix / folder)
