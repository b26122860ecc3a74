"""A Tango database of the tests' own: MariaDB and Debian's DataBaseds in a scratch folder, on free ports.

``TangoDatabase`` starts both, stops and starts DataBaseds on request (the
database going down and coming back), and stops everything at the end.
``Server`` registers VsMonochromator with tango_admin and starts it as
Starter does: the console script ``VsMonochromator`` found by name.
"""

from __future__ import annotations

import getpass
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path
from typing import Optional

import tango

from tango_support import BUILD, REPO, WAIT, program_folder

MARIADB = shutil.which("mariadbd", path="/usr/sbin:/usr/bin")
INSTALL_DB = shutil.which("mariadb-install-db")
DATABASEDS = "/usr/lib/tango/DataBaseds"
STARTER = "/usr/lib/tango/Starter"
SCHEMA = Path("/usr/share/dbconfig-common/data/tango-db/install/mysql")
MISSING = [
    what
    for what, there in (
        ("mariadb-server", MARIADB and INSTALL_DB),
        ("tango-db", os.access(DATABASEDS, os.X_OK) and SCHEMA.is_file()),
        ("tango-starter", os.access(STARTER, os.X_OK)),
        ("tango_admin", shutil.which("tango_admin")),
    )
    if not there
]
STARTUP = 60.0  # a first start of MariaDB on a busy machine


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def _wait(condition, what: str, timeout: float = STARTUP) -> None:  # type: ignore[no-untyped-def]
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what} did not come up within {timeout:g} s")
        time.sleep(0.1)


def _stop(process: Optional[subprocess.Popen], kill: bool = False) -> None:  # type: ignore[type-arg]
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGKILL if kill else signal.SIGTERM)
    try:
        process.wait(WAIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class TangoDatabase:
    """MariaDB and DataBaseds, both the tests' own; ``host`` is the TANGO_HOST to use."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.socket = folder / "mariadb.sock"
        self.sql_port = free_port()
        self.port = free_port()
        self.host = f"127.0.0.1:{self.port}"
        self.env = dict(
            os.environ,
            TANGO_HOST=self.host,
            MYSQL_HOST=f"127.0.0.1:{self.sql_port}",
            MYSQL_USER="tango",
            MYSQL_PASSWORD="tango",
            MYSQL_DATABASE="tango",
        )
        self._mariadb: Optional[subprocess.Popen] = None  # type: ignore[type-arg]
        self._databaseds: Optional[subprocess.Popen] = None  # type: ignore[type-arg]

    def _sql(self, text: str, database: str = "") -> None:
        command = ["mariadb", "--no-defaults", f"--socket={self.socket}", "-u", "root"]
        subprocess.run(command + ([database] if database else []), input=text, text=True, check=True, timeout=STARTUP)

    def start(self) -> None:
        data = self.folder / "data"
        user = [f"--user={getpass.getuser()}"]
        small = ["--innodb-log-file-size=8M", "--innodb-buffer-pool-size=16M"]
        subprocess.run(
            [INSTALL_DB, "--no-defaults", f"--datadir={data}", "--auth-root-authentication-method=normal",
             "--skip-test-db", *small, *user],
            check=True, capture_output=True, timeout=STARTUP,
        )  # fmt: skip
        with (self.folder / "mariadb.log").open("w") as log:
            self._mariadb = subprocess.Popen(
                [MARIADB, "--no-defaults", f"--datadir={data}", f"--socket={self.socket}",
                 f"--port={self.sql_port}", "--bind-address=127.0.0.1", "--skip-log-bin",
                 f"--pid-file={self.folder / 'mariadb.pid'}", *small, *user],
                stdout=log, stderr=subprocess.STDOUT,
            )  # fmt: skip
        _wait(lambda: self.socket.exists() or self._mariadb.poll() is not None, "MariaDB")  # type: ignore[union-attr]
        if self._mariadb.poll() is not None:
            raise RuntimeError("MariaDB stopped:\n" + (self.folder / "mariadb.log").read_text())
        self._sql(
            "CREATE DATABASE tango;"
            "CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango';"
            "GRANT ALL ON tango.* TO 'tango'@'127.0.0.1';"
        )
        self._sql(SCHEMA.read_text(), "tango")
        self.start_databaseds()

    def start_databaseds(self) -> None:
        with (self.folder / "databaseds.log").open("a") as log:
            self._databaseds = subprocess.Popen(
                [DATABASEDS, "2", "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.port}"],
                env=self.env, stdout=log, stderr=subprocess.STDOUT,
            )  # fmt: skip
        done = subprocess.run(
            ["tango_admin", "--ping-database", str(int(STARTUP))], env=self.env, capture_output=True, timeout=STARTUP + 5
        )
        if done.returncode != 0:
            raise RuntimeError("DataBaseds did not answer:\n" + (self.folder / "databaseds.log").read_text())

    def stop_databaseds(self) -> None:
        _stop(self._databaseds)

    def stop(self) -> None:
        _stop(self._databaseds)
        _stop(self._mariadb)
        shutil.rmtree(self.folder / "data", ignore_errors=True)  # a hundred megabytes; the logs stay

    def database(self) -> tango.Database:
        return tango.Database("127.0.0.1", self.port)

    def admin(self, *arguments: str) -> None:
        subprocess.run(["tango_admin", *arguments], env=self.env, check=True, capture_output=True, timeout=WAIT)

    def proxy(self, device: str) -> tango.DeviceProxy:
        return tango.DeviceProxy(f"tango://{self.host}/{device}")


def console_script(folder: Path) -> Path:
    """A bin folder holding ``VsMonochromator``, the console script pip would write, for this interpreter."""
    folder.mkdir(parents=True, exist_ok=True)
    script = folder / "VsMonochromator"
    script.write_text(
        f"#!{program_folder() / 'python3'}\n"
        "import sys\n"
        "from vslibrary.tango_server import main\n"
        "if __name__ == '__main__':\n"
        "    sys.exit(main())\n"
    )
    script.chmod(0o755)
    return folder


def server_environment(database: TangoDatabase, bin_folder: Path) -> dict[str, str]:
    """What a server needs to run from the build tree: the package, the library, the database."""
    return dict(
        database.env,
        PATH=f"{bin_folder}:{os.environ.get('PATH', '/usr/bin:/bin')}",
        PYTHONPATH=str(REPO / "python" / "src"),
        VSLIBRARY_PATH=str(BUILD / "bin" / "libvsLibrary.so"),
        PYTHONUNBUFFERED="1",
        PYTHONDONTWRITEBYTECODE="1",
    )


class Server:
    """One registered server instance, by default of VsMonochromator, started by name like Starter starts it."""

    def __init__(self, database: TangoDatabase, bin_folder: Path, instance: str, executable: str = "VsMonochromator") -> None:
        self.database = database
        self.instance = instance
        self.executable = executable
        self.env = server_environment(database, bin_folder)
        self.log = database.folder / f"server-{instance}.log"
        self.process: Optional[subprocess.Popen] = None  # type: ignore[type-arg]

    def start(self) -> None:
        with self.log.open("w") as log:
            self.process = subprocess.Popen(
                [self.executable, self.instance], env=self.env, stdout=log, stderr=subprocess.STDOUT
            )
        _wait(lambda: "Ready to accept request" in self.log.read_text() or self.process.poll() is not None, "the server")  # type: ignore[union-attr]
        if self.process.poll() is not None:
            raise RuntimeError("the server stopped:\n" + self.log.read_text())

    def kill(self) -> None:
        _stop(self.process, kill=True)

    def stop(self) -> None:
        _stop(self.process)
