// The timing window's display: scale, bar, plot sweep and the step text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vsTimingDisplay.h"

namespace {

// Keeps the last value of each setting and the full history of drawn lines, so tests can check
// both the final state and the drawing order.
class FakeTimingView final : public vst::TimingView {
public:
    // The defaulted comparison lets a whole vector of lines be checked at once.
    struct Line {
        int column, top, bottom;
        std::uint32_t colour;
        bool operator==(const Line&) const = default;
    };
    // Eight columns make the plot wrap after a few steps. At the starting scale of 10 ms, a height
    // of 200 gives 20 pixels a millisecond.
    int width = 8;
    int height = 200;
    std::string text;
    std::uint32_t text_colour = 0;
    int bar_maximum = 0;
    // Starts at -1, so a position that was never set differs from a real 0.
    int bar_position = -1;
    std::string scale_text;
    int clears = 0;
    std::vector<Line> lines;

    void set_time_text(const std::string& t, std::uint32_t colour) override {
        text = t;
        text_colour = colour;
    }
    void set_bar_maximum(int maximum) override { bar_maximum = maximum; }
    void set_bar_position(int position) override { bar_position = position; }
    void set_scale_text(const std::string& t) override { scale_text = t; }
    // Only counts; the recorded lines stay, and a test that wants a fresh list empties it itself.
    void clear_plot() override { ++clears; }
    void draw_line(int column, int top, int bottom, std::uint32_t colour) override {
        lines.push_back({column, top, bottom, colour});
    }
    int plot_width() const override { return width; }
    int plot_height() const override { return height; }
};

constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Red sits in the lowest byte, the order of a Windows COLORREF.
constexpr std::uint32_t kRed = 0x0000FF;

// Every report has a planned time of 100 ms. Overruns are not set here, so a late step sets them
// itself.
vst::StepReport step(double elapsed_ms, std::int32_t loops = 7, std::uint32_t colour = 0x00FF00) {
    vst::StepReport r;
    r.elapsed_ms = elapsed_ms;
    r.time_ms = 100;
    r.loops = loops;
    r.colour = colour;
    return r;
}

class Display : public ::testing::Test {
protected:
    void SetUp() override { display_.start(); }
    FakeTimingView view_;
    // Declared after view_, which must exist before it is passed in here.
    vst::TimingDisplay display_{view_};
};

// The bar counts hundredths of a millisecond, so a scale of 10 gives a maximum of 1000.
TEST_F(Display, StartsAtTenMs) {
    EXPECT_EQ(display_.scale(), 10);
    EXPECT_EQ(view_.bar_maximum, 1000);
    EXPECT_EQ(view_.scale_text, "10 mSec");
    EXPECT_EQ(view_.clears, 1);
}

// A step of exactly 10.0 still fits. 12.4 rounds the scale up to 13, which gives a bar maximum of
// 1300 and a position of 1240. The short step after it leaves the scale at 13, and only start
// brings back 10.
TEST_F(Display, ScaleOnlyGrowsAndClearsThePlotWhenItDoes) {
    display_.show_step(step(10.0));
    EXPECT_EQ(display_.scale(), 10);
    EXPECT_EQ(view_.clears, 1);
    EXPECT_EQ(view_.bar_position, 1000);

    display_.show_step(step(12.4));
    EXPECT_EQ(display_.scale(), 13);
    EXPECT_EQ(view_.bar_maximum, 1300);
    EXPECT_EQ(view_.scale_text, "13 mSec");
    EXPECT_EQ(view_.clears, 2);
    EXPECT_EQ(view_.bar_position, 1240);

    display_.show_step(step(0.4));
    EXPECT_EQ(display_.scale(), 13);
    EXPECT_EQ(view_.clears, 2);
    EXPECT_EQ(view_.bar_position, 40);

    display_.start();
    EXPECT_EQ(display_.scale(), 10);
    EXPECT_EQ(view_.scale_text, "10 mSec");
}

// 5.0 ms of 10 fills half the height, so the bar runs from 200 - 100 = 100 down to 200; 2.5 ms
// starts at 150. The second step has no loops and is drawn white instead of in its own colour,
// over a column that was grey.
TEST_F(Display, BarHeightAndColourThenFiveGreyColumnsAhead) {
    display_.show_step(step(5.0, 7, 0x123456));
    display_.show_step(step(2.5, 0, 0x123456));
    const std::vector<FakeTimingView::Line> expected = {
        {0, 100, 200, 0x123456}, {1, 0, 200, kGrey}, {2, 0, 200, kGrey}, {3, 0, 200, kGrey},
        {4, 0, 200, kGrey},      {5, 0, 200, kGrey}, {1, 150, 200, kWhite}, {2, 0, 200, kGrey},
        {3, 0, 200, kGrey},      {4, 0, 200, kGrey}, {5, 0, 200, kGrey},    {6, 0, 200, kGrey}};
    EXPECT_EQ(view_.lines, expected);
}

// Eleven steps on eight columns come back to column 2. The bar in column 5 has its grey columns at
// 6, 7, 0, 1 and 2.
TEST_F(Display, PlotWrapsToTheLeftEdgeAndSoDoTheGreyColumns) {
    std::vector<int> columns;
    for (int i = 0; i < 11; ++i) {
        view_.lines.clear();
        display_.show_step(step(1.0));
        columns.push_back(view_.lines.front().column);
        if (i == 5) {
            std::vector<int> grey;
            // The bar is drawn first, so the grey columns start at index 1.
            for (std::size_t k = 1; k < view_.lines.size(); ++k) grey.push_back(view_.lines[k].column);
            EXPECT_EQ(grey, (std::vector<int>{6, 7, 0, 1, 2}));
        }
    }
    EXPECT_EQ(columns, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
}

// The late step has run over its 100 ms, with three overruns and no loops.
TEST_F(Display, StepTextInRedWhenLate) {
    vst::StepReport late = step(1234.567, 0);
    late.overruns = 3;
    display_.show_step(late);
    EXPECT_EQ(view_.text, "Run 1,234.57ms of 100ms. Overruns:3 Loops:0");
    EXPECT_EQ(view_.text_colour, kRed);

    // The step's own colour is green but its text is white, so the bar's colour does not carry
    // over to the text.
    display_.show_step(step(0.004, 12));
    EXPECT_EQ(view_.text, "Run 0.00ms of 100ms. Overruns:0 Loops:12");
    EXPECT_EQ(view_.text_colour, kWhite);
}

// The second argument is the decimal separator and the third separates groups. Rounding comes
// before grouping, so 999.999 becomes 1,000.00. The group separator is a string because it can
// take several bytes, as U+202F does in UTF-8, and a minus sign does not count as a digit of a
// group.
TEST(GroupedText, UsesTheGivenSeparators) {
    EXPECT_EQ(vst::grouped_text(1234567.891, ',', "."), "1.234.567,89");
    EXPECT_EQ(vst::grouped_text(999.999, '.', ","), "1,000.00");
    EXPECT_EQ(vst::grouped_text(12.3, '.', ","), "12.30");
    EXPECT_EQ(vst::grouped_text(-1500.0, '.', "\u202f"), "-1\u202f500.00");
}

}  // namespace
