"""vslibrary.doctor(): vsctl's diagnosis as data, for the program in a folder of its own."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

from conftest import BUILD, MODULES

import vslibrary


def program_folder(folder: Path, satellites: list[str]) -> Path:
    shutil.copy2(BUILD / "bin" / "vsctl", folder)
    for name in satellites:
        shutil.copy2(MODULES[name], folder)
    return folder / "vsctl"


def test_no_satellite_fails_and_says_what_to_do(tmp_path: Path) -> None:
    report = vslibrary.doctor(vsctl=program_folder(tmp_path, []))
    assert not report.ok
    [satellites] = report.named("satellites")
    assert satellites.verdict == "FAIL" and satellites.remedy
    assert [check.verdict for check in report.named("interfaces")] == ["FAIL"]


def test_the_dummy_opens_and_a_missing_default_is_a_warning(tmp_path: Path) -> None:
    (tmp_path / "vsLibrary.ini").write_text("[INTERFACE]\nName=Gone Velospec\n")
    report = vslibrary.doctor(vsctl=program_folder(tmp_path, ["vsDACDummy"]))
    assert [check.verdict for check in report.named("default_interface")] == ["WARN"]
    assert {check.verdict for check in report.named("interface_open")} == {"OK"}
    assert len(report.named("interface_open")) == 8
    assert not vslibrary.doctor(open_interfaces=False, vsctl=tmp_path / "vsctl").named("interface_open")


def test_without_vsctl_it_says_where_it_looked(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    monkeypatch.setenv("VSLIBRARY_PATH", str(tmp_path))
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(FileNotFoundError, match="vsctl"):
        vslibrary.doctor()
