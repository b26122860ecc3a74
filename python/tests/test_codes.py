"""The result codes agree with the C header, as the C compiler reads it, and with the library."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

import vslibrary
from vslibrary.codes import HEADER, ResultCode, parse_header

from conftest import REPO

C_HEADER = REPO / "include" / "vsResultCodes.h"


def test_the_package_reads_the_header_of_the_tree():
    assert HEADER.read_bytes() == C_HEADER.read_bytes()


def test_every_define_of_the_header_is_a_member():
    defined = re.findall(r"^#define\s+(vs_\w+)", C_HEADER.read_text(), re.MULTILINE)
    assert len(defined) > 60
    assert [member.name for member in ResultCode] == defined


def test_the_values_are_those_the_c_compiler_sees(tmp_path: Path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")
    lines = "".join(f'    printf("%s %u\\n", "{m.name}", (unsigned){m.name});\n' for m in ResultCode)
    source = tmp_path / "codes.c"
    source.write_text(f'#include <stdio.h>\n#include "vsResultCodes.h"\nint main(void) {{\n{lines}    return 0;\n}}\n')
    program = tmp_path / "codes"
    subprocess.run([compiler, "-I", str(C_HEADER.parent), str(source), "-o", str(program)], check=True)
    printed = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    seen = {name: int(value) for name, value in (line.split() for line in printed.splitlines())}
    assert seen == {m.name: m.value for m in ResultCode}


def test_the_parser_reads_hexadecimal_and_decimal_values():
    text = "#define vs_A ((vs_Result)0x1102u)\n#define vs_B ((vs_Result)7u)\n#define VS_GUARD_H\n"
    assert parse_header(text) == {"vs_A": 0x1102, "vs_B": 7}


def test_the_library_has_a_message_of_its_own_for_every_member():
    generic = vslibrary.error_message(521)
    assert generic == "An error with no associated text information has occured."
    for member in ResultCode:
        assert vslibrary.error_message(member) != generic, member.name
    assert vslibrary.error_message(ResultCode.vs_No_Error) == "No error condition occured."
    assert ResultCode.vs_Err_Unhandled == 0xFFFFFFFF
