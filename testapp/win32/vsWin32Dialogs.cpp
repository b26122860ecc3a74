#include "vsWin32Dialogs.h"

#include <windows.h>

#include "vsWin32Window.h"

namespace vst::win32 {

namespace {

int show(const std::string& text, const std::string& title, const char* fallback, UINT style) {
    // No owner, but every window of the program waits for the answer.
    return MessageBoxA(nullptr, with_crlf(text).c_str(), title.empty() ? fallback : title.c_str(),
                       style | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace

void Win32Dialogs::error(const std::string& text, const std::string& title) {
    show(text, title, "Error", MB_OK | MB_ICONERROR);
}

void Win32Dialogs::information(const std::string& text) { show(text, {}, "Information", MB_OK | MB_ICONINFORMATION); }

void Win32Dialogs::message(const std::string& text, const std::string& title) { show(text, title, "vsDACTest", MB_OK); }

bool Win32Dialogs::ask_yes_no(const std::string& text) {
    return show(text, {}, "Confirmation", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace vst::win32
