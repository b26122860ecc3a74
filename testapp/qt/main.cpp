// vsDACTest: the test program for the control library and its interfaces.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vsChooserWindow.h"
#include "vsClock.h"
#include "vsQtDialogs.h"
#include "vsQtPlatform.h"

namespace {

// Without one, Qt only says that reinstalling the application may help.
bool has_display(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as missing.
        if (value && *value) return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before QApplication, whose constructor aborts the process when no platform
    // plugin can start.
    if (!has_display(argc, argv)) {
        std::fputs("vsDACTest needs a display, and this session has none. Log in with X forwarding (ssh -X), or "
                   "run it on a virtual display: xvfb-run -a vsDACTest (apt-get install xvfb xauth).\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vsDACTest"));
    // Closing the last window does not end the program; the chooser's closed signal does, once its
    // close handling has run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared before the chooser, which keeps a reference to it, and so destroyed after it.
    vst::qt::QtDialogs dialogs;
    vst::qt::install_platform_hooks(&app, dialogs);

    vst::qt::ChooserWindow chooser(dialogs, vst::system_clock());
    // When form_create declines, the program ends without showing a window or entering the event
    // loop.
    if (!chooser.logic().form_create()) return 0;
    QObject::connect(&chooser, &vst::qt::ChooserWindow::closed, &app, &QApplication::quit);
    chooser.show();
    return QApplication::exec();
}
