// Conversions, limits and the calibration exports, run in-process against the
// library's object code. Log lines are taken from the debug callback, which
// receives each line exactly as it goes to the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vsCalibration.h"
#include "vsConvert.h"
#include "vsFrame.h"
#include "vsHandles.h"
#include "vsLibrary.h"
#include "vsLog.h"
#include "vsState.h"

using namespace vs::lib;

namespace {

using Lines = std::vector<std::string>;

// Finite itself, but multiplying it by the slit scale overflows, which is how the slit voltage
// rows below reach their failure code.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One space belongs to the verb "CALL: " and two are the text itself, so the constant ends in
// three.
const std::string kStart = "CALL:   ";  // the two-space line
const char* const kDevice = "Velospec 1200";

// The debug callback has no context argument, so the captured lines have to sit at namespace
// level. Whoever compares them must clear the list just before the call under test.
Lines g_raw;
// The level is ignored because the verb inside the text already shows it. The text is copied, so
// the caller's buffer need not outlive the callback.
void capture(std::uint32_t, const char* text) { g_raw.emplace_back(text); }

// "xxxxxxxx - VERB: vsLibrary   - text" becomes "VERB: text".
Lines short_lines() {
    // Builds a new list and leaves g_raw as it is, so a test can compare the short and the whole
    // form of the same lines.
    Lines lines;
    for (const std::string& raw : g_raw) {
        // Drops the first 11 characters whatever they are: eight for the time stamp field and
        // three for " - ". A line shorter than that would make substr throw.
        std::string line = raw.substr(std::string("xxxxxxxx - ").size());
        // The verb with its colon and space fills positions 0 to 5, so the module field starts at
        // 6 and is 14 characters long. A line from another module keeps its name and then fails
        // the comparison.
        if (line.compare(6, 14, "vsLibrary   - ") == 0) line.erase(6, 14);
        lines.push_back(line);
    }
    return lines;
}

// Lines is the input from which the core fills the rest of the block, so it has to be set before
// the call.
CalibrationParams defaults(std::uint16_t lines) {
    CalibrationParams params{};
    params.Lines = lines;
    core_Calc_Default_Velospec_Params_From_Lines(params);
    return params;
}

// Exactly one of the two function pointers is set. The form with one argument works on the value
// alone; the other takes the wavelength at which a slit bandwidth or width is meant.
struct Conversion {
    const char* name;
    vs_Result (*one)(double*);
    vs_Result (*two)(double, double*);
};

const Conversion kWaveToVolts{"vs_Wavelength_To_Voltage", vs_Wavelength_To_Voltage, nullptr};
const Conversion kVoltsToWave{"vs_Voltage_To_Wavelength", vs_Voltage_To_Wavelength, nullptr};
const Conversion kInBandToWidth{"vs_In_Slit_Bandwidth_To_Width", nullptr, vs_In_Slit_Bandwidth_To_Width};
const Conversion kOutBandToWidth{"vs_Out_Slit_Bandwidth_To_Width", nullptr, vs_Out_Slit_Bandwidth_To_Width};
const Conversion kInWidthToBand{"vs_In_Slit_Width_To_Bandwidth", nullptr, vs_In_Slit_Width_To_Bandwidth};
const Conversion kOutWidthToBand{"vs_Out_Slit_Width_To_Bandwidth", nullptr, vs_Out_Slit_Width_To_Bandwidth};
const Conversion kInWidthToVolts{"vs_In_Slit_Width_To_Voltage", vs_In_Slit_Width_To_Voltage, nullptr};
const Conversion kInVoltsToWidth{"vs_In_Slit_Voltage_To_Width", vs_In_Slit_Voltage_To_Width, nullptr};
const Conversion kOutWidthToVolts{"vs_Out_Slit_Width_To_Voltage", vs_Out_Slit_Width_To_Voltage, nullptr};
const Conversion kOutVoltsToWidth{"vs_Out_Slit_Voltage_To_Width", vs_Out_Slit_Voltage_To_Width, nullptr};

// The value is input and output at once. The wavelength is dropped for the form with one argument,
// so the tables put 0 there.
vs_Result run(const Conversion& c, double wavelength, double* value) {
    return c.one ? c.one(value) : c.two(wavelength, value);
}

// Must be given the value as it was before the call, because the library logs its arguments on
// entry. A wavelength of 500 with the value 2 gives "(500,2)" after the function name.
std::string call_line(const Conversion& c, double wavelength, const std::string& value) {
    std::string args = c.one ? value : frame::format(wavelength) + "," + value;
    return std::string("CALL: ") + c.name + "(" + args + ")";
}

// This line tells which calibration block a call has chosen, and its absence shows that the call
// ended before choosing one.
std::string working(const char* name, bool with_interface) {
    return std::string("VERB: ") + name +
           (with_interface ? std::string(" working with ") + kDevice : " working with internal calculations");
}

// Each test starts with the library attached, no current interface, a zeroed internal block and an
// empty line list. The library state is shared by the whole process, so TearDown has to undo what
// a test leaves there.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_attach();
        // With time stamps off the field holds eight x characters, which makes whole lines
        // comparable.
        log::set_time_stamps(false);
        state().current = nullptr;
        state().calculation = CalibrationParams{};
        // Level 4 lets the CALL and VERB lines through. At level 3 only the ERRO line of a failing
        // call arrives, as a later test shows.
        vs_Set_Debug_Level(4, 1);
        vs_Install_Debug_Callback(capture);
        // Comes last, so that nothing logged during the set-up counts as output of the test.
        g_raw.clear();
    }
    void TearDown() override {
        // The pointer is cleared before the record is freed, so the library state does not refer
        // to released memory.
        state().current = nullptr;
        // Stays null in tests that never ask for an interface.
        if (record_) FreeVSInterface(record_);
        vs_Install_Debug_Callback(nullptr);
        vs_Set_Debug_Level(0, 0);
        library_detach();
        // The internal block outlives the test, so values such as a changed line count would
        // otherwise leak into the next one.
        state().calculation = CalibrationParams{};
    }
    // A current interface with the default calibration of 1200 lines/mm:
    // MinWave 300, MaxWave 800, slits 0-38 and 0-31 nm.
    VSInterface* make_current() {
        // Call this at most once in a test: record_ holds a single interface, and TearDown frees
        // only that one.
        record_ = NewVSInterface(nullptr);
        // The library puts this name at the end of its "working with" line, where working()
        // expects it.
        SetInterfaceName(record_, kDevice);
        record_->Calibration = defaults(1200);
        state().current = record_;
        // Drops the lines logged so far, so a test that has already made calls starts its next
        // comparison afresh.
        g_raw.clear();
        return record_;
    }
    VSInterface* record_ = nullptr;
};

