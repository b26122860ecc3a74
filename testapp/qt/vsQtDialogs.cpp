/*
 * Shows messages and questions as modal boxes without a parent window, each call returning once
 * the user has answered. Texts and titles given by the caller pass through display_text() first.
 */
#include "vsQtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace vst::qt {

QString display_text(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    // The pairs must go first; replacing single CRs first would turn each CR LF into two line
    // ends.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

QString title_or(const std::string& title, const QString& fallback) {
    return title.empty() ? fallback : display_text(title);
}

}  // namespace

void QtDialogs::error(const std::string& text, const std::string& title) {
    QMessageBox::critical(nullptr, title_or(title, QStringLiteral("Error")), display_text(text));
}

void QtDialogs::information(const std::string& text) {
    QMessageBox::information(nullptr, QStringLiteral("Information"), display_text(text));
}

void QtDialogs::message(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::NoIcon, title_or(title, QApplication::applicationName()), display_text(text),
                    QMessageBox::Ok);
    box.exec();
}

// Only the Yes button gives true, so dismissing the box in another way counts as no.
bool QtDialogs::ask_yes_no(const std::string& text) {
    return QMessageBox::question(nullptr, QStringLiteral("Confirmation"), display_text(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace vst::qt
