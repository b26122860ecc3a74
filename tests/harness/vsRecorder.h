// The recording test satellite as a test in a fresh program folder sees it:
// its configuration file, the calls it received, and its records.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vsFreshProgram.h"
#include "vsPlatform.h"
#include "vsSatellite.h"

namespace vs::test {

inline const std::string kRecorder = "vsDACRecorder";

// The recorder copied into the program folder.
inline std::string recorder_path() { return program_folder() + module_file(kRecorder); }
// Files for ProgramSetup: the recorder's configuration, the settings file.
inline std::pair<std::string, std::string> recorder_cfg(const std::string& text) {
    return {module_file(kRecorder) + ".cfg", text};
}
inline std::pair<std::string, std::string> ini(const std::string& text) { return {"vsLibrary.ini", text}; }

// Every call the recorder received, one per line, in order.
inline std::vector<std::string> recorder_calls(const std::string& path = recorder_path()) {
    std::vector<std::string> lines;
    const std::string text = read_file(path + ".calls");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The recorder's own record, looked up through the module the library loaded.
inline VSInterface* recorder_record(int index) {
    vsp::Module module = vsp::load_module(recorder_path());
    auto get = reinterpret_cast<VS_vsGetInterface>(vsp::module_symbol(module, "vsGetInterface"));
    VSInterface* record = get ? get(index) : nullptr;
    vsp::free_module(module);
    return record;
}

}  // namespace vs::test
