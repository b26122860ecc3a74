"""The high-level interface against the dummy satellite."""

import os
import threading

import pytest

import vslibrary
from vslibrary import ResultCode, VsError

from conftest import LIBRARY, copy_modules, run_program


def test_listing_and_opening(dummy):
    names = vslibrary.interfaces()
    assert names == [f"{lines} Line Dummy Velospec" for lines in range(1200, 2800, 200)]
    with vslibrary.open(dummy) as mono:
        assert mono.name == dummy
        assert not mono.closed
        assert mono.grating_lines == 1400
    assert mono.closed
    with pytest.raises(ValueError, match="is closed"):
        mono.move(550, 2, 2)
    with vslibrary.open() as first:
        assert first.name == "1200 Line Dummy Velospec", "the library tells which it opened"
        assert first.grating_lines == 1200, "without a name the first interface opens"


def test_an_unknown_name_is_refused_listing_the_free_ones(dummy):
    with pytest.raises(VsError) as caught:
        vslibrary.open("No Such Velospec")
    error = caught.value
    assert error.code == ResultCode.vs_Err_IO_Init_Failed
    free = ", ".join(repr(name) for name in vslibrary.interfaces())
    assert str(error) == (
        "vs_Open_IO(0, 'No Such Velospec'): vs_Err_IO_Init_Failed (4353): "
        f"No interface is named 'No Such Velospec'. The free interfaces are: {free}."
    )


def test_each_interface_is_open_once(dummy):
    first = vslibrary.open(dummy)
    default = vslibrary.open()  # the library's default, the first interface
    for again in (lambda: vslibrary.open(dummy), vslibrary.open):
        with pytest.raises(VsError) as caught:
            again()
        assert caught.value.code == ResultCode.vs_Err_IO_In_Use
        assert "is already open in this program: use its Interface object" in str(caught.value)
    first.move(500, 2, 2)
    default.close()
    first.close()
    for call in (lambda: first.move(500, 2, 2), lambda: first.ready, lambda: first.grating_lines):
        with pytest.raises(ValueError, match="is closed"):
            call()
    with vslibrary.open(dummy) as again:
        assert again is not first
        again.move(500, 2, 2)


def test_a_move_with_and_without_waiting(dummy):
    with vslibrary.open(dummy) as mono:
        mono.move(500, 2, 2)
        assert mono.ready
        assert mono.ready_flags == vslibrary.Ready(True, True, True)
        mono.move(600, 3, 3, wait=False)
        assert mono.wait_ready(timeout=5.0).all
        mono.validate(600, 3, 3)


def test_the_limits_are_read_only_and_bound_the_moves(dummy):
    with vslibrary.open(dummy) as mono:
        limits = mono.limits
        assert limits.min_wavelength < limits.max_wavelength
        assert limits == (
            mono.min_wavelength,
            mono.max_wavelength,
            mono.min_in_slit,
            mono.max_in_slit,
            mono.min_out_slit,
            mono.max_out_slit,
        )
        with pytest.raises(AttributeError):
            mono.max_wavelength = 900
        mono.move(limits.max_wavelength, limits.max_in_slit, limits.max_out_slit)
        with pytest.raises(VsError) as caught:
            mono.move(limits.max_wavelength + 1, 2, 2)
        assert caught.value.code == ResultCode.vs_Err_Wavelength_Range
        assert mono.slits_driven == vslibrary.SlitsDriven(True, True)


WAVELENGTH_TEXT = "An invalid wavelength was requested from the analogue output system."
BANDWIDTH_TEXT = "An invalid slit bandwidth was requested from the analogue output system."


@pytest.mark.parametrize(
    "wavelength, in_bandwidth, out_bandwidth, code, text",
    [
        (5, 2, 2, ResultCode.vs_Err_Invalid_Wavelength,
         "An invalid wavelength parameter was sent to the library. Wavelengths run from 10 to 10000 nm; 5 nm was asked."),
        ("max+1", 2, 2, ResultCode.vs_Err_Wavelength_Range,
         WAVELENGTH_TEXT + " This interface's wavelengths run from {min_wavelength:g} to {max_wavelength:g} nm;"
         " {asked:g} nm was asked."),
        (550, 1000, 2, ResultCode.vs_Err_Bandwidth_Range,
         BANDWIDTH_TEXT + " The input slit's bandwidths run from {min_in_slit:g} to {max_in_slit:g} nm;"
         " 1000 nm was asked."),
        (550, 2, 1000, ResultCode.vs_Err_Bandwidth_Range,
         BANDWIDTH_TEXT + " The output slit's bandwidths run from {min_out_slit:g} to {max_out_slit:g} nm;"
         " 1000 nm was asked."),
    ],
)
def test_a_rejected_move_raises_with_code_name_and_the_limits(dummy, wavelength, in_bandwidth, out_bandwidth, code, text):
    with vslibrary.open(dummy) as mono:
        limits = mono.limits
        if wavelength == "max+1":
            wavelength = limits.max_wavelength + 1
        expected = text.format(asked=wavelength, **limits._asdict())
        for call, export in ((mono.move, "vs_Set_Params"), (mono.validate, "vs_Valid_Params")):
            with pytest.raises(VsError) as caught:
                call(wavelength, in_bandwidth, out_bandwidth)
            error = caught.value
            assert error.code is code
            assert error.name == code.name
            assert expected.startswith(error.message)
            assert error.driver_errors == []
            shown = f"{export}({wavelength:g}, {in_bandwidth:g}, {out_bandwidth:g})"
            assert str(error) == f"{shown}: {code.name} ({int(code)}): {expected}"


