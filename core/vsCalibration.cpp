// Calibration math. The operation order of every formula is deliberate:
// reordering changes the last bits of results and so the derived limits.
#include "vsCalibration.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

#include "vsCoreLog.h"

namespace {

constexpr double kDegPerRad = 57.295779579;
// A quarter of kDegPerRad, so one volt stands for 4 degrees of grating angle. The factor 4.0 in
// core_Voltage_To_Wavelength is the inverse, and the two must change together.
constexpr double kRadToGratingVolts = 14.323944895;
constexpr double kGratingZero = 2.5;
constexpr double kSlitMicronsPerVolt = 628.28;
constexpr double kMicronsPerMm = 1000.0;
constexpr double kFault = std::numeric_limits<double>::quiet_NaN();

// Faults are found by checks, not FP traps: a failed check yields NaN, which
// every later step carries through to commit().
double divide(double a, double b) { return b == 0.0 ? kFault : a / b; }

// The factored (1 - x)(1 + x) keeps its precision near |x| = 1, where 1 - x * x would lose digits.
// Exactly 1 gives 90 degrees, anything beyond is a fault, and a NaN from divide() passes through
// atan2 unchanged.
double arcsin(double x) {
    const double r = (1.0 - x) * (1.0 + x);
    return r < 0.0 ? kFault : std::atan2(x, std::sqrt(r));
}

// The text is already built when the log is tested, which suits fixed messages. One that needs
// formatting goes to commit() as a callable.
void log_fault(const std::string& text) {
    if (vs::core::module_log_on()) vs::core::module_log(VS_LOG_ERRO, text);
}

// A non-finite result (a failed check, an overflow or a non-finite input) is a
// fault: the value keeps its input. `text` is a string or makes one.
template <typename Text>
std::uint32_t commit(double& value, double result, std::uint32_t failure, const Text& text) {
    // One test catches NaN and both infinities, so the formulas need no checks of their own
    // between steps.
    if (std::isfinite(result)) {
        value = result;
        return vs_No_Error;
    }
    // A callable runs only with the log on, and after the failed test, so it can still read the
    // input from `value`.
    if constexpr (std::is_invocable_v<Text>) {
        if (vs::core::module_log_on()) vs::core::module_log(VS_LOG_ERRO, text());
    } else {
        log_fault(text);
    }
    return failure;
}

// cos of the slit's diffraction angle; the input slit sits at theta - D.
double cos_beta(const CalibrationParams& p, double wavelength, bool in_slit) {
    // The angle is turned into degrees because D is in degrees. With 1200 lines at 500 nm, theta
    // is about 17.74, giving beta 7.74 for the input slit and 27.74 for the output slit.
    const double theta = arcsin(divide(p.LinesPerNm * wavelength, p.TwoCosD)) * kDegPerRad;
    const double beta = in_slit ? theta - p.D : theta + p.D;
    return std::cos(beta / kDegPerRad);
}

std::uint32_t bandwidth_to_width(const CalibrationParams& p, double wavelength, double& value, bool in_slit,
                                 const char* text) {
    // The quotient is in mm, hence the last factor. With 1200 lines at 500 nm, a 1 nm bandwidth
    // needs about 66 microns at the input slit and 74 at the output slit.
    const double w = divide(value * p.LinesPerNm * p.MirrorDistance, cos_beta(p, wavelength, in_slit)) * kMicronsPerMm;
    return commit(value, w, vs_Err_Bandwidth_Conversion, text);
}

std::uint32_t width_to_bandwidth(const CalibrationParams& p, double wavelength, double& value, bool in_slit,
                                 const char* text) {
    const double spread = cos_beta(p, wavelength, in_slit) * (value / kMicronsPerMm);
    // Both branches are the same formula, but the divisions are grouped differently and may round
    // differently. Merging them could shift a result's last bits and with it a derived limit.
    const double b = in_slit ? divide(divide(spread, p.LinesPerNm), p.MirrorDistance)
                             : divide(spread, p.LinesPerNm * p.MirrorDistance);
    return commit(value, b, vs_Err_Slit_Width_Conversion, text);
}

// A voltage below the trim gives a negative width, which is finite and so no fault. With zero
// trim, 4.2 V is 2638.776 microns.
std::uint32_t voltage_to_width(double trim, double& value, const char* text) {
    return commit(value, (value - trim) * kSlitMicronsPerVolt, vs_Err_Slit_Voltage_Conversion, text);
}

std::uint32_t width_to_voltage(double trim, double& value, const char* text) {
    return commit(value, value / kSlitMicronsPerVolt + trim, vs_Err_Slit_Voltage_Conversion, text);
}

// A limit outside [lo, hi) is a fault; inside, the low 32 bits are stored.
struct LimitRange {
    // `hi` is exclusive: 4294967296 is the first whole number that no longer fits in 32 bits.
    double lo;
    double hi;
};
#if VS_CHECKED_LIMITS
constexpr LimitRange kWaveRange{0.0, 2147483648.0};
constexpr LimitRange kLimitRange{0.0, 4294967296.0};
#else
// Truncating beyond the int64 range is an invalid operation, hence a fault.
constexpr LimitRange kWaveRange{-9223372036854775808.0, 9223372036854775808.0};
constexpr LimitRange kLimitRange = kWaveRange;
#endif

bool store_limit(std::uint32_t& limit, double whole, LimitRange range) {
    // Written as a negated "inside" test so that NaN, which fails every comparison, is refused
    // too.
    if (!(whole >= range.lo && whole < range.hi)) return false;
    // The range check keeps the step to int64 defined, and the unsigned steps then wrap. Without
    // VS_CHECKED_LIMITS, -1.0 is stored as 4294967295.
    limit = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)));
    return true;
}

}  // namespace

