"""VsMonochromator on a dummy monochromator, seen by Tango clients."""

from __future__ import annotations

import threading
import time
import pytest

tango = pytest.importorskip("tango")

from tango import DevState  # noqa: E402

from tango_support import (  # noqa: E402
    DUMMY_1400,
    Events,
    library_calls,
    program_folder,
    satellite_folder,
    start,
    wait_for,
)


@pytest.fixture(scope="module")
def server(tmp_path_factory: pytest.TempPathFactory):
    folder = satellite_folder(tmp_path_factory.mktemp("dummy"), "vsDACDummy")
    context = start({"Interface": DUMMY_1400, "SatelliteFolder": folder})
    try:
        yield context
    finally:
        context.stop()


@pytest.fixture
def device(server):
    return server.device


@pytest.fixture
def on(device):
    """The device, ON and with a known wavelength."""
    assert wait_for(lambda: device.state() == DevState.ON), device.status()  # an earlier test's move may settle
    device.Wavelength = 500.0
    assert wait_for(lambda: device.state() == DevState.ON), device.status()
    return device


def moves(device) -> list[list[float]]:
    return [arguments for name, arguments, _ in library_calls(device)[1] if name == "vs_Set_Params"]


def test_the_limits_are_the_interfaces_and_a_write_moves_it(on):
    assert (on.MinWavelength, on.MaxWavelength) == (291.0, 715.0)
    assert on.MinInBandwidth < on.MaxInBandwidth and on.MinOutBandwidth < on.MaxOutBandwidth
    assert on.GratingLines == 1400
    assert list(on.SlitsDriven) == [True, True]
    config = on.get_attribute_config("Wavelength")
    assert (config.unit, config.min_value, config.max_value) == ("nm", "291", "715")
    assert on.get_attribute_config("GratingLines").unit == "1/mm"
    assert "A Tango" not in on.description() and "A Tango" not in on.get_attribute_config("MaxWavelength").description

    on.InBandwidth = 2.0
    on.OutBandwidth = 3.0
    on.Wavelength = on.MaxWavelength
    assert moves(on)[-1] == [715.0, 2.0, 3.0], "the library's own move, with the other two set points"
    assert wait_for(lambda: on.state() == DevState.ON), on.status()
    assert on.Ready is True
    assert (on.Wavelength, on.InBandwidth, on.OutBandwidth) == (715.0, 2.0, 3.0)
    assert on.GratingVoltage != 0.0


@pytest.mark.parametrize(
    "attribute, value, reason, code, text",
    [
        # Tango refuses what lies outside the attribute's configured limits itself.
        ("Wavelength", 716.0, "API_WAttrOutsideLimit", None, "above the maximum"),
        ("Wavelength", 5.0, "API_WAttrOutsideLimit", None, "below the minimum"),
        ("InBandwidth", 1000.0, "API_WAttrOutsideLimit", None, "above the maximum"),
        ("OutBandwidth", -1.0, "API_WAttrOutsideLimit", None, "below the minimum"),
        ("GratingLines", 99, "vs_Err_Grating_Lines", 5381, "Error setting the number of grating lines"),
    ],
)
def test_a_write_outside_the_limits_is_refused_with_its_reason(on, attribute, value, reason, code, text):
    with pytest.raises(tango.DevFailed) as caught:
        on.write_attribute(attribute, value)
    error = caught.value.args[0]
    assert error.reason == reason
    assert (f"{reason} ({code}): {text}" if code else text) in error.desc
    assert len(error.desc.splitlines()[0]) < 100, "the reason's first line is short"
    assert on.state() == DevState.ON, "a refused request is no fault"
    assert (on.Wavelength, on.GratingLines) == (500.0, 1400), "the set point stays"


def test_the_state_goes_moving_then_on(on):
    states = Events(on, "State")
    try:
        assert states.until(lambda s: True) == [DevState.ON], "the state at subscription"
        on.Wavelength = 600.0
        # An event of the fixture's move may still come first.
        assert states.until(lambda s: s == DevState.MOVING)[-1] == DevState.MOVING
        assert states.until(lambda s: s == DevState.ON) == [DevState.ON]
    finally:
        states.close()


