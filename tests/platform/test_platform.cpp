// The platform layer's promises that the rest of the system leans on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "vsPlatform.h"

namespace fs = std::filesystem;

namespace {

// These tests call the platform layer directly and pin down behaviour that differs between Windows
// and POSIX or that callers depend on: file names, folder handling, module loading, timers,
// message boxes, text conversion, clocks and thread priority. Where the systems differ, a table or
// a conditional block holds the expected result for each. Timer and message box callbacks are
// plain functions, so they report through globals that the tests read afterwards. Tests that need
// files make a folder under the temporary directory, clearing it before and after use.
TEST(Platform, NamesFollowTheSystem) {
    const std::string suffix = vsp::module_suffix();
    EXPECT_EQ(std::string(vsp::satellite_pattern()), "vsDAC*" + suffix);
#ifdef _WIN32
    EXPECT_STREQ(vsp::d2xx_library_name(), "FTD2XX.dll");
#else
    EXPECT_STREQ(vsp::d2xx_library_name(), "libftd2xx.so");
#endif
}

// Programs of the system's installation log in the user's folder, never
// beside themselves.
TEST(Platform, SystemInstallFoldersAreUsrAndBelowOnly) {
    // The match is by whole folder name from the root: "/usr2/bin/" merely shares the leading
    // letters, and "/home/u/usr/bin/" has the name further down. "/usr" counts even without a
    // trailing separator.
    const struct {
        const char* folder;
        bool system;
    } cases[] = {{"/usr/bin/", true},        {"/usr/local/bin/", true}, {"/usr", true},
                 {"/usr2/bin/", false},      {"/opt/vs/bin/", false},   {"/root/project/build/bin/", false},
                 {"/home/u/usr/bin/", false}, {"", false}};
    for (const auto& c : cases) {
#ifdef _WIN32
        // Windows has no such folder rule, so each row must give false there, including those
        // marked true.
        EXPECT_FALSE(vsp::system_install_folder(c.folder)) << c.folder;
#else
        EXPECT_EQ(vsp::system_install_folder(c.folder), c.system) << c.folder;
#endif
    }
}

// Windows also takes '/' and a drive's ':' as separators; POSIX only '/'.
TEST(Platform, FolderOfAPathKeepsRootsAndTrailingSeparators) {
    // On POSIX a backslash is an ordinary character, so "C:\\vsctl.exe" has no separator at all
    // and its folder is empty. On Windows "C:vsctl.exe" keeps "C:", without a backslash, since
    // adding one would turn a path relative to the drive's current folder into one at its root.
    const struct {
        const char* path;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"/usr/bin/vsctl", "/usr/bin/", "/usr/bin/"},
        {"/vsctl", "/", "/"},
        {"/", "/", "/"},
        {"a/b/", "a/b/", "a/b/"},
        {"a//b", "a//", "a//"},
        {"vsctl", "", ""},
        {"", "", ""},
        {"C:\\Program Files\\vs\\vsctl.exe", "", "C:\\Program Files\\vs\\"},
        {"C:\\vsctl.exe", "", "C:\\"},
        {"C:\\", "", "C:\\"},
        {"C:vsctl.exe", "", "C:"},
        {"C:\\a/b.txt", "C:\\a/", "C:\\a/"},
        {"\\\\server\\share\\f.txt", "", "\\\\server\\share\\"},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(vsp::folder_of(c.path), c.windows) << c.path;
#else
        EXPECT_EQ(vsp::folder_of(c.path), c.posix) << c.path;
#endif
    }
}

TEST(Platform, WithSeparatorEndsAFolderInOneAndLeavesNoFolderAlone) {
    // An empty folder has to stay empty: with a separator added, a file name appended to it would
    // point at the root instead of the current folder.
    EXPECT_EQ(vsp::with_separator(""), "");
    EXPECT_EQ(vsp::with_separator("/a"), "/a" + std::string(1, vsp::separator()));
    EXPECT_EQ(vsp::with_separator("/a/"), "/a/");
}

