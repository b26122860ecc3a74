// The control window: drives one opened interface by hand. The window itself
// is a ControlView, a ControlFrame and a Desktop; this class holds its state
// and every algorithm.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vsControlForm.h"
#include "vsProgramFile.h"
#include "vsProgramRunner.h"

namespace vst {

class Chooser;
class TimingDisplay;
class TimingView;
class Clock;
class Dialogs;
class Locale;

enum class Slider { Wavelength, InSlit, OutSlit };
enum class Edit { Wave, InSlit, OutSlit };
enum class Group { Wave, Input, Exit };
enum class ShutBox { Wave, InSlit, OutSlit, Both };

// The form's control of each part the logic names.
constexpr form::Id control_of(Slider slider) {
    return slider == Slider::Wavelength ? form::tbWavelength : slider == Slider::InSlit ? form::tbInSlit : form::tbOutSlit;
}
constexpr form::Id control_of(Edit edit) {
    return edit == Edit::Wave ? form::eWave : edit == Edit::InSlit ? form::eInSlit : form::eOutSlit;
}
constexpr form::Id control_of(Group group) {
    return group == Group::Wave ? form::gbWave : group == Group::Input ? form::gbInput : form::gbExit;
}
constexpr form::Id control_of(ShutBox box) {
    switch (box) {
    case ShutBox::Wave: return form::cbWaveShut;
    case ShutBox::InSlit: return form::cbInSlit;
    case ShutBox::OutSlit: return form::cbOutSlit;
    case ShutBox::Both: break;
    }
    return form::cbShutBoth;
}

// A timing window as its control window sees it.
class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual TimingView& timing() = 0;
    virtual TimingMode mode() const = 0;
    virtual void use_control_colours() = 0;
    virtual void show_window() = 0;
    virtual void close_window() = 0;  // hides it; runs Control::program_stopped
};

// What the control window shows, and what the user has set in it.
class ControlView {
public:
    virtual ~ControlView() = default;
    virtual void set_caption(const std::string& text) = 0;
    virtual void set_status(const std::string& text) = 0;
    virtual void set_group_caption(Group group, const std::string& text) = 0;
    virtual void set_colour(std::uint32_t rgb) = 0;  // red in the low byte
    virtual int colour_bar_width() const = 0;
    virtual void paint_colour_bar(const std::vector<std::uint32_t>& columns) = 0;
    virtual int slider_position(Slider slider) const = 0;
    virtual int slider_minimum(Slider slider) const = 0;
    virtual int slider_maximum(Slider slider) const = 0;
    virtual void set_slider_range(Slider slider, int minimum, int maximum) = 0;
    virtual void set_slider_position(Slider slider, int position) = 0;
    virtual void set_edit_text(Edit edit, const std::string& text) = 0;
    virtual std::string edit_text(Edit edit) const = 0;
    virtual void select_edit(Edit edit) = 0;
    virtual void set_slit_enabled(Slider slit, bool enabled) = 0;  // slider and edit box
    virtual std::string lines_text() const = 0;
    virtual void set_lines_text(const std::string& text) = 0;
    virtual bool ready_wait() const = 0;
    virtual bool checked(ShutBox box) const = 0;
    virtual void set_checked(ShutBox box, bool checked) = 0;  // runs no click handler
    virtual void set_call_bar_maximum(int maximum) = 0;
    virtual void set_call_bar_position(int position) = 0;
    virtual void set_call_bar_scale(const std::string& text) = 0;
    virtual std::string prog_text() const = 0;  // the program file's box
    virtual void set_prog_text(const std::string& text) = 0;
    virtual void set_busy(bool busy) = 0;  // hourglass cursor
};

// The control window as a window among others: its place and visibility, its
// end, and the timing windows it owns.
class ControlFrame {
public:
    virtual ~ControlFrame() = default;
    virtual void place(int left, int top) = 0;
    virtual void show_window() = 0;
    virtual void hide_window() = 0;
    virtual void bring_to_front() = 0;
    virtual void close_window() = 0;  // runs Control::form_close, then frees the window
    virtual void process_messages() = 0;
    // A new timing window owned by the control window, not yet shown.
    virtual RunWindow& create_run_window() = 0;
};

