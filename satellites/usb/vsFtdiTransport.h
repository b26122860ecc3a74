// The D2XX entry points answered through libftdi1 (over libusb-1.0), which
// is loaded at run time like the D2XX library; Linux only. The transport
// above sees the same calls, statuses and semantics as with D2XX.
//
// D2XX call                  libftdi1 call                      status
// FT_CreateDeviceInfoList    ftdi_usb_find_all (listed ID),     <0: 4 IO_ERROR; no context: 5
//                            ftdi_usb_get_strings per device    unreadable strings: listed with
//                                                               empty description and serial
// FT_GetDeviceInfoList       the list taken by Create           flag 1 while we hold it open
// FT_Open (index)            ftdi_usb_open_desc_index           no such device: 2 DEVICE_NOT_FOUND;
//                                                               cannot open or claim: 3 NOT_OPENED
// FT_OpenEx (serial or       ftdi_usb_open_desc                 as FT_Open; other flags: 6
//   description)
// FT_Close                   ftdi_usb_close, ftdi_free          0, also for an unplugged device
// FT_Read                    read-ahead buffer first, then      0 with what came by n bytes or the
//                            ftdi_read_data until n bytes or    read time-out; device gone or
//                            the read time-out                  transfer fault: 4 IO_ERROR
// FT_Write                   ftdi_write_data                    0 with bytes written; time-out: 0
//                                                               with 0 written; fault: 4 IO_ERROR
// FT_GetQueueStatus          one ftdi_read_data into the        0 with the buffered count; fault
//                            read-ahead buffer                  or device gone: 4 IO_ERROR
// FT_Purge mask 1 / 2        read-ahead cleared, ftdi_tciflush  request refused: 4 IO_ERROR
//                            / ftdi_tcoflush
// FT_ResetDevice             ftdi_usb_reset (read-ahead kept)   request refused: 4 IO_ERROR
// FT_ResetPort               as FT_ResetDevice                  request refused: 4 IO_ERROR
// FT_SetLatencyTimer         ftdi_set_latency_timer             out of range: 6; refused: 4
// FT_SetTimeouts             the context's usb_read_timeout     0
//                            and usb_write_timeout
// FT_SetResetPipeRetryCount  none (libusb retries nothing)      0
// FT_ListDevices             none (never called)                17 NOT_SUPPORTED
// Any call on a handle that is not open here: 1 INVALID_HANDLE; on a
// handle whose device libftdi no longer has: 3 DEVICE_NOT_OPENED.
#pragma once

#include <cstdint>

#include <ftdi.h>
#include <libusb.h>

#include "vsD2xx.h"
#include "vsPlatform.h"

namespace vs::ftdi {

constexpr const char* kLibraryName = "libftdi1.so.2";

// The libftdi1 functions used, bound by name; the two libusb ones, for the
// location ID, may be missing.
struct Calls {
    decltype(&::ftdi_new) ftdi_new;
    decltype(&::ftdi_free) ftdi_free;
    decltype(&::ftdi_usb_find_all) ftdi_usb_find_all;
    decltype(&::ftdi_list_free) ftdi_list_free;
    decltype(&::ftdi_usb_get_strings) ftdi_usb_get_strings;
    decltype(&::ftdi_usb_open_desc_index) ftdi_usb_open_desc_index;
    decltype(&::ftdi_usb_open_desc) ftdi_usb_open_desc;
    decltype(&::ftdi_usb_close) ftdi_usb_close;
    decltype(&::ftdi_usb_reset) ftdi_usb_reset;
    decltype(&::ftdi_tciflush) ftdi_tciflush;
    decltype(&::ftdi_tcoflush) ftdi_tcoflush;
    decltype(&::ftdi_set_latency_timer) ftdi_set_latency_timer;
    decltype(&::ftdi_read_data) ftdi_read_data;
    decltype(&::ftdi_write_data) ftdi_write_data;
    decltype(&::libusb_get_bus_number) libusb_get_bus_number;
    decltype(&::libusb_get_device_address) libusb_get_device_address;
};

// Loads libftdi1 and fills `entry` with the adapter; null, and `entry`
// untouched, when the library or one of its functions is missing.
vsp::Module load(d2xx::EntryPoints& entry);

// The adapter over `calls` instead of the library (tests). Forgets every
// handle and listing of the calls used before.
void use_calls(const Calls& calls, d2xx::EntryPoints& entry);

}  // namespace vs::ftdi