TEST(Platform, FindsFilesByPatternButNotFolders) {
    const fs::path dir = fs::temp_directory_path() / "vs-platform-find";
    // An earlier run that stopped halfway may have left this folder behind, and its files would
    // blur the result.
    fs::remove_all(dir);
    // This name fits the pattern but belongs to a folder, so a check by name alone would accept
    // it.
    fs::create_directories(dir / "vsDACFolder.so");
    for (const char* name : {"vsDACOne.so", "vsDACTwo.dll", "other.so", "vsDAC.so"}) std::ofstream(dir / name) << "x";
    std::string folder = dir.string();
    folder += fs::path::preferred_separator;

    // A set makes the checks independent of the order in which the file system lists names.
    std::set<std::string> found;
    for (const auto& name : vsp::find_files(folder, "vsDAC*.so")) found.insert(name);
    EXPECT_TRUE(found.count("vsDACOne.so"));
    // The star also matches no characters at all.
    EXPECT_TRUE(found.count("vsDAC.so"));
    EXPECT_FALSE(found.count("vsDACTwo.dll"));
    EXPECT_FALSE(found.count("other.so"));

    EXPECT_TRUE(vsp::file_exists(folder + "vsDACOne.so"));
    EXPECT_FALSE(vsp::file_exists(folder + "vsDACFolder.so")) << "a folder is not a file";
    EXPECT_FALSE(vsp::file_exists(folder + "missing.so"));
    // A folder that does not exist gives an empty list, so callers can search optional folders
    // without looking for them first.
    EXPECT_TRUE(vsp::find_files(folder + "absent" + static_cast<char>(fs::path::preferred_separator), "*").empty());
    fs::remove_all(dir);
}

TEST(Platform, ExecutablePathIsThisProgram) {
    const std::string path = vsp::executable_path();
    EXPECT_TRUE(vsp::file_exists(path));
    // This ties the test to the name of its executable; renaming the build target breaks it.
    EXPECT_NE(path.find("vs_test_platform"), std::string::npos);
}

TEST(Platform, MissingModuleFailsWithoutCrashing) {
    EXPECT_EQ(vsp::load_module("/nonexistent/vsDACNone.so"), nullptr);
    EXPECT_EQ(vsp::module_symbol(nullptr, "vsInitiate"), nullptr);
}

// The timer callback receives just a number and has no place for a context pointer, so the count
// is global and each timer test resets it first.
int g_ticks = 0;
void count_tick(std::uintptr_t) { ++g_ticks; }

TEST(Platform, TimersRunOnlyWhenTheThreadPumpsItsMessages) {
    g_ticks = 0;
    const std::uintptr_t id = vsp::set_timer(10, count_tick);
    ASSERT_NE(id, 0u);
    // Four periods of 10 ms pass without a pump, and the single pump that follows must run the
    // callback once, not four times.
    vsp::sleep_ms(40);
    EXPECT_EQ(g_ticks, 0) << "nothing runs behind the thread's back";
    vsp::pump_messages();
    EXPECT_EQ(g_ticks, 1) << "a late timer fires once, not once per missed period";
    EXPECT_TRUE(vsp::kill_timer(id));
    // The wait is longer than the timer's period, so a timer that survived the kill would tick in
    // the next pump.
    vsp::sleep_ms(20);
    vsp::pump_messages();
    EXPECT_EQ(g_ticks, 1);
    EXPECT_FALSE(vsp::kill_timer(id));
}

#ifndef _WIN32
TEST(Platform, MessageDescriptorWakesWhenATimerIsDue) {
    g_ticks = 0;
    const int fd = vsp::message_fd();
    ASSERT_GE(fd, 0);
    const std::uintptr_t id = vsp::set_timer(5, count_tick);
    // Wait on the descriptor as a GUI loop would, with a generous bound.
    for (int i = 0; i < 200 && g_ticks == 0; ++i) {
        // Each round sleeps 5 ms and then pumps, and the loop ends at the first tick, so a slow
        // machine gets 200 rounds, about a second, before the test fails.
        vsp::sleep_ms(5);
        vsp::pump_messages();
    }
    EXPECT_GE(g_ticks, 1);
    vsp::kill_timer(id);
}
#endif

// The presenter's arguments are copied into strings so that they can be examined after the box
// call has returned.
std::string g_caption, g_text;
void capture_box(const char* text, const char* caption) {
    g_text = text;
    g_caption = caption;
}

