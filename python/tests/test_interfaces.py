"""The high-level interface against the dummy satellite."""

import threading

import pytest

import vslibrary
from vslibrary import ResultCode, VsError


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
        assert first.name is None
        assert first.grating_lines == 1200, "without a name the first interface opens"


def test_an_unknown_name_is_refused(dummy):
    with pytest.raises(VsError) as caught:
        vslibrary.open("No Such Velospec")
    error = caught.value
    assert error.code == ResultCode.vs_Err_IO_Init_Failed
    assert "'No Such Velospec'" in str(error)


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


@pytest.mark.parametrize(
    "wavelength, in_bandwidth, code, message",
    [
        (5, 2, ResultCode.vs_Err_Invalid_Wavelength, "An invalid wavelength parameter was sent to the library."),
        (550, 1000, ResultCode.vs_Err_Bandwidth_Range,
         "An invalid slit bandwidth was requested from the analogue output system."),
    ],
)
def test_a_rejected_move_raises_with_code_name_and_text(dummy, wavelength, in_bandwidth, code, message):
    with vslibrary.open(dummy) as mono:
        with pytest.raises(VsError) as caught:
            mono.move(wavelength, in_bandwidth, 2)
        error = caught.value
        assert error.code is code
        assert error.name == code.name
        assert error.message == message
        assert error.driver_errors == []
        assert str(error) == f"vs_Set_Params({wavelength}, {in_bandwidth}, 2): {code.name} ({int(code)}): {message}"
        with pytest.raises(VsError) as caught:
            mono.validate(wavelength, in_bandwidth, 2)
        assert caught.value.code is code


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
