// The call log window: the library's debug lines, newest at the top.
#pragma once

#include <functional>
#include <string>

#include "vsChooser.h"
#include "vsWin32Window.h"

namespace vst::win32 {

class CallLogWindow final : public Window, public CallLogView {
public:
    enum Id : int { cbLevel = 500, cbCallLog, mLog, cbKeep };

    // Owned by the chooser's window; `on_closed` runs once it has closed
    // and may be freed.
    CallLogWindow(Chooser& chooser, HWND owner, std::function<void()> on_closed);
    ~CallLogWindow() override;

    int level_index() const override;
    bool call_tracing() const override;
    void select_level(int index) override;
    void show_rows(std::size_t rows, std::size_t added) override;
    void schedule_refresh() override;

    // The rows the list shows, separated by '\n'.
    std::string lines() const;
    int line_count() const;

protected:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void lay_out();
    void copy_selection();

    Chooser& chooser_;
    std::function<void()> on_closed_;
};

}  // namespace vst::win32
