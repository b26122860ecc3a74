// Listing, opening, closing, selecting and rescanning interfaces through the
// exports, each case in a program folder of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vsFreshProgram.h"
#include "vsRecorder.h"
#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsSatellite.h"
#include "vsSimControl.h"

using namespace vs::test;

namespace {

// Each test configures the recorder satellite with a few interface names, works through the
// exported calls and checks return codes, the recorder's interface records and its list of calls.
// A current interface is set by opening or by handle, survives a close and is found again after a
// rescan if its satellite still offers it. Several tests rewrite the recorder's configuration
// while the program runs to make a later open or rescan fail. One test uses the USB satellite with
// a simulated driver to follow a device handle through a rescan.
std::vector<std::string> calls() { return recorder_calls(); }

// The search covers the whole history for an exact line, for cases where the wanted call need not
// be the last one.
bool called(const std::string& call) {
    for (const auto& c : calls())
        if (c == call) return true;
    return false;
}

TEST(Registry, QueryFillsTheBufferAndTheNameList) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n")});
    char buffer[64];
    // The buffer is filled with a visible character so that the zeros written by the library can
    // be told from bytes it left alone.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(vs_Query_IO(0, buffer, sizeof buffer), 0u);
    // The names are joined by a tab with none at the end, 3 characters in all; the remaining 61 of
    // the 64 bytes must be zero.
    EXPECT_EQ(std::string(buffer, 3), "A\tB");
    EXPECT_EQ(std::string(buffer + 3, 61), std::string(61, '\0'));
    EXPECT_STREQ(vs_Name_IO(1), "A");
    EXPECT_STREQ(vs_Name_IO(2), "B");
    // Names are numbered from 1, so with two interfaces both 0 and 3 are out of range and give
    // null.
    EXPECT_EQ(vs_Name_IO(3), nullptr);
    EXPECT_EQ(vs_Name_IO(0), nullptr);

    // A short buffer gets no terminator and nothing past its size.
    std::memset(buffer, 'x', sizeof buffer);
    // The text fits the 3 bytes exactly, which leaves no room for a terminator; the fourth byte
    // must still be the 'x' from the fill.
    ASSERT_EQ(vs_Query_IO(0, buffer, 3), 0u);
    EXPECT_EQ(std::string(buffer, 4), "A\tBx");
    EXPECT_EQ(vs_Name_IO(3), nullptr) << "the second query gives the same list";

    // No buffer at all: listed, nothing copied.
    EXPECT_EQ(vs_Query_IO(0, nullptr, 64), 0u);
    EXPECT_STREQ(vs_Name_IO(2), "B");
}

TEST(Registry, ZeroSizeListsNothingAndNoInterfacesLeaveTheBuffer) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=\n")});
    // With no interface to list, the buffer is not even zeroed, unlike in a query that finds some.
    char buffer[8] = "keepme";
    EXPECT_EQ(vs_Query_IO(0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "keepme");
    EXPECT_EQ(vs_Name_IO(1), nullptr);
    EXPECT_EQ(vs_Query_IO(0, buffer, 0), 0u);
    EXPECT_EQ(vs_Count_IO(), 0u);
}

TEST(Registry, OpenByNameByCode999AndByDefault) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n")});
    // The code 999 takes precedence over the name: "B" is passed, but the first interface, A, is
    // opened.
    ASSERT_EQ(vs_Open_IO(999, "B"), 0u);
    uint32_t handle = 0;
    ASSERT_EQ(vs_Get_Handle(&handle), 0u);
    EXPECT_EQ(handle, recorder_record(0)->Handle) << "999 opens the first interface";
    EXPECT_EQ(recorder_record(0)->Open, 1);

    EXPECT_EQ(vs_Open_IO(0, "nobody"), vs_Err_IO_Init_Failed);
    uint32_t still = 0;
    ASSERT_EQ(vs_Get_Handle(&still), 0u);
    EXPECT_EQ(still, handle) << "the previous interface stays current";

    // A is still open at this point. With no ListOpenInterfaces setting given, opening it again
    // succeeds and reaches the satellite once more.
    ASSERT_EQ(vs_Open_IO(0, nullptr), 0u);  // no default name: the first, open again
    EXPECT_EQ(calls().back(), "IInit A");
}

