/*
 * Drives one interface from its control window. Slider moves and typed values both pass through
 * apply_parameters, which checks, moves, times and redraws; each then updates the other's
 * controls, with updating_ keeping slider updates from starting a second move. Loaded programs go
 * into steps_ and are played by ProgramRunner, which calls back into this class, while
 * scan_all_clicked runs its own loop. Library calls here name no handle and act on the selected
 * interface, which form_activate makes this window's. form_close clears running_ and sets closed_,
 * so a scan still running ends without showing the window again.
 */
#include "vsControl.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "vsChooser.h"
#include "vsClock.h"
#include "vsDialogs.h"
#include "vsLibrary.h"
#include "vsLocale.h"
#include "vsPlatform.h"
#include "vsProgramFile.h"
#include "vsResultCheck.h"
#include "vsText.h"
#include "vsTimingDisplay.h"

namespace vst {

namespace {

std::uint32_t colour_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Red goes in the low byte, then green, then blue: 255, 128, 0 gives 0x0080FF.
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// Slider positions are tenths of a nanometre.
int tenths(double nm) {
    const double position = std::round(nm * 10.0);
    // 546.14 gives 5461. The negated test also catches NaN, which fails both comparisons, and
    // keeps the cast below within int.
    if (!(position > INT_MIN && position < INT_MAX)) return 0;
    return static_cast<int>(position);
}

const char* flag(bool ready, const char* yes, const char* no) { return ready ? yes : no; }

}  // namespace

Control::Control(ControlView& view, ControlFrame& frame, Desktop& desktop, const Locale& locale, Dialogs& dialogs,
                 Clock& clock, ControlShared& shared)
    : view_(view), frame_(frame), desktop_(desktop), locale_(locale), dialogs_(dialogs), clock_(clock), shared_(shared) {
    prog_folder_ = vsp::folder_of(vsp::executable_path());
    const std::int64_t frequency = clock_.frequency();
    perf_frequency_ = frequency > 0 ? frequency : 1;
}

Control::~Control() = default;

void Control::open(const std::string& caption, std::uint32_t handle, Chooser* chooser) {
    view_.set_caption(caption);
    handle_ = handle;
    chooser_ = chooser;
    // Reads from the interface the library has selected at this point, so open must follow
    // straight after that interface was opened. The sliders get their ranges before the window is
    // shown.
    init_controls();
    frame_.place(0, 0);
    frame_.show_window();
}

void Control::close() { frame_.close_window(); }

std::string Control::number(double value) const { return shortest_text(value, locale_.decimal_separator()); }

std::optional<double> Control::edit_number(Edit edit) const {
    return parse_decimal(view_.edit_text(edit), locale_.decimal_separator());
}

void Control::set_status(const std::string& text) { view_.set_status(text); }

void Control::show_call_time(double ms) {
    set_status("Velospec control call took " + general_text(ms, 4, locale_.decimal_separator()) + " mS");
}

bool Control::apply_parameters(double wl, double in_bw, double out_bw) {
    set_status("Moving...");
    // Checked before the clock starts, so the time shown covers the move and, when asked for, the
    // wait for ready.
    if (CheckResult(dialogs_, vs_Valid_Params(wl, in_bw, out_bw))) return false;
    const std::int64_t t0 = clock_.counter();
    if (CheckResult(dialogs_, vs_Set_Params(wl, in_bw, out_bw))) return false;
    if (view_.ready_wait() && !wait_ready()) return false;

    const double ms = static_cast<double>(clock_.counter() - t0) / static_cast<double>(perf_frequency_) * 1000.0;
    show_call_time(ms);
    // The full scale grows in whole milliseconds and never shrinks.
    constexpr int kLargest = INT_MAX / 1000 * 1000;
    const int before = call_bar_max_;
    // Tested first because a larger time would overflow the int below. Otherwise the time is
    // rounded up: 3.2 ms on a smaller scale gives a maximum of 4000 and a position of 3200, both
    // in microseconds.
    if (ms >= kLargest / 1000.0)
        call_bar_max_ = kLargest;
    else if (call_bar_max_ / 1000.0 < ms)
        call_bar_max_ = static_cast<int>(std::ceil(ms)) * 1000;
    if (call_bar_max_ != before) {
        view_.set_call_bar_maximum(call_bar_max_);
        view_.set_call_bar_scale(call_bar_scale());
    }
    view_.set_call_bar_position(static_cast<int>(std::min(std::round(ms * 1000.0), static_cast<double>(kLargest))));

    const std::uint32_t pending = vs_Num_Driver_Errors();
    clock_.sleep_ms(10);
    if (pending > 0) {
        std::string text = "Driver Errors:\r";
        // The count is read again on each turn, so reports that come in during the sleep are shown
        // too.
        while (vs_Num_Driver_Errors() > 0) {
            const char* report = vs_Last_Driver_Error();
            if (!report) break;  // a satellite that miscounts must not hang the window
            text += std::string(report) + "\r";
        }
        dialogs_.message(text);
    }

    std::uint8_t r = 0, g = 0, b = 0;
    if (vs_Wavelength_To_RGB(wl, &r, &g, &b) != vs_No_Error) return false;
    view_.set_colour(colour_of(r, g, b));

    const char decimal = locale_.decimal_separator();
    // A driven slit's caption: its width at this wavelength and its drive voltage.
    using ToWidth = vs_Result (*)(double, double*);
    using ToVolts = vs_Result (*)(double*);
    auto slit_caption = [&](Group group, const char* label, double bandwidth, ToWidth to_width, ToVolts to_volts) {
        double width = bandwidth;
        to_width(wl, &width);
        // volts carries the width in and the voltage out.
        double volts = width;
        to_volts(&volts);
        view_.set_group_caption(group, std::string(label) + fixed_text(width, 0, decimal) + " microns (" +
                                           fixed_text(volts, 4, decimal) + " Volts)");
    };
    if (in_driven_)
        slit_caption(Group::Input, "Input Slit at ", in_bw, vs_In_Slit_Bandwidth_To_Width, vs_In_Slit_Width_To_Voltage);
    if (out_driven_)
        slit_caption(Group::Exit, "Exit Slit at ", out_bw, vs_Out_Slit_Bandwidth_To_Width, vs_Out_Slit_Width_To_Voltage);
    double volts = wl;
    vs_Wavelength_To_Voltage(&volts);
    view_.set_group_caption(Group::Wave, "Center Wavelength (" + fixed_text(volts, 4, decimal) + " Volts)");
    return true;
}

bool Control::wait_ready() {
    const std::uint64_t t0 = clock_.tick_ms();
    for (;;) {
        std::uint32_t g = 0, i = 0, o = 0;
        if (CheckResult(dialogs_, vs_Get_Ready(&g, &i, &o))) return false;
        // Tested before the flags, so a ready state found in a turn past the limit still counts as
        // a timeout. With a limit of 5000 the wait goes on at 5000 ms and fails at 5001; a
        // negative setting counts as 0. The loop polls without pausing or handling window
        // messages.
        if (clock_.tick_ms() - t0 > static_cast<std::uint64_t>(std::max(shared_.ready_timeout_ms, 0))) {
            dialogs_.error(std::string("Ready Timeout!: ") + flag(i, " Input:True ", " Input:False ") +
                           flag(g, " Gtating:True ", " Gtating:False ") + flag(o, " Output:True ", " Output:False "));
            return false;
        }
        if (g && i && o) return true;
    }
}

void Control::slider_changed() {
    // Set while code moves the sliders; without this test such a move could drive the hardware
    // again.
    if (updating_) return;
    const double wl = view_.slider_position(Slider::Wavelength) / 10.0;
    const double in_bw = view_.slider_position(Slider::InSlit) / 10.0;
    const double out_bw = view_.slider_position(Slider::OutSlit) / 10.0;
    if (!apply_parameters(wl, in_bw, out_bw)) return;
    view_.set_edit_text(Edit::Wave, number(wl));
    view_.set_edit_text(Edit::InSlit, number(in_bw));
    view_.set_edit_text(Edit::OutSlit, number(out_bw));
}

void Control::parameter_enter(Edit edit) {
    const auto wl = edit_number(Edit::Wave);
    const auto in_bw = edit_number(Edit::InSlit);
    const auto out_bw = edit_number(Edit::OutSlit);
    if (!wl || !in_bw || !out_bw) return;
    view_.select_edit(edit);
    if (!apply_parameters(*wl, *in_bw, *out_bw)) return;
    // The sliders hold tenths only, so a typed 546.14 puts them at 5461; a slider_changed run from
    // here would move to 546.1 and rewrite the edits.
    updating_ = true;
    view_.set_slider_position(Slider::Wavelength, tenths(*wl));
    view_.set_slider_position(Slider::InSlit, tenths(*in_bw));
    view_.set_slider_position(Slider::OutSlit, tenths(*out_bw));
    updating_ = false;
}

void Control::shut_clicked(ShutBox box) {
    const bool state = view_.checked(box);
    switch (box) {
    case ShutBox::InSlit:
        if (state == in_shut_) return;
        break;
    case ShutBox::OutSlit:
        if (state == out_shut_) return;
        break;
    case ShutBox::Both:
        // Both is skipped only if the two slits agree: with the input shut and the exit open,
        // either state of the box still goes to the library.
        if (in_shut_ == out_shut_ && state == in_shut_) return;
        break;
    case ShutBox::Wave:
        break;
    }
    set_status("Moving...");
    const std::int64_t t0 = clock_.counter();
    const std::uint32_t flag_value = state ? 1 : 0;
    std::uint32_t result = vs_No_Error;
    switch (box) {
    case ShutBox::Wave: result = vs_Shut_Grating(flag_value); break;
    case ShutBox::InSlit: result = vs_Shut_In_Slit(flag_value); break;
    case ShutBox::OutSlit: result = vs_Shut_Out_Slit(flag_value); break;
    case ShutBox::Both: result = vs_Shut_Both_Slits(flag_value); break;
    }
    if (CheckResult(dialogs_, result)) return;
    // Recorded only once the library has accepted the call, so a failed one can be tried again.
    // Both updates the two flags together.
    if (box == ShutBox::InSlit || box == ShutBox::Both) in_shut_ = state;
    if (box == ShutBox::OutSlit || box == ShutBox::Both) out_shut_ = state;
    if (view_.ready_wait() && !wait_ready())
        dialogs_.error("Velospec ready timout. Ensure the monochromator is connected properly.");
    show_call_time(static_cast<double>(clock_.counter() - t0) / static_cast<double>(perf_frequency_) * 1000.0);
}

void Control::lines_enter() {
    const std::string text = view_.lines_text();
    std::int32_t lines = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
    // The whole text must be the number: 1200x stops short of the end and is refused, as are an
    // empty text and a value too large for 32 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        dialogs_.error("\"" + text + "\" is an invalid integer");
        return;
    }
    vs_Set_Grating_Lines(static_cast<std::uint32_t>(lines));
}