def test_a_subscribed_client_receives_change_events(on):
    wavelengths, ready = Events(on, "Wavelength"), Events(on, "Ready")
    try:
        assert wavelengths.until(lambda w: True) == [500.0]
        assert ready.until(lambda r: True) == [True]
        on.Wavelength = 650.0
        assert wavelengths.until(lambda w: w == 650.0)[-1] == 650.0
        assert ready.until(lambda r: not r)[-1] is False
        assert ready.until(lambda r: r) == [True]
    finally:
        wavelengths.close()
        ready.close()


def test_a_scan_visits_each_point_and_pushes_it(on):
    wavelengths, states = Events(on, "Wavelength"), Events(on, "State")
    try:
        wavelengths.until(lambda w: True)
        states.until(lambda s: True)
        assert on.Scan([400.0, 420.0, 5.0, 0.0]) == 5
        assert wavelengths.until(lambda w: w == 420.0)[-5:] == [400.0, 405.0, 410.0, 415.0, 420.0]
        assert states.until(lambda s: s == DevState.MOVING)[-1] == DevState.MOVING
        assert states.until(lambda s: s == DevState.ON) == [DevState.ON]
        assert [m[0] for m in moves(on)[-5:]] == [400.0, 405.0, 410.0, 415.0, 420.0]

        assert on.Scan([420.0, 400.0, 10.0, 0.0]) == 3, "downwards, with a step of either sign"
        # The first scan's end (VALID), then the same point again as this scan starts there (CHANGING).
        assert wavelengths.until(lambda w: w == 400.0) == [420.0, 420.0, 410.0, 400.0]
        assert wait_for(lambda: on.state() == DevState.ON)
    finally:
        wavelengths.close()
        states.close()


def test_stop_ends_a_scan_at_once(on):
    wavelengths = Events(on, "Wavelength")
    try:
        wavelengths.until(lambda w: True)
        assert on.Scan([300.0, 700.0, 1.0, 0.05]) == 401
        wavelengths.until(lambda w: w == 302.0)
        on.Stop()
        moved = len(moves(on))
        assert wait_for(lambda: on.state() == DevState.ON), on.status()
        time.sleep(0.3)  # six dwells: a scan still running would have moved on
        assert len(moves(on)) == moved
        assert 302.0 <= on.Wavelength < 310.0
    finally:
        wavelengths.close()


@pytest.mark.parametrize("arguments", [[300.0, 400.0, 1.0], [300.0, 400.0, 0.0, 0.0], [300.0, 400.0, 1.0, -1.0]])
def test_a_scan_needs_from_to_a_step_and_a_dwell(on, arguments):
    with pytest.raises(tango.DevFailed) as caught:
        on.Scan(arguments)
    assert caught.value.args[0].reason == "VsMonochromator_BadScan"
    with pytest.raises(tango.DevFailed) as caught:
        on.Scan([100.0, 400.0, 1.0, 0.0])
    assert caught.value.args[0].reason == "vs_Err_Wavelength_Range"
    assert on.state() == DevState.ON


def test_requests_are_refused_while_a_scan_runs_and_when_closed(on):
    on.Scan([300.0, 700.0, 1.0, 0.05])
    try:
        with pytest.raises(tango.DevFailed) as caught:
            on.Wavelength = 400.0
        assert caught.value.args[0].reason == "VsMonochromator_Scanning"
    finally:
        on.Stop()
    assert wait_for(lambda: on.state() == DevState.ON)
    on.Close()
    try:
        assert on.state() == DevState.OFF
        with pytest.raises(tango.DevFailed) as caught:
            on.Wavelength = 400.0
        assert caught.value.args[0].reason == "VsMonochromator_Closed"
    finally:
        on.Open()
    assert wait_for(lambda: on.state() == DevState.ON), on.status()
    with pytest.raises(tango.DevFailed) as caught:
        on.InBandwidth = 2.0
    assert caught.value.args[0].reason == "VsMonochromator_NoWavelength", "opened afresh, the wavelength is unknown"


