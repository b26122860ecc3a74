#include "vsState.h"

#include "vsErrors.h"
#include "vsFrame.h"
#include "vsLoader.h"
#include "vsLog.h"
#include "vsSubsystems.h"

namespace vs::lib {

LibraryState& state() {
    static LibraryState s;
    return s;
}

void library_attach() {
    // Build every piece of state before the unload object finishes its
    // construction: statics are destroyed in reverse order, so all of it then
    // outlives the unload steps.
    state();
    release_error_strings();
    library_count();
    log::start();
    frame::call("_vsIO_Init");
    subsystems::create_record_copies();
    subsystems::read_logging_settings();
    if (log::on()) log::write(VS_LOG_CALL, "DLL loading process attached");
    frame::call("_vsSetup_Init");
    subsystems::reset_interface_names();
    subsystems::scan_satellites();
    subsystems::load_interface_setup();
}

void library_detach() {
    frame::call("_vsIO_Term");
    subsystems::reset_interface_names();
    subsystems::release_record_copies();
    log::close();
    release_error_strings();
    std::string().swap(state().program_path);
}

}  // namespace vs::lib
