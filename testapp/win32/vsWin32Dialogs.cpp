/*
 * Turns the program's dialog requests into Windows message boxes. Each method picks the icon,
 * buttons and fallback title, and show() converts the texts and blocks until the user answers.
 */
#include "vsWin32Dialogs.h"

#include <windows.h>

#include "vsPlatform.h"
#include "vsWin32Window.h"

namespace vst::win32 {

namespace {

int show(const std::string& text, const std::string& title, const char* fallback, UINT style) {
    // No owner, but every window of the program waits for the answer.
    const std::u16string wide_text = vsp::widen(with_crlf(text));
    const std::u16string wide_title = vsp::widen(title.empty() ? std::string(fallback) : title);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units are copied one for one.
    return MessageBoxW(nullptr, std::wstring(wide_text.begin(), wide_text.end()).c_str(),
                       std::wstring(wide_title.begin(), wide_title.end()).c_str(),
                       style | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace

void Win32Dialogs::error(const std::string& text, const std::string& title) {
    show(text, title, "Error", MB_OK | MB_ICONERROR);
}

void Win32Dialogs::information(const std::string& text) { show(text, {}, "Information", MB_OK | MB_ICONINFORMATION); }

void Win32Dialogs::message(const std::string& text, const std::string& title) { show(text, title, "vsDACTest", MB_OK); }

bool Win32Dialogs::ask_yes_no(const std::string& text) {
    // A box that cannot be shown returns 0, so a failure counts as No.
    return show(text, {}, "Confirmation", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace vst::win32