def test_an_interface_that_does_not_open_gives_fault_and_every_answer_says_why(tmp_path):
    context = start({"Interface": "No Such Velospec", "SatelliteFolder": satellite_folder(tmp_path, "vsDACDummy")})
    try:
        device = context.device
        assert device.state() == DevState.FAULT
        status = device.status()
        assert "vs_Err_IO_Init_Failed (4353): The specified i/o interface could not be initiated." in status
        assert "The library lists: '1200 Line Dummy Velospec', '1400 Line Dummy Velospec'," in status
        with pytest.raises(tango.DevFailed) as caught:
            device.Open()
        assert caught.value.args[0].reason == "vs_Err_IO_Init_Failed"
        for name, value in (("Wavelength", 500.0), ("GratingShut", True), ("GratingLines", 1200)):
            with pytest.raises(tango.DevFailed) as caught:
                device.write_attribute(name, value)
            assert caught.value.args[0].reason == "VsMonochromator_Fault", name
            assert "vs_Err_IO_Init_Failed" in caught.value.args[0].desc, name
        for name in ("GratingLines", "SlitsDriven", "MinWavelength", "Wavelength"):
            assert device.read_attribute(name).quality == tango.AttrQuality.ATTR_INVALID, name
    finally:
        context.stop()


@pytest.mark.parametrize("with_folder", [False, True], ids=["library's own search", "empty SatelliteFolder"])
def test_without_satellites_the_status_names_the_cause_and_the_folders_searched(tmp_path, with_folder):
    empty = tmp_path / "no satellites here"
    empty.mkdir()
    (empty / "README.txt").write_text("not a satellite")
    context = start({"Interface": DUMMY_1400, **({"SatelliteFolder": str(empty)} if with_folder else {})})
    try:
        device = context.device
        assert device.state() == DevState.FAULT
        status = device.status()
        assert "vs_Err_No_IO_Library (4355): No supported i/o card library was found." in status
        searched = f"{empty}/" if with_folder else f"{program_folder()}/, "
        assert f"It searched: {searched}" in status
        assert "SatelliteFolder" in status
        with pytest.raises(tango.DevFailed) as caught:
            device.Open()
        assert caught.value.args[0].reason in ("vs_Err_IO_Init_Failed", "vs_Err_No_IO_Library")
        assert device.state() == DevState.FAULT
    finally:
        context.stop()


def test_devices_of_one_server_share_its_satellites_and_never_an_interface(tmp_path):
    folder = satellite_folder(tmp_path, "vsDACDummy")
    # The folder is the class's, so the order in which the devices start does not matter.
    devices = {
        "test/vs/a": {"Interface": DUMMY_1400},
        "test/vs/b": {"Interface": DUMMY_1400},
        "test/vs/c": {"Interface": "1600 Line Dummy Velospec"},
        "test/vs/default": {"Interface": ""},
        "test/vs/first": {"Interface": "1200 Line Dummy Velospec"},  # the library's default
    }
    context = start({"SatelliteFolder": folder}, devices=devices)
    try:
        a, b, c, default, first = (context.get_device(name) for name in devices)
        assert c.state() == DevState.ON, c.status()
        assert a.state() == DevState.ON, a.status()
        assert b.state() == DevState.FAULT
        assert f"device test/vs/a holds '{DUMMY_1400}'" in b.status()
        # Whichever started first holds the default interface; the other names it.
        (holder, holder_name), (refused, _) = sorted(
            ((default, "test/vs/default"), (first, "test/vs/first")), key=lambda d: d[0].state() == DevState.FAULT
        )
        assert holder.state() == DevState.ON and refused.state() == DevState.FAULT, (holder.status(), refused.status())
        assert holder_name in refused.status()
        assert "'1200 Line Dummy Velospec'" in default.status(), "the status names the default interface"
        a.Close()
        b.Open()
        assert b.state() in (DevState.ON, DevState.MOVING), "free once its holder closed it"
    finally:
        context.stop()
