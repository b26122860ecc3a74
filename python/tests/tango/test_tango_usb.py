"""VsMonochromator on a simulated USB controller: what reaches the wire, the keep-alive and a lost controller."""

from __future__ import annotations

import pytest

tango = pytest.importorskip("tango")

from tango import DevState  # noqa: E402

from tango_support import USB_NAME, Events, commands, satellite_folder, start, wait_for  # noqa: E402

SET_VOLTAGES = 12
PING = [0]


@pytest.fixture
def device(tmp_path):
    """A server of its own over one simulated controller, open."""
    context = start({"Interface": USB_NAME, "SatelliteFolder": satellite_folder(tmp_path, "vsDACUSB")}, simulator=True)
    try:
        assert context.device.state() == DevState.ON, context.device.status()
        yield context.device
    finally:
        context.stop()


def test_writes_reach_the_controller_and_it_settles(device):
    device.SimClear(0)
    device.Wavelength = 500.0
    sent = commands(list(device.SimReceived(0)))
    assert sent[0][0] == SET_VOLTAGES and len(sent[0]) == 7
    assert wait_for(lambda: device.state() == DevState.ON), device.status()
    assert device.Ready is True

    for attribute, shut_command in (("GratingShut", 10), ("InSlitShut", 8), ("OutSlitShut", 9)):
        device.SimClear(0)
        device.write_attribute(attribute, True)
        assert commands(list(device.SimReceived(0))) == [[shut_command, 1]], attribute
        assert device.read_attribute(attribute).value is True
        device.write_attribute(attribute, False)
        assert device.read_attribute(attribute).value is False


def test_the_keep_alive_pings_while_the_device_idles(device):
    device.SimClear(0)
    # Nothing but the worker's own timer talks to the controller meanwhile.
    assert wait_for(lambda: PING in commands(list(device.SimReceived(0)))), "no ping within the wait"
    assert set(map(tuple, commands(list(device.SimReceived(0))))) == {tuple(PING)}
    assert device.state() == DevState.ON


def test_an_unplugged_controller_gives_fault_with_a_readable_status(device):
    states = Events(device, "State")
    try:
        states.until(lambda s: True)
        device.SimUnplug(0)
        assert DevState.FAULT in states.until(lambda s: s == DevState.FAULT)
    finally:
        states.close()
    status = device.status()
    assert "was lost" in status
    assert "vs_Err_IO_Not_Initiated (4354): The i/o interface has not been initiated." in status
    assert "USB write fail during watchdog ping." in status

    with pytest.raises(tango.DevFailed) as caught:
        device.Wavelength = 500.0
    assert caught.value.args[0].reason == "VsMonochromator_Fault"
    with pytest.raises(tango.DevFailed) as caught:
        device.Open()
    assert caught.value.args[0].reason == "vs_Err_IO_Init_Failed", "the controller is still gone"
    assert device.state() == DevState.FAULT
    assert "vs_Err_IO_Init_Failed" in device.status()
