/*
 * Reads the separators from Qt's default locale at each call, using '.' when the decimal point is
 * empty or outside Latin-1.
 */
#include "vsQtLocale.h"

#include <QLocale>

namespace vst::qt {

char QtLocale::decimal_separator() const {
    const QString point = QLocale().decimalPoint();
    const char c = point.isEmpty() ? '\0' : point.at(0).toLatin1();
    return c ? c : '.';
}

std::string QtLocale::thousands_separator() const { return QLocale().groupSeparator().toStdString(); }

}  // namespace vst::qt
