// The timing window of a program run or Scan All (fProgRunning).
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

#include "vsControl.h"
#include "vsTimingDisplay.h"

class QLabel;
class QProgressBar;
class QRadioButton;

namespace vst::qt {

// The plot: a picture the display draws into column by column.
class PlotPanel final : public QWidget {
public:
    explicit PlotPanel(QWidget* parent);
    QImage& picture() { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class TimingWindow final : public QWidget, public RunWindow, public TimingView {
    Q_OBJECT
public:
    // `on_stop` runs when the window closes, by Stop or its close box.
    explicit TimingWindow(std::function<void()> on_stop);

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

    PlotPanel* plot() const { return plot_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> on_stop_;
    QLabel* lTime_;
    QLabel* lMax_;
    QLabel* lMaxY_;
    QProgressBar* pbTime_;
    QRadioButton* modes_[3];
    PlotPanel* plot_;
};

}  // namespace vst::qt
