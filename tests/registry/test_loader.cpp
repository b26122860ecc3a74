// Finding, binding and starting satellites, each case in a program folder of
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vsFreshProgram.h"
#include "vsRecorder.h"
#include "vsLibrary.h"
#include "vsPlatform.h"

using namespace vs::test;
namespace fs = std::filesystem;

namespace {

// Each test lays out satellites, and sometimes their configuration files, in folders of a fresh
// program and then looks at what the library made of them. The library scans once at load; most
// tests then set a path or switch scanning off and call for a reload. Outcomes are read from the
// interface count, the message boxes, the log, the scan report and the recorder's list of calls.
// Message boxes pile up until they are taken, so tests that compare them first discard those from
// the load.
const std::string kSep(1, vsp::separator());

// This counts lines, not occurrences, so a line holding the text twice still counts once.
int count_lines_containing(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

std::string lowered(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can give for bytes outside ASCII.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

#ifdef _WIN32
// A satellite as built, seen from a test program in <build>/bin; nothing in a
// fresh program folder, where the build is not beside the program.
std::string built_satellite(const std::string& name) {
    const fs::path path = fs::path(vsp::executable_path()).parent_path().parent_path() / "satellites" / module_file(name);
    // An empty result doubles as the signal that there is nothing to place, which PlacedFile acts
    // on.
    return fs::exists(path) ? read_file(path.string()) : std::string();
}

// A file outside the program folder for the life of the object, made by the
// test's parent process, which has the build beside it.
struct PlacedFile {
    std::string path;
    bool placed = false;
    PlacedFile(std::string where, const std::string& content) : path(std::move(where)) {
        // With no content, `placed` stays false, so the destructor does not delete a file that
        // this object never wrote. The path is kept all the same, for use in expected texts.
        if (content.empty()) return;
        std::ofstream(path, std::ios::binary) << content;
        placed = true;
    }
    ~PlacedFile() {
        // The overload with an error code does not throw when the removal fails, which matters in
        // a destructor.
        std::error_code ignored;
        if (placed) fs::remove(path, ignored);
    }
    // A copy would remove the same file a second time, or while the other object still needs it.
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;
};
#endif

// Points the search at `sub` of the program folder only, then rescans.
vs_Result rescan_only(const std::string& sub, const std::string& module) {
    // The path names one file, but the search covers the folder that holds it, so other satellites
    // in `sub` are tried as well.
    vs_Set_Lib_Path((program_folder() + sub + kSep + module_file(module)).c_str());
    vs_Set_Lib_Scan(0);
    return vs_Reload_Satellites();
}

TEST(Loader, FindsTheDummyInTheProgramFolderAtLoad) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    // No reload is called here: the count comes from the scan that ran when the library was
    // loaded.
    EXPECT_EQ(vs_Count_IO(), 8u);
}

TEST(Loader, NothingIsSearchedWithScanningOffAndNoPath) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    // The dummy has already been loaded by the first scan, so the count of 0 also shows that a
    // reload without search folders drops what was there.
    vs_Set_Lib_Scan(0);
    EXPECT_EQ(vs_Reload_Satellites(), vs_Err_No_IO_Library);
    EXPECT_EQ(vs_Count_IO(), 0u);
}

TEST(Loader, LibPathIsSearchedFirstAndTheProgramFolderOnlyOnce) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}, {"vsDACRecorder", "first"}});
    vs_Set_Debug_Level(4, 0);
    vs_Set_Lib_Path((program_folder() + "first" + kSep + module_file("vsDACRecorder")).c_str());
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    // The recorder offers two interfaces and the dummy eight.
    EXPECT_EQ(vs_Count_IO(), 10u);
    char names[256] = {};
    vs_Query_IO(0, names, sizeof names);
    // Each recorder name has 10 characters and a tab, which makes 22 for the two. They come first
    // because LibPath is searched before the program folder.
    EXPECT_EQ(std::string(names).substr(0, 22), "Recorder A\tRecorder B\t") << "load order follows the search";

    // With the program folder as LibPath, it is searched once.
    vs_Set_Debug_Level(0, 0);
    vs_Set_Debug_Level(4, 0);  // a new log file
    vs_Set_Lib_Path((program_folder() + module_file("vsDACDummy")).c_str());
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    // The log was restarted after the first reload, so this count covers the second one alone,
    // where LibPath and the program folder are the same place.
    EXPECT_EQ(count_lines_containing(log_lines(), "Searching " + program_folder() + " for"), 1);
}

TEST(Loader, SetLibPathWantsAFile) {
    VS_IN_FRESH_PROGRAM({});
    vs_Set_Debug_Level(1, 0);
    // A folder is not accepted, yet the call still returns 0; the refusal shows in the log and in
    // the failing reload below.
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
    // Boxes left from the scan at load are thrown away, so the comparison sees those of the reload
    // only.
    take_message_boxes();
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    EXPECT_EQ(vs_Count_IO(), 2u);
    // The folder "a" comes first in the search and wins. The box shows the path already loaded in
    // lower case and the duplicate's path as it was found.
    EXPECT_EQ(take_message_boxes(),
              std::vector<std::string>{"vsLibrary Error.|Velospec library has already loaded: \r\n  " + lowered(first) +
                                       "\r\nso it is ignoring the duplicate it found at: \r\n  " + second});
}

