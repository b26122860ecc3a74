// The user's number format from the Windows regional settings.
#pragma once

#include "vsLocale.h"

namespace vst::win32 {

class Win32Locale final : public Locale {
public:
    char decimal_separator() const override;
    std::string thousands_separator() const override;
};

}  // namespace vst::win32
