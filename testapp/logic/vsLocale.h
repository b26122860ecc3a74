// The user's number format as the desktop reports it. Typed numbers are
// parsed, and numbers shown, with these separators; tests hand in their own.
#pragma once

#include <string>

namespace vst {

class Locale {
public:
    virtual ~Locale() = default;
    virtual char decimal_separator() const = 0;
    virtual std::string thousands_separator() const = 0;
};

}  // namespace vst