// The same values come out whichever block is in use; the line says which.
TEST_F(ConvertTest, ConversionsUseTheCurrentInterfaceElseTheInternalBlock) {
    // The rows contain inverse pairs that check each other: 500 nm gives 1.933946 V, and 1.933946
    // V gives 500 nm again. The tolerances follow the number of digits written in the table.
    struct Case {
        Conversion conversion;
        double wavelength;
        double in;
        double approx;
        double tolerance;
        bool bracket;  // the success line of the bandwidth steps ends in ")"
    } cases[] = {
        {kWaveToVolts, 0, 500, 1.933946, 1e-6, false},
        {kVoltsToWave, 0, 1.933946, 500, 1e-4, false},
        {kWaveToVolts, 0, 300, 0.132885, 1e-6, false},
        {kWaveToVolts, 0, 800, 4.792537, 1e-6, false},
        {kInBandToWidth, 500, 2, 131.759, 1e-3, true},
        {kOutBandToWidth, 500, 2, 147.508, 1e-3, true},
        {kInBandToWidth, 500, 38, 2503.42, 1e-2, true},
        {kOutBandToWidth, 500, 0, 0, 0, true},
        {kInWidthToBand, 500, 1000, 15.1792, 1e-4, true},
        {kOutWidthToBand, 500, 1000, 13.5586, 1e-4, true},
        {kInWidthToVolts, 0, 628.28, 1.0, 1e-12, false},
        {kInVoltsToWidth, 0, 1.0, 628.28, 1e-9, false},
        {kOutWidthToVolts, 0, 628.28, 1.0, 1e-12, false},
        {kOutVoltsToWidth, 0, 1.0, 628.28, 1e-9, false},
    };
    for (bool with_interface : {true, false}) {
        if (with_interface) {
            make_current();
            state().calculation = defaults(600);  // would give other values
        } else {
            // The interface is only detached here, not freed; record_ still owns it until
            // TearDown.
            state().current = nullptr;
            state().calculation = defaults(1200);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.conversion.name << " " << c.in
                                            << (with_interface ? " with interface" : " internal"));
            g_raw.clear();
            // A copy, because the call overwrites its argument and the expected lines need the
            // original input too.
            double value = c.in;
            ASSERT_EQ(run(c.conversion, c.wavelength, &value), vs_No_Error);
            EXPECT_NEAR(value, c.approx, c.tolerance);
            // The last line is built from the value actually returned, not from the approximate
            // one, so the text must match in full although the number itself was compared with a
            // tolerance.
            EXPECT_EQ(short_lines(),
                      (Lines{kStart, call_line(c.conversion, c.wavelength, frame::format(c.in)),
                             working(c.conversion.name, with_interface),
                             std::string("VERB: ") + c.conversion.name + " returning " + frame::format(value) +
                                 (c.bracket ? ")" : "")}));
        }
    }
}

