// Widgets placed by hand, at the sizes the windows are designed for.
#pragma once

#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace vst::qt {

template <typename W>
W* make(QWidget* parent, const char* name, const QRect& geometry) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// Places a top-level window in the middle of its screen.
inline void centre_on_screen(QWidget* window) {
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

}  // namespace vst::qt
