// Motion commands through the exports, against the recording satellite: what
// reaches its operations, in which order, and what the client gets back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vsFreshProgram.h"
#include "vsRecorder.h"
#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsSatellite.h"

using namespace vs::test;

namespace {

// Each test starts a fresh program with the recorder satellite beside it, opens interface A where
// one is needed, issues exported motion commands and compares the text lines the recorder logged
// with the expected ones. The configuration text decides which interfaces the recorder offers, and
// a settings file decides which extra commands the library adds by itself. Results are read back
// from three places: the return code, the recorder's interface record and the library's log. Since
// the recorder's log keeps growing, checks on a single command compare just the lines added while
// it ran.
std::vector<std::string> calls() { return recorder_calls(); }

// The calls the recorder receives while `action` runs.
template <typename Action>
std::vector<std::string> calls_during(Action action) {
    // Reading the log does not empty it, so the length before the action marks where its own calls
    // begin. With 2 lines before and 5 after, the last 3 are returned.
    const std::size_t before = calls().size();
    action();
    const auto all = calls();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
}

using Calls = std::vector<std::string>;

TEST(Motion, SetParamsSendsInputGratingAndOutputVoltagesAndKeepsTheRequest) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\nlines=1200\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    // The three numbers are the input slit, grating and output slit voltages, in that order. The
    // wavelength comes first in the export but its voltage sits in the middle here.
    EXPECT_EQ(calls_during([] { EXPECT_EQ(vs_Set_Params(500, 2, 2), 0u); }),
              Calls{"ISet_Params A 0.209714 1.933946 0.234781"});
    const VSInterface* record = recorder_record(0);
    EXPECT_EQ(record->LastWavelength, 500);
    EXPECT_EQ(record->LastInBandwidth, 2);
    EXPECT_EQ(record->LastOutBandwidth, 2);

    // Validation passes for 550 and an output bandwidth of 3, yet it must not store them: the
    // record is still expected to hold 500 after the refusals below.
    EXPECT_EQ(vs_Valid_Params(550, 2, 3), 0u);
    // A wavelength of 5 and one of 850 are both refused, but with different codes, so a caller can
    // tell an invalid wavelength from one out of range. Either slit's bandwidth gives the same
    // code. The empty list shows that checking is finished before the first voltage is sent.
    EXPECT_EQ(calls_during([] {
                  EXPECT_EQ(vs_Set_Params(5, 2, 2), vs_Err_Invalid_Wavelength);
                  EXPECT_EQ(vs_Set_Params(500, 39, 2), vs_Err_Bandwidth_Range);
                  EXPECT_EQ(vs_Set_Params(500, 2, 32), vs_Err_Bandwidth_Range);
                  EXPECT_EQ(vs_Set_Params(850, 2, 2), vs_Err_Wavelength_Range);
                  EXPECT_EQ(vs_Valid_Params(500, 39, 2), vs_Err_Bandwidth_Range);
              }),
              Calls{})
        << "nothing reaches the satellite";
    EXPECT_EQ(record->LastWavelength, 500);

    // A valid request after the refusals still goes through and replaces the remembered values, so
    // a refusal leaves nothing behind that blocks the next move.
    ASSERT_EQ(vs_Set_Params(550, 2, 3), 0u);
    EXPECT_EQ(record->LastWavelength, 550);
    EXPECT_EQ(record->LastOutBandwidth, 3);
}

TEST(Motion, EveryCommandNeedsACurrentInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}});
    // A ready flag is 0 or 1 when the call succeeds, so 9 in each target reveals a write on the
    // failing path. Three untouched values add up to 27.
    uint32_t g = 9, i = 9, o = 9;
    EXPECT_EQ(vs_Set_Params(500, 2, 2), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Valid_Params(500, 2, 2), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Get_Ready(&g, &i, &o), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(g + i + o, 27u) << "targets untouched";
    EXPECT_EQ(vs_Shut_Grating(1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Shut_Both_Slits(1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Switch_Control(1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Slits_Driven(&i, &o), vs_Err_IO_Not_Initiated);
}

TEST(Motion, GetReadyGivesExactlyZeroOrOne) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    uint32_t g = 9, i = 9, o = 9;
    ASSERT_EQ(vs_Get_Ready(&g, &i, &o), 0u);  // the recorder reports 7, 1, 0
    // The recorder's 7 must arrive as 1, since callers may compare the flag with 1 and not just
    // test it for nonzero.
    EXPECT_EQ(g, 1u);
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(o, 0u);
    EXPECT_EQ(vs_Get_Ready(&g, nullptr, &o), vs_Err_Nil_Return_Pointer);
    uint32_t in = 9, out = 9;
    ASSERT_EQ(vs_Slits_Driven(&in, &out), 0u);
    // Both targets started at 9, so a sum of 2 shows that each was overwritten, with 1 and 1.
    EXPECT_EQ(in + out, 2u);
    EXPECT_EQ(vs_Slits_Driven(nullptr, &out), vs_Err_Nil_Return_Pointer);
    // The control value is handed on as given: 5 stays 5 and is not reduced to 1 as the ready
    // flags are.
    EXPECT_EQ(calls_during([] { EXPECT_EQ(vs_Switch_Control(5), 0u); }), Calls{"ISwitch_Control A 5"});
}

// Every cascade row sets all four switches, since absent ones keep their value.
TEST(Motion, ShutterCascades) {
    // The first expected call is the request itself and the rest are what the switches add; flag 1
    // shuts and 0 opens. With "1100" and the input slit opened, the grating follows, and the
    // grating then brings only the output slit, because the input slit has had its command. No row
    // expects a mechanism to be commanded twice.
    struct Case {
        const char* switches;  // OpenGratingOnSlitOpen, SetSlits, SetInSlit, SetOutSlit
        const char* request;
        uint32_t flag;
        Calls expected;
    } cases[] = {
        {"1000", "in", 0, {"IShut_In_Slit A 0", "IShut_Grating A 0"}},
        {"1000", "in", 1, {"IShut_In_Slit A 1"}},
        {"1000", "out", 0, {"IShut_Out_Slit A 0", "IShut_Grating A 0"}},
        {"0100", "grating", 1, {"IShut_Grating A 1", "IShut_Both_Slits A 1"}},
        {"0011", "grating", 1, {"IShut_Grating A 1", "IShut_In_Slit A 1", "IShut_Out_Slit A 1"}},
        {"1000", "both", 0, {"IShut_Both_Slits A 0", "IShut_Grating A 0"}},
        // Opening cascades that come back stop once each mechanism is open.
        {"1100", "grating", 0, {"IShut_Grating A 0", "IShut_Both_Slits A 0"}},
        {"1100", "in", 0, {"IShut_In_Slit A 0", "IShut_Grating A 0", "IShut_Out_Slit A 0"}},
        {"1011", "grating", 0, {"IShut_Grating A 0", "IShut_In_Slit A 0", "IShut_Out_Slit A 0"}},
        {"1010", "out", 0, {"IShut_Out_Slit A 0", "IShut_Grating A 0", "IShut_In_Slit A 0"}},
    };
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    // The rows share one open interface, so the shutter state carries over from row to row. A
    // mechanism that is already open is still commanded: the third row expects the grating to be
    // opened although the first row opened it and the second left it alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.switches) + " " + c.request + " " + std::to_string(c.flag));
        const std::string s = c.switches;
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the library reads it again.
        std::ofstream(program_folder() + "vsLibrary.ini")
            << "[INTERFACE]\nOpenGratingOnSlitOpen=" << s[0] << "\nSetSlitsOnGratingShutter=" << s[1]
            << "\nSetInSlitOnGratingShutter=" << s[2] << "\nSetOutSlitOnGratingShutter=" << s[3] << "\n";
        ASSERT_EQ(vs_Load_Interface_Defaults(nullptr), 0u);
        const std::string request = c.request;
        const auto received = calls_during([&] {
            vs_Result r = request == "in"        ? vs_Shut_In_Slit(c.flag)
                          : request == "out"     ? vs_Shut_Out_Slit(c.flag)
                          : request == "grating" ? vs_Shut_Grating(c.flag)
                                                 : vs_Shut_Both_Slits(c.flag);
            EXPECT_EQ(r, 0u);
        });
        EXPECT_EQ(received, c.expected);
    }
    // The last row opens the output slit, the grating and the input slit, so all three flags must
    // end at 0, including the two that were reached by cascade.
    const VSInterface* record = recorder_record(0);
    EXPECT_EQ(record->GratingShut, 0u);
    EXPECT_EQ(record->InSlitShut, 0u);
    EXPECT_EQ(record->OutSlitShut, 0u);
}

TEST(Motion, BothSlitsShutTheGratingWhenTheInterfaceAsks) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg("names=A\n"), ini("[A]\nShutGrateWithBothSlits=1\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    // The cascade is announced by a VERB line, which needs level 4; the level is set after opening
    // so that it is in force for the command itself.
    vs_Set_Debug_Level(4, 0);
    // The list stands in parentheses because the preprocessor would take the comma between its
    // strings as a separator of macro arguments.
    EXPECT_EQ(calls_during([] { EXPECT_EQ(vs_Shut_Both_Slits(1), 0u); }),
              (Calls{"IShut_Both_Slits A 1", "IShut_Grating A 1"}));
    EXPECT_EQ(log_lines().back(), "xxxxxxxx - VERB: vsLibrary   - vs_Shut_Both_Slits shutting grating as requested.");
    const VSInterface* record = recorder_record(0);
    EXPECT_EQ(record->GratingShut + record->InSlitShut + record->OutSlitShut, 3u);
}

TEST(Motion, OpenAndCloseApplyTheShutterAndZeroingSettings) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg("names=A\nlines=1200\n"), ini("[INTERFACE]\nOpenAllShuttersOnInterfaceOpen=1\n")});
    // ASSERT_EQ may stand in this lambda because it returns void. A failure leaves the lambda
    // only, and the list comparison still runs.
    EXPECT_EQ(calls_during([] { ASSERT_EQ(vs_Open_IO(0, "A"), 0u); }),
              (Calls{"IInit A", "IShut_Both_Slits A 0", "IShut_Grating A 0"}));
    // The moves have to come before IClose, while the device can still take them. The lowest
    // wavelength still needs a grating voltage of 0.132885, whereas both slit voltages fall to 0.
    EXPECT_EQ(calls_during([] { ASSERT_EQ(vs_Close_IO(), 0u); }),
              (Calls{"ISet_Params A 0.000000 0.132885 0.000000", "IShut_Both_Slits A 1", "IShut_Grating A 1",
                     "IClose A"}))
        << "to the lowest wavelength and bandwidths, shut, then closed";
}

