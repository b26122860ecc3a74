// The USB satellite's interfaces: one record per attached controller, the
// record operations, the error stack and the keep-alive that pings open
// controllers. The exports in vsDACUSB.cpp are thin doors onto these.
#pragma once

#include <cstdint>

#include "vsSatellite.h"

namespace vs::usb {

constexpr std::uint16_t kSatelliteId = VS_SATELLITE_ID_USB;

void Initiate();
void Terminate();
std::uint32_t QueryInterfaces();
std::int32_t CountInterfaces();
VSInterface* GetInterface(std::int32_t index);
// The firmware version an open controller reported; "" for any other handle.
const char* FirmwareVersion(std::uint32_t handle);
void SetDebug(DebugSink sink);

// Builds the module-wide state, so that it outlives an object made after this.
void prepare_state();
// At unload: stops the keep-alive and logging, frees the records without
// talking to the devices, and releases the driver.
void release_at_unload();

}  // namespace vs::usb
