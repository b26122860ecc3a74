"""A thread that owns vsLibrary in this process: it runs jobs in order and pumps the library's messages between them.

vsLibrary expects every call on the thread that loaded it, and the USB
satellite's keep-alive timer runs only while that thread pumps its
messages. So one worker thread per process loads the library, runs every
call from a queue and pumps when a timer is due; other threads hand it work
and wait for the answer with a time-out. Clients (``WorkerClient``)
attached to it are polled on their own schedule.

A request costs two thread wake-ups and no more: the worker sleeps in the
queue itself (a timer's descriptor is watched by a thread of its own, which
queues a pump), and it answers only once it has nothing left to do but
sleep, so the woken caller does not wait for the GIL behind it.
"""

from __future__ import annotations

import queue
import selectors
import sys
import threading
import time
from typing import Any, Callable, Optional, Protocol, TypeVar

from .. import lowlevel
from ..library import driver_errors
from ..pump import message_fd, pump
from ..registry import load_satellites
from ..errors import LibraryNotFoundError, VsError, WrongThreadError

__all__ = ["LibraryWorker", "WorkerClient", "WorkerTimeout", "STARTUP_ERRORS"]

T = TypeVar("T")

STARTUP_ERRORS = (VsError, LibraryNotFoundError, WrongThreadError, OSError)


class WorkerTimeout(Exception):
    """The worker did not answer in time."""


class WorkerClient(Protocol):
    """What the worker calls of an attached client; every call runs on the worker."""

    @property
    def due(self) -> Optional[float]:
        """When ``tick`` should run next, on the worker's clock (``time.monotonic``); None: not at all."""

    def tick(self, now: float) -> None:
        """Does what was due."""

    def check_health(self, reports: list[str]) -> None:
        """Driver reports came in from a timer."""

    def failed(self, error: Exception) -> None:
        """``tick`` or ``check_health`` raised ``error``."""


class _Job:
    """A job handed to the worker, and its answer. A plain lock signals the answer: a future's condition costs more."""

    __slots__ = ("job", "result", "error", "done", "_state")
    _transition = threading.Lock()
    WAITING, RUNNING, CANCELLED = range(3)

    def __init__(self, job: Callable[[], Any]) -> None:
        self.job = job
        self.result: Any = None
        self.error: Optional[BaseException] = None
        self.done = threading.Lock()
        self.done.acquire()  # released once answered
        self._state = self.WAITING

    def _take(self, state: int) -> bool:
        with self._transition:
            if self._state != self.WAITING:
                return False
            self._state = state
            return True

    def cancel(self) -> bool:
        """True when the job had not started: it never will."""
        return self._take(self.CANCELLED)

    def run(self) -> bool:
        """Runs the job unless it was cancelled; worker only. True when it ran: then ``answer`` is due."""
        if not self._take(self.RUNNING):
            return False
        try:
            self.result = self.job()
        except BaseException as error:  # handed to the waiting thread
            self.error = error
        return True

    def answer(self) -> None:
        """Wakes the waiting thread; worker only, once the job ran."""
        self.done.release()


