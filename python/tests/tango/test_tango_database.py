"""VsMonochromator registered in a real Tango database (MariaDB and DataBaseds of the test's own), started by name."""

from __future__ import annotations

import queue
import socket

import pytest

tango = pytest.importorskip("tango")

from tango import DevState  # noqa: E402

from tango_database import MISSING, STARTER, Server, TangoDatabase, console_script  # noqa: E402
from tango_support import DUMMY_1400, WAIT, Events, program_folder, satellite_folder, wait_for  # noqa: E402

pytestmark = pytest.mark.skipif(bool(MISSING), reason=f"needs {', '.join(MISSING)}")

MONO = "test/vs/mono"
TWIN = "test/vs/twin"  # the same interface as MONO
ODD = "test/vs/odd"  # a property that does not convert


@pytest.fixture(scope="module")
def satellites(tmp_path_factory):
    return satellite_folder(tmp_path_factory.mktemp("satellites"), "vsDACDummy")


@pytest.fixture(scope="module")
def database(tmp_path_factory, satellites):
    db = TangoDatabase(tmp_path_factory.mktemp("tango-db"))
    try:
        db.start()
        db.database().put_class_property("VsMonochromator", {"SatelliteFolder": satellites})
        yield db
    finally:
        db.stop()


@pytest.fixture(scope="module")
def server(database, tmp_path_factory):
    database.admin("--add-server", "VsMonochromator/test", "VsMonochromator", f"{MONO},{TWIN},{ODD}")
    for device in (MONO, TWIN, ODD):
        database.admin("--add-property", device, "Interface", DUMMY_1400 if device != ODD else "1600 Line Dummy Velospec")
    database.admin("--add-property", ODD, "CallTimeout", "two seconds")
    started = Server(database, console_script(tmp_path_factory.mktemp("bin")), "test")
    try:
        started.start()
        yield started
    finally:
        started.stop()


@pytest.fixture
def mono(database, server):
    device = database.proxy(MONO)
    if device.state() != DevState.ON:
        device.Init()
    assert wait_for(lambda: device.state() == DevState.ON), device.status()
    return device


def test_two_devices_on_one_interface_the_second_names_the_first(database, server):
    mono, twin = database.proxy(MONO), database.proxy(TWIN)
    states = {mono.state(), twin.state()}
    assert states == {DevState.ON, DevState.FAULT}, (mono.status(), twin.status())
    faulty, holder = (twin, MONO) if twin.state() == DevState.FAULT else (mono, TWIN)
    assert f"device {holder} holds '{DUMMY_1400}'" in faulty.status()


def test_a_property_that_does_not_convert_faults_and_the_device_recovers_with_its_events(database, server):
    odd = database.proxy(ODD)
    assert odd.state() == DevState.FAULT
    assert "property CallTimeout: could not convert string to float: 'two seconds'" in odd.status()
    states = Events(odd, "State")
    try:
        assert states.until(lambda s: True) == [DevState.FAULT]
        database.admin("--add-property", ODD, "CallTimeout", "2.5")
        odd.Init()
        assert DevState.ON in states.until(lambda s: s == DevState.ON), odd.status()
        wavelengths = Events(odd, "Wavelength")
        try:
            wavelengths.until(lambda w: True)
            odd.Wavelength = 500.0
            assert wavelengths.until(lambda w: w == 500.0)[-1] == 500.0, "events after the recovery"
        finally:
            wavelengths.close()
    finally:
        states.close()
        database.admin("--add-property", ODD, "CallTimeout", "two seconds")


def test_init_with_the_database_down_faults_and_recovers_once_it_is_back(database, mono):
    wavelengths = Events(mono, "Wavelength")
    try:
        database.stop_databaseds()
        try:
            mono.Init()
            assert mono.state() == DevState.FAULT
            assert "Reading the device's properties failed" in mono.status()
        finally:
            database.start_databaseds()
        mono.Init()
        assert wait_for(lambda: mono.state() == DevState.ON), mono.status()
        wavelengths.drain()
        mono.Wavelength = 550.0
        assert wavelengths.until(lambda w: w == 550.0)[-1] == 550.0, "events after the recovery"
    finally:
        wavelengths.close()