TEST_F(ConvertTest, RangeAndFailureCodesWithTheirLinesAndWriteBack) {
    // Two checks follow each other. Outside 10 to 10000 nm the call fails with 771 before it
    // chooses a block, so no "working with" line appears; the slit steps then also set the
    // argument to 0. Later failures leave the argument alone: 299.9 nm passes the first check,
    // fails against MinWave 300 and stays 299.9.
    struct Case {
        Conversion conversion;
        double wavelength;
        double in;
        vs_Result code;
        double out;  // what the argument holds afterwards
        Lines tail;  // the lines after the two-space line and the call line
    } cases[] = {
        {kWaveToVolts, 0, 9.99, 771, 9.99, {"ERRO: vs_Wavelength_To_Voltage invalid parameter"}},
        {kWaveToVolts, 0, 10000.5, 771, 10000.5, {"ERRO: vs_Wavelength_To_Voltage invalid parameter"}},
        {kWaveToVolts, 0, 299.9, 5376, 299.9,
         {working("vs_Wavelength_To_Voltage", true), "ERRO: vs_Wavelength_To_Voltage device paramater range exceeded"}},
        {kWaveToVolts, 0, 800.1, 5376, 800.1,
         {working("vs_Wavelength_To_Voltage", true), "ERRO: vs_Wavelength_To_Voltage device paramater range exceeded"}},
        {kWaveToVolts, 0, kNaN, 5377, kNaN,
         {working("vs_Wavelength_To_Voltage", true), "ERRO: Exception in core_Wavelength_To_Voltage (" +
                                                         frame::format(kNaN) + ")[LinesPerMM=1200]",
          "ERRO: vs_Wavelength_To_Voltage not returning a value"}},
        // The core delivers 285 nm out of range; the caller's value stays.
        {kVoltsToWave, 0, 0.0, 5376, 0.0,
         {working("vs_Voltage_To_Wavelength", true), "VERB: vs_Voltage_To_Wavelength not returning a value"}},
        {kInBandToWidth, 20000, 2, 771, 0, {"ERRO: vs_In_Slit_Bandwidth_To_Width wavelength range error"}},
        {kOutBandToWidth, 9.5, 2, 771, 0, {"ERRO: vs_Out_Slit_Bandwidth_To_Width wavelength range error"}},
        {kInBandToWidth, 500, 38.5, 5378, 38.5,
         {working("vs_In_Slit_Bandwidth_To_Width", true),
          "ERRO: vs_In_Slit_Bandwidth_To_Width bandwidth paramter range error"}},
        {kInBandToWidth, 500, -0.5, 5378, -0.5,
         {working("vs_In_Slit_Bandwidth_To_Width", true),
          "ERRO: vs_In_Slit_Bandwidth_To_Width bandwidth paramter range error"}},
        {kOutBandToWidth, 500, 31.5, 5378, 31.5,
         {working("vs_Out_Slit_Bandwidth_To_Width", true), "ERRO: vs_Out_Slit_Bandwidth_To_Width paramter range error"}},
        {kInBandToWidth, 2000, 2, 5379, 2,
         {working("vs_In_Slit_Bandwidth_To_Width", true), "ERRO: Exception in core_In_Slit_Bandwidth_To_Width.",
          "ERRO: vs_In_Slit_Bandwidth_To_Width not returning a value"}},
        {kOutBandToWidth, 2000, 2, 5379, 2,
         {working("vs_Out_Slit_Bandwidth_To_Width", true), "ERRO: Exception in core_Out_Slit_Bandwidth_To_Width.",
          "ERRO: _vs_Out_Slit_Bandwidth_To_Width not returning a value"}},
        {kInWidthToBand, 5, 1000, 771, 0, {"ERRO: vs_In_Slit_Width_To_Bandwidth invalid (5,1000)"}},
        {kOutWidthToBand, 10000.5, 1000, 771, 0, {"ERRO: vs_Out_Slit_Width_To_Bandwidth invalid (10000.5,1000)"}},
        {kInWidthToBand, 2000, 1000, 5382, 1000,
         {working("vs_In_Slit_Width_To_Bandwidth", true), "ERRO: Exception in core_In_Slit_Width_To_Bandwidth.",
          "ERRO: vs_In_Slit_Width_To_Bandwidth not returning a value"}},
        {kOutWidthToBand, 2000, 1000, 5382, 1000,
         {working("vs_Out_Slit_Width_To_Bandwidth", true), "ERRO: Exception in core_Out_Slit_Width_To_Bandwidth.",
          "ERRO: vs_Out_Slit_Width_To_Bandwidth not returning a value"}},
        // Slit drive steps report the value also when it did not change.
        {kInVoltsToWidth, 0, kMax, 5380, kMax,
         {working("vs_In_Slit_Voltage_To_Width", true), "ERRO: Exception in core_In_Slit_Voltage_To_Width.",
          "VERB: vs_In_Slit_Voltage_To_Width returning " + frame::format(kMax)}},
        {kOutVoltsToWidth, 0, -kMax, 5380, -kMax,
         {working("vs_Out_Slit_Voltage_To_Width", true), "ERRO: Exception in core_Out_Slit_Voltage_To_Width.",
          "VERB: vs_Out_Slit_Voltage_To_Width returning " + frame::format(-kMax)}},
    };
    // The rows rely on the limits of this calibration: 38.5 and 31.5 nm lie just above the slit
    // maxima of 38 and 31. At 2000 nm the fixed range is met, but 2000 * 0.0012 = 2.4 exceeds
    // TwoCosD, about 1.97, so no grating angle exists and the core fails.
    make_current();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.conversion.name << "(" << c.wavelength << "," << c.in << ")");
        g_raw.clear();
        double value = c.in;
        EXPECT_EQ(run(c.conversion, c.wavelength, &value), c.code);
        // NaN is unequal even to itself, so the row that expects it needs its own check.
        if (std::isnan(c.out))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, c.out);
        // Uses the input, not the value after the call, which some rows have set to 0 by now.
        Lines expected{kStart, call_line(c.conversion, c.wavelength, frame::format(c.in))};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(short_lines(), expected);
    }
}

