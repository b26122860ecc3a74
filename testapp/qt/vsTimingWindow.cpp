/*
 * Shows a run's time, progress and plot, which are updated through TimingView, while RunWindow
 * covers showing, closing and the timing mode. Lines are drawn into an image held by PlotPanel,
 * and painting just copies that image, so the plot survives being covered or repainted. Closing
 * the window, by the Stop button, the close box or close_window(), calls the stop callback and
 * hides the window without freeing it.
 */
#include "vsTimingWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "vsQtDialogs.h"
#include "vsWidgets.h"

namespace vst::qt {

namespace {

constexpr QRgb kBackground = 0xB4B464;  // 6599860 with its red and blue bytes swapped
constexpr QRgb kPlotGrey = 0x808080;

QColor colour_from(std::uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

}  // namespace

// The image is painted unscaled at the top left corner, so its size must match the geometry the
// constructor gives the panel.
PlotPanel::PlotPanel(QWidget* parent) : QWidget(parent), picture_(433, 215, QImage::Format_RGB32) {
    picture_.fill(QColor(kPlotGrey));
}

void PlotPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

TimingWindow::TimingWindow(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
    setObjectName(QStringLiteral("fProgRunning"));
    setWindowTitle(QStringLiteral("Program Running"));
    setFixedSize(519, 362);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(kBackground));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Fixedsys"));
    // Where Fixedsys is not installed, the hint asks Qt for another typewriter-style font.
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);

    lTime_ = make<QLabel>(this, "lTime", {8, 6, 503, 20});
    lTime_->setText(QStringLiteral("Timer"));
    make<QLabel>(this, "lMon", {8, 30, 60, 18})->setText(QStringLiteral("0 mSec"));
    lMax_ = make<QLabel>(this, "lMax", {451, 30, 60, 18});
    lMax_->setText(QStringLiteral("1 mSec"));
    lMax_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbTime_ = make<QProgressBar>(this, "pbTime", {8, 50, 503, 18});
    pbTime_->setTextVisible(false);

    auto* rgTiming = make<QGroupBox>(this, "rgTiming", {8, 72, 380, 44});
    rgTiming->setTitle(QStringLiteral("Timing"));
    auto* group = new QButtonGroup(this);
    const char* names[] = {"Slack", "Forgiving", "Strict"};
    for (int i = 0; i < 3; ++i) {
        // The buttons stand 124 pixels apart, at 8, 132 and 256; the last ends at 374, inside the
        // group's width of 380.
        modes_[i] = make<QRadioButton>(rgTiming, names[i], {8 + i * 124, 18, 118, 22});
        modes_[i]->setText(QString::fromLatin1(names[i]));
        // The index ties each button to the order that mode() tests, so names and mode() must
        // change together.
        group->addButton(modes_[i], i);
    }
    modes_[0]->setChecked(true);
    auto* bStop = make<QPushButton>(this, "bStop", {396, 82, 115, 30});
    bStop->setText(QStringLiteral("&Stop Program"));
    connect(bStop, &QPushButton::clicked, this, &QWidget::close);

    lMaxY_ = make<QLabel>(this, "lMaxY", {8, 126, 70, 18});
    lMaxY_->setText(QStringLiteral("1 mSec"));
    make<QLabel>(this, "Label1", {8, 322, 70, 18})->setText(QStringLiteral("0 mSec"));
    plot_ = new PlotPanel(this);
    plot_->setObjectName(QStringLiteral("Panel1"));
    plot_->setGeometry(80, 126, 433, 215);
    centre_on_screen(this);
}

// Reads the buttons at each call, so a choice made during a run shows up at the next call. Slack
// is the result when neither of the others is checked.
TimingMode TimingWindow::mode() const {
    if (modes_[2]->isChecked()) return TimingMode::Strict;
    if (modes_[1]->isChecked()) return TimingMode::Forgiving;
    return TimingMode::Slack;
}

// The labels inherit the window's text colour, but set_time_text() gives lTime_ a colour of its
// own, which would hide the inherited one. It is therefore set separately.
void TimingWindow::use_control_colours() {
    set_text_colour(this, Qt::black);
    set_text_colour(lTime_, Qt::black);
}

void TimingWindow::show_window() {
    show();
    raise();
}

void TimingWindow::close_window() { close(); }

void TimingWindow::set_time_text(const std::string& text, std::uint32_t colour) {
    lTime_->setText(display_text(text));
    set_text_colour(lTime_, colour_from(colour));
}

void TimingWindow::set_bar_maximum(int maximum) { pbTime_->setMaximum(maximum); }
// QProgressBar ignores values above its maximum, so the position is cut to it and the bar shows
// full.
void TimingWindow::set_bar_position(int position) { pbTime_->setValue(std::min(position, pbTime_->maximum())); }

void TimingWindow::set_scale_text(const std::string& text) {
    lMax_->setText(display_text(text));
    lMaxY_->setText(display_text(text));
}

void TimingWindow::clear_plot() {
    plot_->picture().fill(QColor(kPlotGrey));
    plot_->update();
}

// Fills rows from top up to but not including bottom, clipped to the picture: top -5 and bottom 3
// paint rows 0, 1 and 2. A column outside the picture is ignored, and bottom at or above top draws
// nothing.
void TimingWindow::draw_line(int column, int top, int bottom, std::uint32_t colour) {
    QImage& picture = plot_->picture();
    if (column < 0 || column >= picture.width()) return;
    const QRgb pixel = colour_from(colour).rgb();
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height()); ++y) picture.setPixel(column, y, pixel);
    // Only the changed column is scheduled for painting, which keeps frequent drawing cheap.
    plot_->update(column, 0, 1, picture.height());
}

int TimingWindow::plot_width() const { return plot_->picture().width(); }
int TimingWindow::plot_height() const { return plot_->picture().height(); }

void TimingWindow::closeEvent(QCloseEvent* event) {
    // Runs while the window is still visible. close_window() arrives here too, so the callback
    // also runs when the program closes the window itself.
    if (on_stop_) on_stop_();
    event->accept();  // hidden, not freed: the control window owns it
}

}  // namespace vst::qt
