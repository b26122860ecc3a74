/*
 * Sends the platform layer's message boxes to Dialogs and pumps its messages when its descriptor
 * becomes readable.
 */
#include "vsQtPlatform.h"

#include <QSocketNotifier>

#include "vsDialogs.h"
#include "vsPlatform.h"

namespace vst::qt {

namespace {

// Global because the presenter is a plain function with no context argument.
Dialogs* g_dialogs = nullptr;

void present(const char* text, const char* caption) {
    if (g_dialogs) g_dialogs->message(text ? text : "", caption ? caption : "");
}

}  // namespace

void install_platform_hooks(QObject* owner, Dialogs& dialogs) {
    g_dialogs = &dialogs;
    vsp::set_message_box_presenter(present);
    const int fd = vsp::message_fd();
    // A negative descriptor leaves nothing to watch.
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { vsp::pump_messages(); });
}

}  // namespace vst::qt