TEST_F(ConvertTest, NoWidthOrVoltageRangeChecks) {
    make_current();
    // The result, not the input, is compared with MaxInSlit 38 below: a bandwidth no slit could
    // give is still delivered with the success code.
    double width = 1e6;  // far beyond any slit
    EXPECT_EQ(vs_In_Slit_Width_To_Bandwidth(500, &width), vs_No_Error);
    EXPECT_GT(width, 38.0);
    // The drive turns the grating 4 degrees per volt, so 90 V more is 360 degrees and leads back
    // to the same wavelength.
    double volts = 1.933946 + 90.0;  // a full turn of the grating later
    EXPECT_EQ(vs_Voltage_To_Wavelength(&volts), vs_No_Error);
    EXPECT_NEAR(volts, 500.0, 1e-3);
    double slit_volts = 1e9;
    EXPECT_EQ(vs_In_Slit_Width_To_Voltage(&slit_volts), vs_No_Error);
}

TEST_F(ConvertTest, LimitGettersNeedACurrentInterfaceAndSaySoOnlyByTheirCode) {
    // A getter has a pointer argument but logs empty parentheses, and it writes no "working with"
    // line, since there is no second block it could use.
    struct Getter {
        const char* name;
        vs_Result (*get)(double*);
        double value;  // of the 1200 lines/mm calibration
    } getters[] = {
        {"vs_Max_Wavelength", vs_Max_Wavelength, 800}, {"vs_Min_Wavelength", vs_Min_Wavelength, 300},
        {"vs_Max_InSlit", vs_Max_InSlit, 38},         {"vs_Min_InSlit", vs_Min_InSlit, 0},
        {"vs_Max_OutSlit", vs_Max_OutSlit, 31},       {"vs_Min_OutSlit", vs_Min_OutSlit, 0},
    };
    state().calculation = defaults(1200);  // never used by the getters
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        g_raw.clear();
        // No limit can be negative because the fields are unsigned, so a -7 that survives proves
        // that nothing was written.
        double value = -7.0;
        EXPECT_EQ(g.get(&value), vs_Err_IO_Card_Not_Supported);
        EXPECT_EQ(value, -7.0);
        // Just the two opening lines: the failure adds no ERRO line here, so a caller learns of it
        // from the code alone.
        EXPECT_EQ(short_lines(), (Lines{kStart, std::string("CALL: ") + g.name + "()"}));
    }
    make_current();
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        g_raw.clear();
        double value = -7.0;
        EXPECT_EQ(g.get(&value), vs_No_Error);
        EXPECT_EQ(value, g.value);
        EXPECT_EQ(short_lines(), (Lines{kStart, std::string("CALL: ") + g.name + "()",
                                        std::string("VERB: ") + g.name + " returning " + frame::format(g.value)}));
    }
    // The largest 32-bit value; read as a signed number it would come out as -1.
    record_->Calibration.MaxWave = 4294967295u;
    double value = 0;
    EXPECT_EQ(vs_Max_Wavelength(&value), vs_No_Error);
    EXPECT_EQ(value, 4294967295.0) << "the field is unsigned";
}

