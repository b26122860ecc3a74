// The library's own extensions (vsx_): its state as callers need to know it,
// so that none has to read the settings file or the log for it.
#include <string>
#include <vector>

#include "vsIniFile.h"
#include "vsLibrary.h"
#include "vsLoader.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsSetup.h"
#include "vsState.h"

namespace {

// Each export keeps its text, in the caller's code page, until its next call.
const char* kept(std::string& storage, const std::string& text) {
    storage = vsp::to_caller(text);
    return storage.c_str();
}

// A path: in its short form where the code page cannot hold it whole.
const char* kept_path(std::string& storage, const std::string& path) {
    storage = vsp::to_caller_path(path);
    return storage.c_str();
}

const vs::lib::ScannedFolder* scanned(std::uint32_t index) {
    const std::vector<vs::lib::ScannedFolder>& folders = vs::lib::scanned_folders();
    return index < folders.size() ? &folders[index] : nullptr;
}

}  // namespace

extern "C" {

VS_API const char* vsx_Current_IO_Name(void) {
    static std::string text;
    // As the registry names it, without its warning line.
    const VSInterface* current = vs::lib::state().current;
    return kept(text, current && current->Name ? vs::lib::one_line(current->Name) : std::string());
}

VS_API const char* vsx_Default_IO_Name(void) {
    static std::string text;
    return kept(text, vs::lib::settings().DefaultName);
}

VS_API const char* vsx_Firmware_Version(void) {
    static std::string text;
    return kept(text, vs::lib::firmware_version(vs::lib::state().current));
}

VS_API uint32_t vsx_Scan_Folder_Count(void) {
    return static_cast<std::uint32_t>(vs::lib::scanned_folders().size());
}

VS_API const char* vsx_Scan_Folder(uint32_t index) {
    static std::string text;
    const vs::lib::ScannedFolder* folder = scanned(index);
    return kept_path(text, folder ? folder->Path : std::string());
}

VS_API const char* vsx_Scan_Folder_Findings(uint32_t index) {
    static std::string text;
    const vs::lib::ScannedFolder* folder = scanned(index);
    return kept(text, folder ? folder->Findings : std::string());
}

VS_API const char* vsx_Library_File(void) {
    static std::string text;
    return kept_path(text, vsp::module_path(reinterpret_cast<const void*>(&vsx_Library_File)));
}

VS_API const char* vsx_Settings_File(void) {
    static std::string text;
    return kept_path(text, vs::lib::FindSettingsFile(nullptr, false));
}

VS_API const char* vsx_Log_File(void) {
    static std::string text;
    return kept_path(text, vs::lib::log::file_path());
}

}