// The limit lies in the shared settings, so it holds for the other windows using them too, and
// wait_ready reads it on every turn.
void Control::wait_changed(int seconds) { shared_.ready_timeout_ms = seconds * 1000; }

std::string Control::call_bar_scale() const { return std::to_string(call_bar_max_ / 1000) + " mSec"; }

void Control::init_controls() {
    // Held through to the end, and cleared on the early return too, since slider_changed ignores
    // everything while it is set.
    updating_ = true;
    std::uint32_t lines = 0;
    vs_Grating_Lines(&lines);
    view_.set_lines_text(std::to_string(lines));

    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    view_.set_slider_range(Slider::Wavelength, tenths(low), tenths(high));
    // Zeroed so that a call that fills in nothing leaves 0 rather than the previous range.
    low = high = 0;
    vs_Min_InSlit(&low);
    vs_Max_InSlit(&high);
    view_.set_slider_range(Slider::InSlit, tenths(low), tenths(high));
    low = high = 0;
    vs_Min_OutSlit(&low);
    vs_Max_OutSlit(&high);
    view_.set_slider_range(Slider::OutSlit, tenths(low), tenths(high));

    const int width = view_.colour_bar_width();
    const int minimum = view_.slider_minimum(Slider::Wavelength);
    // Nanometres per column: positions 4000 to 7000 over 300 columns give 3000 / 10 / 300 = 1. A
    // width of 0 gets a step of 0 and skips the loop.
    const double step = width > 0 ? (view_.slider_maximum(Slider::Wavelength) - minimum) / 10.0 / width : 0.0;
    double wl = minimum / 10.0;
    std::vector<std::uint32_t> columns;
    for (int x = 0; x < width; ++x, wl += step) {
        std::uint8_t r = 0, g = 0, b = 0;
        if (CheckResult(dialogs_, vs_Wavelength_To_RGB(wl, &r, &g, &b))) {
            view_.paint_colour_bar(columns);
            updating_ = false;
            return;
        }
        columns.push_back(colour_of(r, g, b));
    }
    view_.paint_colour_bar(columns);

    for (Slider slider : {Slider::Wavelength, Slider::InSlit, Slider::OutSlit})
        view_.set_slider_position(slider, view_.slider_minimum(slider));
    view_.set_checked(ShutBox::Both, false);
    shut_clicked(ShutBox::Both);
    view_.set_checked(ShutBox::Wave, false);
    shut_clicked(ShutBox::Wave);
    updating_ = false;
}

