// Widgets placed by hand, at the sizes the windows are designed for.
#pragma once

#include <QRect>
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

}  // namespace vst::qt
