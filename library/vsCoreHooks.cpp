// The shared core logs through the library's own log.
#include "vsCoreLog.h"
#include "vsLog.h"

namespace vs::core {

bool module_log_on() { return lib::log::on(); }
void module_log(std::uint32_t level, const std::string& text) { lib::log::write(level, text); }

}  // namespace vs::core
