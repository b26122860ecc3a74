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
#include "vsWidgets.h"

namespace vst::qt {

// The filled circle that shows the wavelength's colour.
class ColourCircle final : public QWidget {
public:
    explicit ColourCircle(QWidget* parent) : QWidget(parent) {}
    void set_colour(const QColor& colour) {
        colour_ = colour;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::black);
        painter.setBrush(colour_);
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor colour_ = Qt::white;
};

namespace {

constexpr QRgb kBackground = 0xB4B464;  // 6599860 with its red and blue bytes swapped

QColor colour_from(std::uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* l = make<QLabel>(parent, name, geometry);
    l->setText(text);
    return l;
}

QSlider* track_bar(QWidget* parent, const char* name, const QRect& geometry, int minimum, int maximum,
                   int position, int tick, const char* hint) {
    auto* s = make<QSlider>(parent, name, geometry);
    s->setOrientation(Qt::Horizontal);
    s->setRange(minimum, maximum);
    s->setValue(position);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setToolTip(QString::fromLatin1(hint));
    return s;
}

QCheckBox* check_box(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                     const char* hint = nullptr) {
    auto* c = make<QCheckBox>(parent, name, geometry);
    c->setText(text);
    if (hint) c->setToolTip(QString::fromLatin1(hint));
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                    const char* hint = nullptr) {
    auto* b = make<QPushButton>(parent, name, geometry);
    b->setText(text);
    if (hint) b->setToolTip(QString::fromLatin1(hint));
    return b;
}

}  // namespace

ControlWindow::ControlWindow(Dialogs& dialogs, Clock& clock, ControlShared& shared)
    : logic_(*this, *this, *this, locale_, dialogs, clock, shared) {
    setObjectName(QStringLiteral("fvsDACTest"));
    setWindowTitle(QStringLiteral("vsLibrary DAC Test"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(367, 420);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(kBackground));
    setPalette(colours);
    setAutoFillBackground(true);

    gbWave_ = make<QGroupBox>(this, "gbWave", {4, 2, 359, 92});
    gbWave_->setTitle(QStringLiteral("Center Wavelength"));
    tbWavelength_ = track_bar(gbWave_, "tbWavelength", {6, 18, 200, 30}, 3000, 8000, 5800, 1000,
                              "Center wavelength changing slider");
    iColour_ = make<QLabel>(gbWave_, "iColour", {17, 50, 178, 13});
    iColour_->raise();
    eWave_ = make<QLineEdit>(gbWave_, "eWave", {214, 20, 70, 22});
    eWave_->setToolTip(QStringLiteral("Current center wavelength in nm"));
    label(gbWave_, "lWaveNm", QStringLiteral("nm"), {288, 22, 20, 18});
    sColour_ = new ColourCircle(gbWave_);
    sColour_->setObjectName(QStringLiteral("sColour"));
    sColour_->setGeometry(316, 16, 32, 32);
    cbWaveShut_ = check_box(gbWave_, "cbWaveShut", QStringLiteral("Shut"), {214, 56, 80, 22},
                            "Swing the grating to less that 280nm");

    auto* gbSlits = make<QGroupBox>(this, "gbSlits", {4, 96, 359, 168});
    gbSlits->setTitle(QStringLiteral("Slits"));
    gbInput_ = make<QGroupBox>(gbSlits, "gbInput", {6, 16, 347, 58});
    gbInput_->setTitle(QStringLiteral("Input"));
    gbExit_ = make<QGroupBox>(gbSlits, "gbExit", {6, 76, 347, 58});
    gbExit_->setTitle(QStringLiteral("Exit"));
    tbInSlit_ = track_bar(gbInput_, "tbInSlit", {6, 20, 190, 30}, 0, 300, 0, 10, "Input slit width changing slider");
    tbOutSlit_ = track_bar(gbExit_, "tbOutSlit", {6, 20, 190, 30}, 0, 300, 0, 10, "Exit slit width changing slider");
    eInSlit_ = make<QLineEdit>(gbInput_, "eInSlit", {204, 22, 60, 22});
    eInSlit_->setToolTip(QStringLiteral("Current input slit bandwith in nm at the current wavelength"));
    eOutSlit_ = make<QLineEdit>(gbExit_, "eOutSlit", {204, 22, 60, 22});
    eOutSlit_->setToolTip(QStringLiteral("Current exit slit bandwith in nm at the current wavelength"));
    label(gbInput_, "lInNm", QStringLiteral("nm"), {268, 24, 20, 18});
    label(gbExit_, "lOutNm", QStringLiteral("nm"), {268, 24, 20, 18});
    cbInSlit_ = check_box(gbInput_, "cbInSlit", QStringLiteral("Shut"), {290, 22, 54, 22},
                          "Over close the input slit mechanism");
    cbOutSlit_ = check_box(gbExit_, "cbOutSlit", QStringLiteral("Shut"), {290, 22, 54, 22},
                           "Over close the exit slit mechanism");
    cbShutBoth_ = check_box(gbSlits, "cbShutBoth", QStringLiteral("Shut Both Slits"), {12, 138, 160, 22},
                            "Over close both the slit mechanisms");

    label(this, "lLines", QStringLiteral("Grating Lines"), {8, 270, 84, 22});
    eLines_ = make<QLineEdit>(this, "eLines", {92, 270, 56, 22});
    cbReadyWait_ = check_box(this, "cbReadyWait", QStringLiteral("Ready Wait"), {158, 270, 96, 22});
    cbReadyWait_->setLayoutDirection(Qt::RightToLeft);
    seWait_ = make<QSpinBox>(this, "seWait", {262, 270, 52, 22});
    seWait_->setMinimum(1);
    seWait_->setValue(2);
    label(this, "lSec", QStringLiteral("Sec"), {318, 270, 40, 22});

    auto* gbProg = make<QGroupBox>(this, "gbProg", {4, 296, 359, 50});
    gbProg->setTitle(QStringLiteral("Software Timer Program Cycle"));
    eProg_ = make<QLineEdit>(gbProg, "eProg", {6, 20, 160, 24});
    eProg_->setToolTip(QStringLiteral("Current program cycle file (double click to change)"));
    auto* bLoadProg = button(gbProg, "bLoadProg", QStringLiteral("&Load"), {170, 20, 58, 24});
    auto* bEditProg = button(gbProg, "bEditProg", QStringLiteral("&Edit"), {232, 20, 58, 24},
                             "Edit the current program cycle file");
    auto* bRunProg = button(gbProg, "bRunProg", QStringLiteral("&Run"), {294, 20, 58, 24},
                            "Run the current program cycle file");

    label(this, "Lmin", QStringLiteral("0 mSec"), {6, 352, 60, 20});
    auto* bScanAll = button(this, "bScanAll", QStringLiteral("&Scan All"), {96, 350, 84, 24});
    auto* bClose = button(this, "bClose", QStringLiteral("&Close"), {188, 350, 84, 24}, "Pretty obvious");
    lMax_ = label(this, "Lmax", QStringLiteral("1 mSec"), {280, 352, 81, 20});
    lMax_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    eStatus_ = make<QLineEdit>(this, "eStatus", {4, 376, 359, 22});
    pbReady_ = make<QProgressBar>(this, "pbReady", {4, 400, 359, 18});
    pbReady_->setRange(0, 1000);
    pbReady_->setValue(0);
    pbReady_->setTextVisible(true);
    pbReady_->setFormat(QStringLiteral("%v"));

    for (QSlider* s : {tbWavelength_, tbInSlit_, tbOutSlit_})
        connect(s, &QSlider::valueChanged, this, [this] { logic_.slider_changed(); });
    connect(eWave_, &QLineEdit::returnPressed, this, [this] { logic_.parameter_enter(Edit::Wave); });
    connect(eInSlit_, &QLineEdit::returnPressed, this, [this] { logic_.parameter_enter(Edit::InSlit); });
    connect(eOutSlit_, &QLineEdit::returnPressed, this, [this] { logic_.parameter_enter(Edit::OutSlit); });
    connect(cbWaveShut_, &QCheckBox::clicked, this, [this] { logic_.shut_clicked(ShutBox::Wave); });
    connect(cbInSlit_, &QCheckBox::clicked, this, [this] { logic_.shut_clicked(ShutBox::InSlit); });
    connect(cbOutSlit_, &QCheckBox::clicked, this, [this] { logic_.shut_clicked(ShutBox::OutSlit); });
    connect(cbShutBoth_, &QCheckBox::clicked, this, [this] { logic_.shut_clicked(ShutBox::Both); });
    connect(eLines_, &QLineEdit::returnPressed, this, [this] { logic_.lines_enter(); });
    connect(seWait_, &QSpinBox::valueChanged, this, [this](int seconds) { logic_.wait_changed(seconds); });
    connect(bClose, &QPushButton::clicked, this, &QWidget::close);
    connect(bLoadProg, &QPushButton::clicked, this, [this] { logic_.load_clicked(); });
    connect(bEditProg, &QPushButton::clicked, this, [this] { logic_.edit_clicked(); });
    connect(bRunProg, &QPushButton::clicked, this, [this] { logic_.run_clicked(); });
    connect(bScanAll, &QPushButton::clicked, this, [this] { logic_.scan_all_clicked(); });
    eProg_->installEventFilter(this);
    eStatus_->installEventFilter(this);
}

ControlWindow::~ControlWindow() = default;

bool ControlWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == eProg_) {
            logic_.load_clicked();
            return true;
        }
        if (watched == eStatus_) {
            logic_.status_double_clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSlider* ControlWindow::slider(Slider which) const {
    switch (which) {
    case Slider::Wavelength: return tbWavelength_;
    case Slider::InSlit: return tbInSlit_;
    case Slider::OutSlit: break;
    }
    return tbOutSlit_;
}

QLineEdit* ControlWindow::edit(Edit which) const {
    switch (which) {
    case Edit::Wave: return eWave_;
    case Edit::InSlit: return eInSlit_;
    case Edit::OutSlit: break;
    }
    return eOutSlit_;
}

QCheckBox* ControlWindow::box(ShutBox which) const {
    switch (which) {
    case ShutBox::Wave: return cbWaveShut_;
    case ShutBox::InSlit: return cbInSlit_;
    case ShutBox::OutSlit: return cbOutSlit_;
    case ShutBox::Both: break;
    }
    return cbShutBoth_;
}

void ControlWindow::set_caption(const std::string& text) { setWindowTitle(display_text(text)); }
void ControlWindow::set_status(const std::string& text) { eStatus_->setText(display_text(text)); }

void ControlWindow::set_group_caption(Group group, const std::string& text) {
    QGroupBox* target = group == Group::Wave ? gbWave_ : group == Group::Input ? gbInput_ : gbExit_;
    target->setTitle(display_text(text));
}

void ControlWindow::set_colour(std::uint32_t rgb) {
    sColour_->set_colour(colour_from(rgb));
    sColour_->repaint();
}

int ControlWindow::colour_bar_width() const { return iColour_->width(); }

void ControlWindow::paint_colour_bar(const std::vector<std::uint32_t>& columns) {
    QPixmap bar(iColour_->size());
    bar.fill(palette().color(QPalette::Window));
    QPainter painter(&bar);
    for (std::size_t x = 0; x < columns.size(); ++x) {
        painter.setPen(colour_from(columns[x]));
        painter.drawLine(static_cast<int>(x), 0, static_cast<int>(x), 19);
    }
    painter.end();
    iColour_->setPixmap(bar);
}

int ControlWindow::slider_position(Slider which) const { return slider(which)->value(); }
int ControlWindow::slider_minimum(Slider which) const { return slider(which)->minimum(); }
int ControlWindow::slider_maximum(Slider which) const { return slider(which)->maximum(); }
void ControlWindow::set_slider_range(Slider which, int minimum, int maximum) { slider(which)->setRange(minimum, maximum); }
void ControlWindow::set_slider_position(Slider which, int position) { slider(which)->setValue(position); }
void ControlWindow::set_edit_text(Edit which, const std::string& text) { edit(which)->setText(display_text(text)); }

std::string ControlWindow::edit_text(Edit which) const { return edit(which)->text().toLocal8Bit().toStdString(); }

void ControlWindow::select_edit(Edit which) { edit(which)->selectAll(); }

void ControlWindow::set_slit_enabled(Slider slit, bool enabled) {
    slider(slit)->setEnabled(enabled);
    edit(slit == Slider::InSlit ? Edit::InSlit : Edit::OutSlit)->setEnabled(enabled);
}

std::string ControlWindow::lines_text() const { return eLines_->text().toStdString(); }
void ControlWindow::set_lines_text(const std::string& text) { eLines_->setText(display_text(text)); }
bool ControlWindow::ready_wait() const { return cbReadyWait_->isChecked(); }
bool ControlWindow::checked(ShutBox which) const { return box(which)->isChecked(); }
void ControlWindow::set_checked(ShutBox which, bool on) { box(which)->setChecked(on); }
void ControlWindow::set_call_bar_maximum(int maximum) { pbReady_->setMaximum(maximum); }
void ControlWindow::set_call_bar_position(int position) { pbReady_->setValue(std::min(position, pbReady_->maximum())); }
void ControlWindow::set_call_bar_scale(const std::string& text) { lMax_->setText(display_text(text)); }

void ControlWindow::place(int left, int top) { move(left, top); }
void ControlWindow::show_window() { show(); }
void ControlWindow::hide_window() { hide(); }

void ControlWindow::bring_to_front() {
    raise();
    activateWindow();
}

void ControlWindow::close_window() { close(); }

void ControlWindow::set_busy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ControlWindow::process_messages() { QApplication::processEvents(); }

std::string ControlWindow::prog_text() const { return eProg_->text().toLocal8Bit().toStdString(); }
void ControlWindow::set_prog_text(const std::string& text) { eProg_->setText(QString::fromLocal8Bit(text.c_str())); }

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

RunWindow& ControlWindow::create_run_window() {
    // The windows of earlier runs are hidden for good; a night of runs keeps only the last.
    std::erase_if(run_windows_, [](const auto& window) { return !window->isVisible(); });
    run_windows_.push_back(std::make_unique<TimingWindow>([this] { logic_.program_stopped(); }));
    return *run_windows_.back();
}

bool ControlWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) logic_.form_activate();
    return QWidget::event(event);
}

void ControlWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) logic_.form_show();
}

void ControlWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        logic_.form_close();
    }
    event->accept();
}

}  // namespace vst::qt
