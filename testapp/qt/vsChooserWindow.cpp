#include "vsChooserWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "vsCallLogWindow.h"
#include "vsControlWindow.h"
#include "vsQtDialogs.h"
#include "vsWidgets.h"

namespace vst::qt {

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* b = make<QPushButton>(parent, name, geometry);
    b->setText(text);
    return b;
}

// The character the chooser's key buffer sees for a key press; 0 for none.
char key_character(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Backspace) return 8;
    if (key.key() == Qt::Key_Escape) return 27;
    const QString text = key.text();
    if (text.size() != 1) return 0;
    return text.at(0).toLatin1();
}

}  // namespace

ChooserWindow::ChooserWindow(Dialogs& dialogs, Clock& clock)
    : logic_(*this, dialogs, clock), dialogs_(dialogs), clock_(clock) {
    setObjectName(QStringLiteral("fHeader"));
    setWindowTitle(QStringLiteral("fHeader"));
    setFixedSize(332, 295);
    centre_on_screen(this);

    lCount_ = make<QLabel>(this, "lCount", {0, 4, 332, 18});
    lCount_->setText(QStringLiteral("Available Interfaces"));
    lCount_->setAlignment(Qt::AlignCenter);
    lICnt_ = make<QLabel>(this, "lICnt", {0, 22, 332, 18});
    lICnt_->setText(QStringLiteral("."));
    lICnt_->setAlignment(Qt::AlignCenter);
    lbInterfaces_ = make<QListWidget>(this, "lbInterfaces", {0, 40, 332, 228});
    auto* bRefresh = button(this, "bRefresh", QStringLiteral("Refresh"), {4, 270, 78, 23});
    auto* bInit = button(this, "bInit", QStringLiteral("Init"), {86, 270, 78, 23});
    auto* bDefault = button(this, "bDefault", QStringLiteral("Default Init"), {168, 270, 78, 23});
    auto* bClose = button(this, "bClose", QStringLiteral("Close"), {250, 270, 78, 23});

    connect(bRefresh, &QPushButton::clicked, this, [this] { logic_.refresh_list(); });
    connect(bInit, &QPushButton::clicked, this, [this] { logic_.init_clicked(); });
    connect(bDefault, &QPushButton::clicked, this, [this] { logic_.default_clicked(); });
    connect(bClose, &QPushButton::clicked, this, &QWidget::close);

    // Idle processing: a zero-interval timer, running only while the
    // connection cycle test is on.
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, [this] { logic_.idle(); });

    // The chooser sees every key before its controls do, and double-clicks
    // on its labels and list.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    lbInterfaces_->viewport()->installEventFilter(this);
}

QList<ControlWindow*> ChooserWindow::control_windows() const {
    QList<ControlWindow*> alive;
    for (const auto& window : windows_)
        if (window && !window->is_closed()) alive.append(window.data());
    return alive;
}

void ChooserWindow::set_caption(const std::string& text) { setWindowTitle(display_text(text)); }
void ChooserWindow::set_count_text(const std::string& text) { lICnt_->setText(display_text(text)); }

void ChooserWindow::set_list(const std::vector<std::string>& lines) {
    lbInterfaces_->clear();
    for (const std::string& line : lines) lbInterfaces_->addItem(display_text(line));
}

void ChooserWindow::select_line(int index) { lbInterfaces_->setCurrentRow(index); }

std::optional<std::string> ChooserWindow::selected_line() const {
    const QList<QListWidgetItem*> selected = lbInterfaces_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return selected.first()->text().toLocal8Bit().toStdString();
}

void ChooserWindow::set_busy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

Control& ChooserWindow::create_control_window() {
    auto* window = new ControlWindow(dialogs_, clock_, logic_.control_shared());
    windows_.append(window);
    return window->logic();
}

void ChooserWindow::set_idle_active(bool active) {
    if (active)
        idle_.start();
    else
        idle_.stop();
}

CallLogView& ChooserWindow::open_call_log() {
    call_log_ = new CallLogWindow(logic_);
    call_log_->setParent(this, Qt::Window);
    call_log_->show();
    return *call_log_;
}

void ChooserWindow::close_call_log() {
    if (call_log_) call_log_->close();
}

bool ChooserWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // A key travels from the focused control up to its parents; count it once.
        QWidget* first = QApplication::focusWidget();
        if (watched == (first && isAncestorOf(first) ? static_cast<QObject*>(first) : this)) {
            const char key = key_character(*static_cast<QKeyEvent*>(event));
            if (key) logic_.key_press(key);
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lICnt_) logic_.count_double_clicked();
        if (watched == lCount_) logic_.count_label_double_clicked();
        if (watched == lbInterfaces_->viewport()) logic_.init_clicked();
    }
    return QWidget::eventFilter(watched, event);
}

void ChooserWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        logic_.form_close();
        emit closed();
    }
    event->accept();
}

}  // namespace vst::qt
