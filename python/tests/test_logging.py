"""The logging bridge, in a fresh program whose folder holds the dummy satellite and takes the log file."""

import json

from conftest import DUMMY_1400, run_program

SCRIPT = """
import gc, json, logging, sys
import vslibrary

records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append([record.levelname, record.getMessage(), record.vs_line, record.vs_module])
logger = logging.getLogger("vslibrary")
logger.addHandler(Keep())
logger.setLevel(logging.DEBUG)

def phase(level, calls):
    vslibrary.set_debug(level, calls)
    gc.collect()  # the bridge must keep its callback alive by itself
    with vslibrary.open(NAME) as mono:
        mono.move(550, 2, 2, wait=False)
        try:
            mono.move(5, 2, 2)
        except vslibrary.VsError:
            pass
    taken = list(records)
    records.clear()
    return taken

json.dump({"detail": phase(4, True), "errors": phase(2, False), "off": phase(0, False)}, sys.stdout)
""".replace("NAME", repr(DUMMY_1400))


def test_the_library_lines_reach_the_logger(tmp_path):
    done = run_program(tmp_path, SCRIPT, modules=["vsDACDummy"])
    phases = json.loads(done.stdout)

    detail = phases["detail"]
    messages = [message for _, message, _, _ in detail]
    assert messages.count("Installing vsLibrary debug hook.") == 1, "the hook's greeting, once"
    levels = {(level, message) for level, message, _, _ in detail}
    assert ("DEBUG", "vs_Set_Params(550,2,2)") in levels, "a call line"
    assert ("DEBUG", f"IO is addressable, current interface is {DUMMY_1400}") in levels
    assert ("INFO", f"vs_Open_IO opening {DUMMY_1400}") in levels
    assert ("ERROR", "vs_Wavelength_To_Voltage invalid parameter") in levels
    assert all(message.strip() for message in messages), "no blank records"
    assert {module for _, _, _, module in detail} == {"vsLibrary"}
    assert all(line.startswith("xxxxxxxx - ") for _, _, line, _ in detail)

    errors = phases["errors"]
    assert ["ERROR", "vs_Wavelength_To_Voltage invalid parameter"] in [e[:2] for e in errors]
    assert {level for level, _, _, _ in errors} <= {"ERROR", "WARNING"}, "level 2 passes errors and warnings only"
    assert phases["off"] == []

    # The file beside the program holds what the logger received, and the
    # blank lines between calls, until logging went off.
    logged = (tmp_path / "vsLibrary.txt").read_bytes().decode().split("\r\n")
    assert [line for line in logged[:-1] if not line.endswith("-   ")] == [line for _, _, line, _ in detail + errors]
