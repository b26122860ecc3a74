// The control window's widgets; its behaviour is vst::Control.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "vsControl.h"
#include "vsQtLocale.h"

namespace vst::qt {

class ColourCircle;
class TimingWindow;

// Control works with this one object through three interfaces: ControlView for the widgets,
// ControlFrame for the window and event processing, and Desktop for choosing and opening files.
class ControlWindow final : public QWidget, public ControlView, public ControlFrame, public Desktop {
    Q_OBJECT
public:
    ControlWindow(Dialogs& dialogs, Clock& clock, ControlShared& shared);
    ~ControlWindow() override;

    Control& logic() { return logic_; }
    // Already true while form_close() runs, since closeEvent() sets the flag first.
    bool is_closed() const { return closed_; }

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
    // A position above the current maximum is shown as the maximum, so the maximum should be set
    // first.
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

    // The timing windows of this window's runs, the newest last.
    const std::vector<std::unique_ptr<TimingWindow>>& run_windows() const { return run_windows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build(const form::Item& item);
    QWidget* widget(form::Id id);  // built, with its group box, when first asked for
    // The widget must already be built and W must match the type build() made for that id. The
    // cast is unchecked, and an id not yet built gives null.
    template <typename W>
    W* at(form::Id id) const {
        return static_cast<W*>(widgets_[id]);
    }

    // Must stay declared before logic_, which is constructed from it; members are initialised in
    // the order of declaration.
    QtLocale locale_;
    Control logic_;
    bool closed_ = false;
    // Indexed by form id and null until build() fills the entry. The array does not own the
    // widgets; Qt deletes them with their parents.
    QWidget* widgets_[form::kCount] = {};
    // Declared after logic_ so that the timing windows, whose stop callbacks use logic_, are
    // destroyed before it.
    std::vector<std::unique_ptr<TimingWindow>> run_windows_;
};

}  // namespace vst::qt