// The desktop's services.
class Desktop {
public:
    virtual ~Desktop() = default;
    // The open-file dialog, starting in `folder`; empty when cancelled.
    virtual std::optional<std::string> choose_program_file(const std::string& folder) = 0;
    virtual void open_document(const std::string& path) = 0;  // the desktop's application for it
};

// What every control window of the program shares; the chooser holds it.
struct ControlShared {
    int ready_timeout_ms = form::item(form::seWait).range.position * 1000;  // seWait's value in seconds
};

class Control final : private RunHost {
public:
    Control(ControlView& view, ControlFrame& frame, Desktop& desktop, const Locale& locale, Dialogs& dialogs,
            Clock& clock, ControlShared& shared);
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    std::uint32_t handle() const { return handle_; }

    // Shows the window at the top left for the interface just opened, whose
    // handle is `handle`; the chooser hears of its closing.
    void open(const std::string& caption, std::uint32_t handle, Chooser* chooser);
    void close();  // the window closes and runs form_close

    void init_controls();
    bool apply_parameters(double wavelength, double in_bandwidth, double out_bandwidth);
    bool wait_ready() override;  // shows its own dialogs
    void set_status(const std::string& text);
    void show_call_time(double ms);

    // Events of the window.
    void form_show();
    void form_activate();
    void form_close();
    void slider_changed();
    void parameter_enter(Edit edit);
    void shut_clicked(ShutBox box);
    void lines_enter();
    void wait_changed(int seconds);

    // Program cycle, Scan All and the stress test.
    bool load_program(const std::string& file_name);
    void load_clicked();  // also a double-click on eProg
    void edit_clicked();
    void run_clicked();
    void program_stopped();  // the timing window closed
    void scan_all_clicked();
    void status_double_clicked();  // the stress test
    bool running() const { return running_; }

    int call_bar_max() const { return call_bar_max_; }
    std::string call_bar_scale() const;  // the text of Lmax
    int ready_timeout_ms() const { return shared_.ready_timeout_ms; }
    const ProgramRing& program_steps() const { return steps_; }  // of the program last loaded
    bool in_shut() const { return in_shut_; }
    bool out_shut() const { return out_shut_; }

private:
    std::string number(double value) const;
    // The box's text as a number in the user's format, without thousands separators.
    std::optional<double> edit_number(Edit edit) const;

    // RunHost
    void shut_both_slits(bool shut) override;
    void set_params(double wavelength, double in_slit, double exit_slit) override;
    std::uint32_t colour(double wavelength) override;
    bool ready_wait() const override;  // cbReadyWait checked
    TimingMode timing_mode() const override;
    void step(const StepReport& report) override;
    void ready_failed() override;
    void overrun_limit(TimingMode mode) override;
    void idle() override;
    bool stop_requested() const override { return !running_; }

    void show_control();
    void bring_control_to_front();

    ControlView& view_;
    ControlFrame& frame_;
    Desktop& desktop_;
    const Locale& locale_;
    Dialogs& dialogs_;
    Clock& clock_;
    ControlShared& shared_;
    std::uint32_t handle_ = 0;
    Chooser* chooser_ = nullptr;
    bool in_shut_ = false;
    bool out_shut_ = false;
    std::uint32_t in_driven_ = 0;
    std::uint32_t out_driven_ = 0;
    bool updating_ = false;
    int call_bar_max_ = 1000;  // microseconds
    std::int64_t perf_frequency_ = 1;
    std::string prog_folder_;
    bool running_ = false;
    bool closed_ = false;
    ProgramRing steps_;
    RunWindow* run_window_ = nullptr;  // of the latest run; the view owns it
    std::unique_ptr<TimingDisplay> display_;
};

}  // namespace vst
