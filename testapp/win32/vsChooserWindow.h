// The interface chooser's controls (TfHeader); its behaviour is vst::Chooser.
#pragma once

#include <memory>
#include <vector>

#include "vsChooser.h"
#include "vsWin32Window.h"

namespace vst {
class Clock;
}

namespace vst::win32 {

class CallLogWindow;
class ControlWindow;

// The diagnosis: its text, read-only, and a button that copies it.
class DiagnosisWindow final : public Window {
public:
    enum Id : int { mReport = 100, bCopy, bClose };
    DiagnosisWindow(HWND owner, const std::string& text);
    ~DiagnosisWindow() override;

protected:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    std::string text_;
};

class ChooserWindow final : public Window, public ChooserView {
public:
    enum Id : int { lCount = 100, lICnt, lbInterfaces, bRefresh, bInit, bDefault, bClose, bWhy };

    ChooserWindow(Dialogs& dialogs, Clock& clock);
    ~ChooserWindow() override;

    Chooser& logic() { return logic_; }
    void show();
    // Control windows opened so far that are still open, in opening order.
    std::vector<ControlWindow*> control_windows() const;
    CallLogWindow* call_log() const;
    // Frees the windows that have closed.
    void free_closed_windows();

    // ChooserView
    void set_caption(const std::string& text) override;
    void set_count_text(const std::string& text) override;
    void set_list(const std::vector<std::string>& lines) override;
    void select_line(int index) override;
    std::optional<std::string> selected_line() const override;
    void set_busy(bool busy) override;
    Control& create_control_window() override;
    void set_idle_active(bool active) override;
    CallLogView& open_call_log() override;
    void close_call_log() override;
    void set_diagnosis_offered(bool offered) override;
    void show_diagnosis(const std::string& text) override;
    DiagnosisWindow* diagnosis() const { return diagnosis_ && diagnosis_->alive() ? diagnosis_.get() : nullptr; }

protected:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void closed_later();

    Chooser logic_;
    Dialogs& dialogs_;
    Clock& clock_;
    bool closed_ = false;
    std::vector<std::unique_ptr<ControlWindow>> windows_;
    std::vector<std::unique_ptr<CallLogWindow>> call_logs_;  // the open one last
    std::unique_ptr<DiagnosisWindow> diagnosis_;
};

}  // namespace vst::win32
