// The shared core is compiled into the library and into each satellite.
// Each of those modules defines these two functions, so the core's lines go
// to that module's own log with its own prefix.
#pragma once

#include <cstdint>
#include <string>

namespace vs::core {

// True when the module's debug logging is on; test it before building a text.
bool module_log_on();
void module_log(std::uint32_t level, const std::string& text);

}  // namespace vs::core
