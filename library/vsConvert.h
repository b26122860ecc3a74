// The conversion steps behind the conversion exports, also used by the motion
// commands. Each writes its own call line and log lines, chooses the current
// interface's calibration block or the library's own, checks its ranges and
// replaces `value` only on success (the bandwidth/width steps set it to 0 for
// a wavelength outside VS_MIN_WAVELENGTH to VS_MAX_WAVELENGTH).
#pragma once

#include <cstdint>

namespace vs::lib::convert {

std::uint32_t wavelength_to_voltage(double& value);
std::uint32_t voltage_to_wavelength(double& value);
std::uint32_t in_bandwidth_to_width(double wavelength, double& value);
std::uint32_t out_bandwidth_to_width(double wavelength, double& value);
std::uint32_t in_width_to_bandwidth(double wavelength, double& value);
std::uint32_t out_width_to_bandwidth(double wavelength, double& value);
std::uint32_t in_width_to_voltage(double& value);
std::uint32_t out_width_to_voltage(double& value);
std::uint32_t in_voltage_to_width(double& value);
std::uint32_t out_voltage_to_width(double& value);

}  // namespace vs::lib::convert
