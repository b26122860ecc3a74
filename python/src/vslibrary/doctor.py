"""Why an interface is not listed or does not open: ``vsctl doctor`` as data.

The checks are made once, in C++, by the diagnosis that vsctl and the test
program share; ``doctor()`` runs ``vsctl doctor --json`` and returns what it
found. Running it as a process of its own also keeps the interfaces it opens
and closes, and the satellite scan it makes, away from this process's library.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Optional, Union

from .lowlevel import ENVIRONMENT_VARIABLE

PROGRAM = "vsctl.exe" if sys.platform == "win32" else "vsctl"


@dataclass(frozen=True)
class Check:
    """One check: ``verdict`` is "OK", "WARN" or "FAIL"; ``remedy`` is "" for OK."""

    name: str
    subject: str
    verdict: str
    detail: str
    remedy: str


@dataclass(frozen=True)
class Report:
    ok: bool
    """No check failed."""
    checks: list[Check]

    def named(self, name: str) -> list[Check]:
        """The checks called ``name``, in report order."""
        return [check for check in self.checks if check.name == name]


def _find_vsctl() -> Optional[str]:
    """vsctl beside the library that VSLIBRARY_PATH names, else on PATH."""
    given = os.environ.get(ENVIRONMENT_VARIABLE)
    if given:
        folder = Path(given) if Path(given).is_dir() else Path(given).parent
        if (folder / PROGRAM).is_file():
            return str(folder / PROGRAM)
    return shutil.which(PROGRAM)


def doctor(open_interfaces: bool = True, vsctl: Optional[Union[str, os.PathLike[str]]] = None, timeout: float = 300) -> Report:
    """Runs the diagnosis. ``open_interfaces=False`` leaves the interfaces alone
    (opening a USB controller powers it up). ``vsctl`` names the program;
    by default the one beside the library ``VSLIBRARY_PATH`` names, else the
    one on PATH. Raises FileNotFoundError when there is none."""
    program = str(vsctl) if vsctl is not None else _find_vsctl()
    if program is None:
        raise FileNotFoundError(
            f"vslibrary.doctor() runs {PROGRAM} doctor, and no {PROGRAM} was found beside the library or on PATH; "
            "install the vsctl package or pass vsctl=<path>"
        )
    arguments = [program, "doctor", "--json"] + ([] if open_interfaces else ["--no-open"])
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=timeout, check=False)
    if done.returncode not in (0, 1):
        raise RuntimeError(f"{program} doctor failed with status {done.returncode}: {done.stderr.strip()}")
    found = json.loads(done.stdout)
    return Report(ok=bool(found["ok"]), checks=[Check(**check) for check in found["checks"]])
