// Fake views of the test program's windows: each records what the logic shows
// and hands back what a test has "typed", so Control and Chooser run without
// any toolkit.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vsChooser.h"
#include "vsControl.h"
#include "vsLocale.h"
#include "vsTimingDisplay.h"
#include "vsWindowTesting.h"

namespace vs::test {

// Runs the logic classes against plain data: what they display lands in public fields that a test
// can read, and what they ask for comes from fields that a test can set. Control also flows back,
// since moving a slider, first showing or closing a control window, typing and clicking call
// handlers of the logic object inside the view. A FakeChooserView owns the FakeControlViews it
// creates, and a FakeControlView owns its FakeRunWindows, which report their closing to that
// view's Control. FakeLocale and SteppingClock supply the separators and the time, so results
// depend neither on the machine's settings nor on its speed.
class FakeLocale final : public vst::Locale {
public:
    char decimal_separator() const override { return decimal; }
    std::string thousands_separator() const override { return thousands; }

    char decimal = '.';
    std::string thousands = ",";
};

struct FakeRange {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
};

class FakeTimingView final : public vst::TimingView {
public:
    void set_time_text(const std::string& text, std::uint32_t) override { time_text = text; }
    void set_bar_maximum(int) override {}
    void set_bar_position(int) override {}
    void set_scale_text(const std::string&) override {}
    void clear_plot() override {}
    void draw_line(int, int, int, std::uint32_t) override {}
    int plot_width() const override { return 100; }
    int plot_height() const override { return 50; }

    std::string time_text;
};

// As the real timing window: closing it tells the control window.
class FakeRunWindow final : public vst::RunWindow {
public:
    FakeRunWindow(vst::Control& control, vst::TimingMode mode) : control_(control), timing_mode(mode) {}

    vst::TimingView& timing() override { return view; }
    vst::TimingMode mode() const override { return timing_mode; }
    void use_control_colours() override {}
    void show_window() override { shown = true; }
    // Clears shown before telling the control, so code run by program_stopped already finds the
    // window closed. There is no guard here, so a second call reports a second stop.
    void close_window() override {
        shown = false;
        control_.program_stopped();
    }

private:
    vst::Control& control_;

public:
    vst::TimingMode timing_mode;
    FakeTimingView view;
    bool shown = false;
};

class FakeControlView final : public vst::ControlView, public vst::ControlFrame, public vst::Desktop {
public:
    // The view implements ControlView, ControlFrame and Desktop, hence the same object three
    // times.
    FakeControlView(const vst::Locale& locale, vst::Dialogs& dialogs, vst::Clock& clock, vst::ControlShared& shared)
        : logic(*this, *this, *this, locale, dialogs, clock, shared) {}

    void set_caption(const std::string& text) override { caption = text; }
    void set_status(const std::string& text) override { status = text; }
    void set_group_caption(vst::Group group, const std::string& text) override { groups[group] = text; }
    void set_colour(std::uint32_t rgb) override { colour = rgb; }
    int colour_bar_width() const override { return 16; }
    void paint_colour_bar(const std::vector<std::uint32_t>& columns) override { colour_bar = columns; }
    // This and the two getters below use at(), which throws std::out_of_range for a slider that
    // has no entry yet. A set_slider_range call, or a test writing to sliders, has to come first.
    int slider_position(vst::Slider slider) const override { return sliders.at(slider).position; }
    int slider_minimum(vst::Slider slider) const override { return sliders.at(slider).minimum; }
    int slider_maximum(vst::Slider slider) const override { return sliders.at(slider).maximum; }
    void set_slider_range(vst::Slider slider, int minimum, int maximum) override {
        // Pulls the position into the new range without running slider_changed, unlike
        // set_slider_position. With position 80, a new range of 0 to 50 leaves 50. The minimum
        // must not exceed the maximum, or std::clamp is undefined.
        sliders[slider] = {minimum, maximum, std::clamp(sliders[slider].position, minimum, maximum)};
    }
    // As a real slider: a new position runs the logic's handler.
    void set_slider_position(vst::Slider slider, int position) override {
        FakeRange& range = sliders[slider];
        position = std::clamp(position, range.minimum, range.maximum);
        // Compared after clamping, so asking for 150 when the slider stands at its maximum of 100
        // runs no handler. It also ends the recursion when the handler sets the same position
        // again.
        if (position == range.position) return;
        // Stored before the handler runs, because the handler may read the position back through
        // slider_position.
        range.position = position;
        logic.slider_changed();
    }
    void set_edit_text(vst::Edit edit, const std::string& text) override { edits[edit] = text; }
    // A box that was never filled reads as empty text; the count check is there because at() would
    // throw and operator[] is not const.
    std::string edit_text(vst::Edit edit) const override { return edits.count(edit) ? edits.at(edit) : ""; }
    void select_edit(vst::Edit edit) override { selected = edit; }
    void set_slit_enabled(vst::Slider slit, bool enabled) override { slit_enabled[slit] = enabled; }
    std::string lines_text() const override { return lines; }
    void set_lines_text(const std::string& text) override { lines = text; }
    bool ready_wait() const override { return wait_for_ready; }
    bool checked(vst::ShutBox box) const override { return boxes.count(box) && boxes.at(box); }
    void set_checked(vst::ShutBox box, bool on) override { boxes[box] = on; }
    void set_call_bar_maximum(int maximum) override { call_bar_maximum = maximum; }
    void set_call_bar_position(int position) override { call_bar_position = position; }
    void set_call_bar_scale(const std::string& text) override { call_bar_scale = text; }
    void place(int left, int top) override { placed = {left, top}; }
    void show_window() override {
        // Worked out before the flags change. form_show therefore runs on the first showing, and
        // neither a later show after hide_window nor a nested call from within form_show runs it
        // again.
        const bool first = !shown && !ever_shown;
        shown = ever_shown = true;
        if (first) logic.form_show();
    }
    void hide_window() override {
        shown = false;
        ++hides;
    }
    void bring_to_front() override {}
    void close_window() override {
        if (closed) return;
        // Set before form_close runs, so a close_window call made from inside that handler returns
        // at the guard instead of recursing.
        closed = true;
        shown = false;
        logic.form_close();
    }
    void set_busy(bool) override {}
    void process_messages() override {}
    std::string prog_text() const override { return prog; }
    void set_prog_text(const std::string& text) override { prog = text; }
    std::optional<std::string> choose_program_file(const std::string&) override { return chosen_file; }
    void open_document(const std::string& path) override { opened.push_back(path); }
    vst::RunWindow& create_run_window() override {
        // The mode is read from run_mode at this moment, so a test sets it before the window
        // opens. Holding the windows by unique_ptr keeps the returned reference valid when the
        // vector grows.
        run_windows.push_back(std::make_unique<FakeRunWindow>(logic, run_mode));
        return *run_windows.back();
    }

