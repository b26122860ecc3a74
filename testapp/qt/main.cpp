// vsDACTest: the test program for the control library and its interfaces.
#include <QApplication>

#include "vsChooserWindow.h"
#include "vsClock.h"
#include "vsQtDialogs.h"
#include "vsQtPlatform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vsDACTest"));
    QApplication::setQuitOnLastWindowClosed(false);
    vst::qt::QtDialogs dialogs;
    vst::qt::install_platform_hooks(&app, dialogs);

    vst::qt::ChooserWindow chooser(dialogs, vst::system_clock());
    if (!chooser.logic().form_create()) return 0;
    QObject::connect(&chooser, &vst::qt::ChooserWindow::closed, &app, &QApplication::quit);
    chooser.show();
    return QApplication::exec();
}
