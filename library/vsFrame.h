// The frame every logged export runs through: the call lines and the check
// for a current interface.
#pragma once

#include <cstdint>
#include <string>

#include "vsLog.h"
#include "vsSatellite.h"

namespace vs::lib::frame {

// A flag argument, written "True" or "False".
struct Flag {
    std::uint32_t value;
};

std::string format(std::uint32_t value);
std::string format(std::int32_t value);
std::string format(double value);  // up to 15 significant digits, shortest form
std::string format(const void* pointer);
std::string format(Flag flag);
std::string format(const char* text);

// Writes the two-space line and "name(arg,arg,...)" at CALL level.
template <typename... Args>
void call(const char* name, const Args&... args) {
    if (!log::on()) return;
    log::write(VS_LOG_CALL, "  ");
    std::string line = name;
    line += '(';
    [[maybe_unused]] const char* separator = "";
    ((line += separator, line += format(args), separator = ","), ...);
    line += ')';
    log::write(VS_LOG_CALL, line);
}

// The current interface, or null after writing "IO not addressable, no
// current interface." (the caller then returns vs_Err_IO_Not_Initiated).
VSInterface* require_current();

}  // namespace vs::lib::frame
