// The control window's controls (TfvsDACTest); its behaviour is vst::Control.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vsControl.h"
#include "vsWin32Locale.h"
#include "vsWin32Window.h"

namespace vst::win32 {

class TimingWindow;

class ControlWindow final : public Window, public ControlView, public ControlFrame, public Desktop {
public:
    // The control of the form's item `which`.
    using Window::item;
    HWND item(form::Id which) const { return Window::item(kFirstId + which); }
    static constexpr int kFirstId = 200;
    static constexpr int kSpinButtons = kFirstId + form::kCount;  // seWait's arrows

    // `on_closed` runs once the window has closed and may be freed.
    ControlWindow(Dialogs& dialogs, Clock& clock, ControlShared& shared, std::function<void()> on_closed);
    ~ControlWindow() override;

    Control& logic() { return logic_; }
    bool is_closed() const { return closed_; }
    const Picture& colour_bar() const { return *iColour_; }
    const Picture& colour_circle() const { return *sColour_; }
    // The timing windows of this window's runs, the newest last.
    const std::vector<std::unique_ptr<TimingWindow>>& run_windows() const { return run_windows_; }

    // ControlView
    void set_caption(const std::string& text) override;
    void set_status(const std::string& text) override;
    void set_group_caption(Group group, const std::string& text) override;
    void set_colour(std::uint32_t rgb) override;
    int colour_bar_width() const override;
    void paint_colour_bar(const std::vector<std::uint32_t>& columns) override;
    int slider_position(Slider slider) const override;
    int slider_minimum(Slider slider) const override;
    int slider_maximum(Slider slider) const override;
    void set_slider_range(Slider slider, int minimum, int maximum) override;
    void set_slider_position(Slider slider, int position) override;
    void set_edit_text(Edit edit, const std::string& text) override;
    std::string edit_text(Edit edit) const override;
    void select_edit(Edit edit) override;
    void set_slit_enabled(Slider slit, bool enabled) override;
    std::string lines_text() const override;
    void set_lines_text(const std::string& text) override;
    bool ready_wait() const override;
    bool checked(ShutBox box) const override;
    void set_checked(ShutBox box, bool checked) override;
    void set_call_bar_maximum(int maximum) override;
    void set_call_bar_position(int position) override;
    void set_call_bar_scale(const std::string& text) override;
    void set_busy(bool busy) override;
    std::string prog_text() const override;
    void set_prog_text(const std::string& text) override;

    // ControlFrame
    void place(int left, int top) override;
    void show_window() override;
    void hide_window() override;
    void bring_to_front() override;
    void close_window() override;
    void process_messages() override;
    RunWindow& create_run_window() override;

    // Desktop
    std::optional<std::string> choose_program_file(const std::string& folder) override;
    void open_document(const std::string& path) override;

protected:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void build(const form::Item& control);
    // Tells the logic when a slider's position changed, as a user's move does.
    void slider_moved(Slider which);
    void command(int id, int code);  // `id` is the form's

    Win32Locale locale_;
    Control logic_;
    std::function<void()> on_closed_;
    bool closed_ = false;
    bool built_ = false;
    int positions_[3] = {};  // last positions the logic was told of
    std::unique_ptr<Picture> iColour_;
    std::unique_ptr<Picture> sColour_;
    std::vector<std::unique_ptr<TimingWindow>> run_windows_;
};

}  // namespace vst::win32
