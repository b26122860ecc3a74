// The user's number format from QLocale.
#pragma once

#include "vsLocale.h"

namespace vst::qt {

class QtLocale final : public Locale {
public:
    char decimal_separator() const override;
    std::string thousands_separator() const override;
};

}  // namespace vst::qt