std::uint32_t core_Wavelength_To_Voltage(const CalibrationParams& params, double& value) {
    const double x = divide(value, params.TwoCosD) * params.LinesPerNm;
    // With 1200 lines and zero offsets, 500 nm gives x = 0.3046, an angle of 17.74 degrees and
    // 17.74 / 4 - 2.5 = 1.93 V.
    const double v = arcsin(x) * kRadToGratingVolts - kGratingZero + params.Offset + params.Wave_Offset;
    return commit(value, v, vs_Err_Wavelength_Conversion, [&] {
        char wavelength[32];
        std::snprintf(wavelength, sizeof wavelength, "%.15g", value);
        return "Exception in core_Wavelength_To_Voltage (" + std::string(wavelength) + ")" + "[LinesPerMM=" +
               std::to_string(params.Lines) + "]";
    });
}

std::uint32_t core_Voltage_To_Wavelength(const CalibrationParams& params, double& value) {
    // Undoes the offsets and the zero point, then turns volts into radians at 4 degrees per volt.
    // The sine accepts any finite angle, so a far-off voltage is turned away by the limits below,
    // not by a fault.
    const double a = (value - params.Wave_Offset - params.Offset + kGratingZero) * 4.0 / kDegPerRad;
    const double wavelength = divide(std::sin(a), params.LinesPerNm) * params.TwoCosD;
    const std::uint32_t result =
        commit(value, wavelength, vs_Err_Wavelength_Conversion, "Exception in core_Voltage_To_Wavelength.");
    if (result != vs_No_Error) return result;
    // Both limits are themselves allowed. By now commit() has replaced `value`, so a caller that
    // gets the range code holds a wavelength, not its voltage.
    return wavelength < params.MinWave || wavelength > params.MaxWave ? vs_Err_Wavelength_Range : vs_No_Error;
}

// Bandwidth depends on wavelength through the diffraction angle, so these four calls take one; the
// voltage calls further down need only the slit's own trim.
std::uint32_t core_In_Slit_Bandwidth_To_Width(const CalibrationParams& params, double wavelength, double& value) {
    return bandwidth_to_width(params, wavelength, value, true, "Exception in core_In_Slit_Bandwidth_To_Width.");
}

std::uint32_t core_Out_Slit_Bandwidth_To_Width(const CalibrationParams& params, double wavelength, double& value) {
    return bandwidth_to_width(params, wavelength, value, false, "Exception in core_Out_Slit_Bandwidth_To_Width.");
}

std::uint32_t core_In_Slit_Width_To_Bandwidth(const CalibrationParams& params, double wavelength, double& value) {
    return width_to_bandwidth(params, wavelength, value, true, "Exception in core_In_Slit_Width_To_Bandwidth.");
}

std::uint32_t core_Out_Slit_Width_To_Bandwidth(const CalibrationParams& params, double wavelength, double& value) {
    return width_to_bandwidth(params, wavelength, value, false, "Exception in core_Out_Slit_Width_To_Bandwidth.");
}

std::uint32_t core_In_Slit_Voltage_To_Width(const CalibrationParams& params, double& value) {
    return voltage_to_width(params.InSlit_Offset, value, "Exception in core_In_Slit_Voltage_To_Width.");
}

