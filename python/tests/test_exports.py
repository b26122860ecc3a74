"""The export table against vsLibrary.h, and how the package finds the library."""

import codecs
import ctypes
import os
import re
import subprocess
import sys
import types
from pathlib import Path

import pytest

import vslibrary
from vslibrary import _call, lowlevel

from conftest import LIBRARY, REPO, SOURCE, VERSION

C_TYPES = {
    "void": None,
    "double": ctypes.c_double,
    "uint32_t": ctypes.c_uint32,
    "int32_t": ctypes.c_int32,
    "vs_Result": ctypes.c_uint32,
    "const char *": ctypes.c_char_p,
    "char *": ctypes.POINTER(ctypes.c_char),
    "uint32_t *": ctypes.POINTER(ctypes.c_uint32),
    "double *": ctypes.POINTER(ctypes.c_double),
    "uint8_t *": ctypes.POINTER(ctypes.c_uint8),
    "const vs_WideChar *": ctypes.POINTER(ctypes.c_uint16),
    "DebugCallback": lowlevel.DebugCallback,
}


def header_prototypes() -> dict:
    text = (REPO / "include" / "vsLibrary.h").read_text()
    prototypes = {}
    for result, name, arguments in re.findall(r"^VS_API\s+(.+?)\s*\b(vsx?_\w+)\((.*?)\);", text, re.MULTILINE):
        types = []
        for argument in arguments.split(","):
            argument = argument.strip()
            if argument and argument != "void":
                # Drop the parameter name, keep the type with its pointer star.
                types.append(re.sub(r"\s*\*?\s*\w+$", lambda m: " *" if "*" in m.group(0) else "", argument))
        prototypes[name] = (C_TYPES[result.replace("*", " *").replace("  ", " ")], tuple(C_TYPES[t] for t in types))
    return prototypes


def test_the_table_declares_every_export_of_the_header_with_its_types():
    prototypes = header_prototypes()
    assert len(prototypes) == 59
    assert lowlevel.EXPORTS == prototypes


def test_every_export_is_bound_with_its_prototype():
    library = lowlevel.library()
    for name, (result, arguments) in lowlevel.EXPORTS.items():
        function = getattr(library, name)
        assert function.restype is result, name
        assert tuple(function.argtypes) == arguments, name
    assert library.vs_Library_Version() == pytest.approx(float(VERSION))
    assert vslibrary.__version__ == vslibrary.version(), "the package's version is the library's"


def test_the_wide_error_text_reads_as_the_narrow_one():
    library = lowlevel.library()
    for code in (0, 260, 521, 0xFFFFFFFF):
        narrow = library.vs_Char_Error_String(code).decode()
        assert lowlevel.wide_text(library.vs_Wide_Error_String(code)) == narrow


def run_import(script: str, tmp_path: Path, **env: str) -> subprocess.CompletedProcess:
    """Runs a script that imports the package, with only the given lookup variables set."""
    environment = {k: v for k, v in os.environ.items() if k not in ("VSLIBRARY_PATH", "LD_LIBRARY_PATH")}
    environment.update(PYTHONPATH=str(SOURCE), PYTHONDONTWRITEBYTECODE="1", **env)
    return subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=environment, capture_output=True, text=True)


def installed_library(tmp_path: Path) -> str:
    """What find_library gives on this machine without LD_LIBRARY_PATH."""
    done = run_import('import ctypes.util; print(ctypes.util.find_library("vsLibrary") or "")', tmp_path)
    return done.stdout.strip()


LOADED = "import vslibrary, vslibrary.lowlevel as l; print(vslibrary.version()); print(l.library_file())"
MISSING = """
import vslibrary
try:
    vslibrary.interfaces()
except vslibrary.LibraryNotFoundError as error:
    print(error)
else:
    raise SystemExit("loaded a library")
"""


# Windows is played by a code page Python has everywhere standing in for
# "mbcs", and by short paths from a table.
SHORT_PATHS = {"C:\\Łukasz 测试\\vsLibrary.ini": "C:\\UKASZ~1\\VSLIBR~1.INI"}


