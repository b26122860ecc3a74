/*
 * Builds the interface chooser and its diagnosis window from Win32 controls and ties them to the
 * chooser's logic. Clicks and double clicks arrive in handle, which calls logic_; logic_ answers
 * through the ChooserView methods, which send messages to the list, labels and buttons. The
 * chooser window owns the control windows and call logs that logic_ asks it to open. When one of
 * them closes, freeing it is deferred, because the request comes from inside that window's own
 * message handler. The idle and key hooks capture the chooser window, so they must not outlive it.
 */
#include "vsChooserWindow.h"

#include <algorithm>
#include <cstring>

#include "vsCallLogWindow.h"
#include "vsControlWindow.h"
#include "vsWin32Loop.h"

namespace vst::win32 {

namespace {

// Puts '\r' before each '\n', since a multi-line EDIT control breaks lines only at the pair:
// "a\nb" becomes "a\r\nb". The input must use bare '\n'; an existing "\r\n" would come out with
// two '\r'.
std::string lines_with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The text on the clipboard, in the ANSI code page.
bool copy_to_clipboard(HWND owner, const std::string& text) {
    // Once this succeeds, the code must reach CloseClipboard, or other programs stay locked out of
    // the clipboard.
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    bool copied = false;
    // SetClipboardData wants movable memory, and CF_TEXT ends at a NUL, hence the extra byte.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
        if (void* bytes = GlobalLock(memory)) {
            std::memcpy(bytes, text.c_str(), text.size() + 1);
            GlobalUnlock(memory);
            copied = SetClipboardData(CF_TEXT, memory) != nullptr;
        }
        // After a successful SetClipboardData the system owns the block, so it is freed here only
        // if the lock or the hand-over failed.
        if (!copied) GlobalFree(memory);
    }
    CloseClipboard();
    return copied;
}

// The client size that shows the whole report in the fixed font: wide enough
// for its longest line and tall enough for all of them, as far as the
// screen's work area allows.
SIZE report_client_size(const std::string& text) {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, fixed_font());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    LONG widest = 0;
    int lines = 0;
    // With `<=`, an empty text counts as one line and a trailing '\n' adds an empty one. For
    // "a\nbb" the starts are 0 and 2; the last line then sets start to 5, past the size of 4, and
    // the loop ends with lines at 2.
    for (std::size_t start = 0; start <= text.size(); ++lines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SIZE line{};
        GetTextExtentPoint32A(dc, text.c_str() + start, static_cast<int>(end - start), &line);
        widest = std::max(widest, line.cx);
        start = end + 1;
    }
    // The DC gets its former font back before it is released.
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    // These values stay in use if the system call fails.
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Edges, margins and scroll bars around the text; the buttons' row below.
    const LONG width = widest + 8 + 2 * GetSystemMetrics(SM_CXVSCROLL);
    const LONG height = lines * metrics.tmHeight + 38 + 2 * GetSystemMetrics(SM_CYHSCROLL);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A work area of 1024 by 768 allows at most 921 by 614.
    return {std::clamp(width, 480L, std::max(480L, (work.right - work.left) * 9 / 10)),
            std::clamp(height, 240L, std::max(240L, (work.bottom - work.top) * 8 / 10))};
}

}  // namespace

// Measures the plain `text` but shows and copies text_, because the added '\r' would count as
// characters in the measured width.
DiagnosisWindow::DiagnosisWindow(HWND owner, const std::string& text) : text_(lines_with_crlf(text)) {
    const SIZE size = report_client_size(text);
    const int width = static_cast<int>(size.cx), height = static_cast<int>(size.cy);
    create({"TfDiagnosis", "Why is nothing listed?", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, WS_EX_CONTROLPARENT,
            width, height, owner, 0, true});
    const HWND report = add("EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_HSCROLL |
                                            WS_VSCROLL | WS_TABSTOP,
                            mReport, {4, 4, width - 8, height - 38}, WS_EX_CLIENTEDGE);
    SendMessageA(report, WM_SETFONT, reinterpret_cast<WPARAM>(fixed_font()), TRUE);
    set_window_text(report, text_);
    button("Copy", bCopy, {width - 164, height - 28, 78, 23});
    button("Close", bClose, {width - 82, height - 28, 78, 23});
    centre_on_screen();
    ShowWindow(hwnd(), SW_SHOW);
}

DiagnosisWindow::~DiagnosisWindow() { destroy(); }

LRESULT DiagnosisWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == bCopy) copy_to_clipboard(hwnd(), text_);
        if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == bClose) SendMessageA(hwnd(), WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        // Only the window goes here. The object stays in the chooser's diagnosis_ until the next
        // report replaces it or the chooser itself is destroyed.
        destroy();
        return 0;
    default:
        break;
    }
    return Window::handle(message, wparam, lparam);
}