def test_wrong_argument_types_are_refused_naming_the_parameter(dummy):
    with vslibrary.open(dummy) as mono:

        def set_lines(value):
            mono.grating_lines = value

        cases = [
            (lambda: vslibrary.open(1200), "name"),
            (lambda: mono.move("550", 2, 2), "wavelength"),
            (lambda: mono.move(550, None, 2), "in_bandwidth"),
            (lambda: mono.validate(550, 2, [2]), "out_bandwidth"),
            (lambda: mono.move(550, 2, 2, timeout="1"), "timeout"),
            (lambda: mono.shut_grating("no"), "shut"),
            (lambda: set_lines(1200.0), "grating_lines"),
            (lambda: mono.in_slit_bandwidth_to_width("550", 2), "wavelength"),
            (lambda: mono.wavelength_to_voltage(True), "wavelength"),
            (lambda: vslibrary.error_message("771"), "code"),
            (lambda: vslibrary.set_debug(2.5), "level"),
            (lambda: vslibrary.load_satellites(3), "folder"),
            (lambda: vslibrary.wavelength_to_rgb(b"550"), "wavelength"),
        ]
        for call, parameter in cases:
            with pytest.raises(TypeError, match=f"^{parameter} must be "):
                call()
        for level in (-1, 5):
            with pytest.raises(ValueError, match="level must be 0 to 4"):
                vslibrary.set_debug(level)
        mono.move(550, 2, 2)  # nothing was sent by the refused calls


def test_calibration_and_conversions(dummy):
    with vslibrary.open(dummy) as mono:
        volts = mono.wavelength_to_voltage(550)
        assert mono.voltage_to_wavelength(volts) == pytest.approx(550)
        for side in ("in", "out"):
            width = getattr(mono, f"{side}_slit_bandwidth_to_width")(550, 2)
            assert getattr(mono, f"{side}_slit_width_to_bandwidth")(550, width) == pytest.approx(2)
            slit_volts = getattr(mono, f"{side}_slit_width_to_voltage")(width)
            assert getattr(mono, f"{side}_slit_voltage_to_width")(slit_volts) == pytest.approx(width)
        with pytest.raises(VsError) as caught:
            mono.wavelength_to_voltage(5)
        assert caught.value.code == ResultCode.vs_Err_Invalid_Wavelength
        with pytest.raises(VsError) as caught:
            mono.grating_lines = 99
        assert caught.value.code == ResultCode.vs_Err_Grating_Lines
        mono.grating_lines = 1400
        mono.set_mechanical_offset(0.0)
        mono.shut_grating()
        mono.shut_both_slits(False)
        mono.switch_control(True)
    assert vslibrary.wavelength_to_rgb(900) == (0, 0, 0)
    with pytest.raises(VsError):
        vslibrary.wavelength_to_rgb(-1)


def test_a_call_from_a_second_thread_is_refused(dummy):
    mono = vslibrary.open(dummy)
    refused = []

    def other_thread():
        for call in (lambda: mono.move(550, 2, 2), lambda: mono.ready, vslibrary.interfaces, vslibrary.pump):
            try:
                call()
            except vslibrary.WrongThreadError as error:
                refused.append(str(error))

    worker = threading.Thread(target=other_thread, name="worker")
    worker.start()
    worker.join()
    assert len(refused) == 4
    assert "'MainThread'" in refused[0] and "'worker'" in refused[0]
    mono.move(550, 2, 2)  # the loading thread goes on as before
    mono.close()


NO_SATELLITE = """
import vslibrary
try:
    vslibrary.open("1200 Line Dummy Velospec")
except vslibrary.VsError as error:
    print(error)
"""

DEFAULT_NAME = """
import vslibrary
with vslibrary.open() as mono:
    print(mono.name)
"""


def test_without_satellites_the_error_says_so(tmp_path):
    done = run_program(tmp_path, NO_SATELLITE)
    assert done.stdout == (
        "vs_Open_IO(0, '1200 Line Dummy Velospec'): vs_Err_IO_Init_Failed (4353): There is no interface to open: "
        "no satellite is loaded (vslibrary.load_satellites(folder) loads those of a folder).\n"
    )


def test_open_without_a_name_tells_which_it_opened(tmp_path):
    # Open interfaces left out of the listing show which one the library took.
    settings = {"vsLibrary.ini": "[INTERFACE]\nListOpenInterfaces=0\n"}
    done = run_program(tmp_path, DEFAULT_NAME, modules=["vsDACDummy"], files=settings)
    assert done.stdout == "1200 Line Dummy Velospec\n"


def test_the_library_reports_its_files_and_its_last_scan(tmp_path):
    folder = copy_modules(tmp_path / "satellites", ["vsDACDummy", "vsDACRecorder"])
    (folder / "vsDACRecorder.so.cfg").write_text("query_result=1\n")
    vslibrary.load_satellites(folder)
    scan = vslibrary.last_scan()
    assert [entry.folder for entry in scan] == [f"{folder}{os.sep}"]
    assert sorted(scan[0].findings, key=lambda f: f.file) == [
        vslibrary.Finding("vsDACDummy.so", True),
        vslibrary.Finding("vsDACRecorder.so", False, "vsQueryInterfaces returned 1"),
    ]
    assert os.path.samefile(vslibrary.library_file(), LIBRARY)
    assert os.path.basename(vslibrary.log_file()) == "vsLibrary.txt"
    assert vslibrary.settings_file() == ""  # none beside the interpreter or in the build's own folders
    with vslibrary.open() as mono:
        assert vslibrary.current_name() == mono.name == "1200 Line Dummy Velospec"
    assert vslibrary.default_name() == ""
