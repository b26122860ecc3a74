// The timing window of a program run or Scan All (TfProgRunning).
#pragma once

#include <functional>
#include <memory>

#include "vsControl.h"
#include "vsTimingDisplay.h"
#include "vsWin32Window.h"

namespace vst::win32 {

class TimingWindow final : public Window, public RunWindow, public TimingView {
public:
    enum Id : int { lTime = 400, lMon, lMax, pbTime, rgTiming, rgTimingCaption, rbSlack, rbForgiving, rbStrict, bStop, Panel1, lMaxY, Label1 };

    // `on_stop` runs when the window closes, by Stop or its close box; the
    // window is then hidden, not freed.
    explicit TimingWindow(std::function<void()> on_stop);
    ~TimingWindow() override;

    const Picture& plot() const { return *plot_; }

    // RunWindow
    TimingView& timing() override { return *this; }
    TimingMode mode() const override;
    void use_control_colours() override;
    void show_window() override;
    void close_window() override;

    // TimingView
    void set_time_text(const std::string& text, std::uint32_t colour) override;
    void set_bar_maximum(int maximum) override;
    void set_bar_position(int position) override;
    void set_scale_text(const std::string& text) override;
    void clear_plot() override;
    void draw_line(int column, int top, int bottom, std::uint32_t colour) override;
    int plot_width() const override;
    int plot_height() const override;

protected:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) override;
    COLORREF text_colour(HWND control) const override;

private:
    std::function<void()> on_stop_;
    COLORREF text_ = RGB(255, 255, 255);
    COLORREF time_text_ = RGB(255, 255, 255);
    std::unique_ptr<Picture> plot_;
};

}  // namespace vst::win32
