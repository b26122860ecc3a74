// Number texts as the test program shows them. The decimal separator is the
// user's, handed in by the view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vst {

std::string general_text(double value, int digits, char decimal);  // at most `digits` significant
std::string shortest_text(double value, char decimal);             // up to 15 significant, no trailing zeros
std::string fixed_text(double value, int decimals, char decimal);

// A number as typed: sign, digits with at most one `decimal`, optional
// exponent; no blanks, no thousands separators, no "inf" or "nan".
std::optional<double> parse_decimal(std::string_view text, char decimal);

}  // namespace vst
