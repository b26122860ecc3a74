/*
 * Formats call arguments for the log and hands out the current interface from the shared state,
 * logging whether there is one.
 */
#include "vsFrame.h"

#include <cinttypes>
#include <cstdio>

#include "vsHandles.h"
#include "vsState.h"

namespace vs::lib::frame {

std::string format(std::uint32_t value) { return std::to_string(value); }
std::string format(std::int32_t value) { return std::to_string(value); }

std::string format(double value) {
    char text[40];
    // Fifteen digits hide binary rounding noise: 0.1 reads "0.1". The longest result, with sign
    // and exponent, fits the buffer.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string format(const void* pointer) { return core::format_address(pointer); }
std::string format(Flag flag) { return flag.value ? "True" : "False"; }
// Constructing a std::string from null is undefined, hence the empty text.
std::string format(const char* text) { return text ? text : ""; }

VSInterface* require_current() {
    VSInterface* current = state().current;
    if (current == nullptr) {
        if (log::on()) log::write(VS_LOG_INFO, "IO not addressable, no current interface.");
        return nullptr;
    }
    if (log::on())
        log::write(VS_LOG_VERB, std::string("IO is addressable, current interface is ") +
                                    (current->Name ? current->Name : ""));
    return current;
}

}  // namespace vs::lib::frame