TEST_F(ConvertTest, GratingLinesComeFromTheBlockInUse) {
    // The other fields stay zero, which is enough because the call only reports the line count.
    state().calculation.Lines = 600;
    std::uint32_t lines = 0;
    EXPECT_EQ(vs_Grating_Lines(&lines), vs_No_Error);
    EXPECT_EQ(lines, 600u);
    EXPECT_EQ(short_lines(), (Lines{kStart, "CALL: vs_Grating_Lines()", working("vs_Grating_Lines", false),
                                    "VERB: vs_Grating_Lines returning 600"}));
    // Besides switching blocks this empties the captured lines; otherwise those of the first call
    // would stand in front of the second comparison.
    make_current();
    EXPECT_EQ(vs_Grating_Lines(&lines), vs_No_Error);
    EXPECT_EQ(lines, 1200u);
    EXPECT_EQ(short_lines(), (Lines{kStart, "CALL: vs_Grating_Lines()", working("vs_Grating_Lines", true),
                                    "VERB: vs_Grating_Lines returning 1200"}));
}

TEST_F(ConvertTest, SetGratingLinesAcceptsOnly100To10000) {
    // 65536 + 1200 would turn into a valid 1200 if it were cut to 16 bits, so the range has to be
    // checked on the full 32-bit argument. Both ends, 100 and 10000, are accepted.
    struct Case {
        std::uint32_t lines;
        vs_Result code;
    } cases[] = {{0, 5381}, {99, 5381}, {100, 0}, {10000, 0}, {10001, 5381}, {65536 + 1200, 5381}, {0xFFFFFFFFu, 5381}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // An accepted row replaces the block, so each row starts again from 300 lines, a count
        // that no row sets.
        state().calculation = defaults(300);
        g_raw.clear();
        EXPECT_EQ(vs_Set_Grating_Lines(c.lines), c.code);
        // The count is logged as it was passed, also when it is then refused.
        Lines expected{kStart, "CALL: vs_Set_Grating_Lines(" + std::to_string(c.lines) + ")"};
        if (c.code == vs_No_Error) {
            expected.push_back(working("vs_Set_Grating_Lines", false));
            EXPECT_EQ(state().calculation.Lines, c.lines);
        } else {
            expected.push_back("ERRO: vs_Set_Grating_Lines invalid line count; 100 - 10000 required");
            EXPECT_EQ(state().calculation.Lines, 300) << "block untouched";
        }
        EXPECT_EQ(short_lines(), expected);
    }
}

