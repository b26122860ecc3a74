// The log, the call frame and the record helpers, run in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vsFrame.h"
#include "vsFreshProgram.h"
#include "vsHandles.h"
#include "vsLibrary.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsState.h"

namespace fs = std::filesystem;
using namespace vs::lib;

namespace {

std::vector<std::pair<std::uint32_t, std::string>> g_received;
void record_callback(std::uint32_t level, const char* text) { g_received.emplace_back(level, text); }
// Plays a client callback that fails, to show that its exception does not get out of the library.
void throwing_callback(std::uint32_t, const char*) { throw std::runtime_error("refused"); }

// Gives each test an attached library and no log file to start with. The debug level, callback,
// time stamp switch and current interface belong to the whole process, so TearDown resets them or
// they would leak into the next test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // remove_all also clears a folder standing in the file's place, which one of the tests
        // creates.
        fs::remove_all(log_path());
        g_received.clear();
        library_attach();
    }
    void TearDown() override {
        // Detaching closes the log. That has to happen before the file is removed below, since
        // Windows can refuse to delete a file that is open.
        library_detach();
        vs_Set_Debug_Level(0, 0);
        vs_Install_Debug_Callback(nullptr);
        log::set_time_stamps(false);
        state().current = nullptr;
        fs::remove_all(log_path());
    }
    static fs::path log_path() { return fs::path(log::program_folder()) / "vsLibrary.txt"; }
    static std::string log_text() {
        // Binary mode keeps CR LF as written, so that log_lines can check the line ends on every
        // platform.
        std::ifstream in(log_path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        const std::string text = log_text();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        // After the loop, start is just past the last CR LF. Any text beyond it is an unfinished
        // line, while an empty file passes with 0 on both sides.
        EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
        return lines;
    }
};

// An ordinary line passes when its level is at most the debug level, even for a number without a
// name: 7 passes at 9 but not at 4. Call lines ignore the level and need the lowest bit of
// call_entry, so 1 lets them through at level 0 and 2 does not at level 3.
TEST_F(LogTest, FilterPassesLevelsUpToTheDebugLevelAndCallLinesOnlyWithTheirBit) {
    struct Case {
        std::int32_t level;
        std::uint32_t call_entry;
        std::uint32_t line_level;
        bool written;
    } cases[] = {
        {2, 0, VS_LOG_INFO, false}, {2, 0, VS_LOG_ERRO, true},  {2, 0, VS_LOG_WARN, true},
        {3, 0, VS_LOG_CALL, false}, {4, 0, VS_LOG_VERB, true},  {0, 1, VS_LOG_CALL, true},
        {0, 1, VS_LOG_ERRO, false}, {3, 1, VS_LOG_INFO, true},  {3, 1, VS_LOG_VERB, false},
        {3, 2, VS_LOG_CALL, false}, {9, 0, 7, true},            {4, 0, 7, false},
    };
    vs_Install_Debug_Callback(record_callback);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.call_entry << " line " << c.line_level);
        vs_Set_Debug_Level(c.level, c.call_entry);
        // Cleared after the level is set, so that only the probe line is counted.
        g_received.clear();
        log::write(c.line_level, "probe");
        EXPECT_EQ(g_received.size(), c.written ? 1u : 0u);
        vs_Set_Debug_Level(0, 0);
    }
    vs_Set_Debug_Level(0, 1);
    // The call switch is kept as bit 0x8000 beside the level, so the combined value is not zero
    // although the level is.
    EXPECT_EQ(log::level(), 0x8000u);
}

TEST_F(LogTest, LineFormatWithoutTimeStampsAndEveryTag) {
    vs_Set_Debug_Level(4, 1);
    log::write(VS_LOG_ERRO, "e");
    log::write(VS_LOG_WARN, "w");
    log::write(VS_LOG_INFO, "i");
    log::write(VS_LOG_VERB, "v");
    log::write(VS_LOG_CALL, "c");
    // Level 0 is below any threshold and so passes the filter, but it has no tag and prints
    // question marks.
    log::write(0, "zero");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "xxxxxxxx - ERRO: vsLibrary   - e",
                               "xxxxxxxx - WARN: vsLibrary   - w",
                               "xxxxxxxx - INFO: vsLibrary   - i",
                               "xxxxxxxx - VERB: vsLibrary   - v",
                               "xxxxxxxx - CALL: vsLibrary   - c",
                               "xxxxxxxx - ????: vsLibrary   - zero",
                           }));
}

