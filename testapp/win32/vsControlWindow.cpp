/*
 * Builds the control window from the form's table of items and links it to the logic in
 * vst::Control. User actions arrive in handle, directly or through command and slider_moved, and
 * become calls on logic_; the logic reads and changes the controls through the view, frame and
 * desktop interfaces that this class implements. Slider changes from the user and from the logic
 * pass through the same check against positions_, so the logic hears of each new position once.
 * Closing notifies the logic, destroys the window and then tells the owner, which frees the object
 * later.
 */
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

constexpr DWORD kTrackBar = TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM | WS_TABSTOP;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX;
constexpr int kSpinTop = 100;  // an up-down control has no open end; the form leaves it to the toolkit

Box box_of(const form::Item& control) {
    return {control.box.left, control.box.top, control.box.width, control.box.height};
}

}  // namespace

// The three *this arguments are the view, frame and desktop sides of this object. locale_ is
// declared before logic_ and so already exists when logic_ takes it, but the window does not: the
// logic's constructor must not touch controls.
ControlWindow::ControlWindow(Dialogs& dialogs, Clock& clock, ControlShared& shared, std::function<void()> on_closed)
    : logic_(*this, *this, *this, locale_, dialogs, clock, shared), on_closed_(std::move(on_closed)) {
    const form::Window& form = form::kControlWindow;
    create({(std::string("T") + form.name).c_str(), form.caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
            WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, form.width, form.height});
    // In tab order; each group box after what it frames.
    for (const form::Item& control : form::kControls) build(control);
    // Records the starting positions without telling the logic, so that slider_moved later reports
    // only real changes.
    for (Slider which : {Slider::Wavelength, Slider::InSlit, Slider::OutSlit})
        positions_[static_cast<int>(which)] = slider_position(which);
    SendMessageA(item(form::pbReady), PBM_SETRANGE32, 0, logic_.call_bar_max());
    set_window_text(item(form::Lmax), logic_.call_bar_scale());

    // A plain EDIT control reports neither entry nor double clicks in the form handle expects, so
    // these are set up to send kEditEnter and kEditDoubleClick.
    for (form::Id id : {form::eWave, form::eInSlit, form::eOutSlit, form::eLines, form::eProg, form::eStatus})
        report_enter_and_double_click(item(id));
    // Group boxes are created after what they frame; the colour bar is raised above its siblings,
    // without moving or activating anything.
    SetWindowPos(item(form::iColour), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    centre_on_screen();
    // Set last: filling the spin edit during build raises EN_CHANGE, which command ignores until
    // now.
    built_ = true;
}

// Creates the control for one table item, with kFirstId added to its id; handle subtracts the same
// offset again. Each kind must set `made`, because the hint at the end is attached to it.
void ControlWindow::build(const form::Item& control) {
    const int id = kFirstId + control.id;
    const Box box = box_of(control);
    const bool right = control.align == form::Align::Right;
    HWND made = nullptr;
    switch (control.kind) {
    case form::Kind::Group: made = group(control.text, id, box); break;
    case form::Kind::Label: made = label(control.text, id, box, right ? SS_RIGHT : SS_LEFT); break;
    case form::Kind::Edit: made = edit(id, box); break;
    case form::Kind::CheckBox: made = button(control.text, id, box, kCheckBox | (right ? BS_LEFTTEXT : 0)); break;
    case form::Kind::Button: made = button(control.text, id, box); break;
    case form::Kind::TrackBar:
        made = add(TRACKBAR_CLASSA, "", kTrackBar, id, box);
        // The range comes before the position, because a track bar clips a position to the range
        // it has at that moment.
        SendMessageA(made, TBM_SETRANGEMIN, FALSE, control.range.minimum);
        SendMessageA(made, TBM_SETRANGEMAX, FALSE, control.range.maximum);
        SendMessageA(made, TBM_SETTICFREQ, static_cast<WPARAM>(control.range.tick), 0);
        SendMessageA(made, TBM_SETPAGESIZE, 0, 10);
        SendMessageA(made, TBM_SETPOS, TRUE, control.range.position);
        break;
    case form::Kind::SpinEdit: {
        made = edit(id, box);
        // UDS_AUTOBUDDY takes the control just before it in the z-order as its buddy, so the edit
        // must be created immediately before. The box can be empty because UDS_ALIGNRIGHT places
        // the arrows at the edit's right edge. All spin edits would share the id kSpinButtons, so
        // the form can have just one.
        const HWND spin = add(UPDOWN_CLASSA, "", UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS |
                                                     UDS_NOTHOUSANDS, kSpinButtons, {0, 0, 0, 0});
        // A maximum of 0 in the table means no limit was given, and kSpinTop is used instead.
        SendMessageA(spin, UDM_SETRANGE32, static_cast<WPARAM>(control.range.minimum),
                     control.range.maximum != 0 ? control.range.maximum : kSpinTop);
        SendMessageA(spin, UDM_SETPOS32, 0, control.range.position);
        break;
    }
    case form::Kind::Image:
        iColour_ = std::make_unique<Picture>(hwnd(), id, box, kBackground);
        made = iColour_->hwnd();
        break;
    case form::Kind::Circle:
        sColour_ = std::make_unique<Picture>(hwnd(), id, box, kBackground);
        sColour_->circle(RGB(255, 255, 255), RGB(0, 0, 0));
        made = sColour_->hwnd();
        break;
    case form::Kind::ProgressBar:
        made = add(PROGRESS_CLASSA, "", PBS_SMOOTH, id, box);
        show_position_as_text(made);
        break;
    }
    // The hint is dereferenced without a null test, so an item without one must hold an empty
    // string.
    if (*control.hint) hint(made, control.hint);
}

// Destroying the window here, not in the base class, means that handle still resolves to this
// class while the members exist.
ControlWindow::~ControlWindow() { destroy(); }

// Compares the slider with the last position the logic was told of. With 500 stored, another event
// at 500 does nothing, while 501 is stored and reported. Storing comes before the call, so if the
// logic sets the same slider to the same position again, it does not recurse. The Slider values
// index positions_ and must stay within 0 to 2.
void ControlWindow::slider_moved(Slider which) {
    const int position = slider_position(which);
    int& last = positions_[static_cast<int>(which)];
    if (position == last) return;
    last = position;
    logic_.slider_changed();
}

void ControlWindow::set_caption(const std::string& text) { set_window_text(hwnd(), text); }
void ControlWindow::set_status(const std::string& text) { set_window_text(item(form::eStatus), text); }

void ControlWindow::set_group_caption(Group group, const std::string& text) {
    const HWND box = item(control_of(group));
    set_window_text(box, text);
    // A group box does not erase the caption it had; its window does.
    RECT strip;
    GetWindowRect(box, &strip);
    // Converts the rectangle's two corners from screen to client coordinates, which RedrawWindow
    // expects.
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&strip), 2);
    strip.bottom = strip.top + 16;
    // RDW_ALLCHILDREN makes the controls in the strip repaint too, the group box with its new
    // caption among them.
    RedrawWindow(hwnd(), &strip, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The value is cast straight to COLORREF, so red belongs in the low byte: 0x0000FF is pure red,
// not blue.
void ControlWindow::set_colour(std::uint32_t rgb) {
    sColour_->fill(kBackground);
    sColour_->circle(static_cast<COLORREF>(rgb), RGB(0, 0, 0));
    sColour_->update(true);
}

int ControlWindow::colour_bar_width() const { return iColour_->width(); }

// The index in `columns` is the x position in the bar. Filling first clears the previous bar, so a
// vector shorter than the width leaves background at the right.
void ControlWindow::paint_colour_bar(const std::vector<std::uint32_t>& columns) {
    iColour_->fill(kBackground);
    for (std::size_t x = 0; x < columns.size(); ++x)
        iColour_->line(static_cast<int>(x), 0, 20, static_cast<COLORREF>(columns[x]));
    iColour_->update();
}

int ControlWindow::slider_position(Slider which) const {
    return static_cast<int>(SendMessageA(item(control_of(which)), TBM_GETPOS, 0, 0));
}
int ControlWindow::slider_minimum(Slider which) const {
    return static_cast<int>(SendMessageA(item(control_of(which)), TBM_GETRANGEMIN, 0, 0));
}
int ControlWindow::slider_maximum(Slider which) const {
    return static_cast<int>(SendMessageA(item(control_of(which)), TBM_GETRANGEMAX, 0, 0));
}

// Only the second message redraws, to avoid painting a half-changed range. The track bar pulls its
// position into the new range by itself and sends no message for it: with the position at 300, a
// range of 400 to 700 moves it to 400, and slider_moved reports that.
void ControlWindow::set_slider_range(Slider which, int minimum, int maximum) {
    SendMessageA(item(control_of(which)), TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(item(control_of(which)), TBM_SETRANGEMAX, TRUE, maximum);
    slider_moved(which);
}

// TBM_SETPOS raises no WM_HSCROLL, so the change is reported by hand. slider_changed therefore
// runs before this method returns, unless the position stayed the same.
void ControlWindow::set_slider_position(Slider which, int position) {
    SendMessageA(item(control_of(which)), TBM_SETPOS, TRUE, position);
    slider_moved(which);
}

void ControlWindow::set_edit_text(Edit which, const std::string& text) { set_window_text(item(control_of(which)), text); }

std::string ControlWindow::edit_text(Edit which) const { return window_text(item(control_of(which))); }

// The range 0 to -1 selects the whole text.
void ControlWindow::select_edit(Edit which) { SendMessageA(item(control_of(which)), EM_SETSEL, 0, -1); }

// `slit` must be InSlit or OutSlit. Any other slider would be paired with the out slit's edit.
void ControlWindow::set_slit_enabled(Slider slit, bool enabled) {
    EnableWindow(item(control_of(slit)), enabled);
    EnableWindow(item(control_of(slit == Slider::InSlit ? Edit::InSlit : Edit::OutSlit)), enabled);
}

std::string ControlWindow::lines_text() const { return window_text(item(form::eLines)); }
void ControlWindow::set_lines_text(const std::string& text) { set_window_text(item(form::eLines), text); }

bool ControlWindow::ready_wait() const {
    return SendMessageA(item(form::cbReadyWait), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool ControlWindow::checked(ShutBox which) const {
    return SendMessageA(item(control_of(which)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK raises no BN_CLICKED, so setting a box from the logic does not come back as
// shut_clicked.
void ControlWindow::set_checked(ShutBox which, bool on) {
    SendMessageA(item(control_of(which)), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ControlWindow::set_call_bar_maximum(int maximum) { SendMessageA(item(form::pbReady), PBM_SETRANGE32, 0, maximum); }

void ControlWindow::set_call_bar_position(int position) {
    // With FALSE, PBM_GETRANGE returns the upper limit. A position of 1200 on a bar that ends at
    // 1000 is set as 1000.
    const auto maximum = static_cast<int>(SendMessageA(item(form::pbReady), PBM_GETRANGE, FALSE, 0));
    SendMessageA(item(form::pbReady), PBM_SETPOS, static_cast<WPARAM>(std::min(position, maximum)), 0);
}

void ControlWindow::set_call_bar_scale(const std::string& text) { set_window_text(item(form::Lmax), text); }

void ControlWindow::place(int left, int top) {
    SetWindowPos(hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Does nothing for a window already visible, so form_show runs once for each change from hidden to
// shown. ShowWindow also activates the window, so form_activate can reach the logic before
// form_show does.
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

// SendMessageA handles the close before it returns. The logic may still call the frame methods
// after that, as the object outlives its window for a while; hence their alive tests.
void ControlWindow::close_window() {
    if (alive()) SendMessageA(hwnd(), WM_CLOSE, 0, 0);
}

void ControlWindow::set_busy(bool on) { win32::set_busy(on); }
void ControlWindow::process_messages() { win32::process_messages(); }

std::string ControlWindow::prog_text() const { return window_text(item(form::eProg)); }
void ControlWindow::set_prog_text(const std::string& text) { set_window_text(item(form::eProg), text); }

std::optional<std::string> ControlWindow::choose_program_file(const std::string& folder) {
    // Wide, so that any folder name comes back whole; UTF-8 inside.
    wchar_t file[4096] = {};
    // Both string types hold 16-bit units on Windows, so copying unit by unit keeps the text
    // intact, surrogate pairs included.
    const std::u16string initial = vsp::widen(folder);
    const std::wstring initial_folder(initial.begin(), initial.end());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = hwnd();
    // The filter list must end with two NULs: the one written here and the one the literal adds.
    dialog.lpstrFilter = L"vsDAC program list file\0*.txt\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(std::size(file));
    dialog.lpstrInitialDir = initial_folder.c_str();
    dialog.lpstrTitle = L"Open Program File";
    dialog.lpstrDefExt = L"txt";
    // OFN_NOCHANGEDIR keeps the dialog from changing the process's current folder, on which
    // relative paths depend.
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Cancelling and an error, such as a path too long for the buffer, both come back as nullopt.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    const std::wstring chosen(file);
    return vsp::narrow(std::u16string(chosen.begin(), chosen.end()));
}

void ControlWindow::open_document(const std::string& path) { vsp::open_document(path); }

RunWindow& ControlWindow::create_run_window() {
    // The windows of earlier runs are hidden for good; a night of runs keeps only the last.
    std::erase_if(run_windows_, [](const auto& window) { return !IsWindowVisible(window->hwnd()); });
    // The callback holds `this`, which works because this window owns its timing windows, and
    // run_windows_, declared after logic_, is destroyed before it.
    run_windows_.push_back(std::make_unique<TimingWindow>([this] { logic_.program_stopped(); }));
    return *run_windows_.back();
}

void ControlWindow::command(int id, int code) {
    if (id == form::seWait) {
        // The spin edit is the one control here that reports changes of text, not clicks.
        if (code != EN_CHANGE || !built_) return;
        BOOL failed = FALSE;
        const auto seconds =
            static_cast<int>(SendMessageA(item(kSpinButtons), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
        // `failed` is nonzero when the up-down control has no valid number to give; the logic then
        // keeps the last value it was told.
        if (!failed) logic_.wait_changed(seconds);
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case form::cbWaveShut: logic_.shut_clicked(ShutBox::Wave); break;
    case form::cbInSlit: logic_.shut_clicked(ShutBox::InSlit); break;
    case form::cbOutSlit: logic_.shut_clicked(ShutBox::OutSlit); break;
    case form::cbShutBoth: logic_.shut_clicked(ShutBox::Both); break;
    case form::bLoadProg: logic_.load_clicked(); break;
    case form::bEditProg: logic_.edit_clicked(); break;
    case form::bRunProg: logic_.run_clicked(); break;
    case form::bScanAll: logic_.scan_all_clicked(); break;
    case form::bClose: close_window(); break;
    default: break;
    }
}

LRESULT ControlWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        command(LOWORD(wparam) - kFirstId, HIWORD(wparam));
        return 0;
    case WM_HSCROLL:
        // lparam is the track bar's handle. The scroll code is not looked at, since slider_moved
        // reads the position itself and drops repeats, such as the final message after a drag.
        switch (GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) - kFirstId) {
        case form::tbWavelength: slider_moved(Slider::Wavelength); break;
        case form::tbInSlit: slider_moved(Slider::InSlit); break;
        case form::tbOutSlit: slider_moved(Slider::OutSlit); break;
        default: break;
        }
        return 0;
    case kEditEnter:
        switch (static_cast<int>(wparam) - kFirstId) {
        case form::eWave: logic_.parameter_enter(Edit::Wave); break;
        case form::eInSlit: logic_.parameter_enter(Edit::InSlit); break;
        case form::eOutSlit: logic_.parameter_enter(Edit::OutSlit); break;
        case form::eLines: logic_.lines_enter(); break;
        default: break;
        }
        return 0;
    case kEditDoubleClick:
        // Other edits report double clicks as well, but only these two act on them.
        if (static_cast<int>(wparam) == kFirstId + form::eProg) logic_.load_clicked();
        if (static_cast<int>(wparam) == kFirstId + form::eStatus) logic_.status_double_clicked();
        return 0;
    case WM_ACTIVATE:
        // Once closing has begun the logic gets no more activations. The break, unlike a return,
        // lets the base class handle the message too.
        if (LOWORD(wparam) != WA_INACTIVE && !closed_) logic_.form_activate();
        break;
    case WM_CLOSE:
        // The flag goes up before form_close, so a nested WM_CLOSE doesn't run it again, and
        // is_closed is already true while the logic closes down.
        if (!closed_) {
            closed_ = true;
            logic_.form_close();
        }
        destroy();
        // Comes last and must only schedule the freeing, because this method is still running on
        // the object.
        if (on_closed_) on_closed_();
        return 0;
    default:
        break;
    }
    return Window::handle(message, wparam, lparam);
}

}  // namespace vst::win32
