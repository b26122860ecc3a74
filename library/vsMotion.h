// Motion commands: set and check wavelength and bandwidths, poll ready, and
// the shutter steps with their cascades.
#pragma once

#include <cstdint>

#include "vsSatellite.h"

namespace vs::lib::motion {

// What one request has opened so far. An opening cascade that would come back
// to a mechanism it has already opened stops there, so each mechanism is
// opened at most once per request.
struct Request {
    bool grating_opened = false;
    bool in_opened = false;
    bool out_opened = false;
};

// The work of vs_Set_Params, with its own call lines.
std::uint32_t set_params(double wavelength, double in_bandwidth, double out_bandwidth);

std::uint32_t grating_step(std::uint32_t flag, Request& request);
std::uint32_t in_slit_step(std::uint32_t flag, Request& request);
std::uint32_t out_slit_step(std::uint32_t flag, Request& request);
std::uint32_t both_slits_step(std::uint32_t flag, Request& request);

// What opening and closing an interface do with the shutters and drives, as
// the settings ask: open shutters after an open; drive to the minimum
// wavelength and bandwidths and shut everything before a close.
void after_open();
void before_close(const VSInterface* record);

}  // namespace vs::lib::motion
