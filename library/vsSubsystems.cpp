// SEAM: empty until the motion commands exist; nothing here pretends to do
// their work.
#include "vsSubsystems.h"

namespace vs::lib::subsystems {

void after_interface_open(VSInterface*) {}
void before_interface_close(VSInterface*) {}

}  // namespace vs::lib::subsystems
