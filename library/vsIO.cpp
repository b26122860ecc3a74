// The exports on version, path and logging.
#include "vsLibrary.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsState.h"
#include "vsVersion.h"

extern "C" {

// Hands callers the library's version and the program's path, and passes debug-level and callback
// changes on to the log.
VS_API double vs_Library_Version(void) { return VS_LIBRARY_VERSION_NUMBER; }

VS_API const char* vs_Library_Version_Str(void) { return VS_LIBRARY_VERSION; }

VS_API const char* vs_Library_Path_Str(void) {
    // The string lives in the shared state, so the returned pointer stays good after this call.
    std::string& path = vs::lib::state().program_path;
    if (path.empty()) path = vsp::to_caller_path(vsp::executable_path());
    return path.c_str();
}

VS_API void vs_Set_Debug_Level(int32_t level, uint32_t call_entry) { vs::lib::log::set_level(level, call_entry); }

VS_API void vs_Install_Debug_Callback(DebugCallback callback) { vs::lib::log::install_callback(callback); }

}
