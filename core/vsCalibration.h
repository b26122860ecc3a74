// Calibration math: wavelength <-> grating voltage, bandwidth <-> slit width
// <-> slit voltage, and the default calibration derived from a line density.
//
// Conversions read the block, replace `value` in place only on success and
// return 0 or a result code. Floating faults (invalid operation, division by
// zero, overflow) never escape as NaN or infinity: they fail the call and,
// when the module's log is on, write one ERRO line.
#pragma once

#include <cstdint>

#include "vsSatellite.h"

std::uint32_t core_Wavelength_To_Voltage(const CalibrationParams& params, double& value);
// Also fails with vs_Err_Wavelength_Range outside MinWave..MaxWave, with the
// wavelength already delivered.
std::uint32_t core_Voltage_To_Wavelength(const CalibrationParams& params, double& value);
std::uint32_t core_In_Slit_Bandwidth_To_Width(const CalibrationParams& params, double wavelength, double& value);
std::uint32_t core_Out_Slit_Bandwidth_To_Width(const CalibrationParams& params, double wavelength, double& value);
std::uint32_t core_In_Slit_Width_To_Bandwidth(const CalibrationParams& params, double wavelength, double& value);
std::uint32_t core_Out_Slit_Width_To_Bandwidth(const CalibrationParams& params, double wavelength, double& value);
std::uint32_t core_In_Slit_Voltage_To_Width(const CalibrationParams& params, double& value);
std::uint32_t core_Out_Slit_Voltage_To_Width(const CalibrationParams& params, double& value);
std::uint32_t core_In_Slit_Width_To_Voltage(const CalibrationParams& params, double& value);
std::uint32_t core_Out_Slit_Width_To_Voltage(const CalibrationParams& params, double& value);

// Mechanical offset of the grating drive (V) for a line density (lines/mm).
double core_Calc_Mech_Offset(std::uint16_t lines);
// Rewrites the six limits from the rest of the block. A fault stops it there:
// limits already written keep their new values. Built with
// VS_CHECKED_LIMITS, a truncated limit outside its 32-bit range is such a
// fault; otherwise its low 32 bits are stored.
void core_Calc_Default_Velospec_Limits_From_Offset(CalibrationParams& params);
// Reads Lines and rewrites every other field, limits included.
void core_Calc_Default_Velospec_Params_From_Lines(CalibrationParams& params);
