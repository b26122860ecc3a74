/*
 * Builds the window that shows a running program's time as text, as a progress bar and as a plot
 * of vertical lines. The constructor makes the controls first and then the off-screen picture, so
 * the setters rely on both being there. Drawing calls change the picture's bitmap and ask for a
 * repaint, while text and bar calls go straight to the controls. The Stop button and the close box
 * meet in WM_CLOSE, which runs the callback and hides the window, so the same object can be shown
 * again.
 */
#include "vsTimingWindow.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>

namespace vst::win32 {

namespace {

constexpr COLORREF kPlotGrey = 0x808080;

}  // namespace

TimingWindow::TimingWindow(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
    create({"TfProgRunning", "Program Running", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
            WS_EX_CONTROLPARENT, 519, 362, nullptr, kBackground, false, fixed_font()});

    label("Timer", lTime, {8, 6, 503, 20});
    label("0 mSec", lMon, {8, 30, 80, 18});
    label("1 mSec", lMax, {431, 30, 80, 18}, SS_RIGHT);
    const HWND bar = add(PROGRESS_CLASSA, "", PBS_SMOOTH, pbTime, {8, 50, 503, 18});
    SendMessageA(bar, PBM_SETRANGE32, 0, 1000);
    const char* names[] = {"Slack", "Forgiving", "Strict"};
    for (int i = 0; i < 3; ++i) {
        // The ids rely on rbSlack, rbForgiving and rbStrict being consecutive in the enum. The
        // left edges come to 18, 140 and 262, so the last button ends at 378, inside the group
        // box's right edge of 388. WS_GROUP on the first radio button and again on the Stop button
        // bounds the set in which checking one clears the others.
        const HWND radio =
            button(names[i], rbSlack + i, {18 + i * 122, 90, 116, 20}, BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0));
        // Themed buttons ignore the window's white text.
        SetWindowTheme(radio, L"", L"");
    }
    SendMessageA(item(rbSlack), BM_SETCHECK, BST_CHECKED, 0);
    button("&Stop Program", bStop, {396, 82, 115, 30}, BS_PUSHBUTTON | WS_GROUP);
    label("1 mSec", lMaxY, {8, 126, 70, 18});
    label("0 mSec", Label1, {8, 322, 70, 18});
    plot_ = std::make_unique<Picture>(hwnd(), Panel1, Box{80, 126, 433, 215}, kPlotGrey);
    // A group box draws its caption in the system's colour; this one is the window's.
    label("Timing", rgTimingCaption, {14, 70, 56, 16});
    group("", rgTiming, {8, 72, 380, 44});
    centre_on_screen();
}

// Must run while plot_ still exists, because the picture's child window goes down with this one
// and holds a pointer to it.
TimingWindow::~TimingWindow() { destroy(); }

TimingMode TimingWindow::mode() const {
    if (SendMessageA(item(rbStrict), BM_GETCHECK, 0, 0) == BST_CHECKED) return TimingMode::Strict;
    if (SendMessageA(item(rbForgiving), BM_GETCHECK, 0, 0) == BST_CHECKED) return TimingMode::Forgiving;
    return TimingMode::Slack;
}

void TimingWindow::use_control_colours() {
    text_ = time_text_ = RGB(0, 0, 0);
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void TimingWindow::show_window() {
    ShowWindow(hwnd(), SW_SHOW);
    SetForegroundWindow(hwnd());
}

void TimingWindow::close_window() {
    if (alive()) SendMessageA(hwnd(), WM_CLOSE, 0, 0);
}

void TimingWindow::set_time_text(const std::string& text, std::uint32_t colour) {
    time_text_ = static_cast<COLORREF>(colour);
    set_window_text(item(lTime), text);
    // The colour may change while the text stays the same, so the repaint is asked for explicitly.
    InvalidateRect(item(lTime), nullptr, TRUE);
}

void TimingWindow::set_bar_maximum(int maximum) { SendMessageA(item(pbTime), PBM_SETRANGE32, 0, maximum); }

void TimingWindow::set_bar_position(int position) {
    // FALSE asks for the upper limit. With a maximum of 1000, a position of 1200 is set as 1000.
    const auto maximum = static_cast<int>(SendMessageA(item(pbTime), PBM_GETRANGE, FALSE, 0));
    SendMessageA(item(pbTime), PBM_SETPOS, static_cast<WPARAM>(std::min(position, maximum)), 0);
}

void TimingWindow::set_scale_text(const std::string& text) {
    set_window_text(item(lMax), text);
    set_window_text(item(lMaxY), text);
}

void TimingWindow::clear_plot() {
    plot_->fill(kPlotGrey);
    plot_->update();
}

void TimingWindow::draw_line(int column, int top, int bottom, std::uint32_t colour) {
    if (column < 0 || column >= plot_->width()) return;
    // Clips to the picture: on a height of 215, rows -10 to 300 become 0 to 215. A line wholly
    // above or below ends up with top >= bottom, which Picture::line ignores.
    plot_->line(column, std::max(top, 0), std::min(bottom, plot_->height()), static_cast<COLORREF>(colour));
    plot_->update();
}

int TimingWindow::plot_width() const { return plot_->width(); }
int TimingWindow::plot_height() const { return plot_->height(); }

COLORREF TimingWindow::text_colour(HWND control) const { return control == item(lTime) ? time_text_ : text_; }

LRESULT TimingWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wparam) == bStop && HIWORD(wparam) == BN_CLICKED) close_window();
        return 0;
    case WM_CLOSE:
        // Not passed on to the base class, since the default handling of WM_CLOSE would destroy
        // the window.
        if (on_stop_) on_stop_();
        ShowWindow(hwnd(), SW_HIDE);
        return 0;
    default:
        break;
    }
    return Window::handle(message, wparam, lparam);
}

}  // namespace vst::win32
