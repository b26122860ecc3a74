/*
 * Supplies the number separators, using a comma for thousands when Windows cannot give the user's
 * own.
 */
#include "vsWin32Locale.h"

#include <windows.h>

#include "vsPlatform.h"

namespace vst::win32 {

char Win32Locale::decimal_separator() const { return vsp::decimal_separator(); }

std::string Win32Locale::thousands_separator() const {
    char text[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, sizeof text) <= 0) return ",";
    return text;
}

}  // namespace vst::win32
