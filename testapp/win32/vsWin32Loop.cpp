/*
 * Pumps the GUI thread's messages and fits idle work, key preview and deferred tasks around them.
 * Both loops send each message through dispatch(), which offers it to the preview, then to dialog
 * navigation, then to its window. The state is global and shared by the whole program.
 */
#include "vsWin32Loop.h"

#include <utility>
#include <vector>

namespace vst::win32 {

namespace {

std::function<bool()> g_idle;
bool g_idle_active = false;
HWND g_preview_root = nullptr;
std::function<void(char)> g_preview;
std::vector<std::function<void()>> g_deferred;
int g_busy = 0;

// Whether IsDialogMessage takes this key for the window itself (default
// button, cancel), so that no character follows it.
bool taken_by_dialog(MSG& msg) {
    const LRESULT code = SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
    return (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) == 0;
}

void preview(MSG& msg) {
    if (!g_preview || !msg.hwnd || (msg.hwnd != g_preview_root && !IsChild(g_preview_root, msg.hwnd))) return;
    char key = 0;
    // Enter is reported once: here as a character if the control wants the key, otherwise at key
    // down, because no WM_CHAR will follow.
    if (msg.message == WM_CHAR)
        key = static_cast<char>(msg.wParam);
    else if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) && taken_by_dialog(msg))
        key = msg.wParam == VK_RETURN ? '\r' : 27;
    if (!key) return;
    const auto handler = g_preview;  // it may replace itself
    handler(key);
}

void dispatch(MSG& msg) {
    preview(msg);
    // Tab, arrows and mnemonics move between the controls of every window.
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && IsDialogMessageA(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

}  // namespace

int run_message_loop() {
    MSG msg;
    for (;;) {
        // Peeks without removing, so GetMessageA below still gets the message. Once the work
        // returns true, GetMessageA blocks until something arrives.
        while (g_idle_active && g_idle && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            const auto work = g_idle;
            if (work()) break;
        }
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        if (got < 0) return 1;
        dispatch(msg);
        run_deferred();
    }
}

void process_messages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // PM_REMOVE took the quit message out, so it is posted again to end the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // Deferred tasks are not run here, since this loop may itself be running inside a handler.
        dispatch(msg);
    }
}

void set_idle_work(std::function<bool()> work) { g_idle = std::move(work); }
void set_idle_active(bool active) { g_idle_active = active; }

void set_key_preview(HWND root, std::function<void(char)> preview) {
    g_preview_root = root;
    g_preview = std::move(preview);
}

void defer(std::function<void()> task) { g_deferred.push_back(std::move(task)); }

void run_deferred() {
    while (!g_deferred.empty()) {
        std::vector<std::function<void()>> tasks;
        // Swapping first lets a task call defer() without changing the vector being walked; the
        // outer loop picks up the additions.
        tasks.swap(g_deferred);
        for (const auto& task : tasks) task();
    }
}

void set_busy(bool on) {
    // Two calls with true need two with false, and a surplus false leaves the count at 0.
    g_busy = on ? g_busy + 1 : (g_busy > 0 ? g_busy - 1 : 0);
    SetCursor(LoadCursorA(nullptr, g_busy > 0 ? IDC_WAIT : IDC_ARROW));
}

bool busy() { return g_busy > 0; }

}  // namespace vst::win32