std::uint32_t core_Out_Slit_Voltage_To_Width(const CalibrationParams& params, double& value) {
    return voltage_to_width(params.OutSlit_Offset, value, "Exception in core_Out_Slit_Voltage_To_Width.");
}

std::uint32_t core_In_Slit_Width_To_Voltage(const CalibrationParams& params, double& value) {
    return width_to_voltage(params.InSlit_Offset, value, "Exception in core_In_Slit_Width_To_Voltage.");
}

std::uint32_t core_Out_Slit_Width_To_Voltage(const CalibrationParams& params, double& value) {
    return width_to_voltage(params.OutSlit_Offset, value, "Exception in core_Out_Slit_Width_To_Voltage.");
}

// With a 16-bit line count the polynomial stays far from any fault.
double core_Calc_Mech_Offset(std::uint16_t lines) {
    // The sum is in units of 10 microvolts and is rounded to a whole number before scaling, which
    // removes the residue of the shortened coefficients. 1200 lines give 0.0088, hence 0 V; 600
    // lines give 65000, hence 0.65 V.
    double s = 70000.0 + 41.66667 * lines;
    s = s + (-0.08333333 * lines) * lines;
    return std::nearbyint(s) / 10.0 / 10.0 / 10.0 / 10.0 / 10.0;
}

// Inner conversions that fault leave the scratch value at their input; the
// limit is then taken from that input.
void core_Calc_Default_Velospec_Limits_From_Offset(CalibrationParams& params) {
    // The result code is dropped on purpose: the old MinWave and MaxWave may still be in the
    // block, and a range code from them says nothing about the new limits. `volts` is a copy, so
    // it serves as scratch.
    const auto wavelength = [&](double volts) {
        core_Voltage_To_Wavelength(params, volts);
        return volts;
    };
    const auto in_bandwidth = [&](double volts, double at) {
        core_In_Slit_Voltage_To_Width(params, volts);
        core_In_Slit_Width_To_Bandwidth(params, at, volts);
        return volts;
    };
    const auto out_bandwidth = [&](double volts, double at) {
        core_Out_Slit_Voltage_To_Width(params, volts);
        core_Out_Slit_Width_To_Bandwidth(params, at, volts);
        return volts;
    };
    const char* const fault = "Exception in core_Calc_Default_Velospec_Limits_From_Offset.";

    // Minimums round up and maximums are truncated, so positive limits stay inside the reachable
    // span. For 1200 lines with default parameters, 299.7 becomes 300 and 800.05 becomes 800.
    if (!store_limit(params.MinWave, std::ceil(wavelength(0.13)), kLimitRange)) return log_fault(fault);
    // The slit limits below are all taken at this truncated wavelength, not at the stored MaxWave,
    // which may hold only its low 32 bits.
    const double m = std::trunc(wavelength(4.793));
    if (!store_limit(params.MaxWave, m, kWaveRange)) return log_fault(fault);
    if (!store_limit(params.MinInSlit, std::ceil(in_bandwidth(0.0, m)), kLimitRange)) return log_fault(fault);
    // For 1200 lines with default parameters at 800 nm, 4.2 V gives 38.2 here and 31.3 at the
    // output slit, stored as 38 and 31.
    if (!store_limit(params.MaxInSlit, std::trunc(in_bandwidth(4.2, m)), kLimitRange)) return log_fault(fault);
    if (!store_limit(params.MinOutSlit, std::ceil(out_bandwidth(0.0, m)), kLimitRange)) return log_fault(fault);
    if (!store_limit(params.MaxOutSlit, std::trunc(out_bandwidth(4.2, m)), kLimitRange)) return log_fault(fault);
}

void core_Calc_Default_Velospec_Params_From_Lines(CalibrationParams& params) {
    params.LinesPerNm = params.Lines / 1000.0 / 10.0 / 10.0 / 10.0;
    params.Offset = core_Calc_Mech_Offset(params.Lines);
    params.D = 10.0;
    params.MirrorDistance = 54.4;
    // This is 2 * cos(10 degrees), so it must change together with D.
    params.TwoCosD = 1.9696155;
    params.InSlitDriven = 1;
    params.OutSlitDriven = 1;
    params.Wave_Offset = 0.0;
    params.InSlit_Offset = 0.0;
    params.OutSlit_Offset = 0.0;
    // Must come last, as the limits are computed from the fields set above.
    core_Calc_Default_Velospec_Limits_From_Offset(params);
}