TEST_F(ConvertTest, SetGratingLinesWithoutInterfaceGivesWideFixedLimits) {
    // Both values differ from the defaults, 0.0 and 1, so the checks below can see that the call
    // resets them.
    state().calculation.Wave_Offset = 0.5;
    state().calculation.InSlitDriven = 0;
    ASSERT_EQ(vs_Set_Grating_Lines(1200), vs_No_Error);
    // A reference to the live block, whereas d is a separate copy with derived limits for
    // comparison.
    const CalibrationParams& c = state().calculation;
    const CalibrationParams d = defaults(1200);
    EXPECT_EQ(c.Lines, 1200);
    EXPECT_EQ(c.LinesPerNm, d.LinesPerNm);
    EXPECT_EQ(c.Offset, d.Offset);
    EXPECT_EQ(c.TwoCosD, d.TwoCosD);
    EXPECT_EQ(c.Wave_Offset, 0.0) << "trims reset too";
    // The default calibration of 1200 lines would give 300 to 800 nm and slits up to 38 and 31 nm.
    // Without an interface those derived limits are replaced.
    EXPECT_EQ((std::vector<std::uint32_t>{c.MinWave, c.MaxWave, c.MinInSlit, c.MaxInSlit, c.MinOutSlit, c.MaxOutSlit}),
              (std::vector<std::uint32_t>{1, 10000, 0, 250, 0, 250}));
    EXPECT_EQ(c.InSlitDriven, 1);
    EXPECT_EQ(c.OutSlitDriven, 1);

    // Inside the block's limits, which begin at 1 nm, but below the fixed lower limit of 10 nm
    // that the call checks first.
    double wavelength = 5;
    EXPECT_EQ(vs_Wavelength_To_Voltage(&wavelength), vs_Err_Invalid_Wavelength);
    // 10000 nm passes the limit check; the math then cannot reach it.
    wavelength = 10000;
    // 10000 * 0.0012 = 12 is far above TwoCosD, so the failure is one of conversion and not of
    // range.
    EXPECT_EQ(vs_Wavelength_To_Voltage(&wavelength), vs_Err_Wavelength_Conversion);
    EXPECT_EQ(wavelength, 10000);
    // Lies exactly on the upper limit and is accepted.
    double bandwidth = 250;
    EXPECT_EQ(vs_In_Slit_Bandwidth_To_Width(300, &bandwidth), vs_No_Error);
}

TEST_F(ConvertTest, SetGratingLinesWithInterfaceRecomputesItsBlockOnly) {
    VSInterface* record = make_current();
    record->Calibration.Wave_Offset = 0.5;
    // A different line count in the internal block makes it visible if the call writes to the
    // wrong one.
    state().calculation = defaults(300);
    ASSERT_EQ(vs_Set_Grating_Lines(600), vs_No_Error);
    const CalibrationParams& c = record->Calibration;
    EXPECT_EQ(c.Lines, 600);
    EXPECT_EQ(c.Offset, 0.65);
    EXPECT_EQ(c.Wave_Offset, 0.0);
    // These are the limits derived for 600 lines, not the wide fixed ones used without an
    // interface.
    EXPECT_EQ((std::vector<std::uint32_t>{c.MinWave, c.MaxWave, c.MinInSlit, c.MaxInSlit, c.MinOutSlit, c.MaxOutSlit}),
              (std::vector<std::uint32_t>{453, 1468, 0, 77, 0, 64}));
    EXPECT_EQ(state().calculation.Lines, 300);
    EXPECT_EQ(state().calculation.MaxWave, defaults(300).MaxWave);
    EXPECT_EQ(short_lines(), (Lines{kStart, "CALL: vs_Set_Grating_Lines(600)", working("vs_Set_Grating_Lines", true)}));
}

