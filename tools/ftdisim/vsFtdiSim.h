// Simulated Velospec USB controllers behind the D2XX entry points. Built as a
// shared library under the D2XX driver's file name ("libftd2xx.so",
// "FTD2XX.dll"), kept apart from the product and never installed: it is
// loaded only where a test or a user points the USB satellite at it.
//
// Controllers come from the file named by the environment variable
// VS_FTDISIM_CONFIG, or from vsSim_Configure; without either there is one
// controller with the defaults below. The text holds one [controller]
// section per controller, with any of these keys (defaults in brackets):
//   description [Velospec USB]   serial [VS000001]   id [kControllerId]
//   lines [1200]   in_slit_kind [3]   out_slit_kind [3]
//   header_version [1.1]   header_length [26]   firmware [1.4]
//   power_up_reply [0xFF]   power_on_delay_ms [100]   mono_on [1]
//   settle_ms [20]   watchdog_ms [3000]
// Numbers are decimal or 0x hexadecimal; versions are "major.minor".
// Description and serial are the bytes of their D2XX fields (64 and 16
// bytes): \\, \r, \n, \t, \0 and \xHH stand for the bytes they name, and a
// text as long as its field fills it with no terminator.
// mono_on is the byte the mono-on poll answers; a watchdog_ms of 0 never
// trips. Lines starting with ';' or '#' are comments. A file that cannot be
// read or understood gives no controllers (and a line on standard error).
//
// The controller acts on each command once its last byte is written;
// replies wait in its receive queue, and FT_Read returns at once with what
// is there. Power comes on power_on_delay_ms after a power up answered with
// 0xFF; mains goes off when more than watchdog_ms pass without a byte. Set
// voltages clears the ready flag of each axis whose count changed for
// settle_ms. Flash holds the 26-byte header, zeros up to 4096 bytes, and
// reads 0xFF beyond.
//
// Statuses: 1 for a closed or unknown handle; 4 for the handle of an
// unplugged controller, except that FT_Close still releases it with 0;
// FT_Open gives 2 for an index outside the list and 3 for a controller
// that is already open. FT_ListDevices and FT_OpenEx answer 17 (not
// supported). Resets keep both queues; FT_Purge with mask 1 empties the
// receive queue, and closing a handle empties it too.
//
// The test controls below are exported with C linkage by the same library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Replaces every controller by those of `config_text` (null: the defaults)
// and clears every fault, limit, record and open handle. 0 on success; else
// the number of the first line not understood, and nothing changes.
int vsSim_Configure(const char* config_text);

// The next `count` calls of the D2XX function `function` ("FT_Write", ...)
// on any controller return `status` without doing their work.
void vsSim_FailNext(const char* function, uint32_t status, uint32_t count);
// Each FT_Write accepts at most this many bytes (0: no limit).
void vsSim_LimitWrites(uint32_t max_bytes);
// FT_Read delivers at most this many bytes of what it is asked (0: no limit).
void vsSim_LimitReads(uint32_t max_bytes);
// Controller n (from 0) stops answering (silent != 0) or answers again; a
// silent controller still acts on what it is sent.
void vsSim_Silence(int controller, int silent);
// Controller n disappears from the device list and its handle fails.
void vsSim_Unplug(int controller);

// Controller n plugged in again after vsSim_Unplug.
void vsSim_Plug(int controller);

// The controllers seen from the USB side, for a model of the chip that
// stands in for the D2XX driver (tests through libusb). Controllers are
// numbered by position, plugged or not; the handles above play no part.
int vsSim_Count(void);
// Controller n's description and serial, zero-terminated (cut to fit);
// 0 when there is no controller n.
int vsSim_Strings(int controller, char* description, size_t description_size, char* serial,
                  size_t serial_size);
// Bytes the host sent controller n, acted on as FT_Write would.
void vsSim_HostWrite(int controller, const uint8_t* bytes, size_t size);
// Takes up to `size` of controller n's replies; returns how many.
size_t vsSim_HostRead(int controller, uint8_t* bytes, size_t size);
// Drops controller n's pending replies (the chip's receive purge).
void vsSim_HostPurge(int controller);

// The bytes controller n received since the last clear, in order; returns
// how many there are (copying at most `size`).
size_t vsSim_Received(int controller, uint8_t* bytes, size_t size);
void vsSim_ClearReceived(int controller);
// Controller state as the host last drove it.
int vsSim_Powered(int controller);
int vsSim_IsOpen(int controller);
// How many calls since the last configuration passed a handle that FT_Close
// had already released.
uint32_t vsSim_StaleHandleUses(void);

#ifdef __cplusplus
}
#endif
