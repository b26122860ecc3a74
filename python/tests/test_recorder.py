"""What reaches a satellite, seen through the recording test satellite."""

import pytest

import vslibrary
from vslibrary import ResultCode, VsError


def moves(recorder):
    return [line.split()[1:3] for line in recorder.calls() if line.startswith("ISet_Params")]


def test_two_interfaces_alternated_each_move_reaching_its_own(recorder):
    a = vslibrary.open("Recorder A")
    b = vslibrary.open("Recorder B")
    recorder.clear()
    a.move(500, 2, 2, wait=False)
    b.move(510, 2, 2, wait=False)
    b.move(520, 2, 2, wait=False)
    a.move(530, 2, 2, wait=False)
    b.shut_grating()
    a.shut_in_slit(False)
    assert moves(recorder) == [["Recorder", "A"], ["Recorder", "B"], ["Recorder", "B"], ["Recorder", "A"]]
    shutters = [line for line in recorder.calls() if line.startswith("IShut")]
    assert shutters[0] == "IShut_Grating Recorder B 1"
    assert shutters[1] == "IShut_In_Slit Recorder A 0"
    a.close()
    b.close()
    closes = [line for line in recorder.calls() if line.startswith("IClose")]
    assert closes == ["IClose Recorder A", "IClose Recorder B"]


def test_the_firmware_version_is_the_open_current_interfaces(recorder):
    recorder.configure(firmware="3.")
    assert vslibrary.firmware_version() == ""
    with vslibrary.open("Recorder B"):
        assert vslibrary.firmware_version() == "3.1"
    assert vslibrary.firmware_version() == "", "closed"


def test_the_context_manager_closes_also_after_an_exception(recorder):
    with pytest.raises(RuntimeError):
        with vslibrary.open("Recorder B"):
            raise RuntimeError("the experiment failed")
    assert recorder.calls()[-1] == "IClose Recorder B"


def test_waiting_for_ready_gives_up_after_the_timeout(recorder):
    # The recorder reports the output slit never ready.
    with vslibrary.open("Recorder A") as mono:
        mono.move(500, 2, 2, wait=False)
        assert not mono.ready
        with pytest.raises(vslibrary.NotReadyError) as caught:
            mono.move(500, 2, 2, timeout=0.01)
        assert caught.value.ready == vslibrary.Ready(True, True, False)
        assert isinstance(caught.value, TimeoutError)


def test_a_failure_carries_the_pending_driver_reports(recorder):
    recorder.configure(errors="first report,second report", init_result=str(int(ResultCode.vs_Err_Driver_Not_Initiated)))
    vslibrary.reload_satellites()
    with pytest.raises(VsError) as caught:
        vslibrary.open("Recorder A")
    error = caught.value
    assert error.code == ResultCode.vs_Err_Driver_Not_Initiated
    assert error.message == "The library was unable to initiate a required driver."
    assert error.driver_errors == ["second report", "first report"]
    assert str(error).endswith("\nDriver reports: second report; first report")
    assert vslibrary.driver_errors() == []