def test_a_grating_write_with_the_database_down_applies_and_says_what_was_not_stored(database, mono):
    mono.Wavelength = 500.0
    database.stop_databaseds()
    try:
        mono.GratingLines = 600
        assert mono.GratingLines == 600
        assert (mono.MinWavelength, mono.MaxWavelength) == (453.0, 1468.0)
        assert "could not be stored in the Tango database" in mono.status()
    finally:
        database.start_databaseds()
    mono.GratingLines = 1400
    assert "could not be stored" not in mono.status(), "stored once the database is back"


def test_a_killed_server_restarts_and_the_same_proxy_recovers(database, server, mono):
    server.kill()
    server.start()
    assert wait_for(lambda: _answers(mono)), "the proxy did not reconnect"
    assert wait_for(lambda: mono.state() == DevState.ON), mono.status()
    mono.Wavelength = 600.0
    assert wait_for(lambda: mono.state() == DevState.ON), mono.status()
    assert mono.Wavelength == 600.0


def _answers(device) -> bool:
    try:
        device.ping()
        return True
    except tango.DevFailed:
        return False


def test_starter_starts_and_stops_the_server_by_its_console_script(database, tmp_path):
    host = socket.gethostname().split(".")[0]
    starter_name = f"tango/admin/{host}"
    bin_folder = console_script(tmp_path / "bin")
    database.admin("--add-server", "VsMonochromator/starter", "VsMonochromator", "test/vs/started")
    database.admin("--add-property", "test/vs/started", "Interface", "1800 Line Dummy Velospec")
    database.admin("--add-server", f"Starter/{host}", "Starter", starter_name)
    database.admin("--add-property", starter_name, "StartDsPath", str(bin_folder))
    database.admin("--add-property", starter_name, "LogFileHome", str(tmp_path))  # not /var/tmp/ds.log
    starter = Server(database, bin_folder, host, executable=STARTER)
    try:
        starter.start()
        admin = database.proxy(starter_name)
        admin.DevStart("VsMonochromator/starter")
        started = database.proxy("test/vs/started")
        assert wait_for(lambda: _answers(started)), "Starter did not start the server"
        assert wait_for(lambda: started.state() == DevState.ON), started.status()
        assert wait_for(lambda: "VsMonochromator/starter" in admin.DevGetRunningServers(True))
        admin.DevStop("VsMonochromator/starter")
        assert wait_for(lambda: not _answers(started)), "the server still runs"
        assert wait_for(lambda: "VsMonochromator/starter" in admin.DevGetStopServers(True))
    finally:
        starter.stop()
        try:
            database.proxy("dserver/VsMonochromator/starter").command_inout("Kill")  # if it outlived the test
        except tango.DevFailed:
            pass


def test_a_satellite_folder_stored_on_a_device_still_applies_with_a_note_until_the_class_property_is_set(
    database, satellites, tmp_path
):
    # The device that stores the folder used is not the first to start.
    legacy = {
        "test/legacy/a": ("1800 Line Dummy Velospec", ""),
        "test/legacy/b": ("1200 Line Dummy Velospec", satellites),
        "test/legacy/c": ("1600 Line Dummy Velospec", str(tmp_path / "elsewhere")),
    }
    database.admin("--add-server", "VsMonochromator/legacy", "VsMonochromator", ",".join(legacy))
    for name, (interface, folder) in legacy.items():
        database.admin("--add-property", name, "Interface", interface)
        if folder:
            database.admin("--add-property", name, "SatelliteFolder", folder)
    bin_folder = console_script(tmp_path / "bin")
    database.database().delete_class_property("VsMonochromator", ["SatelliteFolder"])
    try:
        started = Server(database, bin_folder, "legacy")
        started.start()
        try:
            a, b, c = (database.proxy(name) for name in legacy)
            for device in (a, b, c):
                assert wait_for(lambda: device.state() == DevState.ON), device.status()
            assert "SatelliteFolder" not in a.status()
            command = f"""put_class_property("VsMonochromator", {{"SatelliteFolder": "{satellites}"}})"""
            for device in (b, c):
                assert "SatelliteFolder as a device property is deprecated" in device.status()
                assert command in device.status()
            assert f"is not used: the server loads one folder, '{satellites}' of device test/legacy/b" in c.status()
        finally:
            started.stop()
        database.database().put_class_property("VsMonochromator", {"SatelliteFolder": satellites})
        started.start()
        try:
            c = database.proxy("test/legacy/c")
            assert wait_for(lambda: c.state() == DevState.ON), c.status()
            assert f"property ('{tmp_path / 'elsewhere'}') is ignored: the class property" in c.status()
            assert "deprecated" not in c.status()
        finally:
            started.stop()
    finally:
        database.database().put_class_property("VsMonochromator", {"SatelliteFolder": satellites})


