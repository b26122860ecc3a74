// The conversion steps, the limit getters and the calibration exports.
#include "vsConvert.h"

#include <string>

#include "vsCalibration.h"
#include "vsFrame.h"
#include "vsLibrary.h"
#include "vsLog.h"
#include "vsState.h"

namespace vs::lib::convert {
namespace {

// The overload decides how each part of a log line is written: texts go in as they stand, numbers
// through frame::format, so 546.1 reads "546.1" and 500.0 reads "500".
void append(std::string& text, const char* part) { text += part; }
void append(std::string& text, const std::string& part) { text += part; }
void append(std::string& text, double part) { text += frame::format(part); }

template <typename... Parts>
void note(std::uint32_t level, const Parts&... parts) {
    // Tested before the text is built, so with the log off the parts are never formatted or
    // joined. The caller's arguments are still evaluated.
    if (!log::on()) return;
    std::string text;
    (append(text, parts), ...);
    log::write(level, text);
}

// The current interface's block, else the library's own.
CalibrationParams& block(const char* name) {
    // The returned reference is the live block, not a copy: the setters below write through it.
    // The choice is made anew on each call, so values stored in the library's own block have no
    // effect here while an interface is current.
    VSInterface* current = state().current;
    if (!current) {
        note(VS_LOG_VERB, name, " working with internal calculations");
        return state().calculation;
    }
    // Appending a null char pointer to a std::string is undefined, so a record without a Name is
    // logged with an empty one.
    note(VS_LOG_VERB, name, " working with ", current->Name ? current->Name : "");
    return current->Calibration;
}

bool outside_fixed_range(double wavelength) { return wavelength < VS_MIN_WAVELENGTH || wavelength > VS_MAX_WAVELENGTH; }

using Core = std::uint32_t (*)(const CalibrationParams&, double&);
using SlitCore = std::uint32_t (*)(const CalibrationParams&, double, double&);
using Limit = std::uint32_t CalibrationParams::*;

// What differs between the two slits in bandwidth_to_width. The limits are pointers to members, so
// one constant table works with whichever block is chosen at run time.
struct BandwidthStep {
    const char* name;
    SlitCore core;
    Limit min;
    Limit max;
    const char* range_error;
    const char* failure;
};

// The two slits' texts differ beyond their names.
constexpr BandwidthStep kInBandwidth{
    "vs_In_Slit_Bandwidth_To_Width", core_In_Slit_Bandwidth_To_Width,
    &CalibrationParams::MinInSlit,   &CalibrationParams::MaxInSlit,
    "vs_In_Slit_Bandwidth_To_Width bandwidth paramter range error",
    "vs_In_Slit_Bandwidth_To_Width not returning a value"};
constexpr BandwidthStep kOutBandwidth{
    "vs_Out_Slit_Bandwidth_To_Width", core_Out_Slit_Bandwidth_To_Width,
    &CalibrationParams::MinOutSlit,   &CalibrationParams::MaxOutSlit,
    "vs_Out_Slit_Bandwidth_To_Width paramter range error",
    "_vs_Out_Slit_Bandwidth_To_Width not returning a value"};

// On entry value is a bandwidth in nm, on success the slit width. The checks run from general to
// specific: fixed wavelength range, the block's bandwidth limits, then the core.
std::uint32_t bandwidth_to_width(const BandwidthStep& step, double wavelength, double& value) {
    frame::call(step.name, wavelength, value);
    if (outside_fixed_range(wavelength)) {
        note(VS_LOG_ERRO, step.name, " wavelength range error");
        // Only this failure clears value; the bandwidth range error and a core failure below leave
        // the caller's bandwidth in place.
        value = 0.0;
        return vs_Err_Invalid_Wavelength;
    }
    const CalibrationParams& params = block(step.name);
    // Both limits are inclusive, and the whole-number limits are compared as doubles: with a
    // maximum of 250, a bandwidth of 250.0 passes and 250.1 is refused.
    if (value < params.*step.min || value > params.*step.max) {
        note(VS_LOG_ERRO, step.range_error);
        return vs_Err_Bandwidth_Range;
    }
    // The core overwrites its argument, so it works on a copy; otherwise a failing core could
    // leave a half-converted number in value.
    double width = value;
    if (std::uint32_t result = step.core(params, wavelength, width)) {
        note(VS_LOG_ERRO, step.failure);
        return result;
    }
    value = width;
    note(VS_LOG_VERB, step.name, " returning ", width, ")");
    return vs_No_Error;
}

// The inverse of bandwidth_to_width, with one check fewer: the width is not compared with any
// limit here, because the block's slit limits are bandwidths. Only the wavelength is tested before
// the core runs.
std::uint32_t width_to_bandwidth(const char* name, SlitCore core, double wavelength, double& value) {
    frame::call(name, wavelength, value);
    if (outside_fixed_range(wavelength)) {
        note(VS_LOG_ERRO, name, " invalid (", wavelength, ",", value, ")");
        value = 0.0;
        return vs_Err_Invalid_Wavelength;
    }
    double bandwidth = value;
    // block() is evaluated as an argument, so its "working with" line appears in the log before
    // the core starts. Any nonzero result counts as failure and is passed on unchanged.
    if (std::uint32_t result = core(block(name), wavelength, bandwidth)) {
        note(VS_LOG_ERRO, name, " not returning a value");
        return result;
    }
    value = bandwidth;
    note(VS_LOG_VERB, name, " returning ", bandwidth, ")");
    return vs_No_Error;
}

// Slit widths and drive voltages: no range check, and the value is reported
// whether or not it changed.
std::uint32_t slit_drive(const char* name, Core core, double& value) {
    // The call line must come first, because the core overwrites value in place and the original
    // input would be lost. Unlike the other steps this one keeps no copy, so after a failing
    // result value holds whatever the core left there.
    frame::call(name, value);
    const std::uint32_t result = core(block(name), value);
    note(VS_LOG_VERB, name, " returning ", value);
    return result;
}

}  // namespace

// Two range checks with different results: a wavelength outside the fixed range gives
// vs_Err_Invalid_Wavelength, one the fixed range allows but the block does not gives
// vs_Err_Wavelength_Range. With a block starting at 350 nm, 349.9 gets the second. In both cases
// value keeps the wavelength; it is not set to 0 as in the bandwidth steps.
std::uint32_t wavelength_to_voltage(double& value) {
    const char* const name = "vs_Wavelength_To_Voltage";
    frame::call(name, value);
    if (outside_fixed_range(value)) {
        note(VS_LOG_ERRO, "vs_Wavelength_To_Voltage invalid parameter");
        return vs_Err_Invalid_Wavelength;
    }
    const CalibrationParams& params = block(name);
    if (value < params.MinWave || value > params.MaxWave) {
        note(VS_LOG_ERRO, "vs_Wavelength_To_Voltage device paramater range exceeded");
        return vs_Err_Wavelength_Range;
    }
    double voltage = value;
    if (std::uint32_t result = core_Wavelength_To_Voltage(params, voltage)) {
        note(VS_LOG_ERRO, "vs_Wavelength_To_Voltage not returning a value");
        return result;
    }
    value = voltage;
    note(VS_LOG_VERB, "vs_Wavelength_To_Voltage returning ", voltage);
    return vs_No_Error;
}

// The core delivers the wavelength also when it is out of range; the caller
// gets it only on success.
std::uint32_t voltage_to_wavelength(double& value) {
    const char* const name = "vs_Voltage_To_Wavelength";
    frame::call(name, value);
    double wavelength = value;
    const std::uint32_t result = core_Voltage_To_Wavelength(block(name), wavelength);
    if (result != vs_No_Error) {
        // The core's result code is returned as it is, so a caller can tell the reason although
        // value still holds the voltage.
        note(VS_LOG_VERB, "vs_Voltage_To_Wavelength not returning a value");
        return result;
    }
    value = wavelength;
    note(VS_LOG_VERB, "vs_Voltage_To_Wavelength returning ", wavelength);
    return vs_No_Error;
}

// These named functions fix the slit, so that each step has a plain signature that the header can
// declare and that run() can take as a template argument.
std::uint32_t in_bandwidth_to_width(double wavelength, double& value) {
    return bandwidth_to_width(kInBandwidth, wavelength, value);
}
std::uint32_t out_bandwidth_to_width(double wavelength, double& value) {
    return bandwidth_to_width(kOutBandwidth, wavelength, value);
}
std::uint32_t in_width_to_bandwidth(double wavelength, double& value) {
    return width_to_bandwidth("vs_In_Slit_Width_To_Bandwidth", core_In_Slit_Width_To_Bandwidth, wavelength, value);
}
std::uint32_t out_width_to_bandwidth(double wavelength, double& value) {
    return width_to_bandwidth("vs_Out_Slit_Width_To_Bandwidth", core_Out_Slit_Width_To_Bandwidth, wavelength, value);
}
// The four drive steps need no wavelength, and differ only in the name they log and the core they
// call.
std::uint32_t in_width_to_voltage(double& value) {
    return slit_drive("vs_In_Slit_Width_To_Voltage", core_In_Slit_Width_To_Voltage, value);
}
std::uint32_t out_width_to_voltage(double& value) {
    return slit_drive("vs_Out_Slit_Width_To_Voltage", core_Out_Slit_Width_To_Voltage, value);
}
std::uint32_t in_voltage_to_width(double& value) {
    return slit_drive("vs_In_Slit_Voltage_To_Width", core_In_Slit_Voltage_To_Width, value);
}
std::uint32_t out_voltage_to_width(double& value) {
    return slit_drive("vs_Out_Slit_Voltage_To_Width", core_Out_Slit_Voltage_To_Width, value);
}

namespace {

// Call line and ERRO line of an export handed a null pointer: the pointer
// stands where its value would be written.
template <typename... Args>
vs_Result no_return_pointer(const char* name, const Args&... args) {
    // Written here because the step that normally writes the call line is never entered with a
    // null pointer. Callers must therefore come here before writing a call line of their own, or
    // it would appear twice.
    frame::call(name, args...);
    note(VS_LOG_ERRO, name, " has no return pointer.");
    return vs_Err_Nil_Return_Pointer;
}

// Typed as const void* so that frame::format picks its address overload. As a const char* the null
// would be logged as an empty text, and a bare nullptr would be ambiguous between the two.
constexpr const void* kNoPointer = nullptr;

// The step works directly on the caller's variable, so its rules on when value changes hold for
// the export too. The two run() templates share a name; the signature of Step and the argument
// count select the right one.
template <std::uint32_t (*Step)(double&)>
vs_Result run(const char* name, double* value) {
    return value ? Step(*value) : no_return_pointer(name, kNoPointer);
}

template <std::uint32_t (*Step)(double, double&)>
vs_Result run(const char* name, double wavelength, double* value) {
    return value ? Step(wavelength, *value) : no_return_pointer(name, wavelength, kNoPointer);
}

// Limits come from the current interface only, never from the library's block.
vs_Result limit(const char* name, Limit field, double* value) {
    // The null test precedes the call line, since no_return_pointer writes that line itself. No
    // pointer argument is passed on, so the line reads, for example, "vs_Max_Wavelength()".
    if (!value) return no_return_pointer(name);
    frame::call(name);
    const VSInterface* current = state().current;
    // Without a current interface value stays untouched, and the log shows the call line alone.
    if (!current) return vs_Err_IO_Card_Not_Supported;
    *value = current->Calibration.*field;
    note(VS_LOG_VERB, name, " returning ", *value);
    return vs_No_Error;
}

}  // namespace
}  // namespace vs::lib::convert