TEST(Loader, FailedSatellitesAreReportedAndSkipped) {
    // All three lie in a subfolder that the scan at load does not look into, so their failures
    // first appear in the rescan.
    VS_IN_FRESH_PROGRAM({{"vsDACBroken", "bad"},
                         {"vsDACRecorder", "bad"},
                         {"vsDACMinimal", "bad"}},
                        {{"bad/vsDACRecorder" + std::string(vsp::module_suffix()) + ".cfg", "query_result=1\n"}});
    const std::string bad = program_folder() + "bad" + kSep;
    take_message_boxes();
    ASSERT_EQ(rescan_only("bad", "vsDACMinimal"), 0u);
    auto boxes = take_message_boxes();
    // The order in which a folder lists its files is not fixed, so the boxes are sorted before the
    // comparison.
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "vsLibrary Error.|Library interface load failed:\r\n" + bad + module_file("vsDACBroken"),
                         "vsLibrary Error.|Query Interface failed:\r\n" + bad + module_file("vsDACRecorder"),
                     }));
    EXPECT_EQ(vs_Count_IO(), 2u) << "only the satellite without vsSetDebug loaded";
    // The recorder was started and asked for its interfaces, and its result of 1 ended the attempt
    // there. A vsTerminate line would show up as a third entry.
    EXPECT_EQ(recorder_calls(bad + module_file("vsDACRecorder")),
              (std::vector<std::string>{"vsInitiate", "vsQueryInterfaces"}))
        << "unloaded without vsTerminate";
}

// Each folder searched, in order, with a line for every candidate file.
TEST(Loader, ScanReportNamesEachFolderAndWhatItFoundThere) {
    VS_IN_FRESH_PROGRAM({{"vsDACBroken", "bad"}, {"vsDACRecorder", "bad"}, {"vsDACMinimal", "bad"}, {"vsDACMinimal", ""}},
                        {{"bad/vsDACRecorder" + std::string(vsp::module_suffix()) + ".cfg", "query_result=1\n"},
                         {"bad/" + module_file("vsDACJunk"), "not a module"}});
    const std::string bad = program_folder() + "bad" + kSep;
    vs_Set_Lib_Path((bad + module_file("vsDACMinimal")).c_str());
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    take_message_boxes();
    ASSERT_GE(vsx_Scan_Folder_Count(), 2u);
    EXPECT_EQ(vsx_Scan_Folder(0), bad);
    EXPECT_EQ(vsx_Scan_Folder(1), program_folder());

    auto lines_of = [](const std::string& findings) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // For "a\nb\n" the feeds are at 1 and 3, so `start` moves from 0 to 2 and then to 4, the
        // length of the text. A last line without a feed would leave `start` short of the end and
        // fail the check after the loop.
        for (std::size_t end; (end = findings.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(findings.substr(start, end - start));
        EXPECT_EQ(start, findings.size()) << "every line ends in a line feed";
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    auto found = lines_of(vsx_Scan_Folder_Findings(0));
    ASSERT_EQ(found.size(), 4u);
    const std::string junk = "refused\t" + module_file("vsDACJunk") + "\tthe system cannot load it (error ";
    // In sorted order the loaded line comes first, then the refused ones by name: Broken, Junk,
    // Recorder. That puts the junk file at index 2. Just its beginning is compared because the
    // error number depends on the system, and the line is then removed so that the others can be
    // matched in full.
    EXPECT_EQ(found[2].substr(0, junk.size()), junk);
    found.erase(found.begin() + 2);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "loaded\t" + module_file("vsDACMinimal"),
                         "refused\t" + module_file("vsDACBroken") + "\tlacks a satellite entry point",
                         "refused\t" + module_file("vsDACRecorder") + "\tvsQueryInterfaces returned 1",
                     }));
    EXPECT_EQ(lines_of(vsx_Scan_Folder_Findings(1)),
              std::vector<std::string>{"refused\t" + module_file("vsDACMinimal") + "\tduplicate of " + bad +
                                       module_file("vsDACMinimal")});
    // The count itself is the first index past the end; it must yield an empty string, not a null
    // pointer.
    const std::uint32_t past = vsx_Scan_Folder_Count();
    EXPECT_STREQ(vsx_Scan_Folder(past), "");
    EXPECT_STREQ(vsx_Scan_Folder_Findings(past), "");

    vs_Set_Lib_Scan(0);
    vs_Set_Lib_Path(program_folder().c_str());  // no file: nothing searched
    // LibPath held a valid file until now, so this error shows that the refused folder cleared the
    // path and did not leave the old one in force.
    EXPECT_EQ(vs_Reload_Satellites(), vs_Err_No_IO_Library);
    EXPECT_EQ(vsx_Scan_Folder_Count(), 0u);
}

