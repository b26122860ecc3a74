#include "vsControlWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "vsPlatform.h"
#include "vsText.h"
#include "vsTimingWindow.h"
#include "vsWin32Loop.h"

namespace vst::win32 {

namespace {

HWND track_bar(HWND control, int minimum, int maximum, int position, int tick) {
    SendMessageA(control, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(control, TBM_SETRANGEMAX, FALSE, maximum);
    SendMessageA(control, TBM_SETTICFREQ, static_cast<WPARAM>(tick), 0);
    SendMessageA(control, TBM_SETPAGESIZE, 0, 10);
    SendMessageA(control, TBM_SETPOS, TRUE, position);
    return control;
}

constexpr DWORD kTrackBar = TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM | WS_TABSTOP;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX;

}  // namespace

ControlWindow::ControlWindow(Dialogs& dialogs, Clock& clock, ControlShared& shared, std::function<void()> on_closed)
    : logic_(*this, *this, *this, locale_, dialogs, clock, shared), on_closed_(std::move(on_closed)) {
    create({"TfvsDACTest", "vsLibrary DAC Test", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
            WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, 367, 420});

    // Controls in tab order; each group box after what it frames.
    hint(track_bar(add(TRACKBAR_CLASSA, "", kTrackBar, tbWavelength, {10, 20, 200, 30}), 3000, 8000, 5800, 1000),
         "Center wavelength changing slider");
    positions_[0] = 5800;
    hint(edit(eWave, {218, 22, 70, 22}), "Current center wavelength in nm");
    label("nm", lWaveNm, {292, 22, 22, 22});
    hint(button("Shut", cbWaveShut, {218, 58, 80, 22}, kCheckBox), "Swing the grating to less that 280nm");
    iColour_ = std::make_unique<Picture>(hwnd(), iColour, Box{21, 52, 178, 13}, kBackground);
    sColour_ = std::make_unique<Picture>(hwnd(), sColour, Box{320, 18, 32, 32}, kBackground);
    sColour_->circle(RGB(255, 255, 255), RGB(0, 0, 0));

    hint(track_bar(add(TRACKBAR_CLASSA, "", kTrackBar, tbInSlit, {16, 132, 190, 30}), 0, 300, 0, 10),
         "Input slit width changing slider");
    hint(edit(eInSlit, {214, 134, 60, 22}), "Current input slit bandwith in nm at the current wavelength");
    label("nm", lInNm, {278, 134, 22, 22});
    hint(button("Shut", cbInSlit, {300, 134, 52, 22}, kCheckBox), "Over close the input slit mechanism");
    hint(track_bar(add(TRACKBAR_CLASSA, "", kTrackBar, tbOutSlit, {16, 192, 190, 30}), 0, 300, 0, 10),
         "Exit slit width changing slider");
    hint(edit(eOutSlit, {214, 194, 60, 22}), "Current exit slit bandwith in nm at the current wavelength");
    label("nm", lOutNm, {278, 194, 22, 22});
    hint(button("Shut", cbOutSlit, {300, 194, 52, 22}, kCheckBox), "Over close the exit slit mechanism");
    hint(button("Shut Both Slits", cbShutBoth, {16, 236, 160, 22}, kCheckBox), "Over close both the slit mechanisms");

    label("Grating Lines", lLines, {8, 272, 82, 22});
    edit(eLines, {92, 272, 56, 22});
    button("Ready Wait", cbReadyWait, {160, 272, 92, 22}, kCheckBox | BS_LEFTTEXT);
    edit(seWait, {262, 272, 52, 22});
    const HWND spin = add(UPDOWN_CLASSA, "", UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS |
                                                 UDS_NOTHOUSANDS, seWaitButtons, {0, 0, 0, 0});
    SendMessageA(spin, UDM_SETRANGE32, 1, 100);
    SendMessageA(spin, UDM_SETPOS32, 0, 2);
    label("Sec", lSec, {318, 272, 40, 22});

    hint(edit(eProg, {10, 318, 160, 24}), "Current program cycle file (double click to change)");
    button("&Load", bLoadProg, {174, 318, 58, 24});
    hint(button("&Edit", bEditProg, {236, 318, 58, 24}), "Edit the current program cycle file");
    hint(button("&Run", bRunProg, {298, 318, 58, 24}), "Run the current program cycle file");

    label("0 mSec", Lmin, {6, 352, 70, 22});
    button("&Scan All", bScanAll, {96, 351, 84, 24});
    hint(button("&Close", bClose, {188, 351, 84, 24}), "Pretty obvious");
    label("1 mSec", Lmax, {280, 352, 81, 22}, SS_RIGHT);
    edit(eStatus, {4, 377, 359, 22});
    const HWND bar = add(PROGRESS_CLASSA, "", PBS_SMOOTH, pbReady, {4, 401, 359, 17});
    SendMessageA(bar, PBM_SETRANGE32, 0, 1000);
    show_position_as_text(bar);

    group("Center Wavelength", gbWave, {4, 2, 359, 90});
    group("Input", gbInput, {10, 112, 347, 58});
    group("Exit", gbExit, {10, 172, 347, 58});
    group("Slits", gbSlits, {4, 96, 359, 170});
    group("Software Timer Program Cycle", gbProg, {4, 298, 359, 50});

    for (int id : {eWave, eInSlit, eOutSlit, eLines, eProg, eStatus}) report_enter_and_double_click(item(id));
    SetWindowPos(item(iColour), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    centre_on_screen();
    built_ = true;
}

ControlWindow::~ControlWindow() { destroy(); }

int ControlWindow::slider_id(Slider which) {
    switch (which) {
    case Slider::Wavelength: return tbWavelength;
    case Slider::InSlit: return tbInSlit;
    case Slider::OutSlit: break;
    }
    return tbOutSlit;
}

int ControlWindow::edit_id(Edit which) {
    switch (which) {
    case Edit::Wave: return eWave;
    case Edit::InSlit: return eInSlit;
    case Edit::OutSlit: break;
    }
    return eOutSlit;
}

int ControlWindow::box_id(ShutBox which) {
    switch (which) {
    case ShutBox::Wave: return cbWaveShut;
    case ShutBox::InSlit: return cbInSlit;
    case ShutBox::OutSlit: return cbOutSlit;
    case ShutBox::Both: break;
    }
    return cbShutBoth;
}

void ControlWindow::slider_moved(Slider which) {
    const int position = slider_position(which);
    int& last = positions_[static_cast<int>(which)];
    if (position == last) return;
    last = position;
    logic_.slider_changed();
}

void ControlWindow::set_caption(const std::string& text) { set_window_text(hwnd(), text); }
void ControlWindow::set_status(const std::string& text) { set_window_text(item(eStatus), text); }

void ControlWindow::set_group_caption(Group group, const std::string& text) {
    const HWND box = item(group == Group::Wave ? gbWave : group == Group::Input ? gbInput : gbExit);
    set_window_text(box, text);
    // A group box does not erase the caption it had; its window does.
    RECT strip;
    GetWindowRect(box, &strip);
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&strip), 2);
    strip.bottom = strip.top + 16;
    RedrawWindow(hwnd(), &strip, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void ControlWindow::set_colour(std::uint32_t rgb) {
    sColour_->fill(kBackground);
    sColour_->circle(static_cast<COLORREF>(rgb), RGB(0, 0, 0));
    sColour_->update(true);
}

int ControlWindow::colour_bar_width() const { return iColour_->width(); }

void ControlWindow::paint_colour_bar(const std::vector<std::uint32_t>& columns) {
    iColour_->fill(kBackground);
    for (std::size_t x = 0; x < columns.size(); ++x)
        iColour_->line(static_cast<int>(x), 0, 20, static_cast<COLORREF>(columns[x]));
    iColour_->update();
}

int ControlWindow::slider_position(Slider which) const {
    return static_cast<int>(SendMessageA(item(slider_id(which)), TBM_GETPOS, 0, 0));
}
int ControlWindow::slider_minimum(Slider which) const {
    return static_cast<int>(SendMessageA(item(slider_id(which)), TBM_GETRANGEMIN, 0, 0));
}
int ControlWindow::slider_maximum(Slider which) const {
    return static_cast<int>(SendMessageA(item(slider_id(which)), TBM_GETRANGEMAX, 0, 0));
}

void ControlWindow::set_slider_range(Slider which, int minimum, int maximum) {
    SendMessageA(item(slider_id(which)), TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(item(slider_id(which)), TBM_SETRANGEMAX, TRUE, maximum);
    slider_moved(which);
}

void ControlWindow::set_slider_position(Slider which, int position) {
    SendMessageA(item(slider_id(which)), TBM_SETPOS, TRUE, position);
    slider_moved(which);
}

void ControlWindow::set_edit_text(Edit which, const std::string& text) { set_window_text(item(edit_id(which)), text); }

std::string ControlWindow::edit_text(Edit which) const { return window_text(item(edit_id(which))); }

void ControlWindow::select_edit(Edit which) { SendMessageA(item(edit_id(which)), EM_SETSEL, 0, -1); }

void ControlWindow::set_slit_enabled(Slider slit, bool enabled) {
    EnableWindow(item(slider_id(slit)), enabled);
    EnableWindow(item(edit_id(slit == Slider::InSlit ? Edit::InSlit : Edit::OutSlit)), enabled);
}

std::string ControlWindow::lines_text() const { return window_text(item(eLines)); }
void ControlWindow::set_lines_text(const std::string& text) { set_window_text(item(eLines), text); }

bool ControlWindow::ready_wait() const {
    return SendMessageA(item(cbReadyWait), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool ControlWindow::checked(ShutBox which) const {
    return SendMessageA(item(box_id(which)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ControlWindow::set_checked(ShutBox which, bool on) {
    SendMessageA(item(box_id(which)), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ControlWindow::set_call_bar_maximum(int maximum) { SendMessageA(item(pbReady), PBM_SETRANGE32, 0, maximum); }

void ControlWindow::set_call_bar_position(int position) {
    const auto maximum = static_cast<int>(SendMessageA(item(pbReady), PBM_GETRANGE, FALSE, 0));
    SendMessageA(item(pbReady), PBM_SETPOS, static_cast<WPARAM>(std::min(position, maximum)), 0);
}

void ControlWindow::set_call_bar_scale(const std::string& text) { set_window_text(item(Lmax), text); }

void ControlWindow::place(int left, int top) {
    SetWindowPos(hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ControlWindow::show_window() {
    if (!alive() || IsWindowVisible(hwnd())) return;
    ShowWindow(hwnd(), SW_SHOW);
    logic_.form_show();
}

void ControlWindow::hide_window() {
    if (alive()) ShowWindow(hwnd(), SW_HIDE);
}

void ControlWindow::bring_to_front() {
    if (!alive()) return;
    SetForegroundWindow(hwnd());
    BringWindowToTop(hwnd());
}

void ControlWindow::close_window() {
    if (alive()) SendMessageA(hwnd(), WM_CLOSE, 0, 0);
}

void ControlWindow::set_busy(bool on) { win32::set_busy(on); }
void ControlWindow::process_messages() { win32::process_messages(); }

std::string ControlWindow::prog_text() const { return window_text(item(eProg)); }
void ControlWindow::set_prog_text(const std::string& text) { set_window_text(item(eProg), text); }

std::optional<std::string> ControlWindow::choose_program_file(const std::string& folder) {
    // Wide, so that any folder name comes back whole; UTF-8 inside.
    wchar_t file[4096] = {};
    const std::u16string initial = vsp::widen(folder);
    const std::wstring initial_folder(initial.begin(), initial.end());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = hwnd();
    dialog.lpstrFilter = L"vsDAC program list file\0*.txt\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(std::size(file));
    dialog.lpstrInitialDir = initial_folder.c_str();
    dialog.lpstrTitle = L"Open Program File";
    dialog.lpstrDefExt = L"txt";
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    const std::wstring chosen(file);
    return vsp::narrow(std::u16string(chosen.begin(), chosen.end()));
}

void ControlWindow::open_document(const std::string& path) { vsp::open_document(path); }

RunWindow& ControlWindow::create_run_window() {
    // The windows of earlier runs are hidden for good; a night of runs keeps only the last.
    std::erase_if(run_windows_, [](const auto& window) { return !IsWindowVisible(window->hwnd()); });
    run_windows_.push_back(std::make_unique<TimingWindow>([this] { logic_.program_stopped(); }));
    return *run_windows_.back();
}

void ControlWindow::command(int id, int code) {
    if (id == seWait) {
        if (code != EN_CHANGE || !built_) return;
        BOOL failed = FALSE;
        const auto seconds =
            static_cast<int>(SendMessageA(item(seWaitButtons), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
        if (!failed) logic_.wait_changed(seconds);
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case cbWaveShut: logic_.shut_clicked(ShutBox::Wave); break;
    case cbInSlit: logic_.shut_clicked(ShutBox::InSlit); break;
    case cbOutSlit: logic_.shut_clicked(ShutBox::OutSlit); break;
    case cbShutBoth: logic_.shut_clicked(ShutBox::Both); break;
    case bLoadProg: logic_.load_clicked(); break;
    case bEditProg: logic_.edit_clicked(); break;
    case bRunProg: logic_.run_clicked(); break;
    case bScanAll: logic_.scan_all_clicked(); break;
    case bClose: close_window(); break;
    default: break;
    }
}

LRESULT ControlWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        command(LOWORD(wparam), HIWORD(wparam));
        return 0;
    case WM_HSCROLL:
        switch (GetDlgCtrlID(reinterpret_cast<HWND>(lparam))) {
        case tbWavelength: slider_moved(Slider::Wavelength); break;
        case tbInSlit: slider_moved(Slider::InSlit); break;
        case tbOutSlit: slider_moved(Slider::OutSlit); break;
        default: break;
        }
        return 0;
    case kEditEnter:
        switch (static_cast<int>(wparam)) {
        case eWave: logic_.parameter_enter(Edit::Wave); break;
        case eInSlit: logic_.parameter_enter(Edit::InSlit); break;
        case eOutSlit: logic_.parameter_enter(Edit::OutSlit); break;
        case eLines: logic_.lines_enter(); break;
        default: break;
        }
        return 0;
    case kEditDoubleClick:
        if (static_cast<int>(wparam) == eProg) logic_.load_clicked();
        if (static_cast<int>(wparam) == eStatus) logic_.status_double_clicked();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && !closed_) logic_.form_activate();
        break;
    case WM_CLOSE:
        if (!closed_) {
            closed_ = true;
            logic_.form_close();
        }
        destroy();
        if (on_closed_) on_closed_();
        return 0;
    default:
        break;
    }
    return Window::handle(message, wparam, lparam);
}

}  // namespace vst::win32