TEST(Registry, DefaultNameComesFromTheSettingsFile) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n"), ini("[CARD]\nData=B\n")});
    // An empty name asks for the default just as a null pointer does.
    ASSERT_EQ(vs_Open_IO(0, ""), 0u);
    EXPECT_TRUE(called("IInit B"));
}

TEST(Registry, ExtensionsNameTheDefaultTheCurrentInterfaceAndTheSettingsFile) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n"), ini("[CARD]\nData=B\n")});
    EXPECT_STREQ(vsx_Current_IO_Name(), "");
    EXPECT_STREQ(vsx_Default_IO_Name(), "B");
    EXPECT_EQ(vsx_Settings_File(), program_folder() + "vsLibrary.ini");
    ASSERT_EQ(vs_Open_IO(0, nullptr), 0u);
    EXPECT_STREQ(vsx_Current_IO_Name(), "B");
    ASSERT_EQ(vs_Close_IO(), 0u);
    EXPECT_STREQ(vsx_Current_IO_Name(), "B") << "closed, it stays current";
    // The current and the default interface are separate: 999 makes A current while the default
    // remains B.
    ASSERT_EQ(vs_Open_IO(999, nullptr), 0u);
    EXPECT_STREQ(vsx_Current_IO_Name(), "A");
    EXPECT_STREQ(vsx_Default_IO_Name(), "B");

    // The INTERFACE section's Name wins over CARD.
    std::ofstream(program_folder() + "vsLibrary.ini") << "[CARD]\nData=B\n[INTERFACE]\nName=A\n";
    ASSERT_EQ(vs_Load_Interface_Defaults(nullptr), 0u);
    EXPECT_STREQ(vsx_Default_IO_Name(), "A");
}

TEST(Registry, FirmwareVersionIsTheCurrentOpenInterfacesFromItsSatellite) {
    // vsDACMinimal lacks the optional exports, as an older satellite does.
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}, {"vsDACMinimal", ""}},
                        {recorder_cfg("names=A,B\nfirmware=2.\n"), {module_file("vsDACMinimal") + ".cfg", "names=M\n"}});
    EXPECT_STREQ(vsx_Firmware_Version(), "") << "nothing current";
    ASSERT_EQ(vs_Open_IO(0, "B"), 0u);
    // The configured text "2." is followed by the position of the interface, so B, the second,
    // reports 2.1 and A reports 2.0. The answer therefore shows which interface was asked.
    EXPECT_STREQ(vsx_Firmware_Version(), "2.1");
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    EXPECT_STREQ(vsx_Firmware_Version(), "2.0");
    ASSERT_EQ(vs_Close_IO(), 0u);
    EXPECT_STREQ(vsx_Firmware_Version(), "") << "closed";
    ASSERT_EQ(vs_Open_IO(0, "M"), 0u);
    EXPECT_STREQ(vsx_Firmware_Version(), "") << "a satellite without the export";

    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    { std::ofstream(recorder_path() + ".cfg") << "names=A,B\nfirmware=2.\nthrow_in=vsGetFirmwareVersion\n"; }
    // The new configuration takes effect without a rescan, and the exception ends in an empty
    // string, the same answer as for a satellite without the export.
    EXPECT_STREQ(vsx_Firmware_Version(), "") << "a satellite that throws";
}

TEST(Registry, AlreadyOpenIsRefusedWithoutListOpenInterfaces) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n"), ini("[INTERFACE]\nListOpenInterfaces=0\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    ASSERT_EQ(vs_Open_IO(0, "B"), 0u);
    // B became current after A was opened, so the refusal concerns an interface that is open but
    // not current, and it must not change which one is current.
    EXPECT_EQ(vs_Open_IO(0, "A"), vs_Err_IO_In_Use);
    uint32_t handle = 0;
    vs_Get_Handle(&handle);
    EXPECT_EQ(handle, recorder_record(1)->Handle) << "B stays current";

    char buffer[64] = {};
    vs_Query_IO(0, buffer, sizeof buffer);
    // A and B are both open, so the list is empty, although the count still includes them.
    EXPECT_EQ(vs_Name_IO(1), nullptr) << "open interfaces are not listed";
    EXPECT_EQ(vs_Count_IO(), 2u) << "but they are counted";
}

