// The settings file "vsLibrary.ini": the library's switches, its own
// calibration block, per-interface sections and the "AUTO_GENERATED" record
// of what was loaded.
#pragma once

#include <cstdint>
#include <string>

#include "vsSatellite.h"

namespace vs::lib {

class IniFile;

// Switches read from the "INTERFACE" section (with "CARD" for the name).
struct Settings {
    bool ListOpenInterfaces = true;
    bool CountQuery = false;
    bool IgnoreParamReadFailue = false;
    bool DoPowerCheckOnStart = true;
    bool SameSlitLimitsOverride = false;
    bool OpenGratingOnSlitOpen = true;
    bool ZeroOnInterfaceClose = true;
    bool OpenGratingShutterOnInterfaceOpen = false;
    bool SetSlitsOnGratingShutter = false;
    bool SetInSlitOnGratingShutter = false;
    bool SetOutSlitOnGratingShutter = false;
    bool OpenAllShuttersOnInterfaceOpen = false;
    bool CloseAllShuttersOnInterfaceClose = true;
    std::int32_t RelinkOrphans = 1;
    bool RescanDllsOnQuery = true;
    std::string DefaultName;  // for vs_Open_IO without a name

    bool operator==(const Settings&) const = default;
};
Settings& settings();

// The file to use: `path` when a file exists there, else the first
// "vsLibrary.ini" in the program, Windows and system folders; empty if none.
// `logged` false writes no log line.
std::string FindSettingsFile(const char* path, bool logged = true);

// Applies one section to a record: ShutGrateWithBothSlits, the calibration
// when `override` (or the section's OverrideReportedParams=1) asks for it,
// and the keys of the section its `Settings` key names, through ISetting.
// Without a file, the settings file is found and opened for this call.
void ReadInterfaceSection(IniFile* file, const std::string& section, VSInterface* record, bool override);

// The whole interface setup: vs_Load_Interface_Defaults. 0 or vs_Err_Load_Defaults.
std::uint32_t load_interface_setup(const char* path);

// At library load: the logging keys of "INTERFACE", from the automatic search.
void read_logging_settings_at_load();

}  // namespace vs::lib
