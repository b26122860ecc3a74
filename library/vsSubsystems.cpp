// SEAM: the settings file, the satellite loader and the interface registry
// are not built yet. Each of these steps stays empty until its module exists;
// nothing here pretends to do their work.
#include "vsSubsystems.h"

namespace vs::lib::subsystems {

void create_record_copies() {}
void read_logging_settings() {}
void reset_interface_names() {}
void scan_satellites() {}
void load_interface_setup() {}
void release_record_copies() {}

}  // namespace vs::lib::subsystems
