/*
 * Turns command-line text into checked numbers and numbers back into text, the same way in every
 * locale. number_argument() parses with a point, checks the range and returns either a value or a
 * finished error message, never both. The messages and vsctl's output share the same formatting,
 * built on std::to_chars.
 */
#include "vsCtlNumbers.h"

#include <charconv>
#include <system_error>

#include "vsText.h"

namespace vsctl {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string unit_suffix(std::string_view unit) { return unit.empty() ? std::string() : " " + std::string(unit); }

std::string to_chars_text(double value, std::chars_format format, int precision) {
    // The largest double has 309 digits before the point, so a sign and the few decimals asked for
    // still fit.
    char text[400];
    const auto result = precision < 0 ? std::to_chars(text, text + sizeof text, value, format)
                                      : std::to_chars(text, text + sizeof text, value, format, precision);
    if (result.ec != std::errc()) return "?";
    return std::string(text, result.ptr);
}

}  // namespace

// Loose on purpose: "5,5" passes, so it is later refused as a bad number and not taken for an
// interface name. "-" fails for want of a digit.
bool looks_like_number(std::string_view text) {
    bool digit = false;
    for (const char c : text) {
        if (is_digit(c))
            digit = true;
        else if (c != '.' && c != ',' && c != '-' && c != '+' && c != 'e' && c != 'E')
            return false;
    }
    return digit;
}

NumberArgument number_argument(std::string_view what, std::string_view text, double min, double max,
                               std::string_view unit) {
    NumberArgument result;
    const std::optional<double> value = vst::parse_decimal(text, '.');
    const std::string name = std::string(what) + ": \"" + std::string(text) + "\"";
    if (!value) {
        result.error = name + " is not a number";
        if (text.find(',') != std::string_view::npos)
            result.error += " (write decimals with a point, as in 550.5)";
        return result;
    }
    if (*value < min || *value > max) {
        result.error = std::string(what) + ": " + shortest(*value) + unit_suffix(unit) + " is outside " +
                       shortest(min) + " to " + shortest(max) + unit_suffix(unit);
        return result;
    }
    result.value = value;
    return result;
}

// The fewest digits that read back as the same double, without an exponent: 550.5 gives "550.5"
// and 2.0 gives "2".
std::string shortest(double value) { return to_chars_text(value, std::chars_format::fixed, -1); }

std::string fixed(double value, int decimals) { return to_chars_text(value, std::chars_format::fixed, decimals); }

}  // namespace vsctl
