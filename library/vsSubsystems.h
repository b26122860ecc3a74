// The subsystems that start and stop with the library beyond its log: the
// settings file, the satellite scan and the interface registry.
#pragma once

namespace vs::lib::subsystems {

void create_record_copies();     // the empty list for copies of open records
void read_logging_settings();    // logging keys of the settings file
void reset_interface_names();    // empty list of interface names, count 0
void scan_satellites();          // free and load the satellites, without call lines
void load_interface_setup();     // as vs_Load_Interface_Defaults(null)
void release_record_copies();

}  // namespace vs::lib::subsystems
