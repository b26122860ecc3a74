// SEAM: what opening and closing an interface do with the motion commands,
// which are not built yet: the shutters opened on open, and the zeroing and
// shutters shut on close.
#pragma once

#include "vsSatellite.h"

namespace vs::lib::subsystems {

void after_interface_open(VSInterface* record);
void before_interface_close(VSInterface* record);

}  // namespace vs::lib::subsystems
