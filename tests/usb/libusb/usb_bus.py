"""Velospec USB controllers on a simulated USB bus, for Debian's real libftdi1 and libusb-1.0.

umockdev's testbed holds each controller's sysfs entry and device node;
an FtdiChip answers the usbdevfs requests that libusb makes on that node as
the controller's FTDI chip would, and passes the bytes on to the simulated
controllers of tools/ftdisim, the same ones the D2XX tests meet. The
process must run under umockdev-wrapper (its preload); programs it starts
inherit the bus.

The usbdevfs request numbers and the layout of struct usbdevfs_urb below
are those of x86-64 Linux.
"""

from __future__ import annotations

import ctypes
import errno
import os
import stat
import struct
import threading
import time
from pathlib import Path

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

VENDOR, PRODUCT, BCD_DEVICE = 0x7A3C, 0x0001, 0x0600  # bcdDevice 0x0600: an FT232R
MANUFACTURER = "Velospec"
BUS = 1

# usbdevfs requests
GET_CAPABILITIES = 0x8004551A
SUBMITURB, DISCARDURB, REAPURB, REAPURBNDELAY = 0x8038550A, 0x0000550B, 0x4008550C, 0x4008550D
GETDRIVER, IOCTL = 0x41045508, 0xC0105512
GET_SPEED = 0x0000551F
ACCEPTED = {
    0x8004550F,  # CLAIMINTERFACE
    0x80045510,  # RELEASEINTERFACE
    0x00005514,  # RESET
    0x80045515,  # CLEAR_HALT
    0x80045503,  # RESETEP
    0x80045505,  # SETCONFIGURATION
    0x80085504,  # SETINTERFACE
    0x8108551B,  # DISCONNECT_CLAIM
}
CAPABILITIES = 0x01 | 0x02 | 0x04 | 0x10  # zero packet, bulk continuation, no packet size limit, reap after disconnect

# struct usbdevfs_urb
URB_SIZE, URB_STATUS, URB_BUFFER, URB_LENGTH, URB_ACTUAL = 56, 4, 16, 24, 28
URB_CONTROL, URB_BULK = 2, 3
EP_IN, EP_OUT = 0x81, 0x02
PACKET = 64
MODEM_STATUS = b"\x01\x60"  # the two bytes that start every bulk-in packet


def descriptors() -> tuple[bytes, bytes]:
    device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 8, VENDOR, PRODUCT, BCD_DEVICE, 1, 2, 3, 1)
    interface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2)
    endpoints = struct.pack("<BBBBHB", 7, 5, EP_IN, 2, PACKET, 0) + struct.pack("<BBBBHB", 7, 5, EP_OUT, 2, PACKET, 0)
    body = interface + endpoints
    config = struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), 1, 1, 0, 0xA0, 45) + body
    return device, config


class Controllers:
    """The simulated controllers of tools/ftdisim, through their C interface."""

    def __init__(self, library: Path) -> None:
        lib = ctypes.CDLL(str(library))
        lib.vsSim_Configure.argtypes = [ctypes.c_char_p]
        lib.vsSim_Strings.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]
        lib.vsSim_HostWrite.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t]
        lib.vsSim_HostRead.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t]
        lib.vsSim_HostRead.restype = ctypes.c_size_t
        lib.vsSim_Received.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t]
        lib.vsSim_Received.restype = ctypes.c_size_t
        self.lib = lib

    def configure(self, text: str) -> None:
        assert self.lib.vsSim_Configure(text.encode()) == 0, text

    def strings(self, n: int) -> tuple[str, str]:
        description, serial = ctypes.create_string_buffer(64), ctypes.create_string_buffer(16)
        assert self.lib.vsSim_Strings(n, description, 64, serial, 16) == 1
        return description.value.decode(), serial.value.decode()

    def write(self, n: int, data: bytes) -> None:
        self.lib.vsSim_HostWrite(n, data, len(data))

    def read(self, n: int, most: int) -> bytes:
        buffer = ctypes.create_string_buffer(most)
        got = self.lib.vsSim_HostRead(n, buffer, most)
        return buffer.raw[:got]

    def received(self, n: int) -> bytes:
        size = self.lib.vsSim_Received(n, None, 0)
        buffer = ctypes.create_string_buffer(size)
        self.lib.vsSim_Received(n, buffer, size)
        return buffer.raw[:size]

    def clear(self, n: int) -> None:
        self.lib.vsSim_ClearReceived(n)

    def powered(self, n: int) -> bool:
        return self.lib.vsSim_Powered(n) == 1


class Urb:
    """One submitted URB: local copies of the client's struct and buffer, written back when it is reaped."""

    def __init__(self, record: UMockdev.IoctlData, buffer: UMockdev.IoctlData | None, raw: bytes) -> None:
        self.record, self.buffer = record, buffer
        self.kind, self.endpoint = raw[0], raw[1]
        self.length = struct.unpack_from("<i", raw, URB_LENGTH)[0]
        self.address = record.client_addr
        self.submitted = time.monotonic()

    def finish(self, status: int, actual: int, data: bytes = b"", at: int = 0) -> None:
        if data:
            self.buffer.update(at, data)
        self.record.update(URB_STATUS, struct.pack("<i", status))
        self.record.update(URB_ACTUAL, struct.pack("<i", actual))