    // The user types into a box and presses Enter.
    void type(vst::Edit edit, const std::string& text) {
        // The text goes in first, so parameter_enter finds it when it reads the box.
        edits[edit] = text;
        logic.parameter_enter(edit);
    }
    void click(vst::ShutBox box) {
        // An unset box counts as unchecked, so its first click checks it. Unlike set_checked, a
        // click then runs the logic's handler.
        boxes[box] = !checked(box);
        logic.shut_clicked(box);
    }

    std::string caption, status, lines, prog;
    std::map<vst::Group, std::string> groups;
    std::map<vst::Slider, FakeRange> sliders;
    std::map<vst::Edit, std::string> edits;
    std::map<vst::Slider, bool> slit_enabled;
    std::map<vst::ShutBox, bool> boxes;
    std::optional<vst::Edit> selected;
    std::uint32_t colour = 0;
    std::vector<std::uint32_t> colour_bar;
    int call_bar_maximum = 1000, call_bar_position = 0;
    std::string call_bar_scale = "1 mSec";
    std::optional<std::pair<int, int>> placed;
    bool wait_for_ready = false, shown = false, ever_shown = false, closed = false;
    int hides = 0;
    vst::TimingMode run_mode = vst::TimingMode::Slack;  // of the timing windows still to open
    std::vector<std::unique_ptr<FakeRunWindow>> run_windows;
    std::optional<std::string> chosen_file;
    std::vector<std::string> opened;
    // Declared last because it is constructed with *this: the fields above exist before any call
    // from Control's constructor can reach them, and they outlive it on destruction.
    vst::Control logic;
};

class FakeChooserView final : public vst::ChooserView {
public:
    FakeChooserView(const vst::Locale& locale, vst::Dialogs& dialogs, vst::Clock& clock)
        : locale_(locale), dialogs_(dialogs), clock_(clock), logic(*this, dialogs, clock) {}

    void set_caption(const std::string& text) override { caption = text; }
    void set_count_text(const std::string& text) override { count = text; }
    void set_list(const std::vector<std::string>& lines) override {
        list = lines;
        // The stored index referred to the old lines, so a new list starts with nothing selected.
        selected.reset();
    }
    void select_line(int index) override { selected = index; }
    std::optional<std::string> selected_line() const override {
        // select_line stores any index, so the range is checked here. The size is cast to int to
        // keep the comparison signed.
        if (!selected || *selected < 0 || *selected >= static_cast<int>(list.size())) return std::nullopt;
        return list[static_cast<std::size_t>(*selected)];
    }
    void set_busy(bool) override {}
    vst::Control& create_control_window() override {
        // Every window gets the same shared state from this chooser's logic, which is how the
        // control windows of one chooser are tied together.
        windows.push_back(std::make_unique<FakeControlView>(locale_, dialogs_, clock_, logic.control_shared()));
        return windows.back()->logic;
    }
    void set_idle_active(bool active) override { idle_active = active; }
    // There is no fake call log to return a reference to, so a test that gets here ends the whole
    // process.
    vst::CallLogView& open_call_log() override { std::abort(); }
    void close_call_log() override {}
    void set_diagnosis_offered(bool offered) override { diagnosis_offered = offered; }
    void show_diagnosis(const std::string& text) override { diagnosis = text; }

    std::string caption, count;
    bool diagnosis_offered = false;
    std::optional<std::string> diagnosis;
    std::vector<std::string> list;
    std::optional<int> selected;
    bool idle_active = false;
    std::vector<std::unique_ptr<FakeControlView>> windows;

private:
    const vst::Locale& locale_;
    vst::Dialogs& dialogs_;
    vst::Clock& clock_;

public:
    // Last for the same reason as in FakeControlView: its constructor receives *this.
    vst::Chooser logic;
};

// Counter and tick both advance on each read, so waits end without real time passing.
class SteppingClock final : public vst::Clock {
public:
    // The step is added before returning, so the first reads give 100, 200 and 300. A step of 0
    // would freeze the counter.
    std::int64_t counter() override { return now += step; }
    std::int64_t frequency() override { return 1'000'000; }
    // Advances 50 ms per read, so a 1000 ms wait is over after about 20 reads. Sleeping does not
    // move the time, so a waiting loop has to read the clock to end.
    std::uint64_t tick_ms() override { return ticks += 50; }
    void sleep_ms(std::uint32_t) override { ++sleeps; }

    std::int64_t now = 0;
    std::uint64_t ticks = 0;
    int sleeps = 0;
    std::int64_t step = 100;  // 0.1 ms between two reads
};

}  // namespace vs::test
