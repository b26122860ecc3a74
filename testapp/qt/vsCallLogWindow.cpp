#include "vsCallLogWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "vsQtDialogs.h"

namespace vst::qt {

CallLogWindow::CallLogWindow(Chooser& chooser) : chooser_(chooser) {
    setObjectName(QStringLiteral("fCallLog"));
    setWindowTitle(QStringLiteral("Call Log"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    levels_ = new QComboBox(this);
    levels_->setObjectName(QStringLiteral("cbLevel"));
    levels_->addItems({"0", "1", "2", "3", "4"});
    levels_->setCurrentIndex(-1);
    calls_ = new QCheckBox(QStringLiteral("Call Log"), this);
    calls_->setObjectName(QStringLiteral("cbCallLog"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("mLog"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(levels_);
    layout->addWidget(calls_);
    layout->addWidget(text_, 1);
    connect(levels_, &QComboBox::activated, this, [this] { chooser_.apply_debug_level(); });
    connect(calls_, &QCheckBox::clicked, this, [this] { chooser_.apply_debug_level(); });
}

int CallLogWindow::level_index() const { return levels_->currentIndex(); }
bool CallLogWindow::call_tracing() const { return calls_->isChecked(); }
void CallLogWindow::select_level(int index) { levels_->setCurrentIndex(index); }

void CallLogWindow::insert_first_line(const std::string& text) {
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(display_text(text) + (text_->document()->isEmpty() ? QString() : QStringLiteral("\n")));
}

QString CallLogWindow::lines() const { return text_->toPlainText(); }

void CallLogWindow::closeEvent(QCloseEvent* event) {
    chooser_.call_log_closed();
    event->accept();
}

}  // namespace vst::qt