void Control::form_show() {
    std::uint32_t in = 0, out = 0;
    if (vs_Slits_Driven(&in, &out) != vs_No_Error) return;
    // Needed before slider_changed, since apply_parameters captions only driven slits. That last
    // call moves the hardware to where the sliders stand.
    in_driven_ = in;
    out_driven_ = out;
    view_.set_slit_enabled(Slider::InSlit, in != 0);
    view_.set_slit_enabled(Slider::OutSlit, out != 0);
    if (!in) view_.set_group_caption(Group::Input, "Fixed or manual slit");
    if (!out) view_.set_group_caption(Group::Exit, "Fixed or manual slit");
    slider_changed();
}

void Control::form_activate() { vs_Set_Handle(handle_); }

void Control::form_close() {
    // A run or Scan All in progress ends with its window.
    running_ = false;
    closed_ = true;
    // Another window's interface may be the selected one, and vs_Close_IO names none, so this one
    // is selected before closing.
    vs_Set_Handle(handle_);
    vs_Close_IO();
    if (chooser_) chooser_->remove_client(this);
    chooser_ = nullptr;
}

}  // namespace vst

namespace vst {

bool Control::load_program(const std::string& file_name) {
    LoadResult result = load_program_file(file_name, locale_.decimal_separator(),
                                          [](double wl, double in, double out) { return vs_Valid_Params(wl, in, out); });
    // Replaced even when loading fails, so the steps of the earlier program are gone by then.
    steps_ = std::move(result.ring);
    if (result.error) {
        dialogs_.error(load_error_message(*result.error));
        return false;
    }
    return true;
}

void Control::load_clicked() {
    // Cleared first, so a cancelled or failed load leaves no file name for Run or Edit.
    view_.set_prog_text("");
    const auto file = desktop_.choose_program_file(prog_folder_);
    if (!file) return;
    prog_folder_ = vsp::folder_of(*file);
    if (load_program(*file)) view_.set_prog_text(*file);
}

void Control::edit_clicked() {
    const std::string file = view_.prog_text();
    if (!vsp::file_exists(file)) {
        dialogs_.information("No program has been loaded yet.");
        return;
    }
    desktop_.open_document(file);
}

void Control::run_clicked() {
    const std::string file = view_.prog_text();
    if (!vsp::file_exists(file)) {
        dialogs_.information("No program has been loaded yet.");
        return;
    }
    // Loaded afresh on every run, so changes saved since the last one are picked up.
    if (!load_program(file)) return;
    if (steps_.empty()) {
        dialogs_.information("No program has been loaded yet.");
        return;
    }
    frame_.hide_window();
    running_ = true;
    run_window_ = &frame_.create_run_window();
    display_ = std::make_unique<TimingDisplay>(run_window_->timing(), locale_.decimal_separator(),
                                               locale_.thousands_separator());
    run_window_->show_window();
    display_->start();

    ProgramRunner runner(*this, clock_);
    // Blocks until the program ends; in the meantime the runner works through this object's own
    // methods, such as step and idle. The window may be closed during it, so show_control and
    // bring_control_to_front check closed_.
    const RunEnd end = runner.run(steps_);
    running_ = false;
    run_window_->close_window();
    frame_.process_messages();
    show_control();
    frame_.process_messages();
    bring_control_to_front();
    if (end == RunEnd::Fault) dialogs_.error(runner.fault());
}

void Control::program_stopped() { running_ = false; }

void Control::shut_both_slits(bool shut) { vs_Shut_Both_Slits(shut ? 1 : 0); }

void Control::set_params(double wavelength, double in_slit, double exit_slit) {
    vs_Set_Params(wavelength, in_slit, exit_slit);
}

std::uint32_t Control::colour(double wavelength) {
    std::uint8_t r = 0, g = 0, b = 0;
    if (vs_Wavelength_To_RGB(wavelength, &r, &g, &b) != vs_No_Error) return 0;
    return colour_of(r, g, b);
}

bool Control::ready_wait() const { return view_.ready_wait(); }
TimingMode Control::timing_mode() const { return run_window_ ? run_window_->mode() : TimingMode::Slack; }

void Control::step(const StepReport& report) {
    if (display_) display_->show_step(report);
}

void Control::ready_failed() {
    running_ = false;
    dialogs_.error("Velospec ready timout. Ensure the monochromator cable is connected properly.");
}

void Control::overrun_limit(TimingMode mode) {
    const OverrunMessage message = overrun_message(mode);
    dialogs_.error(message.text, message.title);
    running_ = false;
}

// Lets window messages through during a run, so that its buttons and closing still work.
void Control::idle() { frame_.process_messages(); }

void Control::show_control() {
    if (!closed_) frame_.show_window();
}

void Control::bring_control_to_front() {
    if (!closed_) frame_.bring_to_front();
}

void Control::scan_all_clicked() {
    frame_.hide_window();
    running_ = true;
    run_window_ = &frame_.create_run_window();
    // Scan text is written straight to the timing view, so a display left from a program run is
    // discarded.
    display_.reset();
    run_window_->use_control_colours();
    run_window_->show_window();
    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    const char decimal = locale_.decimal_separator();
    // Repeats the range from low until running_ is cleared, as program_stopped and form_close do
    // while process_messages handles events. No wait for ready is made between steps.
    while (running_) {
        double wl = low;
        while (wl <= high && running_) {
            vs_Set_Params(wl, 5.0, 5.0);
            wl += 1.0;
            if (running_) {
                run_window_->timing().set_time_text("Step: " + shortest_text(wl, decimal), 0);
                frame_.process_messages();
            }
        }
        // An empty range must still leave Stop working.
        if (!(low <= high)) frame_.process_messages();
    }
    show_control();
    bring_control_to_front();
}

void Control::status_double_clicked() {
    if (!dialogs_.ask_yes_no("Stress Test USB Connection?")) return;
    view_.set_busy(true);
    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    double wl = low;
    for (int pass = 0; pass <= 20; ++pass) {
        set_status("Scanning up wavelength pass " + std::to_string(pass) + " of 20");
        // wl carries over between the loops. With a range of 200 to 800, the first pass goes up
        // from 200 to 798, leaves wl at 799, goes down from 799 to 202, and the next pass starts
        // at 201. Passes 0 to 20 make 21 in all.
        for (; wl < high - 1.0; wl += 1.0) apply_parameters(wl, 20.0, 20.0);
        set_status("Scanning down wavelength pass " + std::to_string(pass) + " of 20");
        for (; wl > low + 1.0; wl -= 1.0) apply_parameters(wl, 20.0, 20.0);
    }
    view_.set_busy(false);
}

}  // namespace vst
