// The list of loaded satellites, in load order; library numbers count from 1.
#pragma once

#include <cstdint>
#include <string>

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
    VS_vsTerminate vsTerminate = nullptr;
    VS_vsInitiate vsInitiate = nullptr;
};

std::int32_t library_count();
// Null, with an ERRO line, when `number` is outside 1..library_count().
DACLibrary* GetLib(std::int32_t number);
// Hands `sink` (null to stop) to every satellite that takes one, in load order.
void set_satellite_debug(DebugSink sink);

}  // namespace vs::lib
