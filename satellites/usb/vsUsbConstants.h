// The Velospec USB controller's fixed numbers, shared by both transports, the
// protocol and the simulated controllers.
#pragma once

#include <cstdint>

namespace vs::usb {

constexpr std::uint32_t kControllerId = 0x7A3C0001;  // vendor 0x7A3C, product 0x0001
constexpr std::uint32_t kPortTimeoutMs = 200;        // read and write time-out of an open port
constexpr std::uint32_t kPipeRetries = 5000;         // the driver's pipe reset retry count

}  // namespace vs::usb
