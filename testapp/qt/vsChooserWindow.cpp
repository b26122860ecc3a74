/*
 * Puts a window around the chooser's logic. Button clicks, keys and double-clicks are handed to
 * logic_, which answers through the view methods here that fill the list, set texts and open
 * further windows. logic_ is built before the widgets exist, so form_create() has to be called
 * once the constructor is done, as main() does. Closing the window runs form_close() once and then
 * emits closed, which main() uses to quit.
 */
#include "vsChooserWindow.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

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
    // Backspace and Escape are mapped by key code, so they do not depend on the text the platform
    // attaches to them.
    if (key.key() == Qt::Key_Backspace) return 8;
    if (key.key() == Qt::Key_Escape) return 27;
    const QString text = key.text();
    if (text.size() != 1) return 0;
    // A character outside Latin-1 becomes 0 here and is ignored like a key without text.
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
    // A child of the list, so it lies on top of it and its position counts from the list's corner:
    // (332 - 180) / 2 = 76 centres it across.
    bWhy_ = button(lbInterfaces_, "bWhy", QStringLiteral("Why is nothing listed?"), {76, 100, 180, 23});
    bWhy_->hide();

    connect(bRefresh, &QPushButton::clicked, this, [this] { logic_.refresh_list(); });
    connect(bInit, &QPushButton::clicked, this, [this] { logic_.init_clicked(); });
    connect(bDefault, &QPushButton::clicked, this, [this] { logic_.default_clicked(); });
    connect(bClose, &QPushButton::clicked, this, &QWidget::close);
    connect(bWhy_, &QPushButton::clicked, this, [this] { logic_.diagnosis_clicked(); });

    // Idle processing: a zero-interval timer, running only while the
    // connection cycle test is on.
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, [this] { logic_.idle(); });

    // The chooser sees every key before its controls do, and double-clicks
    // on its labels and list.
    installEventFilter(this);
    // This reaches only the widgets that exist now, so it has to stay after the last one is
    // created.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // Mouse events on a list arrive at its viewport. Installing the same filter again does not
    // make it run twice.
    lbInterfaces_->viewport()->installEventFilter(this);
}

// Leaves out windows that are closed or already destroyed. Their entries stay in windows_, so the
// result can be shorter than that list.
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

// Gives the first selected row as local 8-bit text, or no value when nothing is selected.
std::optional<std::string> ChooserWindow::selected_line() const {
    const QList<QListWidgetItem*> selected = lbInterfaces_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return selected.first()->text().toLocal8Bit().toStdString();
}

// Override cursors are stacked, so each call with true needs its own call with false before the
// normal cursor returns.
void ChooserWindow::set_busy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The new window gets no parent here; windows_ keeps track of it for control_windows(). The
// returned reference points into the window and is valid only as long as the window lives.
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
    // Qt::Window keeps the log a separate window although the chooser is now its parent and
    // destroys it with itself. setParent() hides a widget, so show() has to follow.
    call_log_->setParent(this, Qt::Window);
    call_log_->show();
    return *call_log_;
}

void ChooserWindow::close_call_log() {
    if (call_log_) call_log_->close();
}

void ChooserWindow::set_diagnosis_offered(bool offered) { bWhy_->setVisible(offered); }

void ChooserWindow::show_diagnosis(const std::string& text) {
    // At most one report is open: asking again closes the earlier one and builds a new window with
    // the new text.
    if (diagnosis_) diagnosis_->close();
    auto* window = new QWidget(this, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("fDiagnosis"));
    window->setWindowTitle(QStringLiteral("Why is nothing listed?"));
    auto* report = new QPlainTextEdit(window);
    report->setObjectName(QStringLiteral("mReport"));
    report->setReadOnly(true);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report->setPlainText(QString::fromLocal8Bit(text.c_str()));
    auto* copy = new QPushButton(QStringLiteral("Copy"), window);
    copy->setObjectName(QStringLiteral("bCopy"));
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("bClose"));
    // The report is a child of the window that serves as the connection's context, so the captured
    // pointer is not used after the window is gone.
    connect(copy, &QPushButton::clicked, window,
            [report] { QGuiApplication::clipboard()->setText(report->toPlainText()); });
    connect(close, &QPushButton::clicked, window, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(report);
    layout->addLayout(buttons);
    // Wide enough for the longest line and tall enough for all of them, as far as the screen allows.
    const QFontMetrics metrics(report->font());
    int widest = 0;
    for (const QString& line : report->toPlainText().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // What the layout needs besides the report itself, with 40 by 20 pixels to spare.
    const QSize chrome = layout->sizeHint() - report->sizeHint() + QSize(40, 20);
    const QSize wanted(widest + chrome.width(),
                       report->document()->blockCount() * metrics.lineSpacing() + chrome.height());
    const QSize room = screen()->availableGeometry().size() * 9 / 10;
    // The screen limit is applied first and the minimum last, so the minimum wins on a very small
    // screen. With 1920 by 1040 available the room is 1728 by 936, and a wanted 2500 by 300
    // becomes 1728 by 300.
    window->resize(wanted.boundedTo(room).expandedTo(QSize(480, 240)));
    diagnosis_ = window;
    window->show();
}

bool ChooserWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // A key travels from the focused control up to its parents; count it once.
        QWidget* first = QApplication::focusWidget();
        // Only the first receiver counts: the focused widget if it lies inside this window,
        // otherwise the chooser itself. A key that the list ignores is offered to the chooser
        // next, and is not passed to the logic again.
        if (watched == (first && isAncestorOf(first) ? static_cast<QObject*>(first) : this)) {
            const char key = key_character(*static_cast<QKeyEvent*>(event));
            if (key) logic_.key_press(key);
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lICnt_) logic_.count_double_clicked();
        if (watched == lCount_) logic_.count_label_double_clicked();
        // A double-click anywhere in the list area acts like the Init button, also below the last
        // row.
        if (watched == lbInterfaces_->viewport()) logic_.init_clicked();
    }
    // The base class filters nothing out, so the controls still receive the events seen here.
    return QWidget::eventFilter(watched, event);
}

void ChooserWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        // Set before form_close() runs, so a further close event, during that call or while the
        // application quits, does not repeat the shutdown.
        closed_ = true;
        logic_.form_close();
        emit closed();
    }
    event->accept();
}

}  // namespace vst::qt
