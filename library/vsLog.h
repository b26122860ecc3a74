// The library's log: one entry for every line the library and its satellites
// write. Lines are filtered by the debug level, written to "vsLibrary.txt"
// beside the program's executable (flushed per line), or in the user's log
// folder when that file cannot be made or the program is installed in the
// system's folders, and passed to the installed callback
// whether or not a file could be written.
#pragma once

#include <cstdint>
#include <string>

#include "vsLibrary.h"
#include "vsSatellite.h"

namespace vs::lib::log {

// True when the debug level is nonzero. Callers test it before building a text.
bool on();
std::uint32_t level();

// Writes one library line (prefixed "vsLibrary   - ").
void write(std::uint32_t level, const std::string& text);
// The sink handed to satellites: their lines carry their own prefix, and are
// dropped unless logging is on and the library has logged a line since.
void satellite_sink(std::uint32_t level, const char* text);

void set_level(std::int32_t level, std::uint32_t call_entry);
void install_callback(DebugCallback callback);
void set_time_stamps(bool on);

// Load and unload of the library.
void start();
void close();

// The log file being written, else where the next one would go; "" when
// none could be.
std::string file_path();

// Folder of the process's executable with its trailing separator.
std::string program_folder();

}  // namespace vs::lib::log

// Writes a library line; the text is built only while logging is on.
#define VS_LOG(level, text)                                                  \
    do {                                                                     \
        if (::vs::lib::log::on()) ::vs::lib::log::write((level), (text));   \
    } while (0)
