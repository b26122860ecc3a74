// The call log window: the library's debug lines, newest at the top.
#pragma once

#include <functional>

#include "vsChooser.h"
#include "vsWin32Window.h"

namespace vst::win32 {

class CallLogWindow final : public Window, public CallLogView {
public:
    enum Id : int { cbLevel = 500, cbCallLog, mLog };

    // Owned by the chooser's window; `on_closed` runs once it has closed
    // and may be freed.
    CallLogWindow(Chooser& chooser, HWND owner, std::function<void()> on_closed);
    ~CallLogWindow() override;

    int level_index() const override;
    bool call_tracing() const override;
    void select_level(int index) override;
    void insert_first_line(const std::string& text) override;

    std::string lines() const;

protected:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void lay_out();

    Chooser& chooser_;
    std::function<void()> on_closed_;
};

}  // namespace vst::win32
