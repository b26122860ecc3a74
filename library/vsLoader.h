// The satellite loader: finds "vsDAC*" modules in the search folders, binds
// and starts each, and keeps them in load order. Library numbers count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vsPlatform.h"
#include "vsSatellite.h"

namespace vs::lib {

struct DACLibrary {
    std::string Path;  // as found
    vsp::Module Module = nullptr;
    bool Linked = false;
    VS_vsQueryInterfaces vsQueryInterfaces = nullptr;
    VS_vsCountInterfaces vsCountInterfaces = nullptr;
    VS_vsGetInterface vsGetInterface = nullptr;
    VS_vsSetDebug vsSetDebug = nullptr;  // optional
    VS_vsGetFirmwareVersion vsGetFirmwareVersion = nullptr;  // optional
    VS_vsTerminate vsTerminate = nullptr;
    VS_vsInitiate vsInitiate = nullptr;
};

// Where to look; changes take effect at the next scan.
struct LoaderSettings {
    std::string LibPath;  // its folder part is searched first
    bool LibScan = true;  // also search the program, Windows and system folders
};
LoaderSettings& loader_settings();

// Scans the folders and loads every satellite found.
void Load_DAC_Libraries();
// Terminates and unloads every satellite; the list ends empty.
void Free_DAC_Libraries();
// Loads one module; false, with its log line and message box, when it fails,
// and a short reason in `refusal` when given.
bool Load_DAC_Library(const std::string& full, std::string* refusal = nullptr);

// A folder the last scan searched and its findings: one line per candidate
// file, "loaded\t<name>\n" or "refused\t<name>\t<reason>\n".
struct ScannedFolder {
    std::string Path;
    std::string Findings;
};
const std::vector<ScannedFolder>& scanned_folders();
// The same folders, separated by ", ".
std::string searched_folders();

std::int32_t library_count();
// Null, with an ERRO line, when `number` is outside 1..library_count().
DACLibrary* GetLib(std::int32_t number);
// Hands `sink` (null to stop) to every satellite that takes one, in load order.
void set_satellite_debug(DebugSink sink);
// What the satellite holding `record` says of its device's firmware; "" when
// no loaded satellite holds it or the satellite does not say.
std::string firmware_version(const VSInterface* record);

}  // namespace vs::lib