TEST(Platform, MessageBoxesGoToAnInstalledPresenter) {
    vsp::set_message_box_presenter(capture_box);
    vsp::message_box("Query Interface failed:\r\nx", "vsLibrary Error.");
    EXPECT_EQ(g_caption, "vsLibrary Error.");
    EXPECT_EQ(g_text, "Query Interface failed:\r\nx");
    // Installing a presenter returns the one it replaces. Passing null also takes capture_box out
    // again, so later boxes no longer land in these globals.
    EXPECT_EQ(vsp::set_message_box_presenter(nullptr), &capture_box);
}

TEST(Platform, TextRoundTripsThroughUtf16) {
    const std::string ascii = "No error condition occured.\r\n";
    EXPECT_EQ(vsp::widen(ascii), u"No error condition occured.\r\n");
    EXPECT_EQ(vsp::narrow(vsp::widen(ascii)), ascii);
    EXPECT_EQ(vsp::narrow(u""), "");
    // The sample mixes letters of two and three UTF-8 bytes.
    const std::string utf8 = "Łukasz 测试 ü";
    EXPECT_EQ(vsp::narrow(vsp::widen(utf8)), utf8);
}

// What a program calling the exports gets, in whatever code page it runs
// (UTF-8 on Linux; on Windows under the test suite's ANSI code page).
TEST(Platform, CallersGetTheirCodePageWithoutLookAlikes) {
    const std::string text = "Łukasz 测试";
    // The code page may lack some of these letters, so three outcomes are accepted: the full text,
    // "?ukasz " or "Łukasz " followed by whatever became of the rest. The rfind calls with
    // position 0 test for a prefix.
    const std::string back = vsp::from_caller(vsp::to_caller(text).c_str());
    // Each letter comes back whole or as '?', never as a plain 'L'.
    EXPECT_TRUE(back == text || back.rfind("?ukasz ", 0) == 0 || back.rfind("Łukasz ", 0) == 0) << back;
    EXPECT_EQ(vsp::from_caller(vsp::to_caller("plain ASCII").c_str()), "plain ASCII");
    EXPECT_EQ(vsp::from_caller(nullptr), "");

    // A path the code page cannot hold still names the same file.
    const std::string folder = fs::temp_directory_path().string() + "/vs-platform-" + text;
    const std::string file = folder + "/" + text + ".txt";
    // The path is built from UTF-16 because on Windows a narrow string would be read in the ANSI
    // code page and could name another folder.
    fs::remove_all(fs::path(vsp::widen(folder)));
    fs::create_directories(fs::path(vsp::widen(folder)));
    std::FILE* made = vsp::open_file(file, "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    // What counts is that the converted path still finds the file; its text may differ from the
    // original.
    EXPECT_TRUE(vsp::file_exists(vsp::from_caller(vsp::to_caller_path(file).c_str()))) << vsp::to_caller_path(file);
    fs::remove_all(fs::path(vsp::widen(folder)));
}

TEST(Platform, ClocksMoveForward) {
    const auto tick = vsp::tick_ms();
    const auto count = vsp::perf_counter();
    vsp::sleep_ms(2);
    EXPECT_GE(vsp::tick_ms(), tick);  // the Windows tick moves in 10-16 ms steps
    EXPECT_GT(vsp::perf_counter(), count);
    EXPECT_GE(vsp::perf_frequency(), 1000000);
}

#ifdef __linux__
// The calling thread's nice value, field 19 of its stat line.
int thread_nice() {
    std::ifstream stat("/proc/thread-self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces or a ')'.
    // Starting two characters after the last ')' makes field 3 the first one read.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // The loop counts from 3 to 19, so the last value left in the string is field 19.
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    return std::stoi(field);
}

TEST(Platform, TimeCriticalIsTheLowestNiceValueAllowedAndNormalRestoresIt) {
    const int before = thread_nice();
    const bool raised = vsp::set_thread_priority(vsp::ThreadPriority::TimeCritical);
    // Lowering the nice value may need a privilege that the test lacks. A refusal is accepted,
    // provided it is reported as false and leaves the value as it was.
    if (raised)
        EXPECT_LT(thread_nice(), before);
    else
        EXPECT_EQ(thread_nice(), before);
    // Going back to normal must succeed in both cases, also when the raise was refused.
    EXPECT_TRUE(vsp::set_thread_priority(vsp::ThreadPriority::Normal));
    EXPECT_EQ(thread_nice(), before);
}
#endif

}  // namespace
