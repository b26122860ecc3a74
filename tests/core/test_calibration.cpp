// Calibration math: conversions, faults, default calibrations and limits.
// Built twice: against the core and against its checked-limits copy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vsCalibration.h"
#include "vsCoreLog.h"

#if VS_TEST_CHECKED_LIMITS
// Selects the expected column in the limits test at the end. The macro has to agree with the
// variant of the core that is linked, or that test compares with the wrong set.
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

namespace {

// Stands for the logging switch of the library. Tests turn it off to show that results do not
// depend on it.
bool log_on = true;
// ERRO lines as written; a line of any other level is marked so it matches none.
std::vector<std::string> log_lines;

}  // namespace

namespace vs::core {

// This file defines the two log functions declared for the core, so its lines end up in log_lines
// instead of a real log.
bool module_log_on() { return log_on; }

// The core reports faults at the ERRO level. Marking other levels makes a line with the right text
// but the wrong level fail the comparison.
void module_log(std::uint32_t level, const std::string& text) {
    log_lines.push_back(level == VS_LOG_ERRO ? text : "level " + std::to_string(level) + ": " + text);
}

}  // namespace vs::core

namespace {

using Lines = std::vector<std::string>;
using Limits = std::array<std::uint32_t, 6>;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kLimitsFault = "Exception in core_Calc_Default_Velospec_Limits_From_Offset.";

// Zero is a permitted argument too; the core then fills the block although the conversions behind
// its limits fail.
CalibrationParams defaults(std::uint16_t lines) {
    CalibrationParams params{};
    params.Lines = lines;
    core_Calc_Default_Velospec_Params_From_Lines(params);
    return params;
}

// Minimum before maximum, for wavelength, entrance slit and exit slit. set_limits and the tables
// depend on the same order.
Limits limits_of(const CalibrationParams& p) {
    return {p.MinWave, p.MaxWave, p.MinInSlit, p.MaxInSlit, p.MinOutSlit, p.MaxOutSlit};
}

void set_limits(CalibrationParams& p, const Limits& l) {
    p.MinWave = l[0];
    p.MaxWave = l[1];
    p.MinInSlit = l[2];
    p.MaxInSlit = l[3];
    p.MinOutSlit = l[4];
    p.MaxOutSlit = l[5];
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Calibration : public ::testing::Test {
protected:
    // Both variables belong to the file and not to the fixture, so each test has to reset what an
    // earlier one left.
    void SetUp() override {
        log_on = true;
        log_lines.clear();
    }
};

// Every conversion with one signature; the wavelength is used by the slit ones only.
using Convert = std::uint32_t (*)(const CalibrationParams&, double wavelength, double& value);
// The values index kConversions, so the two must keep the same order; a new entry goes to the same
// place in both.
enum ConversionId { W2V, V2W, InB2W, OutB2W, InW2B, OutW2B, InV2W, OutV2W, InW2V, OutW2V };
// Each conversion has a single code for its faults. The range error of Voltage_To_Wavelength is
// not one of them, since it comes with a valid value.
struct Conversion {
    const char* name;
    std::uint32_t failure;
    Convert run;
};
// The four functions that take a wavelength already have the common signature. The others are
// wrapped in lambdas that ignore it.
const Conversion kConversions[] = {
    {"Wavelength_To_Voltage", vs_Err_Wavelength_Conversion,
     [](const CalibrationParams& p, double, double& v) { return core_Wavelength_To_Voltage(p, v); }},
    {"Voltage_To_Wavelength", vs_Err_Wavelength_Conversion,
     [](const CalibrationParams& p, double, double& v) { return core_Voltage_To_Wavelength(p, v); }},
    {"In_Slit_Bandwidth_To_Width", vs_Err_Bandwidth_Conversion, core_In_Slit_Bandwidth_To_Width},
    {"Out_Slit_Bandwidth_To_Width", vs_Err_Bandwidth_Conversion, core_Out_Slit_Bandwidth_To_Width},
    {"In_Slit_Width_To_Bandwidth", vs_Err_Slit_Width_Conversion, core_In_Slit_Width_To_Bandwidth},
    {"Out_Slit_Width_To_Bandwidth", vs_Err_Slit_Width_Conversion, core_Out_Slit_Width_To_Bandwidth},
    {"In_Slit_Voltage_To_Width", vs_Err_Slit_Voltage_Conversion,
     [](const CalibrationParams& p, double, double& v) { return core_In_Slit_Voltage_To_Width(p, v); }},
    {"Out_Slit_Voltage_To_Width", vs_Err_Slit_Voltage_Conversion,
     [](const CalibrationParams& p, double, double& v) { return core_Out_Slit_Voltage_To_Width(p, v); }},
    {"In_Slit_Width_To_Voltage", vs_Err_Slit_Voltage_Conversion,
     [](const CalibrationParams& p, double, double& v) { return core_In_Slit_Width_To_Voltage(p, v); }},
    {"Out_Slit_Width_To_Voltage", vs_Err_Slit_Voltage_Conversion,
     [](const CalibrationParams& p, double, double& v) { return core_Out_Slit_Width_To_Voltage(p, v); }},
};

TEST_F(Calibration, DefaultsFollowFromLines) {
    struct Row {
        std::uint16_t lines;
        double offset;
        Limits limits;
    };
    const Row rows[] = {
        {100, 0.73333, {2601, 8707, 0, 465, 0, 391}}, {300, 0.75, {860, 2895, 0, 155, 0, 130}},
        {600, 0.65, {453, 1468, 0, 77, 0, 64}},       {1200, 0.0, {300, 800, 0, 38, 0, 31}},
        {1800, -1.25, {293, 614, 0, 24, 0, 19}},      {2400, -3.1, {320, 544, 0, 17, 0, 12}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        CalibrationParams p;
        std::memset(&p, 0xA5, sizeof p);  // every field must be rewritten
        // Set after the fill, as the only input that the function may rely on.
        p.Lines = row.lines;
        core_Calc_Default_Velospec_Params_From_Lines(p);
        EXPECT_EQ(limits_of(p), row.limits);
        // Near equality is enough here, since the decimal literal and the repeated division may
        // differ in the last bits. The exact bits are pinned in the next test.
        EXPECT_DOUBLE_EQ(p.Offset, row.offset);
        EXPECT_EQ(p.Lines, row.lines);
        // Successive divisions: one by 1e6 differs in the last bit for 300, 600, 1200, 2400.
        EXPECT_EQ(p.LinesPerNm, row.lines / 1000.0 / 10.0 / 10.0 / 10.0);
        EXPECT_EQ(p.D, 10.0);
        EXPECT_EQ(p.MirrorDistance, 54.4);
        EXPECT_EQ(p.TwoCosD, 1.9696155);
        EXPECT_EQ(p.InSlitDriven, 1);
        EXPECT_EQ(p.OutSlitDriven, 1);
        EXPECT_EQ(p.Wave_Offset, 0.0);
        EXPECT_EQ(p.InSlit_Offset, 0.0);
        EXPECT_EQ(p.OutSlit_Offset, 0.0);
    }
    // The limits come from running the conversions, so an empty log also shows that none of them
    // failed for these line counts.
    EXPECT_EQ(log_lines, Lines{});
}

TEST_F(Calibration, MechOffsetRoundsHalfEvenThenDividesByTenFiveTimes) {
    // whole is the polynomial after rounding and volts is the same number divided by 100000: for
    // 1800 lines -125000 becomes -1.25.
    struct Row {
        std::uint16_t lines;
        double whole;  // the polynomial rounded
        double volts;
    };
    const Row rows[] = {
        {100, 73333, 0.73333},
        {300, 75000, 0.75},
        {600, 65000, 0.65},
        {1000, 28333, 0.28333},
        {1200, 0, 0.0},
        {1800, -125000, -1.25},
        {2400, -310000, -3.1},
        {3600, -860000, -8.6},
        {2, 70083, 0.70083},                  // one division by 100000 differs in the last bit
        {25000, -50971664, -509.71664},       // a tie, -50971664.5, goes to the even side
        {50000, -206179992, -2061.79992},     // and so does -206179991.5
        {65535, -355102379, -3551.02379},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        const double offset = core_Calc_Mech_Offset(row.lines);
        // Exact equality with five separate divisions, so a shortcut by a single division would be
        // caught.
        EXPECT_EQ(offset, row.whole / 10.0 / 10.0 / 10.0 / 10.0 / 10.0);
        EXPECT_DOUBLE_EQ(offset, row.volts);
    }
    // Makes sure that the row for 2 lines can tell the two ways of dividing apart; if they agreed,
    // it would prove nothing.
    EXPECT_NE(core_Calc_Mech_Offset(2), 70083 / 100000.0);
}

TEST_F(Calibration, ConversionsAtTwelveHundredLines) {
    // The wavelength is 0 where the conversion does not use it. A tolerance of 0 demands the exact
    // value.
    struct Row {
        ConversionId id;
        double wavelength;
        double in;
        double out;
        double tolerance;
    };
    const Row rows[] = {
        {W2V, 0, 500.0, 1.933946, 5e-7},    {W2V, 0, 300.0, 0.132885, 5e-7},
        {W2V, 0, 800.0, 4.792537, 5e-7},    {InB2W, 500, 2.0, 131.759, 5e-4},
        {OutB2W, 500, 2.0, 147.508, 5e-4},  {InW2B, 500, 1000.0, 15.1792, 5e-5},
        {OutW2B, 500, 1000.0, 13.5586, 5e-5}, {InV2W, 0, 1.0, 628.28, 0},
        {OutV2W, 0, 1.0, 628.28, 0},        {InW2V, 0, 628.28, 1.0, 0},
        {OutW2V, 0, 628.28, 1.0, 0},
    };
    const CalibrationParams p = defaults(1200);
    for (const Row& row : rows) {
        const Conversion& c = kConversions[row.id];
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(row.in));
        double value = row.in;
        EXPECT_EQ(c.run(p, row.wavelength, value), vs_No_Error);
        EXPECT_NEAR(value, row.out, row.tolerance);
    }

    // The volts from the first call go straight into the second, unrounded, which is why the
    // tolerance can be much tighter than for the table's rounded inputs.
    double value = 500.0;
    ASSERT_EQ(core_Wavelength_To_Voltage(p, value), vs_No_Error);
    ASSERT_EQ(core_Voltage_To_Wavelength(p, value), vs_No_Error);
    EXPECT_NEAR(value, 500.0, 1e-6);
    EXPECT_EQ(log_lines, Lines{});
}

// Golden bits: reordering a formula, e.g. multiplying before dividing, moves them.
TEST_F(Calibration, OperationOrderIsPinnedToTheBit) {
    // Hexadecimal literals state a double exactly, with no decimal rounding in between.
    struct Row {
        std::uint16_t lines;
        ConversionId id;
        double wavelength;
        double in;
        double out;
    };
    const Row rows[] = {
        {1200, W2V, 0, 300.0, 0x1.102645430f32p-3},
        {1200, W2V, 0, 800.0, 0x1.32b8ec57e923dp+2},
        {1200, OutB2W, 800, 2.0, 0x1.50cf61f83775ap+7},
        {2400, W2V, 0, 500.0, 0x1.e457da29f5547p+1},
        {2400, V2W, 0, 0x1.15ef02713f11ap+2, 0x1.0680000010691p+9},
        {2400, InB2W, 300, 2.0, 0x1.0a6a15da41639p+8},
        {2400, OutB2W, 300, 2.0, 0x1.320ed524695acp+8},
        {2400, InW2B, 300, 1234.5, 0x1.288f8041b82p+3},
        {2400, OutW2B, 300, 1000.0, 0x1.a238b1f09dde3p+2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(kConversions[row.id].name) + " of " + std::to_string(row.in));
        double value = row.in;
        EXPECT_EQ(kConversions[row.id].run(defaults(row.lines), row.wavelength, value), vs_No_Error);
        // Plain equality, without a tolerance. The expected bits also rest on the trigonometric
        // functions in use, so another math library could move them.
        EXPECT_EQ(value, row.out);
    }
}

TEST_F(Calibration, TrimsShiftTheirOwnDriveOnly) {
    // The trims are in volts, added on the way to a voltage and subtracted on the way back. 1 V
    // with the entrance trim of 0.5 leaves 0.5 V times 628.28; with the exit trim of -0.75 it
    // becomes 1.75 V.
    CalibrationParams p = defaults(1200);
    p.Wave_Offset = 0.25;
    p.InSlit_Offset = 0.5;
    p.OutSlit_Offset = -0.75;
    struct Row {
        ConversionId id;
        double in;
        double out;
    };
    const Row rows[] = {
        {W2V, 500.0, 1.933946 + 0.25},      {InV2W, 1.0, 0.5 * 628.28}, {OutV2W, 1.0, 1.75 * 628.28},
        {InW2V, 628.28, 1.5},               {OutW2V, 628.28, 0.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(kConversions[row.id].name);
        double value = row.in;
        EXPECT_EQ(kConversions[row.id].run(p, 0, value), vs_No_Error);
        EXPECT_NEAR(value, row.out, 1e-6);
    }
    // The reverse direction: the wavelength trim must be taken off again to return to 500 nm.
    double value = 1.933946 + 0.25;
    EXPECT_EQ(core_Voltage_To_Wavelength(p, value), vs_No_Error);
    EXPECT_NEAR(value, 500.0, 1e-3);
}

TEST_F(Calibration, WavelengthOutsideLimitsIsDeliveredWithRangeError) {
    CalibrationParams p = defaults(1200);
    // 0 V stands for 10 degrees, which gives about 285 nm. That is below MinWave 300, yet the
    // argument receives it: unlike a fault, a range error still delivers the result.
    double value = 0.0;
    EXPECT_EQ(core_Voltage_To_Wavelength(p, value), vs_Err_Wavelength_Range);
    EXPECT_NEAR(value, 285.0, 0.05);

    // -2.5 V puts the grating at 0 degrees: exactly 0 nm, valid on a limit.
    struct Row {
        std::uint32_t min_wave;
        std::uint32_t max_wave;
        std::uint32_t result;
    };
    const Row rows[] = {{0, 800, vs_No_Error}, {1, 800, vs_Err_Wavelength_Range}, {0, 0, vs_No_Error}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.min_wave);
        p.MinWave = row.min_wave;
        p.MaxWave = row.max_wave;
        value = -2.5;
        EXPECT_EQ(core_Voltage_To_Wavelength(p, value), row.result);
        EXPECT_EQ(value, 0.0);
    }

    p = defaults(1200);
    value = 4.793;  // MaxWave is derived from this voltage by truncation
    EXPECT_EQ(core_Voltage_To_Wavelength(p, value), vs_Err_Wavelength_Range);
    // The result is neither rounded nor clipped to the limit, so a fraction of a nanometre above
    // 800 is already out of range.
    EXPECT_GT(value, 800.0);
    EXPECT_LT(value, 801.0);
    // The range error is returned silently; log lines are reserved for faults.
    EXPECT_EQ(log_lines, Lines{});
}

TEST_F(Calibration, FaultsKeepTheValueAndLogOneLine) {
    // prepare spoils a fresh default block to provoke the fault, and line is the one message
    // expected. Only Wavelength_To_Voltage adds its input and the line count to the message; the
    // other conversions give just their name.
    struct Row {
        const char* what;
        ConversionId id;
        double wavelength;
        double in;
        void (*prepare)(CalibrationParams&);
        std::string line;
    };
    const auto none = [](CalibrationParams&) {};
    const Row rows[] = {
        {"beyond the grating's reach", W2V, 0, 2000.0, none,
         "Exception in core_Wavelength_To_Voltage (2000)[LinesPerMM=1200]"},
        {"15 significant digits", W2V, 0, 1700.123456789012345, none,
         "Exception in core_Wavelength_To_Voltage (1700.12345678901)[LinesPerMM=1200]"},
        {"TwoCosD zero", W2V, 0, 500.0, [](CalibrationParams& p) { p.TwoCosD = 0.0; },
         "Exception in core_Wavelength_To_Voltage (500)[LinesPerMM=1200]"},
        {"other line count", W2V, 0, 4000.0, [](CalibrationParams& p) { p = defaults(600); },
         "Exception in core_Wavelength_To_Voltage (4000)[LinesPerMM=600]"},
        {"LinesPerNm zero", V2W, 0, 1.0, [](CalibrationParams& p) { p.LinesPerNm = 0.0; },
         "Exception in core_Voltage_To_Wavelength."},
        {"angle overflow", V2W, 0, 1e308, none, "Exception in core_Voltage_To_Wavelength."},
        {"beyond reach", InB2W, 2000, 2.0, none, "Exception in core_In_Slit_Bandwidth_To_Width."},
        {"overflow", OutB2W, 500, kMax, none, "Exception in core_Out_Slit_Bandwidth_To_Width."},
        {"LinesPerNm zero", InW2B, 500, 1000.0, [](CalibrationParams& p) { p.LinesPerNm = 0.0; },
         "Exception in core_In_Slit_Width_To_Bandwidth."},
        {"0/0", OutW2B, 500, 0.0, [](CalibrationParams& p) { p.LinesPerNm = 0.0; },
         "Exception in core_Out_Slit_Width_To_Bandwidth."},
        {"MirrorDistance zero", OutW2B, 500, 1000.0, [](CalibrationParams& p) { p.MirrorDistance = 0.0; },
         "Exception in core_Out_Slit_Width_To_Bandwidth."},
        {"overflow", InV2W, 0, 1e308, none, "Exception in core_In_Slit_Voltage_To_Width."},
        {"trim overflow", OutV2W, 0, -1e308, [](CalibrationParams& p) { p.OutSlit_Offset = 1e308; },
         "Exception in core_Out_Slit_Voltage_To_Width."},
        {"trim overflow", InW2V, 0, kMax, [](CalibrationParams& p) { p.InSlit_Offset = kMax; },
         "Exception in core_In_Slit_Width_To_Voltage."},
        {"infinite width", OutW2V, 0, kInf, none, "Exception in core_Out_Slit_Width_To_Voltage."},
    };
    for (const Row& row : rows) {
        const Conversion& c = kConversions[row.id];
        SCOPED_TRACE(std::string(c.name) + ": " + row.what);
        CalibrationParams p = defaults(1200);
        row.prepare(p);
        // Turning the log off may remove the line but must not change the code or the value.
        for (const bool on : {true, false}) {
            log_on = on;
            log_lines.clear();
            double value = row.in;
            EXPECT_EQ(c.run(p, row.wavelength, value), c.failure);
            // A conversion may write its result only after success, so even the last bit of the
            // input has to survive a fault.
            EXPECT_TRUE(same_bits(value, row.in));
            EXPECT_EQ(log_lines, on ? Lines{row.line} : Lines{});
        }
    }
}

TEST_F(Calibration, NoConversionDeliversNaNOrInfinity) {
    // Starts from the defaults for 1200 lines and returns a changed copy, so the blocks do not
    // affect one another.
    const auto with = [](void (*change)(CalibrationParams&)) {
        CalibrationParams p = defaults(1200);
        change(p);
        return p;
    };
    // Each changed block aims at one weak point: a zero divisor, an angle near its limit, or
    // offsets so large that sums overflow.
    const CalibrationParams blocks[] = {
        defaults(1200),
        defaults(0),
        with([](CalibrationParams& p) { p.TwoCosD = 0.0; }),
        with([](CalibrationParams& p) { p.MirrorDistance = 0.0; }),
        with([](CalibrationParams& p) { p.D = 90.0 - 28.6; }),  // exit beam near grazing at 800 nm
        with([](CalibrationParams& p) { p.Offset = p.Wave_Offset = p.InSlit_Offset = p.OutSlit_Offset = -kMax; }),
    };
    // Covers signed zeros, the smallest denormal, ordinary numbers, the largest doubles and the
    // non-finite values. With 6 blocks, 10 conversions and 6 wavelengths these 15 inputs make 5400
    // calls.
    const double values[] = {0.0, -0.0, 5e-324, 1.0, -1.0, 500.0, -500.0, 1e6, 1e300, -1e300, kMax, -kMax,
                             kInf, -kInf, kNaN};
    const double wavelengths[] = {0.0, 500.0, 2000.0, -1e300, kInf, kNaN};
    int failures = 0;
    for (const CalibrationParams& p : blocks) {
        for (const Conversion& c : kConversions) {
            for (const double wavelength : wavelengths) {
                for (const double in : values) {
                    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(in) + " at " +
                                 std::to_string(wavelength) + " nm, Lines " + std::to_string(p.Lines));
                    log_lines.clear();
                    double value = in;
                    const std::uint32_t result = c.run(p, wavelength, value);
                    // These two codes come with a delivered value, which must then be finite. Any
                    // other code has to be the conversion's own failure code, with the input kept
                    // and one line logged.
                    if (result == vs_No_Error || result == vs_Err_Wavelength_Range) {
                        EXPECT_TRUE(std::isfinite(value));
                        // The address identifies the table entry, so the range error is accepted
                        // from Voltage_To_Wavelength alone.
                        EXPECT_TRUE(result == vs_No_Error || &c == &kConversions[V2W]);
                        EXPECT_EQ(log_lines.size(), 0u);
                    } else {
                        ++failures;
                        EXPECT_EQ(result, c.failure);
                        EXPECT_TRUE(same_bits(value, in));
                        EXPECT_EQ(log_lines.size(), 1u);
                    }
                }
            }
        }
    }
    // Guards the test itself: if no input failed, the checks in the failure branch would never
    // have run.
    EXPECT_GT(failures, 0);
}

TEST_F(Calibration, LinesZeroLimitsComeFromTheInputsOfFailedConversions) {
    // With no lines LinesPerNm is 0 and all six conversions fail, leaving their inputs in place.
    // MaxWave, for example, is 4 because the 4.793 V meant for the conversion are cut to a whole
    // number as if they were nanometres.
    const CalibrationParams p = defaults(0);
    EXPECT_EQ(limits_of(p), (Limits{1, 4, 0, 2638, 0, 2638}));
    EXPECT_EQ(log_lines, (Lines{
                             "Exception in core_Voltage_To_Wavelength.",
                             "Exception in core_Voltage_To_Wavelength.",
                             "Exception in core_In_Slit_Width_To_Bandwidth.",
                             "Exception in core_In_Slit_Width_To_Bandwidth.",
                             "Exception in core_Out_Slit_Width_To_Bandwidth.",
                             "Exception in core_Out_Slit_Width_To_Bandwidth.",
                         }));
}

// Limits a derivation cannot hold. The core stores their low 32 bits; the
// checked copy stops at the first one, keeping the old values from there on.
TEST_F(Calibration, LimitsOutsideTheirRange) {
    // Six different numbers, so a field that was kept can be told from one that was stored and
    // from its neighbours.
    const Limits old = {11, 22, 33, 44, 55, 66};
    // stored is what the core leaves behind and checked what its copy leaves. -820 becomes
    // 4294967296 - 820 = 4294966476 in the core, while the copy refuses it. The copy also refuses
    // 3200185373, which fits the unsigned field but lies above 2147483647.
    struct Row {
        const char* what;
        void (*prepare)(CalibrationParams&);
        Limits stored;
        Limits checked;
        bool core_stops;
    };
    // In the negative MinInSlit row the copy keeps 44 although the derived 29 would fit: nothing
    // is stored after the first refusal. In the last row the number is too large for 64 bits and
    // the core stops in the same way.
    const Row rows[] = {
        {"negative wavelengths", [](CalibrationParams& p) { p.Offset = 10.13; },
         {4294966476, 4294966974, 0, 37, 0, 40},  // -820 and -322 nm; slits taken at -322 nm
         old, false},
        {"MaxWave above 2^31", [](CalibrationParams& p) { p.LinesPerNm = 3e-10; },
         {1198699688, 3200185373, 0, 152721905, 0, 125350472},
         {1198699688, 22, 33, 44, 55, 66}, false},
        {"negative MinInSlit", [](CalibrationParams& p) { p.InSlit_Offset = 1.0; },
         {300, 800, 4294967287, 29, 0, 31},
         {300, 800, 33, 44, 55, 66}, false},
        {"slit bandwidths above 2^32", [](CalibrationParams& p) { p.MirrorDistance = 1e-9; },
         {300, 800, 0, 2572057795, 0, 4004287956},
         {300, 800, 0, 44, 55, 66}, false},
        {"negative MaxOutSlit", [](CalibrationParams& p) { p.D = 100.0; },
         {300, 800, 0, 13, 0, 4294967271},
         {300, 800, 0, 13, 0, 66}, false},
        {"beyond 64 bits", [](CalibrationParams& p) { p.MirrorDistance = 1e-300; },
         {300, 800, 0, 44, 55, 66},
         {300, 800, 0, 44, 55, 66}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Limits& expected = kChecked ? row.checked : row.stored;
        // Each row stops the checked copy, but only the last one stops the core. Stopping is what
        // writes the single fault line.
        const bool stops = kChecked || row.core_stops;
        for (const bool on : {true, false}) {
            log_on = on;
            log_lines.clear();
            CalibrationParams p = defaults(1200);
            // Old limits go in after the defaults have been built, which would overwrite them, and
            // before the derivation under test.
            set_limits(p, old);
            row.prepare(p);
            // Returns no code, so the fields kept and the log line are the only signs of an early
            // stop.
            core_Calc_Default_Velospec_Limits_From_Offset(p);
            EXPECT_EQ(limits_of(p), expected);
            // With the log off the line is missing, but the limits checked above have to be the
            // same.
            EXPECT_EQ(log_lines, on && stops ? Lines{kLimitsFault} : Lines{});
        }
    }
}

}  // namespace
