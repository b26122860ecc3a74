// Bytes to and from Velospec USB controllers through the D2XX driver, which
// is loaded at run time on the first enumeration. Every failure is reported
// through USBError and returned as false or a null device.
//
// One transmit and one receive buffer serve every device: callers must not
// overlap, and copy replies out before the next read.
#pragma once

#include <cstdint>
#include <string>

#include "vsD2xx.h"
#include "vsPlatform.h"

namespace vs::usb {

using Device = d2xx::Handle;  // null: no device

constexpr std::uint32_t kTransmitSize = 7;
constexpr std::uint32_t kReceiveSize = 64;

// --- Driver binding ------------------------------------------------------------

// Which driver answers the entry points. On Linux the D2XX library when it
// loads, else libftdi1, unless VS_USB_TRANSPORT is "d2xx" or "libftdi"; on
// Windows always D2XX.
enum class UsbTransport { Automatic, D2xx, Libftdi };
constexpr const char* kTransportVariable = "VS_USB_TRANSPORT";
UsbTransport usb_transport_choice();
// Overrides the environment (Automatic: back to it).
void set_usb_transport(UsbTransport transport);
// Automatic while nothing is loaded.
UsbTransport usb_transport_loaded();
// The libraries the next load tries, for the report when none loads.
std::string usb_driver_tried();

// Loads the driver and binds all fifteen entry points, or nothing.
vsp::Module LoadUSBDriver();
bool usb_driver_loaded();
// Releases the driver, if loaded; the next enumeration loads it again.
void UnloadUSBDriver();
// Binds entry points supplied in-process, as if a driver had loaded (tests
// and benchmarks); UnloadUSBDriver forgets them.
void bind_usb_driver(const d2xx::EntryPoints& entry, UsbTransport transport);
// The file loaded by bare name; empty restores the platform's driver name.
void set_usb_driver_name(const std::string& name);

// --- Devices ---------------------------------------------------------------------

// Called for each listed device whose ID is the one asked for, in list order.
using DeviceFoundFn = void (*)(const char* description, const char* serial, std::uint32_t location,
                               std::uint32_t index, void* context);
bool USBListDevices(std::uint32_t id, DeviceFoundFn found, void* context);

// Finds the device by serial number (exact) and description (exact, or as a
// substring; an empty description matches any), the last match in list
// order winning, opens it and applies the port settings.
Device USBOpenDevice(std::uint32_t id, const std::string& description, const std::string& serial,
                     bool by_substring);
void USBPurgeDevice(Device device);
bool USBCloseDevice(Device device);

// --- Bytes -------------------------------------------------------------------------

std::uint8_t* transmit_buffer();
const std::uint8_t* receive_buffer();

// Sends the first `count` (1 to 7) bytes of the transmit buffer.
bool WriteIt(Device device, std::uint32_t count);
bool WriteIt(Device device, std::uint8_t command);
bool WriteIt(Device device, std::uint8_t command, std::uint8_t argument);
bool WriteIt(Device device, std::uint8_t command, const std::uint8_t (&arguments)[6]);

// True as soon as `count` bytes wait in the receive queue.
bool USBWaitForBytes(Device device, std::uint32_t count, std::uint32_t timeout_ms);
// Reads exactly `count` (up to kReceiveSize) bytes into the receive buffer.
bool ReadIt(Device device, std::uint32_t count);
// On failure `byte` keeps its value.
bool ReadOneByte(Device device, std::uint8_t& byte);

bool USBSetTimeouts(Device device, std::uint32_t read_ms, std::uint32_t write_ms);
// Result ignored by every caller.
void USBSetResetPipeRetryCount(Device device, std::uint32_t count);

// --- Status names -------------------------------------------------------------------

const char* FTErrorName(d2xx::Status status);

}  // namespace vs::usb