TEST_F(ConvertTest, SetMechanicalOffsetTakesAnyValueAndLeavesTheLimits) {
    state().calculation = defaults(1200);
    EXPECT_EQ(vs_Set_Mechanical_Offset(-123.25), vs_No_Error);
    EXPECT_EQ(state().calculation.Offset, -123.25);
    // Still the limit that belonged to the old offset: nothing is derived again, so offset and
    // limits can disagree after this call.
    EXPECT_EQ(state().calculation.MaxWave, 800u);
    EXPECT_EQ(short_lines(), (Lines{kStart, "CALL: vs_Set_Mechanical_Offset(-123.25)",
                                    working("vs_Set_Mechanical_Offset", false)}));

    VSInterface* record = make_current();
    double before = 500;
    ASSERT_EQ(vs_Wavelength_To_Voltage(&before), vs_No_Error);
    EXPECT_EQ(vs_Set_Mechanical_Offset(0.25), vs_No_Error);
    EXPECT_EQ(record->Calibration.Offset, 0.25);
    EXPECT_EQ(record->Calibration.MinWave, 300u);
    // Keeps the value set in the first half, so only the interface's block has changed.
    EXPECT_EQ(state().calculation.Offset, -123.25);
    double after = 500;
    ASSERT_EQ(vs_Wavelength_To_Voltage(&after), vs_No_Error);
    // The offset is added in volts after the angle has been converted. The default for 1200 lines
    // is 0, so the whole 0.25 shows up as the difference.
    EXPECT_NEAR(after - before, 0.25, 1e-12);
}

TEST_F(ConvertTest, NullPointersGive523AfterTheCallLine) {
    // The lambdas capture nothing and so convert to plain function pointers, which gives calls
    // with different arguments one signature. A null pointer is logged with 16 hexadecimal digits,
    // which assumes a 64-bit build.
    struct Case {
        const char* name;
        vs_Result (*call)();
        const char* call_line;
    } cases[] = {
        {"vs_Max_Wavelength", [] { return vs_Max_Wavelength(nullptr); }, "vs_Max_Wavelength()"},
        {"vs_Min_Wavelength", [] { return vs_Min_Wavelength(nullptr); }, "vs_Min_Wavelength()"},
        {"vs_Max_InSlit", [] { return vs_Max_InSlit(nullptr); }, "vs_Max_InSlit()"},
        {"vs_Min_InSlit", [] { return vs_Min_InSlit(nullptr); }, "vs_Min_InSlit()"},
        {"vs_Max_OutSlit", [] { return vs_Max_OutSlit(nullptr); }, "vs_Max_OutSlit()"},
        {"vs_Min_OutSlit", [] { return vs_Min_OutSlit(nullptr); }, "vs_Min_OutSlit()"},
        {"vs_Grating_Lines", [] { return vs_Grating_Lines(nullptr); }, "vs_Grating_Lines()"},
        {"vs_Wavelength_To_Voltage", [] { return vs_Wavelength_To_Voltage(nullptr); },
         "vs_Wavelength_To_Voltage(0x0000000000000000)"},
        {"vs_Voltage_To_Wavelength", [] { return vs_Voltage_To_Wavelength(nullptr); },
         "vs_Voltage_To_Wavelength(0x0000000000000000)"},
        {"vs_In_Slit_Bandwidth_To_Width", [] { return vs_In_Slit_Bandwidth_To_Width(500, nullptr); },
         "vs_In_Slit_Bandwidth_To_Width(500,0x0000000000000000)"},
        {"vs_Out_Slit_Bandwidth_To_Width", [] { return vs_Out_Slit_Bandwidth_To_Width(20000, nullptr); },
         "vs_Out_Slit_Bandwidth_To_Width(20000,0x0000000000000000)"},
        {"vs_In_Slit_Width_To_Bandwidth", [] { return vs_In_Slit_Width_To_Bandwidth(500.5, nullptr); },
         "vs_In_Slit_Width_To_Bandwidth(500.5,0x0000000000000000)"},
        {"vs_Out_Slit_Width_To_Bandwidth", [] { return vs_Out_Slit_Width_To_Bandwidth(5, nullptr); },
         "vs_Out_Slit_Width_To_Bandwidth(5,0x0000000000000000)"},
        {"vs_In_Slit_Width_To_Voltage", [] { return vs_In_Slit_Width_To_Voltage(nullptr); },
         "vs_In_Slit_Width_To_Voltage(0x0000000000000000)"},
        {"vs_In_Slit_Voltage_To_Width", [] { return vs_In_Slit_Voltage_To_Width(nullptr); },
         "vs_In_Slit_Voltage_To_Width(0x0000000000000000)"},
        {"vs_Out_Slit_Width_To_Voltage", [] { return vs_Out_Slit_Width_To_Voltage(nullptr); },
         "vs_Out_Slit_Width_To_Voltage(0x0000000000000000)"},
        {"vs_Out_Slit_Voltage_To_Width", [] { return vs_Out_Slit_Voltage_To_Width(nullptr); },
         "vs_Out_Slit_Voltage_To_Width(0x0000000000000000)"},
    };
    // The pointer is checked first: no interface (4352 for a getter) and a
    // bad wavelength (771) do not come into it.
    for (bool with_interface : {false, true}) {
        // Done once, in the second pass; the first runs without an interface.
        if (with_interface) make_current();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (with_interface ? " with interface" : ""));
            g_raw.clear();
            EXPECT_EQ(c.call(), vs_Err_Nil_Return_Pointer);
            EXPECT_EQ(short_lines(), (Lines{kStart, std::string("CALL: ") + c.call_line,
                                            std::string("ERRO: ") + c.name + " has no return pointer."}));
        }
    }
}

