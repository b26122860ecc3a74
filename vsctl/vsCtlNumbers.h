// Numbers as vsctl reads and writes them: '.' as the decimal point whatever
// the locale, and every value checked against its range before use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsctl {

// True for text made only of what numbers are written with (digits, signs,
// points, commas, exponents), so that "5,5" is read as a bad number rather
// than as an interface name.
bool looks_like_number(std::string_view text);

// The value of argument `what` (such as "WAVELENGTH" or "--dwell"), read as
// vst::parse_decimal reads it with '.', or the message that says why it is
// refused.
struct NumberArgument {
    std::optional<double> value;
    std::string error;
};
NumberArgument number_argument(std::string_view what, std::string_view text, double min, double max,
                               std::string_view unit);

// Text of a number with '.' as the decimal point and no exponent: the
// shortest that reads back the same, or with fixed decimals.
std::string shortest(double value);
std::string fixed(double value, int decimals);

}  // namespace vsctl
