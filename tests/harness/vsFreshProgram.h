// Runs a test body in a fresh process whose executable sits alone in a
// temporary folder, with the satellites, settings file and other files the
// test asks for. The library is linked at load time, so it starts in that
// folder as it would for a real client.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vs::test {

struct ProgramSetup {
    // Module names ("vsDACDummy", "vsDACRecorder", ...) and the subfolder of
    // the program folder to copy each into ("" for the program folder).
    std::vector<std::pair<std::string, std::string>> satellites{};
    // Files to write: path relative to the program folder, and content.
    std::vector<std::pair<std::string, std::string>> files{};
};

// In the parent: prepares the folder, runs the current test there in a child
// process and reports its outcome; returns true. In the child: returns false.
bool run_in_fresh_program(const ProgramSetup& setup);

// The running program's folder and the module file name of a satellite.
std::string program_folder();
std::string module_file(const std::string& name);
std::string read_file(const std::string& path);
// The log file's lines, without their CR LF.
std::vector<std::string> log_lines();

// A folder of its own under the system's temporary folder, removed at the end.
struct TempFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vs-test-" + std::to_string(std::random_device{}()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// Message boxes shown since the last call, as "caption|text".
std::vector<std::string> take_message_boxes();

}  // namespace vs::test

#define VS_IN_FRESH_PROGRAM(...) \
    if (::vs::test::run_in_fresh_program(::vs::test::ProgramSetup{__VA_ARGS__})) return