TEST_F(ConvertTest, WholeLinesOfOneConversionAndNoneWithLoggingOff) {
    make_current();
    double bandwidth = 2;
    ASSERT_EQ(vs_In_Slit_Bandwidth_To_Width(500, &bandwidth), vs_No_Error);
    // Pins the leading digits by themselves, because the expected line below is formatted from the
    // same result and would match a wrong one too.
    EXPECT_EQ(frame::format(bandwidth).substr(0, 7), "131.759");
    EXPECT_EQ(g_raw, (Lines{
                         "xxxxxxxx - CALL: vsLibrary   -   ",
                         "xxxxxxxx - CALL: vsLibrary   - vs_In_Slit_Bandwidth_To_Width(500,2)",
                         "xxxxxxxx - VERB: vsLibrary   - vs_In_Slit_Bandwidth_To_Width working with Velospec 1200",
                         "xxxxxxxx - VERB: vsLibrary   - vs_In_Slit_Bandwidth_To_Width returning " +
                             frame::format(bandwidth) + ")",
                     }));

    vs_Set_Debug_Level(3, 0);  // errors and information only
    g_raw.clear();
    double wavelength = 2;
    // The code is the same at each level; only the captured lines differ.
    EXPECT_EQ(vs_Wavelength_To_Voltage(&wavelength), vs_Err_Invalid_Wavelength);
    EXPECT_EQ(g_raw, Lines{"xxxxxxxx - ERRO: vsLibrary   - vs_Wavelength_To_Voltage invalid parameter"});

    vs_Set_Debug_Level(0, 0);
    g_raw.clear();
    // Set again so that the failing call is repeated under the same conditions, now with logging
    // off.
    wavelength = 2;
    EXPECT_EQ(vs_Wavelength_To_Voltage(&wavelength), vs_Err_Invalid_Wavelength);
    wavelength = 500;
    EXPECT_EQ(vs_Wavelength_To_Voltage(&wavelength), vs_No_Error);
    EXPECT_TRUE(g_raw.empty());
}

// The motion commands run the same steps on their own values.
TEST_F(ConvertTest, StepsServeTheMotionCommandsDirectly) {
    make_current();
    // The steps take a reference instead of a pointer, and a wavelength outside the fixed range
    // sets the value to 0 just as it does through the exported call.
    double in = 2;
    EXPECT_EQ(convert::in_bandwidth_to_width(20000, in), vs_Err_Invalid_Wavelength);
    EXPECT_EQ(in, 0.0);
    double grating = 500;
    EXPECT_EQ(convert::wavelength_to_voltage(grating), vs_No_Error);
    double expected = 500;
    // Compared exactly: the step adds checks around the core function but must not change its
    // number.
    ASSERT_EQ(core_Wavelength_To_Voltage(record_->Calibration, expected), vs_No_Error);
    EXPECT_EQ(grating, expected);
}

}  // namespace