TEST_F(LogTest, TimeStampsAreMillisecondsSinceLoadInEightDigits) {
    log::set_time_stamps(true);
    vs_Set_Debug_Level(3, 0);
    // The clock started no later than SetUp, so after this pause the stamp must be at least 20.
    // There is no upper limit, because a busy machine may take longer.
    vsp::sleep_ms(20);
    log::write(VS_LOG_INFO, "stamped");
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string stamp = lines[0].substr(0, 8);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(8), " - INFO: vsLibrary   - stamped");
    EXPECT_GE(std::stoul(stamp), 20u);
}

TEST_F(LogTest, FileIsFlushedPerLineAndRestartsWhenLoggingIsSwitchedBackOn) {
    vs_Set_Debug_Level(3, 0);
    log::write(VS_LOG_INFO, "first");
    EXPECT_EQ(log_text(), "xxxxxxxx - INFO: vsLibrary   - first\r\n");  // still open, already on disk
    // Level 0 closes the file. Raising the level again opens nothing by itself; the next line
    // does, and it empties the file, so "first" is gone once "second" is written.
    vs_Set_Debug_Level(0, 0);
    vs_Set_Debug_Level(3, 0);
    EXPECT_EQ(log_text(), "xxxxxxxx - INFO: vsLibrary   - first\r\n") << "opened by the next line only";
    log::write(VS_LOG_INFO, "second");
    EXPECT_EQ(log_text(), "xxxxxxxx - INFO: vsLibrary   - second\r\n");
}

// Where vsLibrary.txt cannot be made beside the program, the log goes to the
// user's log folder and says so first; the callback hears every line either way.
TEST_F(LogTest, UnwritableProgramFolderLogsInTheUserFolderAndTheCallbackHearsEveryLine) {
    vs::test::TempFolder state_home;
#if !defined(_WIN32)
    // Points the user's log folder into the temporary one, so that a real log is left alone. It
    // has to be set before user_log_folder is asked below.
    setenv("XDG_STATE_HOME", state_home.path.string().c_str(), 1);
#endif
    const fs::path user_log = fs::path(vsp::user_log_folder()) / "vsLibrary.txt";
    fs::remove(user_log);
    // Opening a file fails where a folder has its name, even for an account that ignores file
    // permissions.
    fs::create_directory(log_path());  // a folder in the file's place
    EXPECT_EQ(vsx_Log_File(), user_log.string()) << "told before a line is written";
    vs_Install_Debug_Callback(record_callback);
    // Drops the announcement made on installing, which is not part of the expected list.
    g_received.clear();
    vs_Set_Debug_Level(3, 0);
    log::write(VS_LOG_INFO, "moved");
    log::satellite_sink(VS_LOG_INFO, "vsDACDummy  - hello");
    const std::string note = "xxxxxxxx - WARN: vsLibrary   - " + log_path().string() +
                             " cannot be written; the log is " + user_log.string();
    // The note comes first because the first line written is what opens the log. Its tag is WARN,
    // yet the callback is given 3, as for the INFO lines.
    const std::vector<std::pair<std::uint32_t, std::string>> heard{
        {3, note}, {3, "xxxxxxxx - INFO: vsLibrary   - moved"}, {3, "xxxxxxxx - INFO: vsDACDummy  - hello"}};
    EXPECT_EQ(g_received, heard);
    EXPECT_EQ(vsx_Log_File(), user_log.string());
    // Switching logging off closes the file, so it can be read to its end and then removed.
    vs_Set_Debug_Level(0, 0);
    std::ifstream in(user_log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), note + "\r\nxxxxxxxx - INFO: vsLibrary   - moved\r\nxxxxxxxx - INFO: vsDACDummy  - hello\r\n");
    in.close();
    fs::remove(user_log);
    fs::remove(log_path());

    // The choice of folder is made afresh when logging restarts, so the log returns to the program
    // folder now that the obstacle is gone.
    vs_Set_Debug_Level(3, 0);
    log::write(VS_LOG_INFO, "beside again");
    EXPECT_EQ(log_text(), "xxxxxxxx - INFO: vsLibrary   - beside again\r\n") << "a writable folder as before";
    EXPECT_EQ(vsx_Log_File(), log_path().string());
    EXPECT_FALSE(fs::exists(user_log));