TEST(Motion, DriverErrorsAreSummedOverEveryRecord) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B,C\nerrors=first,second\n")});
    // Reading an error removes it, newest first, and the count is taken once per record: 2 errors
    // times 3 records is 6, then 1 times 3 is 3, then 0. An empty queue gives a null pointer, not
    // an empty string.
    EXPECT_EQ(vs_Num_Driver_Errors(), 6u) << "one queue of two, seen through three records";
    EXPECT_STREQ(vs_Last_Driver_Error(), "second");
    EXPECT_EQ(vs_Num_Driver_Errors(), 3u);
    EXPECT_STREQ(vs_Last_Driver_Error(), "first");
    EXPECT_EQ(vs_Last_Driver_Error(), nullptr);
    EXPECT_EQ(vs_Num_Driver_Errors(), 0u);
}

}  // namespace

namespace {

TEST(Motion, SetParamsWritesItsCallAndConversionLines) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\nlines=1200\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    vs_Set_Debug_Level(4, 1);  // a new log file from here
    ASSERT_EQ(vs_Set_Params(550, 2, 2), 0u);
    std::vector<std::string> texts;
    // Each line starts with the same 11 characters, which are cut off so that the expected texts
    // can begin at the level name.
    for (const auto& line : log_lines()) texts.push_back(line.substr(std::string("xxxxxxxx - ").size()));
    const std::string lib = "vsLibrary   - ";
    // The order is part of the check: wavelength to voltage, both bandwidths to widths, then both
    // widths to voltages. Each width feeds the later step, as 132.405758912617 from the input
    // bandwidth returns as the argument that yields 0.210743233769365. The numbers are compared as
    // text, so a change in printed precision fails here too.
    EXPECT_EQ(texts, (Calls{
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "vs_Set_Params(550,2,2)",
                         "VERB: " + lib + "IO is addressable, current interface is A",
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "vs_Wavelength_To_Voltage(550)",
                         "VERB: " + lib + "vs_Wavelength_To_Voltage working with A",
                         "VERB: " + lib + "vs_Wavelength_To_Voltage returning 2.394514631061",
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "vs_In_Slit_Bandwidth_To_Width(550,2)",
                         "VERB: " + lib + "vs_In_Slit_Bandwidth_To_Width working with A",
                         "VERB: " + lib + "vs_In_Slit_Bandwidth_To_Width returning 132.405758912617)",
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "vs_Out_Slit_Bandwidth_To_Width(550,2)",
                         "VERB: " + lib + "vs_Out_Slit_Bandwidth_To_Width working with A",
                         "VERB: " + lib + "vs_Out_Slit_Bandwidth_To_Width returning 150.123489407549)",
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "vs_In_Slit_Width_To_Voltage(132.405758912617)",
                         "VERB: " + lib + "vs_In_Slit_Width_To_Voltage working with A",
                         "VERB: " + lib + "vs_In_Slit_Width_To_Voltage returning 0.210743233769365",
                         "CALL: " + lib + "  ",
                         "CALL: " + lib + "vs_Out_Slit_Width_To_Voltage(150.123489407549)",
                         "VERB: " + lib + "vs_Out_Slit_Width_To_Voltage working with A",
                         "VERB: " + lib + "vs_Out_Slit_Width_To_Voltage returning 0.238943607002529",
                         "VERB: " + lib + "Parameter setting successful, Grate:550 In:2 Out:2",
                     }));
}

}  // namespace