TEST(Registry, OpenFailuresRestoreThePreviousInterface) {
    struct Case {
        const char* cfg;
        vs_Result expected;
    } cases[] = {
        {"names=A,B\ninit_result=4610\n", 4610},
        {"names=A,B\ninit_opens=0\n", vs_Err_IO_Init_Failed},
        {"names=A,B\nthrow_in=IInit\n", vs_Err_IO_Start_Failed},
    };
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}});
    // Every case begins with a working configuration, opens A and then swaps in the failing one,
    // so it is the opening of B that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        { std::ofstream(recorder_path() + ".cfg") << "names=A,B\n"; }
        // Code 88 makes the query rescan the satellites, which clears the effect of the previous
        // case.
        ASSERT_EQ(vs_Query_IO(88, nullptr, 0), 0u) << "rescan with the good configuration";
        ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
        { std::ofstream(recorder_path() + ".cfg") << c.cfg; }
        EXPECT_EQ(vs_Open_IO(0, "B"), c.expected);
        uint32_t handle = 0;
        ASSERT_EQ(vs_Get_Handle(&handle), 0u);
        EXPECT_EQ(handle, recorder_record(0)->Handle);
        // A has to be closed here, because an interface left open would be opened again by the
        // next case's rescan.
        vs_Close_IO();
    }
}

TEST(Registry, CloseKeepsTheInterfaceCurrentAndRefusesASecondClose) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\n")});
    // Nothing has been opened yet. The later refusal returns the same code for a current but
    // closed interface, and there the log line names the reason.
    EXPECT_EQ(vs_Close_IO(), vs_Err_IO_Not_Initiated);
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    vs_Set_Debug_Level(4, 1);
    EXPECT_EQ(vs_Close_IO(), 0u);
    EXPECT_EQ(recorder_record(0)->Open, 0);
    EXPECT_EQ(vs_Close_IO(), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(log_lines().back(), "xxxxxxxx - WARN: vsLibrary   - Unopen interface sent to _Close_IO");
    uint32_t handle = 0;
    EXPECT_EQ(vs_Get_Handle(&handle), 0u);
    EXPECT_EQ(handle, recorder_record(0)->Handle);
}

TEST(Registry, GetHandleChecksItsPointerFirst) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}});
    // Nothing is open either, so this code rather than Not_Initiated shows that the pointer is
    // checked first.
    EXPECT_EQ(vs_Get_Handle(nullptr), vs_Err_Buffer_Exception);
    uint32_t handle = 12345;
    EXPECT_EQ(vs_Get_Handle(&handle), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(handle, 12345u);
}

TEST(Registry, SetHandleSelectsAnyKnownInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n")});
    EXPECT_EQ(vs_Set_Handle(0xDEADBEEFu), vs_Err_Invalid_Handle);
    const uint32_t b = recorder_record(1)->Handle;
    // B has never been opened; selecting by handle requires only that the interface is known.
    ASSERT_EQ(vs_Set_Handle(b), 0u);
    uint32_t handle = 0;
    ASSERT_EQ(vs_Get_Handle(&handle), 0u);
    EXPECT_EQ(handle, b);
    EXPECT_EQ(calls().back(), "ISelect_Handle " + std::to_string(b)) << "the satellite acts on it too";
}

