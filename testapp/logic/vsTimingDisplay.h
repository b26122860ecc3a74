// The timing window's display of a run: the time of each step as text, bar
// and a sweeping plot whose scale starts at 10 ms and only grows.
#pragma once

#include <cstdint>
#include <string>

#include "vsProgramRunner.h"

namespace vst {

// Colours are 24-bit with red in the low byte.
class TimingView {
public:
    virtual ~TimingView() = default;
    virtual void set_time_text(const std::string& text, std::uint32_t colour) = 0;  // lTime
    virtual void set_bar_maximum(int maximum) = 0;                                  // pbTime
    virtual void set_bar_position(int position) = 0;
    virtual void set_scale_text(const std::string& text) = 0;  // lMax and lMaxY
    virtual void clear_plot() = 0;                             // to the panel's grey
    // Rows `top` to `bottom` (excluded) of one plot column.
    virtual void draw_line(int column, int top, int bottom, std::uint32_t colour) = 0;
    virtual int plot_width() const = 0;
    virtual int plot_height() const = 0;
};

// Bars are drawn left to right and wrap to column 0; the five columns ahead
// of the newest bar (wrapping too) are cleared to grey.
class TimingDisplay final {
public:
    // The user's decimal and thousands separators.
    explicit TimingDisplay(TimingView& view, char decimal = '.', std::string thousands = ",");

    void start();  // a new run
    void show_step(const StepReport& step);

    int scale() const { return scale_; }  // ms
    int column() const { return column_; }

private:
    void set_scale(int scale);

    TimingView& view_;
    char decimal_;
    std::string thousands_;
    int scale_ = 10;
    int column_ = -1;
};

// "1,234.57": two decimals with thousands separators.
std::string grouped_text(double value, char decimal, const std::string& thousands);

}  // namespace vst
