// The interface registry: the library's view of every interface the loaded
// satellites offer, walked fresh each time in load order and record order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vsSatellite.h"

namespace vs::lib::registry {

// Visits every record in walking order until `visit` returns true; returns
// that record, or null.
VSInterface* find_record(const std::function<bool(VSInterface*)>& visit);

// A record's name as the library lists, matches, logs and writes it. Names
// come from devices, so control characters are replaced as one_line
// (vsIniFile.h) does: no name can end a line of the settings file or the
// log, or split the TAB-separated list. The first time a name needs this, a
// WARN line says so. Null or nameless records give "".
std::string interface_name(const VSInterface* record);

// Empties the list of names from the last query.
void reset_names();
// Frees the library's copies of records kept across a rescan.
void release_copies();
// Unloads and reloads the satellites, carrying open interfaces over.
// `call_line` is false at library load.
std::uint32_t rescan(bool call_line);

}  // namespace vs::lib::registry
