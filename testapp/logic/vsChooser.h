// The interface chooser, the program's main window: lists the free
// interfaces and opens each into a control window of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vsCallLog.h"
#include "vsControl.h"

namespace vst {

class Clock;
class Dialogs;

class ChooserView {
public:
    virtual ~ChooserView() = default;
    virtual void set_caption(const std::string& text) = 0;
    virtual void set_count_text(const std::string& text) = 0;  // lICnt
    virtual void set_list(const std::vector<std::string>& lines) = 0;
    virtual void select_line(int index) = 0;
    virtual std::optional<std::string> selected_line() const = 0;
    virtual void set_busy(bool busy) = 0;  // hourglass cursor
    // A new control window, not yet shown; the view owns it.
    virtual Control& create_control_window() = 0;
    virtual void set_idle_active(bool active) = 0;  // idle() runs while active
    // A new call log window, shown. A change of its level or its check box
    // runs Chooser::apply_debug_level; closing it runs Chooser::call_log_closed.
    virtual CallLogView& open_call_log() = 0;
    virtual void close_call_log() = 0;
    // "Why is nothing listed?", offered while the list is empty.
    virtual void set_diagnosis_offered(bool offered) = 0;
    // The diagnosis in a window of its own, with a button that copies it.
    virtual void show_diagnosis(const std::string& text) = 0;
};

// The oldest library the program works with.
constexpr double kMinimumLibraryVersion = 1.13;
bool library_version_supported(double version);

class Chooser {
public:
    Chooser(ChooserView& view, Dialogs& dialogs, Clock& clock);
    ~Chooser();
    Chooser(const Chooser&) = delete;
    Chooser& operator=(const Chooser&) = delete;

    // False when the library is too old and the program must end.
    bool form_create();
    void refresh_list();
    std::uint32_t open_interface(const std::string& name);
    void remove_client(Control* window);
    void scan_errors();
    bool idle();  // one turn of the connection cycle; true when there is nothing more to do
    void key_press(char key);

    void init_clicked();  // also a double-click on the list
    void diagnosis_clicked();  // "Why is nothing listed?"
    void default_clicked();
    void count_double_clicked();  // lICnt
    void form_close();

    // The call log; a new one opens when the last was closed.
    void count_label_double_clicked();  // lCount
    void apply_debug_level();
    void call_log_closed();
    bool call_log_open() const { return call_log_.is_open(); }
    CallLog& call_log() { return call_log_; }
    ControlShared& control_shared() { return control_shared_; }  // for each new control window

    const std::vector<Control*>& clients() const { return clients_; }
    const std::string& key_buffer() const { return key_buffer_; }
    bool connect_cycling() const { return connect_cycling_; }
    int connect_count() const { return connect_count_; }

private:
    void set_cycling(bool on);

    ChooserView& view_;
    Dialogs& dialogs_;
    Clock& clock_;
    CallLog call_log_;
    ControlShared control_shared_;
    CallLogView* call_log_view_ = nullptr;
    std::vector<Control*> clients_;
    std::string key_buffer_;
    bool connect_cycling_ = false;
    int connect_count_ = 0;
};

}  // namespace vst
