/*
 * Lists the free interfaces, opens a chosen one into a control window and keeps that window in
 * clients_ until it reports its own closing through remove_client. form_create must come first, as
 * it checks the library version and fills the list. Typing CONNECT turns on a cycle in which idle
 * opens, moves and closes an interface again and again. Debug lines from the library reach the
 * call log through the global g_call_log, which is set while this chooser's log is open and
 * cleared when the log or the chooser goes.
 */
#include "vsChooser.h"

#include <cstring>
#include <exception>

#include "vsClock.h"
#include "vsControl.h"
#include "vsDialogs.h"
#include "vsDoctor.h"
#include "vsLibrary.h"
#include "vsResultCheck.h"

namespace vst {

namespace {

// The open call log, if any; the library's debug callback writes to it. The
// callback carries no user data, so this is the one way in from the library.
CallLog* g_call_log = nullptr;

void call_log_hook(std::uint32_t, const char* text) {
    if (g_call_log) g_call_log->append(text ? text : "");
}

}  // namespace

bool library_version_supported(double version) { return !(version < kMinimumLibraryVersion); }

Chooser::Chooser(ChooserView& view, Dialogs& dialogs, Clock& clock) : view_(view), dialogs_(dialogs), clock_(clock) {}

Chooser::~Chooser() {
    // Another chooser's log may be the one hooked in, so only this one's is unhooked. The callback
    // is not removed from the library, but it does nothing while g_call_log is null.
    if (g_call_log == &call_log_) g_call_log = nullptr;
}

bool Chooser::form_create() {
    key_buffer_.clear();
    set_cycling(false);
    connect_count_ = 0;
    const double version = vs_Library_Version();
    const char* text = vs_Library_Version_Str();
    view_.set_caption(std::string("vsLibrary v") + (text ? text : ""));
    if (!library_version_supported(version)) {
        dialogs_.error("vsLibrary version older than 1.13 - multi-DAC unsupported.");
        return false;
    }
    refresh_list();
    return true;
}

void Chooser::refresh_list() {
    // Emptied first, so that an early return or an exception leaves no stale names and the
    // diagnosis still offered.
    view_.set_list({});
    view_.set_diagnosis_offered(true);
    try {
        char names_text[4096] = {};
        const std::uint32_t code = vs_Query_IO(0, names_text, sizeof names_text);
        // A missing settings file still leaves a usable list.
        if (code != vs_No_Error && code != vs_Err_File_Not_Found) {
            CheckResult(dialogs_, code);
            return;
        }
        const std::string text(names_text, strnlen(names_text, sizeof names_text));
        std::vector<std::string> names;
        if (!text.empty()) {
            std::size_t start = 0;
            // Each turn takes the text up to the next tab; what follows the last tab is added
            // after the loop, so A, tab, B gives two names.
            for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
                names.push_back(text.substr(start, tab - start));
            names.push_back(text.substr(start));
        }
        view_.set_count_text("Found " + std::to_string(names.size()) + " free.");
        // A trailing separator makes no line of its own in the list.
        if (!names.empty() && names.back().empty()) names.pop_back();
        view_.set_list(names);
        view_.set_diagnosis_offered(names.empty());
        if (!names.empty()) view_.select_line(0);
    } catch (const std::exception&) {
        dialogs_.error("Unable to query vsLibrary.");
        scan_errors();
    }
}

void Chooser::diagnosis_clicked() {
    view_.set_busy(true);
    // The interfaces are left alone: the chooser opens them itself.
    const std::string text = vsd::report_text(vsd::diagnose(vsd::gather(false)));
    view_.set_busy(false);
    view_.show_diagnosis(text);
}

std::uint32_t Chooser::open_interface(const std::string& name) {
    view_.set_busy(true);
    std::uint32_t handle = 0;
    // CheckResult returns true on a failure, so the chain stops at the first call that fails and
    // no window is made. An empty name is passed as null and captioned Default.
    if (!CheckResult(dialogs_, vs_Open_IO(0, name.empty() ? nullptr : name.c_str())) &&
        !CheckResult(dialogs_, vs_Get_Handle(&handle)) && !CheckResult(dialogs_, vs_Shut_Both_Slits(0)) &&
        !CheckResult(dialogs_, vs_Shut_Grating(0)) && handle != 0) {
        Control& window = view_.create_control_window();
        window.open(name.empty() ? "Default" : name, handle, this);
        clients_.push_back(&window);
    }
    view_.set_busy(false);
    scan_errors();
    return handle;
}

void Chooser::remove_client(Control* window) {
    for (auto it = clients_.rbegin(); it != clients_.rend(); ++it)
        if (*it == window) {
            // A reverse iterator's base lies one element past it, so the base of the next one is
            // the element found.
            clients_.erase(std::next(it).base());
            return;
        }
}

void Chooser::scan_errors() {
    const std::string reports = collect_driver_reports("Driver Error:");
    if (!reports.empty()) dialogs_.information("Unhandled driver reports:" + reports);
}

void Chooser::init_clicked() {
    const auto line = view_.selected_line();
    if (!line) {
        dialogs_.message("You need to select an interface.");
        return;
    }
    open_interface(*line);
}

void Chooser::default_clicked() { open_interface(""); }

void Chooser::count_double_clicked() {
    const std::uint32_t count = vs_Count_IO();
    for (std::uint32_t i = 1; i <= count; ++i) {
        const char* name = vs_Name_IO(i);
        dialogs_.message(name ? name : "");
    }
}

void Chooser::set_cycling(bool on) {
    connect_cycling_ = on;
    view_.set_idle_active(on);
}

void Chooser::key_press(char key) {
    if (key == 8 || key == 27) {
        set_cycling(false);
        key_buffer_.clear();
        return;
    }
    key_buffer_ += (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
    // The buffer must match a whole word: after a stray X it reads XCONNECT, and Backspace or
    // Escape (8 and 27) is needed to start afresh.
    if (key_buffer_ == "CYCLE") {
        key_buffer_.clear();
    } else if (key_buffer_ == "CONNECT") {
        key_buffer_.clear();
        set_cycling(true);
    }
}

bool Chooser::idle() {
    if (!connect_cycling_) return true;
    const auto line = view_.selected_line();
    // A failure ends this turn with true, while a completed turn returns false to ask for another.
    if (CheckResult(dialogs_, vs_Open_IO(0, line ? line->c_str() : nullptr))) return true;
    ++connect_count_;
    std::uint32_t lines = 0;
    if (CheckResult(dialogs_, vs_Shut_Grating(1)) || CheckResult(dialogs_, vs_Shut_Both_Slits(1))) return true;
    clock_.sleep_ms(2);
    if (CheckResult(dialogs_, vs_Set_Params(400.0, 10.0, 10.0)) || CheckResult(dialogs_, vs_Shut_Both_Slits(0)) ||
        CheckResult(dialogs_, vs_Shut_Grating(0)))
        return true;
    clock_.sleep_ms(2);
    if (CheckResult(dialogs_, vs_Grating_Lines(&lines))) return true;
    view_.set_caption("Connection " + std::to_string(connect_count_) + " Lines=" + std::to_string(lines));
    vs_Close_IO();
    return false;
}

void Chooser::form_close() {
    scan_errors();
    while (!clients_.empty()) {
        Control* first = clients_.front();
        // close() can lead to remove_client, which changes clients_, so the loop takes the front
        // afresh each time rather than hold an iterator.
        first->close();
        // A window that did not take itself off the list must not hold the loop.
        if (!clients_.empty() && clients_.front() == first) clients_.erase(clients_.begin());
    }
    set_cycling(false);
    view_.close_call_log();
}

}  // namespace vst

namespace vst {

void Chooser::count_label_double_clicked() {
    if (call_log_.is_open()) return;
    CallLogView& log = view_.open_call_log();
    // select_level runs no handler, so the level is applied by the call at the end, which needs
    // call_log_view_ set. The log is opened and hooked in before the callback is installed, so the
    // first lines have somewhere to go.
    log.select_level(2);
    call_log_view_ = &log;
    call_log_.open(log);
    g_call_log = &call_log_;
    vs_Install_Debug_Callback(call_log_hook);
    apply_debug_level();
}

void Chooser::apply_debug_level() {
    if (!call_log_view_) return;
    const int level = call_log_view_->level_index();
    // With no level selected the index is -1, and the library's level is left as it is.
    if (level >= 0) vs_Set_Debug_Level(level, call_log_view_->call_tracing() ? 1 : 0);
}

void Chooser::call_log_closed() {
    call_log_.close();
    call_log_view_ = nullptr;
    if (g_call_log == &call_log_) g_call_log = nullptr;
}

}  // namespace vst