def test_without_satellites_a_started_server_names_the_cause_and_the_folders_searched(database, satellites, tmp_path):
    database.admin("--add-server", "VsMonochromator/bare", "VsMonochromator", "test/vs/bare")
    database.admin("--add-property", "test/vs/bare", "Interface", "1800 Line Dummy Velospec")
    database.database().delete_class_property("VsMonochromator", ["SatelliteFolder"])
    try:
        started = Server(database, console_script(tmp_path / "bin"), "bare")
        started.start()
        try:
            bare = database.proxy("test/vs/bare")
            assert bare.state() == DevState.FAULT
            status = bare.status()
            assert "vs_Err_No_IO_Library (4355): No supported i/o card library was found." in status
            assert f"It searched: {program_folder()}/, " in status
            assert "SatelliteFolder" in status
        finally:
            started.stop()
    finally:
        database.database().put_class_property("VsMonochromator", {"SatelliteFolder": satellites})


def test_taurus_shows_moves_set_points_limits_and_units(database, mono):
    """A generic client: Taurus's model API, listening to events as its widgets do."""
    taurus = pytest.importorskip("taurus")
    from taurus.core import AttrQuality, TaurusEventType

    model = f"tango://{database.host}/{MONO}"
    wavelength = taurus.Attribute(f"{model}/Wavelength")
    received: "queue.Queue[tuple[float, AttrQuality]]" = queue.Queue()

    def listener(source, kind, value) -> None:  # type: ignore[no-untyped-def]
        if kind == TaurusEventType.Change and value is not None:
            received.put((value.rvalue.to("nm").magnitude, value.quality))

    wavelength.addListener(listener)
    try:
        assert wavelength.isUsingEvents(), "events, not polling"
        wavelength.write(610.0)
        seen = []
        while not seen or seen[-1] != (610.0, AttrQuality.ATTR_VALID):
            seen.append(received.get(timeout=WAIT))
        assert (610.0, AttrQuality.ATTR_CHANGING) in seen, seen

        assert wavelength.read(cache=False).wvalue.to("nm").magnitude == 610.0
        lines = taurus.Attribute(f"{model}/GratingLines").read(cache=False)
        assert (lines.rvalue.to("1/mm").magnitude, lines.wvalue.to("1/mm").magnitude) == (1400, 1400), "units parse"
        assert taurus.Attribute(f"{model}/InSlitShut").read(cache=False).wvalue is False, "as set at open"
        mono.Scan([400.0, 410.0, 10.0, 0.0])
        assert wait_for(lambda: mono.state() == DevState.ON), mono.status()
        assert wavelength.read(cache=False).wvalue.to("nm").magnitude == 410.0, "the scan's last point"

        assert [limit.to("nm").magnitude for limit in wavelength.range] == [291.0, 715.0]
        mono.GratingLines = 600
        try:
            assert wait_for(lambda: [limit.to("nm").magnitude for limit in wavelength.range] == [453.0, 1468.0])
        finally:
            mono.GratingLines = 1400
    finally:
        wavelength.removeListener(listener)