class LibraryWorker:
    """The thread that owns vsLibrary in this process.

    It makes the process's first library call, so the package binds the
    library to it; then it runs submitted jobs in order, pumps the platform
    message queue when a timer is due (the USB keep-alive), and lets each
    attached client poll on its own schedule through ``tick``.
    """

    _instance: Optional["LibraryWorker"] = None
    _instance_lock = threading.Lock()

    # How long the worker sleeps at most when nothing is due: without a
    # message descriptor (Windows) it must pump on its own.
    IDLE_WAIT = 1.0
    PUMP_WITHOUT_DESCRIPTOR = 0.02

    @classmethod
    def get(cls) -> "LibraryWorker":
        """The process's worker, started on first use."""
        with cls._instance_lock:
            if cls._instance is None:
                cls._instance = cls()
            return cls._instance

    def __init__(self) -> None:
        self._jobs: "queue.SimpleQueue[_Job]" = queue.SimpleQueue()
        self._clients: list[WorkerClient] = []
        self.load_error: Optional[BaseException] = None
        self.loaded_folder: Optional[str] = None
        # Open interfaces by handle: the device that holds each, and its name. Worker only.
        self.holders: dict[int, tuple[str, str]] = {}
        self._started = threading.Event()
        self._thread = threading.Thread(target=self._run, name="vsLibrary worker", daemon=True)
        self._thread.start()
        self._started.wait()

    @property
    def ident(self) -> Optional[int]:
        """``threading.get_ident()`` of the worker thread."""
        return self._thread.ident

    def call(self, job: Callable[[], T], timeout: float) -> T:
        """Runs a job on the worker and returns its result, or raises ``WorkerTimeout`` after ``timeout`` seconds.

        A job that times out before the worker takes it up does not run.
        """
        if threading.get_ident() == self.ident:
            return job()
        pending = _Job(job)
        self._jobs.put(pending)
        if not pending.done.acquire(timeout=timeout):
            if pending.cancel():
                raise WorkerTimeout(f"the vsLibrary worker did not answer within {timeout:g} s")
            pending.done.acquire()  # taken up just in time: its answer comes
        if pending.error is not None:
            raise pending.error
        return pending.result

    def use_folder(self, folder: str) -> None:
        """Loads the satellites of ``folder`` in place of those the library found, unless it did already. Worker only."""
        if self.load_error is not None:
            raise self.load_error
        if folder and folder != self.loaded_folder:
            load_satellites(folder)
            self.loaded_folder = folder

    def attach(self, client: WorkerClient) -> None:
        """Lets the worker call ``client.tick(now)`` and ``client.check_health(reports)``, and
        ``client.failed(error)`` when either raises. Worker only."""
        if client not in self._clients:
            self._clients.append(client)

    def detach(self, client: WorkerClient) -> None:
        """The reverse of ``attach``. Worker only."""
        if client in self._clients:
            self._clients.remove(client)

    def _run(self) -> None:
        descriptor: Optional[int] = None
        try:
            # The first call loads the library and makes this thread its owner.
            lowlevel.library()
            if sys.platform != "win32":
                descriptor = message_fd()
        except STARTUP_ERRORS as error:
            self.load_error = error
        if descriptor is not None:
            threading.Thread(target=self._watch, args=(descriptor,), name="vsLibrary timers", daemon=True).start()
        self._started.set()
        pump_period = self.PUMP_WITHOUT_DESCRIPTOR if descriptor is None and self.load_error is None else None
        pumped = time.monotonic()
        ran: Optional[_Job] = None
        while True:
            now = time.monotonic()
            for client in list(self._clients):
                self._guarded(client, client.tick, now)
            wait = self._due_in(time.monotonic())
            if pump_period is not None:
                wait = max(0.0, min(wait, pumped + pump_period - now))
            if ran is not None:
                # Only now: the caller wakes to a free GIL.
                ran.answer()
                ran = None
            try:
                pending = self._jobs.get(timeout=wait)
            except queue.Empty:
                pass
            else:
                if pending.run():
                    ran = pending
            if pump_period is not None and time.monotonic() - pumped >= pump_period:
                self._pump()
                pumped = time.monotonic()

    def _watch(self, descriptor: int) -> None:
        """Queues a pump whenever the worker's timer descriptor says a timer is due; a thread of its own."""
        selector = selectors.DefaultSelector()
        selector.register(descriptor, selectors.EVENT_READ)
        while True:
            selector.select()
            try:
                self.call(self._pump, self.IDLE_WAIT)  # the pump reads the descriptor: it stops being readable
            except WorkerTimeout:
                pass  # a long job holds the worker; the timer waits for it as it would have anyway

    def _pump(self) -> None:
        if self.load_error is not None:
            return
        if pump() and self._clients:
            # A timer ran: the USB keep-alive reports a controller it lost.
            reports = driver_errors()
            if reports:
                for client in list(self._clients):
                    self._guarded(client, client.check_health, reports)

    @staticmethod
    def _guarded(client: WorkerClient, hook: Callable[..., None], *arguments: Any) -> None:
        # The worker must outlive any client's fault.
        try:
            hook(*arguments)
        except Exception as error:
            client.failed(error)

    def _due_in(self, now: float) -> float:
        wait = self.IDLE_WAIT
        for client in self._clients:
            due = client.due
            if due is not None:
                wait = min(wait, max(0.0, due - now))
        return wait
