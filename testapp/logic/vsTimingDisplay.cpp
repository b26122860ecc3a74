/*
 * Draws a program run one step at a time: each report moves the bar, fills one plot column and
 * rewrites the text line. start comes first, since it sends the scale to the view and rewinds the
 * column. show_step then carries both from one call to the next.
 */
#include "vsTimingDisplay.h"

#include <climits>
#include <cmath>
#include <utility>

namespace vst {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGrey = 0x808080;
constexpr int kGreyColumns = 5;
constexpr int kMaxScale = INT_MAX / 100;  // the bar counts hundredths of a ms

}  // namespace

std::string grouped_text(double value, char decimal, const std::string& thousands) {
    // Rounding to whole hundredths first lets a carry reach the integer part: 999.999 becomes
    // 100000 and prints as 1,000.00. A value such as -0.001 becomes 0 and loses its sign.
    const long long hundredths = std::llround(std::fabs(value) * 100.0);
    const std::string whole = std::to_string(hundredths / 100);
    std::string text = value < 0 && hundredths != 0 ? "-" : "";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) text += thousands;
        text += whole[i];
    }
    const long long cents = hundredths % 100;
    text += decimal;
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

TimingDisplay::TimingDisplay(TimingView& view, char decimal, std::string thousands)
    : view_(view), decimal_(decimal), thousands_(std::move(thousands)) {}

void TimingDisplay::set_scale(int scale) {
    scale_ = scale;
    view_.set_bar_maximum(scale_ * 100);
    view_.set_scale_text(std::to_string(scale_) + " mSec");
    // Columns already drawn were sized for the old scale, so they cannot stay beside new ones.
    view_.clear_plot();
}

void TimingDisplay::start() {
    set_scale(10);
    // show_step advances before it draws, so the first bar lands in column 0.
    column_ = -1;
}

void TimingDisplay::show_step(const StepReport& step) {
    const double elapsed = step.elapsed_ms;
    const bool late = step.loops == 0;
    if (scale_ < elapsed) {
        // Takes the next whole number above the time, so 12.3 and 12.0 both give 13. The cap is
        // compared before the cast, which keeps both the cast and scale * 100 within int.
        const double grown = std::floor(elapsed + 1.0);
        set_scale(grown < kMaxScale ? static_cast<int>(grown) : kMaxScale);
    }
    view_.set_bar_position(static_cast<int>(std::llround(std::fmin(elapsed, kMaxScale) * 100.0)));

    const int width = view_.plot_width();
    const int height = view_.plot_height();
    if (width > 0) {
        ++column_;
        if (column_ > width - 1) column_ = 0;
        // At scale 10 and height 200, a step of 2.5 ms gives 50 rows, drawn from row 150 down to
        // 200.
        const double h = std::fmin(elapsed / scale_ * height, height);
        view_.draw_line(column_, height - static_cast<int>(h), height, late ? kWhite : step.colour);
        for (int k = 1; k <= kGreyColumns; ++k) view_.draw_line((column_ + k) % width, 0, height, kGrey);
    }

    const std::string text = "Run " + grouped_text(elapsed, decimal_, thousands_) + "ms of " +
                             std::to_string(step.time_ms) + "ms. " + "Overruns:" + std::to_string(step.overruns) +
                             " Loops:" + std::to_string(step.loops);
    view_.set_time_text(text, late ? kRed : kWhite);
}

}  // namespace vst
