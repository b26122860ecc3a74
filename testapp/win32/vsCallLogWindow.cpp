/*
 * Shows the call log under boxes for the level, tracing and line limit. The list stores no text:
 * show_rows() sets its row count, and the text is fetched from the Chooser's log when the list
 * asks for it in WM_NOTIFY. schedule_refresh() starts a short timer whose tick refreshes the log.
 * Changes in the boxes go to the Chooser or its log, and WM_CLOSE informs the Chooser before the
 * window is destroyed.
 */
#include "vsCallLogWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace vst::win32 {

namespace {

constexpr UINT_PTR kRefreshTimer = 1;

}  // namespace

CallLogWindow::CallLogWindow(Chooser& chooser, HWND owner, std::function<void()> on_closed)
    : chooser_(chooser), on_closed_(std::move(on_closed)) {
    create({"TfCallLog", "Call Log", WS_OVERLAPPEDWINDOW, WS_EX_CONTROLPARENT, 480, 360, owner, 0, true});
    // The height of a drop-down box includes its open list, hence 200 here and in lay_out().
    const HWND levels = add("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, cbLevel, {0, 0, 480, 200});
    for (const char* level : {"0", "1", "2", "3", "4"}) SendMessageA(levels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(level));
    button("Call Log", cbCallLog, {0, 0, 480, 22}, BS_AUTOCHECKBOX);
    const HWND keep = add("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, cbKeep, {0, 0, 480, 200});
    for (const std::size_t limit : CallLog::kLimits) {
        const std::string text = "Keep the newest " + std::to_string(limit) + " lines";
        const LRESULT index = SendMessageA(keep, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // The limit travels with the entry as item data, so the handler need not parse it back out
        // of the text.
        SendMessageA(keep, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(limit));
        if (limit == chooser_.call_log().limit()) SendMessageA(keep, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // A list whose rows are asked for as they are painted, however many the log keeps.
    const HWND list = add(WC_LISTVIEWA, "",
                          LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_HSCROLL |
                              WS_VSCROLL | WS_TABSTOP,
                          mLog, {0, 0, 480, 300}, WS_EX_CLIENTEDGE);
    LVCOLUMNA column{};
    // Report view needs a column to show rows. It has no header, and its width of 2000 pixels lets
    // long lines scroll sideways.
    column.mask = LVCF_WIDTH;
    column.cx = 2000;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    lay_out();
    ShowWindow(hwnd(), SW_SHOW);
}

CallLogWindow::~CallLogWindow() { destroy(); }

void CallLogWindow::lay_out() {
    if (!item(mLog)) return;  // still being built
    RECT client{}, level{};
    GetClientRect(hwnd(), &client);
    GetWindowRect(item(cbLevel), &level);
    // The window rectangle of a closed drop-down box covers only its visible field, which gives
    // the real row height.
    const int row = level.bottom - level.top;
    MoveWindow(item(cbLevel), 0, 0, client.right, 200, TRUE);
    MoveWindow(item(cbCallLog), 4, row, client.right - 4, 22, TRUE);
    MoveWindow(item(cbKeep), 0, row + 22, client.right, 200, TRUE);
    // Two boxes and the 22-pixel check box lie above the list. With a row of 24 they start at 0,
    // 24 and 46, and the list starts at 70.
    const int top = 2 * row + 22;
    MoveWindow(item(mLog), 0, top, client.right, std::max<int>(client.bottom - top, 0), TRUE);
}

int CallLogWindow::level_index() const { return static_cast<int>(SendMessageA(item(cbLevel), CB_GETCURSEL, 0, 0)); }

bool CallLogWindow::call_tracing() const {
    return SendMessageA(item(cbCallLog), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so selecting from code does not trigger
// apply_debug_level().
void CallLogWindow::select_level(int index) { SendMessageA(item(cbLevel), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void CallLogWindow::show_rows(std::size_t rows, std::size_t) {
    const HWND list = item(mLog);
    // The control counts rows as int, so larger counts are capped. LVSICF_NOSCROLL keeps the
    // user's scroll position.
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(std::min<std::size_t>(rows, INT_MAX)), LVSICF_NOSCROLL);
    // The line behind a row number can change while the count stays the same, so the visible rows
    // are repainted.
    InvalidateRect(list, nullptr, FALSE);
}

// Setting a timer with the same id replaces the pending one, so a burst of calls leads to one
// refresh, 50 ms after the last.
void CallLogWindow::schedule_refresh() { SetTimer(hwnd(), kRefreshTimer, 50, nullptr); }

// Reads the text back through the list itself, so each line is cut to at most 1023 characters by
// the buffer.
std::string CallLogWindow::lines() const {
    std::string all;
    char text[1024];
    for (int row = 0; row < line_count(); ++row) {
        LVITEMA cell{};
        cell.pszText = text;
        cell.cchTextMax = sizeof text;
        SendMessageA(item(mLog), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        if (row > 0) all += '\n';
        all += text;
    }
    return all;
}

int CallLogWindow::line_count() const { return static_cast<int>(SendMessageA(item(mLog), LVM_GETITEMCOUNT, 0, 0)); }

void CallLogWindow::copy_selection() {
    const CallLog& log = chooser_.call_log();
    std::string text;
    // The search begins after the given row, so -1 finds the first selected one, and a negative
    // result ends the loop.
    for (LRESULT row = -1; (row = SendMessageA(item(mLog), LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)) >= 0;) {
        // The log may hold fewer rows than the list was last told about.
        if (static_cast<std::size_t>(row) >= log.rows()) break;
        if (!text.empty()) text += "\r\n";
        text += log.line(static_cast<std::size_t>(row));
    }
    // With nothing to copy, the clipboard keeps its present contents.
    if (text.empty() || !OpenClipboard(hwnd())) return;
    EmptyClipboard();
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
        std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
        GlobalUnlock(memory);
        // Once SetClipboardData() succeeds the system owns the memory, so it is freed here only on
        // failure.
        if (!SetClipboardData(CF_TEXT, memory)) GlobalFree(memory);
    }
    CloseClipboard();
}

LRESULT CallLogWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        if ((LOWORD(wparam) == cbLevel && HIWORD(wparam) == CBN_SELCHANGE) ||
            (LOWORD(wparam) == cbCallLog && HIWORD(wparam) == BN_CLICKED))
            chooser_.apply_debug_level();
        if (LOWORD(wparam) == cbKeep && HIWORD(wparam) == CBN_SELCHANGE) {
            const LRESULT index = SendMessageA(item(cbKeep), CB_GETCURSEL, 0, 0);
            if (index != CB_ERR)
                chooser_.call_log().set_limit(
                    static_cast<std::size_t>(SendMessageA(item(cbKeep), CB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
        }
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->idFrom != static_cast<UINT_PTR>(mLog)) break;
        if (header->code == LVN_GETDISPINFOA) {
            LVITEMA& cell = reinterpret_cast<NMLVDISPINFOA*>(lparam)->item;
            const CallLog& log = chooser_.call_log();
            const auto row = static_cast<std::size_t>(cell.iItem);
            if ((cell.mask & LVIF_TEXT) && cell.pszText && cell.cchTextMax > 0) {
                // A row the log no longer has is shown as empty text.
                const std::string_view line = cell.iItem >= 0 && row < log.rows() ? log.line(row) : std::string_view();
                // cchTextMax includes the terminating zero, so one character fewer is copied.
                const std::size_t length = std::min(line.size(), static_cast<std::size_t>(cell.cchTextMax - 1));
                std::memcpy(cell.pszText, line.data(), length);
                cell.pszText[length] = '\0';
            }
            return 0;
        }
        // GetKeyState() returns a negative value while the key is held down.
        if (header->code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN*>(lparam)->wVKey == 'C' &&
            GetKeyState(VK_CONTROL) < 0) {
            copy_selection();
            return 0;
        }
        break;
    }
    case WM_TIMER:
        if (wparam == kRefreshTimer) {
            // Windows timers repeat until they are killed, so this makes the refresh run once for
            // each schedule.
            KillTimer(hwnd(), kRefreshTimer);
            chooser_.call_log().refresh();
            return 0;
        }
        break;
    case WM_SIZE:
        lay_out();
        return 0;
    case WM_CLOSE:
        // The order matters: the pending refresh is stopped, the Chooser is told while the
        // controls still exist, and the callback runs last, after which no member is used.
        KillTimer(hwnd(), kRefreshTimer);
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
