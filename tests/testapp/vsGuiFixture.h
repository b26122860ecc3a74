// The test program's windows, offscreen, in a fresh program folder: a chooser
// with the fake dialogs and clock.
#pragma once

#include <QApplication>
#include <QTest>

#include <string>

#include "vsChooserWindow.h"
#include "vsControlWindow.h"
#include "vsWindowTesting.h"

namespace vs::test {

struct Gui {
    int argc = 1;
    char name[8] = "vstest";
    char* argv[2] = {name, nullptr};
    QApplication app{(qputenv("QT_QPA_PLATFORM", "offscreen"), argc), argv};
    FakeDialogs dialogs;
    FakeClock clock;
    vst::qt::ChooserWindow chooser{dialogs, clock};

    Gui() {
        chooser.logic().form_create();
        chooser.show();
    }

    vst::qt::ControlWindow* window(int index) { return chooser.control_windows().value(index); }
};

template <typename W>
W* child(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QString::fromLatin1(name));
}

}  // namespace vs::test
