// Library-wide state, one instance per process, used from one thread.
#pragma once

#include <string>

#include "vsSatellite.h"

namespace vs::lib {

struct LibraryState {
    // Where motion calls act and whose calibration conversions use. May point
    // to a record that is not open.
    VSInterface* current = nullptr;
    // Used for conversions while no interface is current.
    CalibrationParams calculation{};
    std::string program_path;  // set on the first vs_Library_Path_Str
};

LibraryState& state();

// Process attach and detach of the library.
void library_attach();
void library_detach();

}  // namespace vs::lib