#if !defined(_WIN32)
    // No file anywhere: the callback alone, told so once; each line tries again.
    vs_Set_Debug_Level(0, 0);
    fs::remove(log_path());
    fs::create_directory(log_path());
    // A plain file serves as the state folder, so nothing can be created beneath it and the second
    // place fails too.
    std::ofstream(state_home.path / "file");
    setenv("XDG_STATE_HOME", (state_home.path / "file").string().c_str(), 1);
    g_received.clear();
    vs_Set_Debug_Level(3, 0);
    log::write(VS_LOG_INFO, "one");
    log::write(VS_LOG_INFO, "two");
    // Three entries are the note, "one" and "two": the second line tries the file again but does
    // not repeat the note.
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_STREQ(vsx_Log_File(), "");
    EXPECT_NE(g_received[0].second.find("cannot be written, nor a file in the user's log folder; lines reach the "
                                        "debug callback only"),
              std::string::npos)
        << g_received[0].second;
    EXPECT_EQ(g_received[2].second, "xxxxxxxx - INFO: vsLibrary   - two");
    vs_Set_Debug_Level(0, 0);
    fs::remove(log_path());
    // Later tests must not inherit a path into state_home, which is deleted when this test
    // returns.
    unsetenv("XDG_STATE_HOME");
#endif
}

TEST_F(LogTest, CallbackGetsLevelThreeAndTheWholeLine) {
    vs_Set_Debug_Level(4, 0);
    vs_Install_Debug_Callback(record_callback);
    g_received.clear();
    log::write(VS_LOG_ERRO, "boom");
    ASSERT_EQ(g_received.size(), 1u);
    // The number passed is 3 although the line is an error; the true level can be read only from
    // the tag in the text.
    EXPECT_EQ(g_received[0].first, 3u);
    EXPECT_EQ(g_received[0].second, "xxxxxxxx - ERRO: vsLibrary   - boom");
}

// The bare text goes straight to the new callback. The second copy takes the normal route through
// the filter, and arrives because level 4 admits INFO.
TEST_F(LogTest, InstallingACallbackAnnouncesItBareThenAsALogLine) {
    vs_Set_Debug_Level(4, 0);
    vs_Install_Debug_Callback(record_callback);
    EXPECT_EQ(g_received, (std::vector<std::pair<std::uint32_t, std::string>>{
                              {3, "Installing vsLibrary debug hook."},
                              {3, "xxxxxxxx - INFO: vsLibrary   - Installing vsLibrary debug hook."},
                          }));
    g_received.clear();
    vs_Install_Debug_Callback(nullptr);
    // This line still passes the filter, so an empty list shows that the callback is really gone.
    log::write(VS_LOG_INFO, "after removal");
    EXPECT_TRUE(g_received.empty());
}

TEST_F(LogTest, CallbackInstalledWhileLoggingIsOffOnlyHearsTheBareAnnouncement) {
    vs_Install_Debug_Callback(record_callback);
    // The bare announcement does not depend on the level; its log line is filtered out at level 0,
    // so no file appears either.
    EXPECT_EQ(g_received.size(), 1u);
    EXPECT_EQ(log::level(), 0u) << "installing leaves the level alone";
    EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(LogTest, ACallbackThatFailsItsFirstCallIsNotInstalled) {
    vs_Set_Debug_Level(3, 0);
    vs_Install_Debug_Callback(record_callback);
    // The bare announcement doubles as a trial call. It throws here, so the library keeps
    // record_callback, and the exception must not reach this test.
    vs_Install_Debug_Callback(throwing_callback);
    g_received.clear();
    log::write(VS_LOG_INFO, "still here");
    EXPECT_EQ(g_received.size(), 1u) << "the previous callback stays";
}

TEST_F(LogTest, SatelliteLinesKeepTheirOwnPrefixAndNeedALibraryLineFirst) {
    vs_Set_Debug_Level(3, 0);
    // A satellite line does not open the log. Before the first library line it is dropped, not
    // stored, which is why it is missing from the list below.
    log::satellite_sink(VS_LOG_INFO, "vsDACDummy  - too early");
    EXPECT_FALSE(fs::exists(log_path()));
    log::write(VS_LOG_INFO, "library");
    log::satellite_sink(VS_LOG_INFO, "vsDACDummy  - hello");
    log::write(VS_LOG_INFO, "library again");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "xxxxxxxx - INFO: vsLibrary   - library",
                               "xxxxxxxx - INFO: vsDACDummy  - hello",
                               "xxxxxxxx - INFO: vsLibrary   - library again",
                           }));
}

TEST_F(LogTest, UnloadClosesTheLogAndRemovesTheCallback) {
    // Call lines are switched on so that unloading leaves its own _vsIO_Term entry in the file.
    vs_Set_Debug_Level(3, 1);
    vs_Install_Debug_Callback(record_callback);
    library_detach();
    EXPECT_FALSE(log::on());
    g_received.clear();
    log::write(VS_LOG_ERRO, "after unload");
    EXPECT_TRUE(g_received.empty());
    // That entry is still the last one, so the line written after unloading did not reach the
    // file.
    EXPECT_EQ(log_lines().back(), "xxxxxxxx - CALL: vsLibrary   - _vsIO_Term()");
    // TearDown detaches once more, so the library is attached again to keep the calls paired.
    library_attach();
}