class FtdiChip(UMockdev.IoctlBase):
    """The FTDI chip of controller n behind its device node: libftdi's vendor requests, and bulk bytes to and from the controller."""

    def __init__(self, controllers: Controllers, n: int) -> None:
        super().__init__()
        self.controllers, self.n = controllers, n
        self.description, self.serial = controllers.strings(n)
        self.lock = threading.Lock()
        self.waiting_in: list[Urb] = []
        self.done: list[Urb] = []
        self.latency_ms = 16
        self.gone = False
        self.connect("handle-ioctl", self.on_ioctl)

    def unplug(self) -> None:
        with self.lock:
            self.gone = True
            for urb in self.waiting_in:
                urb.finish(-errno.ESHUTDOWN, 0)
                self.done.append(urb)
            self.waiting_in = []

    def string(self, index: int) -> bytes | None:
        if index == 0:
            return bytes([4, 3, 0x09, 0x04])  # US English
        text = {1: MANUFACTURER, 2: self.description, 3: self.serial}.get(index)
        if text is None:
            return None
        encoded = text.encode("utf-16-le")
        return bytes([2 + len(encoded), 3]) + encoded

    def control(self, setup: bytes) -> bytes | None:
        """The answer to a control request (data for an IN request, b"" for OUT), or None to stall."""
        request_type, request, value, _index, length = struct.unpack("<BBHHH", setup)
        if request_type == 0x80 and request == 6:  # GET_DESCRIPTOR
            kind, index = value >> 8, value & 0xFF
            device, config = descriptors()
            answer = {1: device, 2: config}.get(kind) if kind != 3 else self.string(index)
            return None if answer is None else answer[:length]
        if request_type == 0x80 and request == 8:  # GET_CONFIGURATION
            return b"\x01"
        if request_type == 0x40:  # FTDI vendor requests, host to chip
            if request == 0 and value == 2:  # purge what waits for the host
                self.controllers.read(self.n, 1 << 16)
            elif request == 9:  # latency timer
                self.latency_ms = max(1, value & 0xFF)
            elif request not in (0, 1, 2, 3, 4, 6, 7, 0x0B):
                return None
            return b""
        if request_type == 0xC0:  # FTDI vendor requests, chip to host
            answers = {5: MODEM_STATUS, 0x0A: bytes([self.latency_ms]), 0x0C: b"\x00", 0x90: b"\xff\xff"}
            answer = answers.get(request)
            return None if answer is None else answer[:length]
        return None

    def submit(self, urb: Urb, data: bytes) -> None:
        if urb.kind == URB_CONTROL:
            setup = data[:8]
            answer = self.control(setup)
            if answer is None:
                urb.finish(-errno.EPIPE, 0)
            elif setup[0] & 0x80:
                urb.finish(0, len(answer), answer, 8)
            else:
                urb.finish(0, struct.unpack_from("<H", setup, 6)[0])
            self.done.append(urb)
        elif urb.kind == URB_BULK and urb.endpoint == EP_OUT:
            self.controllers.write(self.n, data[: urb.length])
            urb.finish(0, urb.length)
            self.done.append(urb)
        elif urb.kind == URB_BULK and urb.endpoint == EP_IN:
            self.waiting_in.append(urb)
        else:
            urb.finish(-errno.EPIPE, 0)
            self.done.append(urb)

    def serve_in(self) -> None:
        """Completes waiting bulk-in URBs: with the controller's replies, or with the status bytes alone once the latency timer runs out."""
        now = time.monotonic()
        waiting = []
        for urb in self.waiting_in:
            data = self.controllers.read(self.n, min(PACKET - 2, urb.length - 2))
            if data or (now - urb.submitted) * 1000 >= self.latency_ms:
                packet = MODEM_STATUS + data
                urb.finish(0, len(packet), packet)
                self.done.append(urb)
            else:
                waiting.append(urb)
        self.waiting_in = waiting

    def on_ioctl(self, _handler: UMockdev.IoctlBase, client: UMockdev.IoctlClient) -> bool:
        request, arg = client.get_request(), client.get_arg()
        with self.lock:
            if request in (REAPURB, REAPURBNDELAY):
                self.serve_in()
                if self.done:
                    arg.resolve(0, 8).set_ptr(0, self.done.pop(0).record)
                    client.complete(0, 0)
                else:
                    client.complete(-1, errno.ENODEV if self.gone else errno.EAGAIN)
            elif self.gone:
                client.complete(-1, errno.ENODEV)
            elif request == SUBMITURB:
                record = arg.resolve(0, URB_SIZE)
                raw = record.retrieve()
                length = struct.unpack_from("<i", raw, URB_LENGTH)[0]
                buffer = record.resolve(URB_BUFFER, length) if length > 0 else None
                self.submit(Urb(record, buffer, raw), buffer.retrieve() if buffer else b"")
                client.complete(0, 0)
            elif request == DISCARDURB:
                address = struct.unpack("<Q", arg.retrieve()[:8])[0]
                urb = next((u for u in self.waiting_in if u.address == address), None)
                if urb is None:
                    client.complete(-1, errno.EINVAL)
                else:
                    self.waiting_in.remove(urb)
                    urb.finish(-errno.ENOENT, 0)
                    self.done.append(urb)
                    client.complete(0, 0)
            elif request == GET_CAPABILITIES:
                arg.resolve(0, 4).update(0, struct.pack("<I", CAPABILITIES))
                client.complete(0, 0)
            elif request in (GETDRIVER, IOCTL):
                client.complete(-1, errno.ENODATA)  # no kernel driver holds the interface
            elif request == GET_SPEED:
                client.complete(2, 0)  # full speed
            elif request in ACCEPTED:
                client.complete(0, 0)
            else:
                client.complete(-1, errno.ENOTTY)
        return True


