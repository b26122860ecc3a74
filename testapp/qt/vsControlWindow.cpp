/*
 * Builds the control window's widgets from the form table and passes the user's input to the
 * Control logic, which reads and changes the same widgets through the interfaces this class
 * implements. The constructor builds the whole table before it connects the signals, so the
 * starting values set on sliders and spin boxes do not reach the logic. Widgets are found by form
 * id in one shared array and cast without a check. Showing, activating and closing the window
 * reach the logic through Qt's event handlers.
 */
#include "vsControlWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>

#include "vsQtDialogs.h"
#include "vsTimingWindow.h"

namespace vst::qt {

// The filled circle that shows the wavelength's colour.
class ColourCircle final : public QWidget {
public:
    explicit ColourCircle(QWidget* parent) : QWidget(parent) {}
    void set_colour(const QColor& colour) {
        colour_ = colour;
        // Only schedules a paint; a caller that needs the colour on screen at once has to repaint
        // as well.
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::black);
        painter.setBrush(colour_);
        // Drawn one pixel inside the widget on each side, so that the outline is not clipped at
        // the edges.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor colour_ = Qt::white;
};

namespace {

constexpr QRgb kBackground = 0xB4B464;  // 6599860 with its red and blue bytes swapped

// Red is in the lowest byte, the reverse of QRgb. For example 0xFF8000 gives red 0, green 128 and
// blue 255.
QColor colour_from(std::uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

QString text_of(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// The logic receives this object three times, as view, frame and desktop. It is constructed before
// any widget exists, so its constructor must not call back into the window.
ControlWindow::ControlWindow(Dialogs& dialogs, Clock& clock, ControlShared& shared)
    : logic_(*this, *this, *this, locale_, dialogs, clock, shared) {
    setObjectName(text_of(form::kControlWindow.name));
    setWindowTitle(text_of(form::kControlWindow.caption));
    // An accepted close deletes the window, so it has to be created with new, and plain pointers
    // to it go stale after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(form::kControlWindow.width, form::kControlWindow.height);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(kBackground));
    setPalette(colours);
    setAutoFillBackground(true);

    for (const form::Item& item : form::kControls) build(item);
    // Siblings stack in the order they are built, so the colour bar is raised above those that
    // came later in the table.
    at<QLabel>(form::iColour)->raise();
    auto* bar = at<QProgressBar>(form::pbReady);
    bar->setRange(0, logic_.call_bar_max());
    bar->setValue(0);
    bar->setTextVisible(true);
    // Shows the value itself in place of the default percentage.
    bar->setFormat(QStringLiteral("%v"));
    at<QLabel>(form::Lmax)->setText(display_text(logic_.call_bar_scale()));

    // The handler is not told which slider moved. valueChanged also fires when
    // set_slider_position() or set_slider_range() changes the value, so slider_changed() can run
    // inside a call that the logic itself made.
    for (form::Id id : {form::tbWavelength, form::tbInSlit, form::tbOutSlit})
        connect(at<QSlider>(id), &QSlider::valueChanged, this, [this] { logic_.slider_changed(); });
    for (Edit which : {Edit::Wave, Edit::InSlit, Edit::OutSlit})
        connect(at<QLineEdit>(control_of(which)), &QLineEdit::returnPressed, this, [this, which] { logic_.parameter_enter(which); });
    // clicked comes from the user's action and not from setChecked(), so set_checked() does not
    // call back into the logic.
    for (ShutBox which : {ShutBox::Wave, ShutBox::InSlit, ShutBox::OutSlit, ShutBox::Both})
        connect(at<QCheckBox>(control_of(which)), &QCheckBox::clicked, this, [this, which] { logic_.shut_clicked(which); });
    connect(at<QLineEdit>(form::eLines), &QLineEdit::returnPressed, this, [this] { logic_.lines_enter(); });
    connect(at<QSpinBox>(form::seWait), &QSpinBox::valueChanged, this,
            [this](int seconds) { logic_.wait_changed(seconds); });
    // Goes through close(), so the button takes the same path through closeEvent() as the window's
    // close box.
    connect(at<QPushButton>(form::bClose), &QPushButton::clicked, this, &QWidget::close);
    connect(at<QPushButton>(form::bLoadProg), &QPushButton::clicked, this, [this] { logic_.load_clicked(); });
    connect(at<QPushButton>(form::bEditProg), &QPushButton::clicked, this, [this] { logic_.edit_clicked(); });
    connect(at<QPushButton>(form::bRunProg), &QPushButton::clicked, this, [this] { logic_.run_clicked(); });
    connect(at<QPushButton>(form::bScanAll), &QPushButton::clicked, this, [this] { logic_.scan_all_clicked(); });
    // QLineEdit has no signal for a double click, so eventFilter() watches these two fields for
    // it.
    at<QLineEdit>(form::eProg)->installEventFilter(this);
    at<QLineEdit>(form::eStatus)->installEventFilter(this);
}

// Defined here, where TimingWindow is a complete type, because destroying the run_windows_
// pointers needs its destructor.
ControlWindow::~ControlWindow() = default;

// Builds on demand, so a control may stand before its group box in the table: build() asks for the
// group here, which creates it first.
QWidget* ControlWindow::widget(form::Id id) {
    if (!widgets_[id]) build(form::item(id));
    return widgets_[id];
}

// Qt places a control in its group box; the form places it in the window.
void ControlWindow::build(const form::Item& item) {
    // A group box may already have been built for one of its children. Building it again would
    // leave those children in the old box.
    if (widgets_[item.id]) return;
    QWidget* parent = this;
    QRect geometry(item.box.left, item.box.top, item.box.width, item.box.height);
    if (item.in != form::kWindow) {
        parent = widget(item.in);
        // Both boxes are measured from the window, so subtracting the group's corner gives the
        // position inside it. A control at left 120 in a group at left 100 ends up at 20.
        geometry.translate(-form::item(item.in).box.left, -form::item(item.in).box.top);
    }
    const QString text = text_of(item.text);
    QWidget* made = nullptr;
    switch (item.kind) {
    case form::Kind::Group: made = new QGroupBox(text, parent); break;
    case form::Kind::Label: {
        auto* label = new QLabel(text, parent);
        if (item.align == form::Align::Right) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        made = label;
        break;
    }
    case form::Kind::Edit: made = new QLineEdit(parent); break;
    case form::Kind::CheckBox: {
        auto* box = new QCheckBox(text, parent);
        // Reversing the layout direction puts the box to the right of its text.
        if (item.align == form::Align::Right) box->setLayoutDirection(Qt::RightToLeft);
        made = box;
        break;
    }
    case form::Kind::Button: made = new QPushButton(text, parent); break;
    case form::Kind::TrackBar: {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        // The range has to be set before the value, because QSlider clamps a value to the range it
        // has at that moment.
        slider->setRange(item.range.minimum, item.range.maximum);
        slider->setValue(item.range.position);
        slider->setTickInterval(item.range.tick);
        slider->setTickPosition(QSlider::TicksBelow);
        made = slider;
        break;
    }
    case form::Kind::SpinEdit: {
        auto* spin = new QSpinBox(parent);
        spin->setMinimum(item.range.minimum);
        // A maximum of 0 in the table means none is given, and the spin box then keeps Qt's
        // default upper limit of 99.
        if (item.range.maximum != 0) spin->setMaximum(item.range.maximum);
        spin->setSingleStep(item.range.tick);
        spin->setValue(item.range.position);
        made = spin;
        break;
    }
    case form::Kind::Image: made = new QLabel(parent); break;
    case form::Kind::Circle: made = new ColourCircle(parent); break;
    case form::Kind::ProgressBar: made = new QProgressBar(parent); break;
    }
    made->setObjectName(text_of(item.name));
    made->setGeometry(geometry);
    // An empty hint means no tool tip; the pointer itself must not be null.
    if (*item.hint) made->setToolTip(text_of(item.hint));
    widgets_[item.id] = made;
}

// Returning true consumes the double click, so the line edit does not also select the word under
// the mouse. Other events go on to the field unchanged.
bool ControlWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == at<QLineEdit>(form::eProg)) {
            logic_.load_clicked();
            return true;
        }
        if (watched == at<QLineEdit>(form::eStatus)) {
            logic_.status_double_clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ControlWindow::set_caption(const std::string& text) { setWindowTitle(display_text(text)); }
void ControlWindow::set_status(const std::string& text) { at<QLineEdit>(form::eStatus)->setText(display_text(text)); }

void ControlWindow::set_group_caption(Group group, const std::string& text) {
    at<QGroupBox>(control_of(group))->setTitle(display_text(text));
}

void ControlWindow::set_colour(std::uint32_t rgb) {
    at<ColourCircle>(form::sColour)->set_colour(colour_from(rgb));
    // Paints immediately, so the new colour appears even while a long operation keeps the event
    // loop from running.
    at<ColourCircle>(form::sColour)->repaint();
}

int ControlWindow::colour_bar_width() const { return at<QLabel>(form::iColour)->width(); }

// Draws one vertical line for each entry, entry 0 at the left edge. Columns beyond the label's
// width are clipped, and when there are fewer, the rest keeps the window colour.
void ControlWindow::paint_colour_bar(const std::vector<std::uint32_t>& columns) {
    QPixmap bar(at<QLabel>(form::iColour)->size());
    // A new pixmap has undefined contents, so it is filled before the columns are drawn.
    bar.fill(palette().color(QPalette::Window));
    QPainter painter(&bar);
    for (std::size_t x = 0; x < columns.size(); ++x) {
        painter.setPen(colour_from(columns[x]));
        // Both ends are included, so rows 0 to 19 make a bar 20 pixels high.
        painter.drawLine(static_cast<int>(x), 0, static_cast<int>(x), 19);
    }
    // The painter must finish with the pixmap before the pixmap is handed to the label.
    painter.end();
    at<QLabel>(form::iColour)->setPixmap(bar);
}

int ControlWindow::slider_position(Slider which) const { return at<QSlider>(control_of(which))->value(); }
int ControlWindow::slider_minimum(Slider which) const { return at<QSlider>(control_of(which))->minimum(); }
int ControlWindow::slider_maximum(Slider which) const { return at<QSlider>(control_of(which))->maximum(); }
// A position outside the new range is moved to the nearest end, which emits valueChanged and so
// reaches slider_changed().
void ControlWindow::set_slider_range(Slider which, int minimum, int maximum) { at<QSlider>(control_of(which))->setRange(minimum, maximum); }
void ControlWindow::set_slider_position(Slider which, int position) { at<QSlider>(control_of(which))->setValue(position); }
void ControlWindow::set_edit_text(Edit which, const std::string& text) { at<QLineEdit>(control_of(which))->setText(display_text(text)); }

// Uses the local 8-bit encoding, the one display_text() decodes when set_edit_text() writes the
// field.
std::string ControlWindow::edit_text(Edit which) const { return at<QLineEdit>(control_of(which))->text().toLocal8Bit().toStdString(); }

void ControlWindow::select_edit(Edit which) { at<QLineEdit>(control_of(which))->selectAll(); }

// Switches a slit's slider together with its edit field. Meant for the two slits alone: anything
// other than InSlit is paired with the OutSlit field.
void ControlWindow::set_slit_enabled(Slider slit, bool enabled) {
    at<QSlider>(control_of(slit))->setEnabled(enabled);
    at<QLineEdit>(control_of(slit == Slider::InSlit ? Edit::InSlit : Edit::OutSlit))->setEnabled(enabled);
}

std::string ControlWindow::lines_text() const { return at<QLineEdit>(form::eLines)->text().toStdString(); }
void ControlWindow::set_lines_text(const std::string& text) { at<QLineEdit>(form::eLines)->setText(display_text(text)); }
bool ControlWindow::ready_wait() const { return at<QCheckBox>(form::cbReadyWait)->isChecked(); }
bool ControlWindow::checked(ShutBox which) const { return at<QCheckBox>(control_of(which))->isChecked(); }
void ControlWindow::set_checked(ShutBox which, bool on) { at<QCheckBox>(control_of(which))->setChecked(on); }
void ControlWindow::set_call_bar_maximum(int maximum) { at<QProgressBar>(form::pbReady)->setMaximum(maximum); }
// QProgressBar ignores a value outside its range, so a position that is too large is cut to the
// maximum to show a full bar: with a maximum of 10, position 12 shows as 10. Set the maximum
// before the position.
void ControlWindow::set_call_bar_position(int position) { at<QProgressBar>(form::pbReady)->setValue(std::min(position, at<QProgressBar>(form::pbReady)->maximum())); }
void ControlWindow::set_call_bar_scale(const std::string& text) { at<QLabel>(form::Lmax)->setText(display_text(text)); }

void ControlWindow::place(int left, int top) { move(left, top); }
void ControlWindow::show_window() { show(); }
void ControlWindow::hide_window() { hide(); }

void ControlWindow::bring_to_front() {
    raise();
    activateWindow();
}

void ControlWindow::close_window() { close(); }

// Qt keeps override cursors on a stack for the whole application, so each call with true needs one
// matching call with false, or the wait cursor stays.
void ControlWindow::set_busy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Event handlers run inside this call, so the logic can be entered again from a click or a close
// before it returns. Callers must recheck their state afterwards.
void ControlWindow::process_messages() { QApplication::processEvents(); }

std::string ControlWindow::prog_text() const { return at<QLineEdit>(form::eProg)->text().toLocal8Bit().toStdString(); }
void ControlWindow::set_prog_text(const std::string& text) { at<QLineEdit>(form::eProg)->setText(QString::fromLocal8Bit(text.c_str())); }

// Blocks until the dialog ends and returns nullopt when the user cancels. The result is an
// absolute path in the local 8-bit encoding, which set_prog_text() and open_document() decode.
std::optional<std::string> ControlWindow::choose_program_file(const std::string& folder) {
    QFileDialog dialog(this, QStringLiteral("Open Program File"), QString::fromLocal8Bit(folder.c_str()),
                       QStringLiteral("vsDAC program list file (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toLocal8Bit().toStdString();
}

void ControlWindow::open_document(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
}

// The returned reference survives growth of the vector, which holds pointers. A new window starts
// hidden, so it must be shown before the next call here, or that call destroys it.
RunWindow& ControlWindow::create_run_window() {
    // The windows of earlier runs are hidden for good; a night of runs keeps only the last.
    std::erase_if(run_windows_, [](const auto& window) { return !window->isVisible(); });
    // The callback captures this window, which owns the timing window and therefore outlives it.
    run_windows_.push_back(std::make_unique<TimingWindow>([this] { logic_.program_stopped(); }));
    return *run_windows_.back();
}

bool ControlWindow::event(QEvent* event) {
    // Sent at each activation, not just the first, so form_activate() has to cope with repeated
    // calls.
    if (event->type() == QEvent::WindowActivate) logic_.form_activate();
    return QWidget::event(event);
}

void ControlWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program counts as form_show().
    if (!event->spontaneous()) logic_.form_show();
}

void ControlWindow::closeEvent(QCloseEvent* event) {
    // The flag is set before form_close() runs, so a further close event, even one caused by
    // form_close() itself, does not run it again.
    if (!closed_) {
        closed_ = true;
        logic_.form_close();
    }
    // Accepting lets Qt hide the window and then delete it, because of WA_DeleteOnClose.
    event->accept();
}

}  // namespace vst::qt