// Each call writes two lines, a blank one as a separator and then the call itself. Eight calls
// therefore give 16 lines, with the texts at the odd positions.
TEST_F(LogTest, CallLinesFormatEachKindOfArgument) {
    vs_Set_Debug_Level(0, 1);
    int target = 0;
    frame::call("vs_Set_Params", 550.0, 2.0, 2.0);
    frame::call("vs_Shut_Grating", frame::Flag{1});
    frame::call("vs_Shut_In_Slit", frame::Flag{0});
    frame::call("vs_Count_IO");
    frame::call("vs_Query_IO", 7u, static_cast<const void*>(nullptr), 4096u);
    frame::call("vs_Open_IO", 0u, "Dummy 1");
    // Numbers are shown with up to 15 significant digits, so this one is rounded to
    // 512.345678901235, and 550.0 above prints as 550.
    frame::call("vs_Wavelength_To_Voltage", 512.345678901234567);
    frame::call("vs_Get_Ready", static_cast<const void*>(&target));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "xxxxxxxx - CALL: vsLibrary   -   ");
    EXPECT_EQ(lines[1], "xxxxxxxx - CALL: vsLibrary   - vs_Set_Params(550,2,2)");
    EXPECT_EQ(lines[3], "xxxxxxxx - CALL: vsLibrary   - vs_Shut_Grating(True)");
    EXPECT_EQ(lines[5], "xxxxxxxx - CALL: vsLibrary   - vs_Shut_In_Slit(False)");
    EXPECT_EQ(lines[7], "xxxxxxxx - CALL: vsLibrary   - vs_Count_IO()");
    EXPECT_EQ(lines[9], "xxxxxxxx - CALL: vsLibrary   - vs_Query_IO(7,0x0000000000000000,4096)");
    EXPECT_EQ(lines[11], "xxxxxxxx - CALL: vsLibrary   - vs_Open_IO(0,Dummy 1)");
    EXPECT_EQ(lines[13], "xxxxxxxx - CALL: vsLibrary   - vs_Wavelength_To_Voltage(512.345678901235)");
    EXPECT_EQ(lines[15], "xxxxxxxx - CALL: vsLibrary   - vs_Get_Ready(" + vs::core::format_address(&target) + ")");
    // Addresses are padded to 16 upper-case hexadecimal digits, whatever their value.
    EXPECT_EQ(vs::core::format_address(reinterpret_cast<void*>(std::uintptr_t{0xABCDEF})), "0x0000000000ABCDEF");
}

TEST_F(LogTest, CurrentInterfaceCheck) {
    vs_Set_Debug_Level(4, 0);
    // Without a current interface the check returns null and logs the reason at INFO level, so a
    // caller has to test the result.
    EXPECT_EQ(frame::require_current(), nullptr);
    VSInterface* record = NewVSInterface(nullptr);
    SetInterfaceName(record, "Dummy 2");
    state().current = record;
    EXPECT_EQ(frame::require_current(), record);
    // Cleared before the record is freed, or the shared state would point to released memory.
    state().current = nullptr;
    FreeVSInterface(record);
    const auto lines = log_lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "xxxxxxxx - INFO: vsLibrary   - IO not addressable, no current interface.",
                         "xxxxxxxx - VERB: vsLibrary   - IO is addressable, current interface is Dummy 2",
                         "xxxxxxxx - VERB: vsLibrary   - Freeing interface structure: Dummy 2",
                     }))
        << "no call lines at level 4 without call entries";
}

TEST_F(LogTest, RecordHelpersLogThroughTheLibrary) {
    vs_Set_Debug_Level(4, 1);
    VSInterface* record = NewVSInterface(nullptr);
    FreeVSInterface(record);
    const std::string address = vs::core::format_address(record);
    // With call entries on, creating and freeing a record each log a call line. The null source
    // appears as an address of zeros, and a record without a name gets a substitute text.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "xxxxxxxx - CALL: vsLibrary   - NewVSInterface(Copy:0x0000000000000000)",
                               "xxxxxxxx - CALL: vsLibrary   - FreeVSInterface(Bye:" + address + ")",
                               "xxxxxxxx - VERB: vsLibrary   - Freeing interface structure: No Name Supplied",
                           }));
}

}  // namespace