TEST(Registry, RescanKeepsOpenInterfacesOpenWithTheirHandles) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\n")});
    ASSERT_EQ(vs_Open_IO(0, "B"), 0u);
    VSInterface* before = recorder_record(1);
    const uint32_t handle = before->Handle;
    // These values are written straight into the record to mark it. Finding them afterwards shows
    // that the rescan carried the old contents into the new record.
    before->DevicePrivate = 42;
    before->Calibration.Wave_Offset = 0.25;

    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    // The record is fetched again because a rescan replaces the satellite's records, and the
    // earlier pointer is not used past this point.
    VSInterface* after = recorder_record(1);
    EXPECT_EQ(after->Open, 1);
    EXPECT_EQ(after->Handle, handle);
    EXPECT_EQ(after->DevicePrivate, 42u);
    EXPECT_EQ(after->Calibration.Wave_Offset, 0.25);
    EXPECT_EQ(recorder_record(0)->Open, 0);
    uint32_t current = 0;
    ASSERT_EQ(vs_Get_Handle(&current), 0u);
    EXPECT_EQ(current, handle) << "the same interface is current again";
    // Restoring the current interface includes telling the satellite, so the selection is the last
    // call of the rescan.
    EXPECT_EQ(calls().back(), "ISelect_Handle " + std::to_string(handle));
    EXPECT_EQ(vs_Set_Handle(handle), 0u);
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// vsTerminate closed the device, so the rescan opens the interface again
// rather than hand back the closed device; one that does not open again is
// reported closed.
TEST(Registry, RescanOpensOpenInterfacesAgainWithAFreshDevice) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A,B\nshow_device=1\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    ASSERT_EQ(vs_Set_Params(500, 1, 1), 0u);
    // With show_device set, the recorder adds a device number to its lines. It goes from @1 to @2
    // after the rescan and to @3 after the final open, so a stale device would show up as an old
    // number.
    EXPECT_TRUE(ends_with(calls().back(), " @1")) << calls().back();
    recorder_record(0)->Calibration.Wave_Offset = 0.25;

    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    const auto rescan = calls();
    ASSERT_GE(rescan.size(), 2u);
    // The reopening comes just before the last call of the rescan, in which the interface is
    // selected again.
    EXPECT_EQ(rescan[rescan.size() - 2], "IInit A");
    EXPECT_EQ(recorder_record(0)->Open, 1);
    EXPECT_EQ(recorder_record(0)->Calibration.Wave_Offset, 0.25) << "the calibration carries over";
    EXPECT_EQ(recorder_record(1)->Open, 0);
    ASSERT_EQ(vs_Set_Params(500, 1, 1), 0u);
    EXPECT_TRUE(ends_with(calls().back(), " @2")) << calls().back();

    // The satellite does not open it again: closed, and calls say so.
    { std::ofstream(recorder_path() + ".cfg") << "names=A,B\nshow_device=1\ninit_result=4610\n"; }
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    // A failed reopening must clear both the open flag and the device handle, so that the calls
    // below are refused and do not work on a device that is gone.
    EXPECT_EQ(recorder_record(0)->Open, 0);
    EXPECT_EQ(recorder_record(0)->DeviceHandle, nullptr);
    EXPECT_EQ(vs_Set_Params(500, 1, 1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Shut_Grating(1), vs_Err_IO_Not_Initiated);
    EXPECT_TRUE(ends_with(calls().back(), " @0 (closed)")) << calls().back();

    { std::ofstream(recorder_path() + ".cfg") << "names=A,B\nshow_device=1\n"; }
    // A closed interface is not lost: once the satellite accepts it again, an ordinary open brings
    // it back with a new device.
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    ASSERT_EQ(vs_Set_Params(500, 1, 1), 0u);
    EXPECT_TRUE(ends_with(calls().back(), " @3")) << calls().back();
}