@pytest.mark.parametrize(
    "platform, call, given, expected",
    [
        ("linux", _call.text, "Łukasz 测试".encode(), "Łukasz 测试"),
        ("linux", _call.name_bytes, "Łukasz 测试", "Łukasz 测试".encode()),
        ("linux", _call.name_text, b"Pr\xfcfung", "Pr\udcfcfung"),
        ("linux", _call.name_bytes, "Pr\udcfcfung", b"Pr\xfcfung"),
        ("linux", _call.path_bytes, "/home/Łukasz 测试/vsLibrary.ini", "/home/Łukasz 测试/vsLibrary.ini".encode()),
        ("win32", _call.text, b"C:\\Pr\xfcfung\\?ukasz", "C:\\Prüfung\\?ukasz"),
        ("win32", _call.name_text, b"Pr\xfcfung", "Prüfung"),
        ("win32", _call.name_bytes, "Łukasz Prüfung 测试", b"?ukasz Pr\xfcfung ??"),
        ("win32", _call.path_bytes, "C:\\Prüfung\\vsLibrary.ini", b"C:\\Pr\xfcfung\\vsLibrary.ini"),
        ("win32", _call.path_bytes, "C:\\Łukasz 测试\\vsLibrary.ini", b"C:\\UKASZ~1\\VSLIBR~1.INI"),
        ("win32", _call.path_bytes, "C:\\Łukasz 测试\\other.ini", ValueError),
    ],
)
def test_texts_cross_in_the_code_page_of_the_platform(monkeypatch, platform, call, given, expected):
    def stand_in(name):
        return codecs.lookup("cp1252") if name == "mbcs" else None

    codecs.register(stand_in)
    monkeypatch.setattr(_call, "sys", types.SimpleNamespace(platform=platform))
    monkeypatch.setattr(_call, "short_path", lambda path: SHORT_PATHS.get(path, ""))
    try:
        assert _call.codec().name == ("mbcs" if platform == "win32" else "utf-8")
        if expected is ValueError:
            with pytest.raises(ValueError, match="other.ini"):
                call(given)
        else:
            assert call(given) == expected
    finally:
        codecs.unregister(stand_in)


@pytest.mark.parametrize(
    "env, found",
    [
        ({"VSLIBRARY_PATH": str(LIBRARY)}, str(LIBRARY)),
        ({"VSLIBRARY_PATH": str(LIBRARY.parent)}, str(LIBRARY)),
        # The installation: the loader's search path, through find_library.
        ({"LD_LIBRARY_PATH": str(LIBRARY.parent)}, str(LIBRARY)),
    ],
    ids=["file", "folder", "find_library"],
)
def test_the_library_is_found(tmp_path, env, found):
    if "LD_LIBRARY_PATH" in env and installed_library(tmp_path):
        pytest.skip("a vsLibrary is installed on this machine, and the loader cache comes first")
    done = run_import(LOADED, tmp_path, **env)
    assert done.returncode == 0, done.stderr
    version, file = done.stdout.split()
    assert version == VERSION
    assert os.path.realpath(file) == os.path.realpath(found)


def test_a_missing_library_fails_the_first_call_naming_what_was_searched(tmp_path):
    if installed_library(tmp_path):
        pytest.skip("a vsLibrary is installed on this machine")
    done = run_import(MISSING, tmp_path, LD_LIBRARY_PATH=str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert "VSLIBRARY_PATH (not set)" in done.stdout
    assert 'ctypes.util.find_library("vsLibrary")' in done.stdout


def test_a_wrong_vslibrary_path_is_not_passed_over(tmp_path):
    done = run_import(MISSING, tmp_path, VSLIBRARY_PATH=str(tmp_path / "nowhere.so"), LD_LIBRARY_PATH=str(LIBRARY.parent))
    assert done.returncode == 0, done.stderr
    assert f"VSLIBRARY_PATH is '{tmp_path / 'nowhere.so'}'" in done.stdout
