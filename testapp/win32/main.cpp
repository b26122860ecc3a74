// vsDACTest: the test program for the control library and its interfaces.
#include <windows.h>
#include <commctrl.h>

#include "vsChooserWindow.h"
#include "vsClock.h"
#include "vsPlatform.h"
#include "vsWin32Dialogs.h"
#include "vsWin32Loop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    vsp::prepare_program();
    // Registers the common control classes before any window is created that uses them, such as
    // the call log's list view.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Declared before the chooser, which uses it and is destroyed first.
    vst::win32::Win32Dialogs dialogs;
    vst::win32::ChooserWindow chooser(dialogs, vst::system_clock());
    // A false result ends the program with exit code 0.
    if (!chooser.logic().form_create()) return 0;
    chooser.show();
    return vst::win32::run_message_loop();
}
