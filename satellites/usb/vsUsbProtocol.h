// The Velospec USB controller's commands and replies. The host speaks first;
// each command is 1, 2 or 7 bytes, some followed by a reply. Every routine
// returns true on success; failures are reported with the device handle.
#pragma once

#include <cstdint>
#include <string>

#include "vsUsbConstants.h"
#include "vsUsbTransport.h"

namespace vs::usb {

constexpr std::size_t kHeaderSize = 26;
constexpr std::uint8_t kHeaderLength = 26;
constexpr std::size_t kHeaderLinesLow = 3;
constexpr std::size_t kHeaderLinesHigh = 4;
constexpr std::size_t kHeaderInSlitKind = 13;
constexpr std::size_t kHeaderOutSlitKind = 18;
constexpr std::uint8_t kDrivenSlit = 3;

// Only Velospec controllers are listed and opened. Opening matches the serial
// number exactly and the description as a substring.
bool VeloListControllers(DeviceFoundFn found, void* context);
Device VeloOpenController(const std::string& description, const std::string& serial);
bool VeloCloseController(Device device);
// Releases the driver; the next listing loads it again.
void VeloReleaseDriver();

// Drive count of a voltage as it goes on the wire: low 16 bits.
std::uint16_t drive_value(double volts);

bool VeloPing(Device device);
bool VeloGetVersion(Device device, std::string& version);
bool VeloPowerUp(Device device);
bool VeloPowerDown(Device device);
bool VeloPollPower(Device device, bool& powered);
bool VeloPollMonoOn(Device device);
bool VeloPollReady(Device device, bool& in_slit, bool& grating, bool& out_slit);
bool VeloPollReadyTimeout(Device device, std::uint32_t timeout_ms);
bool VeloShutInSlit(Device device, bool shut);
bool VeloShutOutSlit(Device device, bool shut);
bool VeloShutGrating(Device device, bool shut);
bool VeloShutSlits(Device device, bool shut);
bool VeloSetVoltages(Device device, double in_slit, double grating, double out_slit);
// `length` in: bytes wanted (destination holds that many); out: bytes read,
// 0 on failure.
bool VeloReadFlash(Device device, std::uint32_t address, std::uint8_t* destination, std::uint16_t& length);
bool VeloReadHeader(Device device, std::uint8_t (&header)[kHeaderSize]);

// Set while a ping runs (and by the satellite during a query): the
// keep-alive skips its tick.
bool keepalive_busy();
void set_keepalive_busy(bool busy);

// The first header read of a load first quiets the controller (purge, shut
// everything, 0 V). Set when the satellite is loaded.
bool first_header_read_pending();
void set_first_header_read_pending(bool pending);

}  // namespace vs::usb
