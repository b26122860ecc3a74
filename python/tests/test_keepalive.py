"""Keep-alive of an idle USB controller, against the simulated controllers."""

import select
import time

import vslibrary

CONTROLLER = "Velospec USB S/N:VS000001"
PING = b"\x00"


def test_the_ping_reaches_an_idle_controller_only_once_the_thread_pumps(usb):
    assert vslibrary.interfaces() == [CONTROLLER]
    with vslibrary.open(CONTROLLER) as mono:
        assert usb.is_open()
        mono.move((mono.min_wavelength + mono.max_wavelength) / 2, 1, 1)
        usb.clear()
        time.sleep(1.5)  # idle past the keep-alive threshold
        assert usb.received() == b"", "no ping while nothing pumps"

        fd = vslibrary.message_fd()
        assert vslibrary.message_fd() == fd
        deadline = time.monotonic() + 10
        while not usb.received() and time.monotonic() < deadline:
            readable, _, _ = select.select([fd], [], [], 1.0)
            if readable:
                vslibrary.pump()
        assert usb.received() == PING
    assert not usb.is_open()