// logic_ is constructed before create has run, so its constructor must not call view methods that
// need the controls.
ChooserWindow::ChooserWindow(Dialogs& dialogs, Clock& clock)
    : logic_(*this, dialogs, clock), dialogs_(dialogs), clock_(clock) {
    create({"TfHeader", "fHeader", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
            332, 295, nullptr, 0, true});
    // The chooser shows no hints.
    label("Available Interfaces", lCount, {0, 4, 332, 18}, SS_CENTER | SS_NOTIFY);
    label(".", lICnt, {0, 22, 332, 18}, SS_CENTER | SS_NOTIFY);
    add("LISTBOX", "", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, lbInterfaces, {0, 40, 332, 228},
        WS_EX_CLIENTEDGE);
    button("Refresh", bRefresh, {4, 270, 78, 23});
    button("Init", bInit, {86, 270, 78, 23});
    button("Default Init", bDefault, {168, 270, 78, 23});
    button("Close", bClose, {250, 270, 78, 23});
    // Over the empty list, shown only while it is empty.
    const HWND why = button("Why is nothing listed?", bWhy, {76, 140, 180, 23});
    // The button and the list cover the same area, so the button must be higher in the z-order to
    // be seen and clicked.
    SetWindowPos(why, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(why, SW_HIDE);
    centre_on_screen();

    set_idle_work([this] { return logic_.idle(); });
    set_key_preview(hwnd(), [this](char key) { logic_.key_press(key); });
}

// The hooks go first because they call logic_ through `this`. run_deferred comes while windows_
// and call_logs_ still exist, since the calls queued by closed_later reach both. The members then
// die in reverse order of declaration, so the control windows go before logic_, whose shared state
// they refer to.
ChooserWindow::~ChooserWindow() {
    set_key_preview(nullptr, nullptr);
    set_idle_work(nullptr);
    win32::set_idle_active(false);
    run_deferred();
    destroy();
}

void ChooserWindow::show() {
    ShowWindow(hwnd(), SW_SHOW);
    UpdateWindow(hwnd());
}

// Tests is_closed, not alive: a control window sets its closed flag before it runs its closing
// work, so one that is still closing is already left out here.
std::vector<ControlWindow*> ChooserWindow::control_windows() const {
    std::vector<ControlWindow*> open;
    for (const auto& window : windows_)
        if (!window->is_closed()) open.push_back(window.get());
    return open;
}

// Looking at the last entry is enough, because open_call_log appends; earlier entries are closed
// logs waiting to be freed.
CallLogWindow* ChooserWindow::call_log() const {
    return !call_logs_.empty() && call_logs_.back()->alive() ? call_logs_.back().get() : nullptr;
}

void ChooserWindow::free_closed_windows() {
    std::erase_if(windows_, [](const auto& window) { return !window->alive(); });
    std::erase_if(call_logs_, [](const auto& log) { return !log->alive(); });
}

// A control window calls this from its own WM_CLOSE handler. Erasing it at once would destroy the
// object, and the callback being run, while both are in use.
void ChooserWindow::closed_later() {
    defer([this] { free_closed_windows(); });
}

void ChooserWindow::set_caption(const std::string& text) { set_window_text(hwnd(), text); }
void ChooserWindow::set_count_text(const std::string& text) { set_window_text(item(lICnt), text); }

// The list box has no sorting style, so a line's index in `lines` is also its index for
// select_line. Resetting the content drops the selection too.
void ChooserWindow::set_list(const std::vector<std::string>& lines) {
    const HWND list = item(lbInterfaces);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void ChooserWindow::select_line(int index) {
    SendMessageA(item(lbInterfaces), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::optional<std::string> ChooserWindow::selected_line() const {
    const HWND list = item(lbInterfaces);
    const LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return std::nullopt;
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return std::nullopt;
    // LB_GETTEXT also writes a NUL, which the length leaves out: "abc" gives length 3, needs 4
    // bytes, and is cut back to 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void ChooserWindow::set_busy(bool on) { win32::set_busy(on); }

// The vector holds pointers, so the returned reference stays valid as more windows are added,
// until the closed window is freed.
Control& ChooserWindow::create_control_window() {
    windows_.push_back(std::make_unique<ControlWindow>(dialogs_, clock_, logic_.control_shared(), [this] { closed_later(); }));
    return windows_.back()->logic();
}

void ChooserWindow::set_idle_active(bool active) { win32::set_idle_active(active); }

CallLogView& ChooserWindow::open_call_log() {
    call_logs_.push_back(std::make_unique<CallLogWindow>(logic_, hwnd(), [this] { closed_later(); }));
    return *call_logs_.back();
}

void ChooserWindow::close_call_log() {
    if (CallLogWindow* log = call_log()) SendMessageA(log->hwnd(), WM_CLOSE, 0, 0);
}

void ChooserWindow::set_diagnosis_offered(bool offered) { ShowWindow(item(bWhy), offered ? SW_SHOW : SW_HIDE); }

// The new window is built before the assignment destroys the previous one.
void ChooserWindow::show_diagnosis(const std::string& text) {
    diagnosis_ = std::make_unique<DiagnosisWindow>(hwnd(), text);
}

LRESULT ChooserWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case bRefresh: if (HIWORD(wparam) == BN_CLICKED) logic_.refresh_list(); break;
        case bInit: if (HIWORD(wparam) == BN_CLICKED) logic_.init_clicked(); break;
        case bDefault: if (HIWORD(wparam) == BN_CLICKED) logic_.default_clicked(); break;
        case bClose: if (HIWORD(wparam) == BN_CLICKED) SendMessageA(hwnd(), WM_CLOSE, 0, 0); break;
        case bWhy: if (HIWORD(wparam) == BN_CLICKED) logic_.diagnosis_clicked(); break;
        case lbInterfaces: if (HIWORD(wparam) == LBN_DBLCLK) logic_.init_clicked(); break;
        case lICnt: if (HIWORD(wparam) == STN_DBLCLK) logic_.count_double_clicked(); break;
        case lCount: if (HIWORD(wparam) == STN_DBLCLK) logic_.count_label_double_clicked(); break;
        default: break;
        }
        return 0;
    case WM_CLOSE:
        // The flag is set before form_close so that a nested WM_CLOSE can't run it twice, and
        // form_close comes before destroy so that the logic still finds its controls.
        if (!closed_) {
            closed_ = true;
            logic_.form_close();
        }
        destroy();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return Window::handle(message, wparam, lparam);
}

}  // namespace vst::win32
