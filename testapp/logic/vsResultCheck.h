// The result check every window of the test program uses.
#pragma once

#include <cstdint>
#include <string>

namespace vst {

class Dialogs;

// False for 0. Otherwise shows "Error: " and the code's message, then any
// pending driver reports, and returns true.
bool CheckResult(Dialogs& dialogs, std::uint32_t code);

// Drains the library's pending driver reports, each prefixed by `prefix`.
// Stops at a null or empty report.
std::string collect_driver_reports(const char* prefix);

}  // namespace vst