using namespace vs::lib;
using namespace vs::lib::convert;

extern "C" {

VS_API vs_Result vs_Max_Wavelength(double* value) {
    return limit("vs_Max_Wavelength", &CalibrationParams::MaxWave, value);
}
VS_API vs_Result vs_Min_Wavelength(double* value) {
    return limit("vs_Min_Wavelength", &CalibrationParams::MinWave, value);
}
VS_API vs_Result vs_Max_InSlit(double* value) { return limit("vs_Max_InSlit", &CalibrationParams::MaxInSlit, value); }
VS_API vs_Result vs_Min_InSlit(double* value) { return limit("vs_Min_InSlit", &CalibrationParams::MinInSlit, value); }
VS_API vs_Result vs_Max_OutSlit(double* value) {
    return limit("vs_Max_OutSlit", &CalibrationParams::MaxOutSlit, value);
}
VS_API vs_Result vs_Min_OutSlit(double* value) {
    return limit("vs_Min_OutSlit", &CalibrationParams::MinOutSlit, value);
}

// Unlike the limit getters this one falls back to the library's own block, so it also answers when
// no interface is current.
VS_API vs_Result vs_Grating_Lines(uint32_t* lines) {
    const char* const name = "vs_Grating_Lines";
    if (!lines) return no_return_pointer(name);
    frame::call(name);
    *lines = block(name).Lines;
    note(VS_LOG_VERB, "vs_Grating_Lines returning ", std::to_string(*lines));
    return vs_No_Error;
}

VS_API vs_Result vs_Set_Grating_Lines(uint32_t lines) {
    const char* const name = "vs_Set_Grating_Lines";
    frame::call(name, lines);
    // Both ends are allowed. The test comes before block() and the first store, so a refused count
    // changes nothing.
    if (lines < VS_MIN_GRATING_LINES || lines > VS_MAX_GRATING_LINES) {
        note(VS_LOG_ERRO, "vs_Set_Grating_Lines invalid line count; ", std::to_string(VS_MIN_GRATING_LINES), " - ",
             std::to_string(VS_MAX_GRATING_LINES), " required");
        return vs_Err_Grating_Lines;
    }
    CalibrationParams& params = block(name);
    params.Lines = static_cast<std::uint16_t>(lines);
    // This call is given only the block, so the new line count has to be stored in it first.
    core_Calc_Default_Velospec_Params_From_Lines(params);
    // An interface's limits are not replaced here. For the library's own block the assignments
    // follow the core call, so these values stand whatever that call put in the same fields.
    // Afterwards a bandwidth of 250 passes for either slit, while 251 gives
    // vs_Err_Bandwidth_Range.
    if (!state().current) {
        // No device bounds the requests: only wide fixed limits apply.
        params.MinWave = 1;
        params.MaxWave = static_cast<std::uint32_t>(VS_MAX_WAVELENGTH);
        params.MinInSlit = 0;
        params.MaxInSlit = 250;
        params.MinOutSlit = 0;
        params.MaxOutSlit = 250;
        params.InSlitDriven = 1;
        params.OutSlitDriven = 1;
    }
    return vs_No_Error;
}

VS_API vs_Result vs_Set_Mechanical_Offset(double offset) {
    const char* const name = "vs_Set_Mechanical_Offset";
    frame::call(name, offset);
    // Stored without a range check, in volts, into the block in use at this moment. Later
    // conversions read whichever block is chosen then.
    block(name).Offset = offset;
    return vs_No_Error;
}

// The name given here is used only for the null pointer lines; the step logs under its own copy of
// it, so the two texts must agree.
VS_API vs_Result vs_Wavelength_To_Voltage(double* value) {
    return run<wavelength_to_voltage>("vs_Wavelength_To_Voltage", value);
}
VS_API vs_Result vs_Voltage_To_Wavelength(double* value) {
    return run<voltage_to_wavelength>("vs_Voltage_To_Wavelength", value);
}
VS_API vs_Result vs_In_Slit_Bandwidth_To_Width(double wavelength, double* value) {
    return run<in_bandwidth_to_width>("vs_In_Slit_Bandwidth_To_Width", wavelength, value);
}
VS_API vs_Result vs_Out_Slit_Bandwidth_To_Width(double wavelength, double* value) {
    return run<out_bandwidth_to_width>("vs_Out_Slit_Bandwidth_To_Width", wavelength, value);
}
VS_API vs_Result vs_In_Slit_Width_To_Bandwidth(double wavelength, double* value) {
    return run<in_width_to_bandwidth>("vs_In_Slit_Width_To_Bandwidth", wavelength, value);
}
VS_API vs_Result vs_Out_Slit_Width_To_Bandwidth(double wavelength, double* value) {
    return run<out_width_to_bandwidth>("vs_Out_Slit_Width_To_Bandwidth", wavelength, value);
}
VS_API vs_Result vs_In_Slit_Width_To_Voltage(double* value) {
    return run<in_width_to_voltage>("vs_In_Slit_Width_To_Voltage", value);
}
VS_API vs_Result vs_In_Slit_Voltage_To_Width(double* value) {
    return run<in_voltage_to_width>("vs_In_Slit_Voltage_To_Width", value);
}
VS_API vs_Result vs_Out_Slit_Width_To_Voltage(double* value) {
    return run<out_width_to_voltage>("vs_Out_Slit_Width_To_Voltage", value);
}
VS_API vs_Result vs_Out_Slit_Voltage_To_Width(double* value) {
    return run<out_voltage_to_width>("vs_Out_Slit_Voltage_To_Width", value);
}

}