// The scan at load shows the same boxes as a rescan. A duplicate needs a
// second search folder: at load on Linux only the build-wide stand-ins for the
// Windows and system directories are, which other tests share, so there it
// is left to the rescan test above.
TEST(Loader, SatellitesThatFailAtLoadShowTheirBoxes) {
    const std::string box = "vsLibrary Error.|";
    const std::string junk = module_file("vsDACJunk");
#ifdef _WIN32
    const std::string system = vsp::with_separator(vsp::system_directory());
    // The file has to exist before the fresh program starts, because the duplicate must be met
    // during the scan at load. In the fresh program nothing is placed, but the object still
    // supplies the path for the expected box.
    const PlacedFile duplicate(system + module_file("vsDACDummy"), built_satellite("vsDACDummy"));
#endif
    VS_IN_FRESH_PROGRAM({{"vsDACBroken", ""}, {"vsDACRecorder", ""}, {"vsDACMinimal", ""}, {"vsDACDummy", ""}},
                        {recorder_cfg("query_result=1\n"),
                         {module_file("vsDACMinimal") + ".cfg", "throw_in=vsInitiate\n"},
                         {junk, "not a module"}});
    const std::string folder = program_folder();
    auto boxes = take_message_boxes();
    const std::string failed_load = std::string(vsp::library_file_name()) + " Error|System error code:";
    const std::string failed_load_end = " on LoadLibrary for " + folder + junk;
    const auto junk_box = std::find_if(boxes.begin(), boxes.end(), [&](const std::string& b) {
        // The system's error number and message stand between these two fixed parts, so only the
        // start and the end are compared. The size test keeps the subtraction in `compare` from
        // wrapping round on a short box.
        return b.rfind(failed_load, 0) == 0 && b.size() > failed_load_end.size() &&
               b.compare(b.size() - failed_load_end.size(), failed_load_end.size(), failed_load_end) == 0;
    });
    // This must stop the test, since erasing the end iterator on the next line would be undefined.
    ASSERT_NE(junk_box, boxes.end()) << "a file that is no module";
    boxes.erase(junk_box);
    std::sort(boxes.begin(), boxes.end());
    // Each box stands for a different stage: a missing entry point, a refused query and an
    // exception while starting. One satellite's failure must not hide the others or keep the dummy
    // from loading.
    std::vector<std::string> expected{
        box + "Library interface load failed:\r\n" + folder + module_file("vsDACBroken"),
        box + "Query Interface failed:\r\n" + folder + module_file("vsDACRecorder"),
        box + folder + module_file("vsDACMinimal") + " initiate interface exception",
    };
#ifdef _WIN32
    expected.push_back(box + "Velospec library has already loaded: \r\n  " + lowered(folder + module_file("vsDACDummy")) +
                       "\r\nso it is ignoring the duplicate it found at: \r\n  " + duplicate.path);
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(vs_Count_IO(), 8u) << "only the dummy loaded";
}

TEST(Loader, FaultsWhileStartingASatelliteUnloadIt) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", "x"}},
                        {{"x/vsDACRecorder" + std::string(vsp::module_suffix()) + ".cfg", "throw_in=vsInitiate\n"}});
    const std::string full = program_folder() + "x" + kSep + module_file("vsDACRecorder");
    take_message_boxes();
    // The failing satellite was the only one in reach, so nothing is left and the reload reports
    // that no library was found.
    EXPECT_EQ(rescan_only("x", "vsDACRecorder"), vs_Err_No_IO_Library);
    EXPECT_EQ(take_message_boxes(), std::vector<std::string>{"vsLibrary Error.|" + full + " initiate interface exception"});
}

TEST(Loader, DebugLevelReachesSatellitesThroughTheirSink) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", ""}});
    const std::string full = program_folder() + module_file("vsDACRecorder");
    // Logging is switched on and off again, so the last two recorded calls show both a sink being
    // handed over and its withdrawal.
    vs_Set_Debug_Level(3, 0);
    vs_Set_Debug_Level(0, 0);
    const auto received = recorder_calls(full);
    // The length is checked first because the index below would wrap round with fewer than two
    // entries.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[received.size() - 2], "vsSetDebug(sink)");
    EXPECT_EQ(received.back(), "vsSetDebug(null)");
}

TEST(Loader, SatelliteLinesReachTheLogWithTheirOwnPrefix) {
    VS_IN_FRESH_PROGRAM({{"vsDACRecorder", ""}});
    // The level is set before the reload, so the satellite is started with logging already on and
    // its own line can reach the file.
    vs_Set_Debug_Level(3, 0);
    ASSERT_EQ(vs_Reload_Satellites(), 0u);
    const auto lines = log_lines();
    EXPECT_EQ(count_lines_containing(lines, "INFO: vsDACRecorder - debug on"), 1)
        << "sent by vsSetDebug once the file is open";
}

}  // namespace
