#include "vsState.h"

#include "vsErrors.h"
#include "vsFrame.h"
#include "vsLoader.h"
#include "vsLog.h"
#include "vsRegistry.h"
#include "vsSetup.h"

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
    loader_settings();
    settings();
    registry::reset_names();
    log::start();
    frame::call("_vsIO_Init");
    registry::release_copies();
    read_logging_settings_at_load();
    if (log::on()) log::write(VS_LOG_CALL, "DLL loading process attached");
    frame::call("_vsSetup_Init");
    registry::reset_names();
    registry::rescan(false);
    load_interface_setup(nullptr);
}

void library_detach() {
    frame::call("_vsIO_Term");
    registry::reset_names();
    registry::release_copies();
    log::close();
    release_error_strings();
    std::string().swap(state().program_path);
    state().current = nullptr;
}

}  // namespace vs::lib
