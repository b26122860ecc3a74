"""ResultCode agrees with vsResultCodes.h as the C compiler reads it, and with the library's messages."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

import vslibrary
from vslibrary import ResultCode, constants

from conftest import REPO

C_HEADER = REPO / "include" / "vsResultCodes.h"
# A code's name, whether the header defines it directly or through a list macro.
CODE_NAME = re.compile(r"\bvs_(?:No_Error|Err_\w+)\b")


def header_codes(compiler: str, scratch: Path) -> dict[str, int]:
    """Every result code the header declares, by name, with the value a C program sees."""
    include = ["-I", str(C_HEADER.parent)]
    macros = subprocess.run([compiler, "-E", "-dM", *include, "-x", "c", str(C_HEADER)],
                            check=True, capture_output=True, text=True).stdout
    expanded = subprocess.run([compiler, "-E", "-P", *include, "-x", "c", str(C_HEADER)],
                              check=True, capture_output=True, text=True).stdout
    names = sorted(set(CODE_NAME.findall(macros + expanded)))
    prints = "".join(f'    printf("%s %lu\\n", "{name}", (unsigned long)({name}));\n' for name in names)
    source = scratch / "codes.c"
    source.write_text(f'#include <stdio.h>\n#include "vsResultCodes.h"\nint main(void) {{\n{prints}    return 0;\n}}\n')
    program = scratch / "codes"
    subprocess.run([compiler, *include, str(source), "-o", str(program)], check=True)
    printed = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    return {name: int(value) for name, value in (line.split() for line in printed.splitlines())}


def test_the_members_are_the_codes_of_the_header(tmp_path: Path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")
    codes = header_codes(compiler, tmp_path)
    assert len(codes) > 60
    assert {member.name: member.value for member in ResultCode} == codes


def test_the_library_has_a_message_of_its_own_for_every_member():
    generic = vslibrary.error_message(521)
    assert generic == "An error with no associated text information has occured."
    for member in ResultCode:
        assert vslibrary.error_message(member) != generic, member.name
    assert vslibrary.error_message(ResultCode.vs_No_Error) == "No error condition occured."
    assert ResultCode.vs_Err_Unhandled == 0xFFFFFFFF


def test_the_constants_are_those_of_the_library_header(tmp_path: Path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")
    names = [name for name in vars(constants) if name.isupper()]
    prints = "".join(f'    printf("%s %.17g\\n", "{name}", (double)(VS_{name}));\n' for name in names)
    source = tmp_path / "constants.c"
    source.write_text(f'#include <stdio.h>\n#include "vsLibrary.h"\nint main(void) {{\n{prints}    return 0;\n}}\n')
    program = tmp_path / "constants"
    subprocess.run([compiler, "-I", str(C_HEADER.parent), str(source), "-o", str(program)], check=True)
    printed = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    header = {name: float(value) for name, value in (line.split() for line in printed.splitlines())}
    assert header == {name: float(getattr(constants, name)) for name in names}
    assert len(names) == 4