class UsbBus:
    """A testbed with the controllers plugged into bus 1, port n + 1; each plug-in takes the next device number."""

    def __init__(self, controllers: Controllers, count: int) -> None:
        self.controllers = controllers
        self.testbed = UMockdev.Testbed.new()
        self.chips: dict[int, FtdiChip] = {}
        self.paths: dict[int, str] = {}
        self.nodes: dict[int, str] = {}  # device nodes, as the programs see them
        self.next_device = 2
        for n in range(count):
            self.plug(n)

    @property
    def root(self) -> str:
        return self.testbed.get_root_dir()

    def plug(self, n: int) -> None:
        self.controllers.lib.vsSim_Plug(n)
        device, config = descriptors()
        description, serial = self.controllers.strings(n)
        number = self.next_device
        self.next_device += 1
        node = f"bus/usb/{BUS:03d}/{number:03d}"
        path = f"/devices/pci0000:00/0000:00:14.0/usb{BUS}/{BUS}-{n + 1}"
        record = (
            f"P: {path}\n"
            f"N: {node}\n"
            f"E: DEVNAME=/dev/{node}\n"
            "E: DEVTYPE=usb_device\n"
            "E: SUBSYSTEM=usb\n"
            f"E: PRODUCT={VENDOR:x}/{PRODUCT:x}/{BCD_DEVICE:x}\n"
            f"A: busnum={BUS}\\n\n"
            f"A: devnum={number}\\n\n"
            "A: bConfigurationValue=1\\n\n"
            f"A: idVendor={VENDOR:04x}\\n\n"
            f"A: idProduct={PRODUCT:04x}\\n\n"
            f"A: manufacturer={MANUFACTURER}\\n\n"
            f"A: product={description}\\n\n"
            f"A: serial={serial}\\n\n"
            "A: speed=12\\n\n"
            f"H: descriptors={(device + config).hex().upper()}\n"
        )
        assert self.testbed.add_from_string(record)
        self.paths[n] = "/sys" + path
        chip = FtdiChip(self.controllers, n)
        self.nodes[n] = f"/dev/{node}"
        self.testbed.attach_ioctl(self.nodes[n], chip)
        self.chips[n] = chip

    def bind_kernel_driver(self, n: int, driver: str) -> str:
        """Shows a kernel driver bound to the controller's interface, as sysfs does; returns the interface's path."""
        path = self.paths[n][len("/sys"):] + f"/{BUS}-{n + 1}:1.0"
        record = (
            f"P: {path}\n"
            "E: DEVTYPE=usb_interface\n"
            "E: SUBSYSTEM=usb\n"
            f"E: DRIVER={driver}\n"
            "A: bInterfaceNumber=00\\n\n"
            f"L: driver=../../../../../../bus/usb/drivers/{driver}\n"
        )
        assert self.testbed.add_from_string(record)
        return "/sys" + path

    def unplug(self, n: int) -> None:
        self.chips[n].unplug()
        self.controllers.lib.vsSim_Unplug(n)
        self.testbed.remove_device(self.paths.pop(n))
        del self.nodes[n]

    def share(self, mode: int, group: int) -> None:
        """Gives the device nodes the mode and group a udev rule would, and lets every user reach the testbed."""
        os.chmod(self.root, 0o777)  # clients of other users add (and replace) their event sockets here
        for folder, _, files in os.walk(self.root):
            if folder != self.root:
                os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                if stat.S_ISSOCK(os.lstat(path).st_mode):
                    os.chmod(path, 0o666)
                elif not os.path.islink(path):
                    os.chmod(path, os.stat(path).st_mode | 0o444)
        for node in self.nodes.values():
            path = self.root + node
            os.chown(path, 0, group)
            os.chmod(path, mode)
