/*
 * CheckResult looks at the driver's pending reports only after a failed code, so reports left
 * behind a successful call are not touched here.
 */
#include "vsResultCheck.h"

#include "vsDialogs.h"
#include "vsLibrary.h"

namespace vst {

std::string collect_driver_reports(const char* prefix) {
    std::string text;
    if (vs_Num_Driver_Errors() == 0) return text;
    // Each report is led by a line break, so the result can be appended straight after a heading.
    for (const char* report; (report = vs_Last_Driver_Error()) != nullptr && *report != '\0';)
        text += std::string("\r\n") + prefix + report;
    return text;
}

bool CheckResult(Dialogs& dialogs, std::uint32_t code) {
    if (code == vs_No_Error) return false;
    const char* message = vs_Char_Error_String(code);
    dialogs.error(std::string("Error: ") + (message ? message : ""));
    const std::string reports = collect_driver_reports("");
    if (!reports.empty()) dialogs.information("Driver reports:" + reports);
    return true;
}

}  // namespace vst
