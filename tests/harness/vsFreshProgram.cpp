/*
 * Runs the current test again in a child process whose executable is a copy of this one in a new
 * temporary folder, and supplies the main that both processes share. The parent fills the folder,
 * starts the child with a filter for that one test plus --vs-child, and turns the exit code into
 * an expectation. In the child, main sets g_child from the flag, so the same call returns false
 * and the test body goes on. Message boxes gather in g_boxes until a test takes them.
 */
#include "vsFreshProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "vsPlatform.h"

namespace fs = std::filesystem;

namespace {

bool g_child = false;
std::vector<std::string> g_boxes;

void capture_box(const char* text, const char* caption) { g_boxes.push_back(std::string(caption) + "|" + text); }

// Goes up two levels, from the executable to its folder to the build folder. This holds only in
// the parent, as the child runs from a temporary folder.
fs::path build_folder() { return fs::path(vsp::executable_path()).parent_path().parent_path(); }

fs::path find_module(const std::string& file) {
    for (const char* dir : {"satellites", "test-satellites"}) {
        const fs::path candidate = build_folder() / dir / file;
        if (fs::exists(candidate)) return candidate;
    }
    ADD_FAILURE() << "no module " << file;
    return {};
}

}  // namespace

// Boxes shown while the library loads, before main, reach the host through
// this export; later ones through the presenter main installs.
#ifdef _WIN32
#define VS_HOST_EXPORT __declspec(dllexport)
#else
#define VS_HOST_EXPORT __attribute__((visibility("default")))
#endif
extern "C" VS_HOST_EXPORT void vsMessageBoxPresenter(const char* text, const char* caption) {
    capture_box(text, caption);
}

namespace vs::test {

std::string program_folder() {
    std::string folder = fs::path(vsp::executable_path()).parent_path().string();
    return folder + vsp::separator();
}

std::string module_file(const std::string& name) { return name + vsp::module_suffix(); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    const std::string text = read_file(program_folder() + "vsLibrary.txt");
    std::size_t start = 0;
    // Text after the last CR LF is not returned, so an unfinished line is dropped.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> take_message_boxes() {
    std::vector<std::string> boxes;
    // The swap leaves g_boxes empty, so the next call returns only newer boxes.
    boxes.swap(g_boxes);
    return boxes;
}

bool run_in_fresh_program(const ProgramSetup& setup) {
    // Without this check the child would start a child of its own, and so on without end.
    if (g_child) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    const fs::path folder =
        fs::temp_directory_path() / ("vs-" + test + "-" + std::to_string(std::random_device{}() % 1000000));
    fs::remove_all(folder);
    fs::create_directories(folder);

    const fs::path exe(vsp::executable_path());
    fs::copy_file(exe, folder / exe.filename());
#ifdef _WIN32
    fs::copy_file(exe.parent_path() / "vsLibrary.dll", folder / "vsLibrary.dll");
#endif
    for (const auto& [name, subfolder] : setup.satellites) {
        fs::create_directories(folder / subfolder);
        fs::copy_file(find_module(module_file(name)), folder / subfolder / module_file(name),
                      fs::copy_options::overwrite_existing);
    }
    for (const auto& [path, content] : setup.files) {
        fs::create_directories((folder / path).parent_path());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the child starts.
        std::ofstream(folder / path, std::ios::binary) << content;
    }

    const int rc = vsp::run_process((folder / exe.filename()).string(), {"--gtest_filter=" + test, "--vs-child"});
    EXPECT_EQ(rc, 0) << test << " failed in its program folder " << folder.string();
    // A failed run keeps its folder, named in the message above, so that its log and files can be
    // examined.
    if (rc == 0) fs::remove_all(folder);
    return true;
}

}  // namespace vs::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--vs-child") g_child = true;
    vsp::set_message_box_presenter(capture_box);
    return RUN_ALL_TESTS();
}
