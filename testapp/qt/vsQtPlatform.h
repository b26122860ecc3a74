// Ties the platform layer to Qt: the library's and the satellites' message
// boxes become modal dialogs, and the platform's timers (the USB keep-alive)
// run from Qt's event loop while the program idles.
#pragma once

class QObject;

namespace vst {
class Dialogs;
}

namespace vst::qt {

// `dialogs` must outlive the application.
void install_platform_hooks(QObject* owner, Dialogs& dialogs);

}  // namespace vst::qt