def test_two_clients_on_two_threads_reach_the_library_on_one_thread(server, on):
    before = len(moves(on))
    failures: list[BaseException] = []

    def client(first: float) -> None:
        try:
            proxy = tango.DeviceProxy(server.get_device_access())
            for n in range(25):
                proxy.Wavelength = first + n
                proxy.Ready
        except BaseException as error:  # reported by the test
            failures.append(error)

    threads = [threading.Thread(target=client, args=(first,)) for first in (400.0, 600.0)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    worker, calls = library_calls(on)
    assert len(moves(on)) - before == 50
    assert {thread for _, _, thread in calls} == {worker}


def quality(device, name):
    return device.read_attribute(name).quality


def test_a_grating_change_makes_the_position_invalid_until_the_next_move(on):
    wavelengths = Events(on, "Wavelength")
    try:
        assert wavelengths.until(lambda w: True) == [500.0]
        on.GratingLines = 600
        try:
            for name in ("Wavelength", "InBandwidth", "OutBandwidth", "GratingVoltage"):
                assert quality(on, name) == tango.AttrQuality.ATTR_INVALID, name
            config = on.get_attribute_config("Wavelength")
            assert (config.min_value, config.max_value) == ("453", "1468")
            on.Wavelength = 500.0
            assert wavelengths.until(lambda w: w == 500.0)[-1] == 500.0, "the same value, valid again: an event"
            assert wait_for(lambda: on.state() == DevState.ON), on.status()
            assert quality(on, "Wavelength") == tango.AttrQuality.ATTR_VALID
        finally:
            on.GratingLines = 1400
            on.Wavelength = 500.0
            assert wait_for(lambda: on.state() == DevState.ON), on.status()
    finally:
        wavelengths.close()


def test_events_carry_changing_while_a_move_settles(on):
    wavelengths, bandwidths = Events(on, "Wavelength", quality=True), Events(on, "InBandwidth", quality=True)
    VALID, CHANGING = tango.AttrQuality.ATTR_VALID, tango.AttrQuality.ATTR_CHANGING
    try:
        assert wavelengths.until(lambda w: True) == [(500.0, VALID)]
        first = bandwidths.until(lambda b: True)[0][0]
        on.InBandwidth = first + 1.0
        assert bandwidths.until(lambda b: b[1] == VALID) == [(first + 1.0, CHANGING), (first + 1.0, VALID)]
        assert wavelengths.until(lambda w: w[1] == VALID) == [(500.0, CHANGING), (500.0, VALID)], "its quality only"
        on.Wavelength = 501.0
        assert wavelengths.until(lambda w: w[1] == VALID) == [(501.0, CHANGING), (501.0, VALID)]
        assert wait_for(lambda: on.state() == DevState.ON), on.status()
    finally:
        wavelengths.close()
        bandwidths.close()


def test_write_values_follow_the_instrument(on):
    for name in ("InSlitShut", "GratingShut"):
        reading = on.read_attribute(name)
        assert reading.w_value == reading.value, name
    assert on.read_attribute("GratingLines").w_value == 1400
    on.Scan([400.0, 410.0, 10.0, 0.0])
    assert wait_for(lambda: on.state() == DevState.ON), on.status()
    assert on.read_attribute("Wavelength").w_value == 410.0, "the scan's last point"


def test_a_property_that_does_not_convert_gives_fault_with_the_reason(tmp_path):
    folder = satellite_folder(tmp_path, "vsDACDummy")
    context = start({"Interface": DUMMY_1400, "SatelliteFolder": folder, "CallTimeout": "two seconds"})
    try:
        device = context.device
        states = Events(device, "State")
        try:
            assert states.until(lambda s: True) == [DevState.FAULT], "events work in FAULT too"
        finally:
            states.close()
        assert "Reading the device's properties failed" in device.status()
        assert "CallTimeout" in device.status()
        with pytest.raises(tango.DevFailed) as caught:
            device.Open()
        assert caught.value.args[0].reason == "VsMonochromator_Properties"
    finally:
        context.stop()
