"""The instrument's state machine and scan sequencer on their own: a fake interface, a fake clock, no Tango."""

from __future__ import annotations

from typing import Any, Optional

import pytest

from vslibrary.interface import Limits, Ready, SlitsDriven
from vslibrary.tango.instrument import DeviceRefusal, InstrumentState, Monochromator, Quality

ON, MOVING, FAULT, OFF = InstrumentState.ON, InstrumentState.MOVING, InstrumentState.FAULT, InstrumentState.OFF
VALID, CHANGING, INVALID = Quality.VALID, Quality.CHANGING, Quality.INVALID


class FakeInterface:
    """An interface whose mechanisms settle when the test says so; it notes every move."""

    name: Optional[str] = "fake"
    handle = 1
    closed = False
    limits = Limits(300.0, 700.0, 0.5, 20.0, 0.5, 20.0)
    slits_driven = SlitsDriven(True, True)

    def __init__(self) -> None:
        self.settled = True
        self.moves: list[tuple[float, float, float]] = []
        self.grating_lines = 1200

    @property
    def ready_flags(self) -> Ready:
        return Ready(self.settled, self.settled, self.settled)

    @property
    def ready(self) -> bool:
        return self.settled

    def move(self, wavelength: float, in_bandwidth: float, out_bandwidth: float, wait: bool = True) -> None:
        self.moves.append((wavelength, in_bandwidth, out_bandwidth))
        self.settled = False

    def validate(self, wavelength: float, in_bandwidth: float, out_bandwidth: float) -> None:
        pass

    def close(self) -> None:
        self.closed = True

    def __getattr__(self, name: str) -> Any:
        if name.startswith("shut_"):
            return lambda shut=True: None
        raise AttributeError(name)


class FakeHost:
    load_error = None

    def __init__(self) -> None:
        self.holders: dict[int, tuple[str, str]] = {}
        self.clients: list[Any] = []

    def attach(self, client: Any) -> None:
        self.clients.append(client)

    def detach(self, client: Any) -> None:
        if client in self.clients:
            self.clients.remove(client)


class Clock:
    def __init__(self) -> None:
        self.now = 100.0

    def __call__(self) -> float:
        return self.now


@pytest.fixture
def rig():
    """An open instrument over a fake interface, with its clock and the events it published."""
    iface, clock, events = FakeInterface(), Clock(), []
    mono = Monochromator(
        FakeHost(), "test/vs/1", "fake", 10.0, lambda n, v, quality: events.append((n, v, quality)), clock, lambda _: iface
    )
    mono.open()
    assert mono.state == ON
    events.clear()
    return mono, iface, clock, events


def settle(mono: Monochromator, iface: FakeInterface, clock: Clock) -> None:
    """Lets the mechanisms settle and the instrument notice at its next poll."""
    iface.settled = True
    clock.now = mono.due if mono.due is not None else clock.now
    mono.tick(clock.now)


def test_a_move_is_moving_until_the_mechanisms_report_ready(rig):
    mono, iface, clock, events = rig
    mono.move(wavelength=500.0)
    assert mono.state == MOVING and iface.moves == [(500.0, 0.5, 0.5)]
    # The set points that did not change are published too: their quality did.
    assert events == [
        ("Ready", False, VALID),
        ("State", MOVING, VALID),
        ("Wavelength", 500.0, CHANGING),
        ("InBandwidth", 0.5, CHANGING),
        ("OutBandwidth", 0.5, CHANGING),
    ]
    assert mono.snapshot.position_quality == CHANGING and mono.snapshot.wavelength == 500.0
    mono.tick(clock.now)  # not due yet
    clock.now = mono.due
    mono.tick(clock.now)
    assert mono.state == MOVING, "still settling"
    assert len(events) == 5, "nothing changed"
    settle(mono, iface, clock)
    assert mono.state == ON and mono.due is None
    assert events[5:] == [
        ("Ready", True, VALID),
        ("State", ON, VALID),
        ("Wavelength", 500.0, VALID),
        ("InBandwidth", 0.5, VALID),
        ("OutBandwidth", 0.5, VALID),
    ]
    assert mono.snapshot.state == ON and mono.snapshot.ready and mono.snapshot.taken == clock.now

    events.clear()
    mono.move(in_bandwidth=2.0)
    assert ("InBandwidth", 2.0, CHANGING) in events and ("Wavelength", 500.0, CHANGING) in events


def test_a_move_that_never_settles_faults_after_the_ready_timeout(rig):
    mono, iface, clock, _ = rig
    mono.move(wavelength=500.0)
    clock.now += 9.99
    mono.tick(clock.now)
    assert mono.state == MOVING
    clock.now += 0.02
    mono.tick(clock.now)
    assert mono.state == FAULT
    assert "was not ready 10 s after the move to 500 nm" in mono.state_status[1]
    with pytest.raises(DeviceRefusal) as refused:
        mono.move(wavelength=400.0)
    assert refused.value.reason == "VsMonochromator_Fault" and "was not ready" in str(refused.value)


def test_a_scan_moves_point_by_point_and_dwells_after_each_has_settled(rig):
    mono, iface, clock, _ = rig
    assert mono.scan(400.0, 420.0, 10.0, 0.5) == 3
    assert [m[0] for m in iface.moves] == [400.0]
    settle(mono, iface, clock)
    clock.now += 0.49
    mono.tick(clock.now)
    assert len(iface.moves) == 1, "still dwelling"
    clock.now += 0.01
    mono.tick(clock.now)
    assert [m[0] for m in iface.moves] == [400.0, 410.0]
    with pytest.raises(DeviceRefusal) as refused:
        mono.move(wavelength=500.0)
    assert refused.value.reason == "VsMonochromator_Scanning"
    for _ in range(2):
        settle(mono, iface, clock)
        clock.now = mono.due
        mono.tick(clock.now)
    assert [m[0] for m in iface.moves] == [400.0, 410.0, 420.0]
    assert mono.state == ON and not mono.scanning


def test_a_grating_change_leaves_the_set_points_but_not_the_position(rig):
    mono, iface, clock, events = rig
    mono.move(wavelength=500.0)
    settle(mono, iface, clock)
    events.clear()
    mono.set_grating_lines(600)
    assert not mono.position_known and mono.drive_voltages() is None
    assert events == [("Wavelength", 500.0, INVALID), ("InBandwidth", 0.5, INVALID), ("OutBandwidth", 0.5, INVALID)]
    events.clear()
    mono.move(wavelength=500.0)
    assert mono.position_known
    assert ("Wavelength", 500.0, CHANGING) in events, "the same value, no longer invalid"


@pytest.mark.parametrize(
    "state, reason",
    [(OFF, "VsMonochromator_Closed"), (FAULT, "VsMonochromator_Fault")],
)
def test_requests_are_refused_with_the_states_reason(rig, state, reason):
    mono, _, _, events = rig
    if state == OFF:
        mono.close()
    else:
        mono.fault("The controller was unplugged.")
    assert [(n, q) for n, _, q in events if n != "State"] == [
        ("InBandwidth", INVALID),
        ("OutBandwidth", INVALID),
    ], "without an interface the set points are invalid (the wavelength was never set)"
    assert mono.snapshot.state == state and mono.snapshot.position_quality == INVALID
    for request in (lambda: mono.move(wavelength=500.0), lambda: mono.shut("grating", True), mono.read_ready):
        with pytest.raises(DeviceRefusal) as refused:
            request()
        assert refused.value.reason == reason
    assert not mono.is_open
