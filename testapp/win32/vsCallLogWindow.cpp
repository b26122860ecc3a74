#include "vsCallLogWindow.h"

#include <algorithm>

namespace vst::win32 {

CallLogWindow::CallLogWindow(Chooser& chooser, HWND owner, std::function<void()> on_closed)
    : chooser_(chooser), on_closed_(std::move(on_closed)) {
    create({"TfCallLog", "Call Log", WS_OVERLAPPEDWINDOW, WS_EX_CONTROLPARENT, 480, 360, owner, 0, true});
    const HWND levels = add("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, cbLevel, {0, 0, 480, 200});
    for (const char* level : {"0", "1", "2", "3", "4"}) SendMessageA(levels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(level));
    button("Call Log", cbCallLog, {0, 0, 480, 22}, BS_AUTOCHECKBOX);
    const HWND text = add("EDIT", "", ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_READONLY | WS_HSCROLL |
                                          WS_VSCROLL | WS_TABSTOP, mLog, {0, 0, 480, 300}, WS_EX_CLIENTEDGE);
    SendMessageA(text, EM_SETLIMITTEXT, 0, 0);
    lay_out();
    ShowWindow(hwnd(), SW_SHOW);
}

CallLogWindow::~CallLogWindow() { destroy(); }

void CallLogWindow::lay_out() {
    if (!item(mLog)) return;  // still being built
    RECT client{}, level{};
    GetClientRect(hwnd(), &client);
    GetWindowRect(item(cbLevel), &level);
    const int top = level.bottom - level.top;
    MoveWindow(item(cbLevel), 0, 0, client.right, 200, TRUE);
    MoveWindow(item(cbCallLog), 4, top, client.right - 4, 22, TRUE);
    MoveWindow(item(mLog), 0, top + 22, client.right, std::max<int>(client.bottom - top - 22, 0), TRUE);
}

int CallLogWindow::level_index() const { return static_cast<int>(SendMessageA(item(cbLevel), CB_GETCURSEL, 0, 0)); }

bool CallLogWindow::call_tracing() const {
    return SendMessageA(item(cbCallLog), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CallLogWindow::select_level(int index) { SendMessageA(item(cbLevel), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void CallLogWindow::insert_first_line(const std::string& text) {
    const HWND log = item(mLog);
    const std::string line = GetWindowTextLengthA(log) > 0 ? text + "\r\n" : text;
    SendMessageA(log, EM_SETSEL, 0, 0);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

std::string CallLogWindow::lines() const { return window_text(item(mLog)); }

LRESULT CallLogWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        if ((LOWORD(wparam) == cbLevel && HIWORD(wparam) == CBN_SELCHANGE) ||
            (LOWORD(wparam) == cbCallLog && HIWORD(wparam) == BN_CLICKED))
            chooser_.apply_debug_level();
        return 0;
    case WM_SIZE:
        lay_out();
        return 0;
    case WM_CLOSE:
        chooser_.call_log_closed();
        destroy();
        if (on_closed_) on_closed_();
        return 0;
    default:
        break;
    }
    return Window::handle(message, wparam, lparam);
}

}  // namespace vst::win32
