// Finding, binding and starting satellites, each case in a program folder of
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vsFreshProgram.h"
#include "vsRecorder.h"
#include "vsLibrary.h"
#include "vsPlatform.h"

using namespace vs::test;

namespace {

const std::string kSep(1, vsp::separator());

int count_lines_containing(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Points the search at `sub` of the program folder only, then rescans.
vs_Result rescan_only(const std::string& sub, const std::string& module) {
    vs_Set_Lib_Path((program_folder() + sub + kSep + module_file(module)).c_str());
    vs_Set_Lib_Scan(0);
    return vs_Reload_Satellites();
}

TEST(Loader, FindsTheDummyInTheProgramFolderAtLoad) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    EXPECT_EQ(vs_Count_IO(), 8u);
}

TEST(Loader, NothingIsSearchedWithScanningOffAndNoPath) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    vs_Set_Lib_Scan(0);
    EXPECT_EQ(vs_Reload_Satellites(), vs_Err_No_IO_Library);
    EXPECT_EQ(vs_Count_IO(), 0u);
}

TEST(Loader, LibPathIsSearchedFirstAndTheProgramFolderOnlyOnce) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}, {"vsDACRecorder", "first"}});
    vs_Set_Debug_Level(4, 0);
    vs_Set_Lib_Path((program_folder() + "first" + kSep + module_file("vsDACRecorder")).c_str());
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    EXPECT_EQ(vs_Count_IO(), 10u);
    char names[256] = {};
    vs_Query_IO(0, names, sizeof names);
    EXPECT_EQ(std::string(names).substr(0, 22), "Recorder A\tRecorder B\t") << "load order follows the search";

    // With the program folder as LibPath, it is searched once.
    vs_Set_Debug_Level(0, 0);
    vs_Set_Debug_Level(4, 0);  // a new log file
    vs_Set_Lib_Path((program_folder() + module_file("vsDACDummy")).c_str());
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    EXPECT_EQ(count_lines_containing(log_lines(), "Searching " + program_folder() + " for"), 1);
}

TEST(Loader, SetLibPathWantsAFile) {
    VS_IN_FRESH_PROGRAM({});
    vs_Set_Debug_Level(1, 0);
    EXPECT_EQ(vs_Set_Lib_Path(program_folder().c_str()), 0u);
    EXPECT_EQ(log_lines().back(), "xxxxxxxx - ERRO: vsLibrary   - " + program_folder() + " cannot be found");
    vs_Set_Lib_Scan(0);
    EXPECT_EQ(vs_Reload_Satellites(), vs_Err_No_IO_Library) << "LibPath stayed empty";
}

TEST(Loader, SameFileNameInTwoFoldersLoadsTheFirstAndReportsTheSecond) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", "a"}, {"vsDACRecorder", ""}});
    const std::string first = program_folder() + "a" + kSep + module_file("vsDACRecorder");
    const std::string second = program_folder() + module_file("vsDACRecorder");
    vs_Set_Lib_Path(first.c_str());
    take_message_boxes();
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    EXPECT_EQ(vs_Count_IO(), 2u);
    std::string lowered = first;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(take_message_boxes(),
              std::vector<std::string>{"vsLibrary Error.|Velospec library has already loaded: \r\n  " + lowered +
                                       "\r\nso it is ignoring the duplicate it found at: \r\n  " + second});
}

TEST(Loader, FailedSatellitesAreReportedAndSkipped) {
    VS_IN_FRESH_PROGRAM({{"vsDACBroken", "bad"},
                         {"vsDACRecorder", "bad"},
                         {"vsDACMinimal", "bad"}},
                        {{"bad/vsDACRecorder" + std::string(vsp::module_suffix()) + ".cfg", "query_result=1\n"}});
    const std::string bad = program_folder() + "bad" + kSep;
    take_message_boxes();
    ASSERT_EQ(rescan_only("bad", "vsDACMinimal"), 0u);
    auto boxes = take_message_boxes();
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "vsLibrary Error.|Library interface load failed:\r\n" + bad + module_file("vsDACBroken"),
                         "vsLibrary Error.|Query Interface failed:\r\n" + bad + module_file("vsDACRecorder"),
                     }));
    EXPECT_EQ(vs_Count_IO(), 2u) << "only the satellite without vsSetDebug loaded";
    EXPECT_EQ(recorder_calls(bad + module_file("vsDACRecorder")),
              (std::vector<std::string>{"vsInitiate", "vsQueryInterfaces"}))
        << "unloaded without vsTerminate";
}

TEST(Loader, FaultsWhileStartingASatelliteUnloadIt) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", "x"}},
                        {{"x/vsDACRecorder" + std::string(vsp::module_suffix()) + ".cfg", "throw_in=vsInitiate\n"}});
    const std::string full = program_folder() + "x" + kSep + module_file("vsDACRecorder");
    take_message_boxes();
    EXPECT_EQ(rescan_only("x", "vsDACRecorder"), vs_Err_No_IO_Library);
    EXPECT_EQ(take_message_boxes(), std::vector<std::string>{"vsLibrary Error.|" + full + " initiate interface exception"});
}

TEST(Loader, DebugLevelReachesSatellitesThroughTheirSink) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", ""}});
    const std::string full = program_folder() + module_file("vsDACRecorder");
    vs_Set_Debug_Level(3, 0);
    vs_Set_Debug_Level(0, 0);
    const auto received = recorder_calls(full);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[received.size() - 2], "vsSetDebug(sink)");
    EXPECT_EQ(received.back(), "vsSetDebug(null)");
}

TEST(Loader, SatelliteLinesReachTheLogWithTheirOwnPrefix) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", ""}});
    vs_Set_Debug_Level(3, 0);
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    const auto lines = log_lines();
    EXPECT_EQ(count_lines_containing(lines, "INFO: vsDACRecorder - debug on"), 1)
        << "sent by vsSetDebug once the file is open";
}

}  // namespace