// The same with a simulated USB controller, whose driver would have freed
// the old handle.
TEST(Registry, RescanKeepsAnOpenUsbControllerWorkingOnANewHandle) {
    const std::string sim_file = std::string("sim/") + vsp::d2xx_library_name();
    VS_IN_FRESH_PROGRAM({{"vsDACUSB", "usb"}},
                        {{sim_file, vsp::file_exists(built_simulator_path()) ? read_file(built_simulator_path()) : ""}});
    ASSERT_TRUE(sim().load(program_folder() + "sim" + vsp::separator() + vsp::d2xx_library_name()));
    const auto stale_uses = reinterpret_cast<decltype(&vsSim_StaleHandleUses)>(
        vsp::module_symbol(sim().module, "vsSim_StaleHandleUses"));
    ASSERT_NE(stale_uses, nullptr);
    ASSERT_EQ(sim().Configure(nullptr), 0);
    vs_Set_Lib_Path((program_folder() + "usb" + vsp::separator() + module_file("vsDACUSB")).c_str());
    // With scanning off, the usb folder named by LibPath is the one place searched, so no other
    // satellite can supply the interface.
    vs_Set_Lib_Scan(0);
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    ASSERT_EQ(vs_Open_IO(0, "Velospec USB S/N:VS000001"), 0u);
    EXPECT_STREQ(vsx_Firmware_Version(), "1.4");

    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    EXPECT_EQ(sim().IsOpen(0), 1) << "opened again";
    EXPECT_STREQ(vsx_Firmware_Version(), "1.4") << "read again on the new handle";
    EXPECT_EQ(sim().Powered(0), 1);
    // Commands from the opening and the rescan are discarded, so the single one found below must
    // come from vs_Set_Params.
    sim().ClearReceived(0);
    ASSERT_EQ(vs_Set_Params(500, 1, 1), 0u);
    const auto commands = sim().commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0][0], 12) << "set voltages";
    std::uint32_t grating = 0, in_slit = 0, out_slit = 0;
    EXPECT_EQ(vs_Get_Ready(&grating, &in_slit, &out_slit), 0u);
    EXPECT_EQ(vs_Close_IO(), 0u);
    EXPECT_EQ(sim().IsOpen(0), 0);
    EXPECT_STREQ(vsx_Firmware_Version(), "");
    // The count is read last so that it also covers the close, which would be another chance to
    // pass on a released handle.
    EXPECT_EQ(stale_uses(), 0u) << "no call reached the driver with a released handle";
}

TEST(Registry, RescanWithoutSatellitesLeavesNoCurrentInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\n")});
    ASSERT_EQ(vs_Open_IO(0, "A"), 0u);
    vs_Set_Lib_Scan(0);
    // A was open, but its satellite is not found again, so it cannot be restored and no interface
    // remains current. The query with code 88 runs the same rescan and returns the same error.
    EXPECT_EQ(vs_Reload_Satellites(), vs_Err_No_IO_Library);
    uint32_t handle = 0;
    EXPECT_EQ(vs_Get_Handle(&handle), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(vs_Query_IO(88, nullptr, 0), vs_Err_No_IO_Library);
}

TEST(Registry, SameSlitLimitsOverrideNarrowsBothSlits) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg("names=A\nlines=1200\n"), ini("[INTERFACE]\nSameSlitLimitsOverride=1\n")});
    ASSERT_EQ(vs_Query_IO(0, nullptr, 1), 0u);
    const CalibrationParams& c = recorder_record(0)->Calibration;
    // Both upper limits end at the same 31 while the minimum stays at 0. In the motion tests, with
    // the same 1200 lines, 32 is already refused for the output slit.
    EXPECT_EQ(c.MaxInSlit, 31u);
    EXPECT_EQ(c.MaxOutSlit, 31u);
    EXPECT_EQ(c.MinInSlit, 0u);
}

TEST(Registry, LoadWithTheDummyListsItsEightInterfaces) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    char buffer[512] = {};
    ASSERT_EQ(vs_Query_IO(0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(vs_Name_IO(1), "1200 Line Dummy Velospec");
    EXPECT_STREQ(vs_Name_IO(8), "2600 Line Dummy Velospec");
    // The interface is chosen by its full name and is not the first in the list, so success does
    // not rest on a fallback to the first one.
    ASSERT_EQ(vs_Open_IO(0, "2000 Line Dummy Velospec"), 0u);
    EXPECT_EQ(vs_Close_IO(), 0u);
}

TEST(Registry, SettingsFileSetsLoggingAtLoad) {
    VS_IN_FRESH_PROGRAM({}, {ini("[INTERFACE]\nDebugLevel=4\nTimeStampLog=0\n")});
    // No export is called before this: the level from the settings file must be in force during
    // load for the first line to be written.
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "xxxxxxxx - INFO: vsLibrary   - Debug parameters set from " + program_folder() +
                            "vsLibrary.ini  Level:4");
}

TEST(Registry, NegativeDebugLevelLoadsWithLoggingOff) {
    VS_IN_FRESH_PROGRAM({}, {ini("[INTERFACE]\nDebugLevel=-1\n")});
    // A negative level must count as logging off and must not be taken as a large unsigned number
    // that would turn every line on.
    EXPECT_TRUE(log_lines().empty());
}

}  // namespace
