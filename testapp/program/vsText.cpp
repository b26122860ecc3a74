/*
 * Converts between doubles and text that uses the caller's decimal character. Formatting prints
 * with snprintf and then swaps the point for that character. Parsing goes the other way: it checks
 * the text by hand while building a copy with a plain point, and from_chars converts the copy.
 */
#include "vsText.h"

#include <charconv>
#include <cstdio>

namespace vst {

namespace {

std::string with_separator(const char* text, char decimal) {
    std::string out(text);
    for (char& c : out)
        if (c == '.') c = decimal;
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string general_text(double value, int digits, char decimal) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*G", digits, value);
    return with_separator(text, decimal);
}

std::string shortest_text(double value, char decimal) { return general_text(value, 15, decimal); }

std::string fixed_text(double value, int decimals, char decimal) {
    // The largest double has 309 digits before the point, so with sign, point and terminator there
    // is room for 88 decimals; snprintf cuts off more.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return with_separator(text, decimal);
}

std::optional<double> parse_decimal(std::string_view text, char separator) {
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // A plus is dropped, because from_chars accepts only a minus in front.
        if (text[i] == '-') plain += '-';
        ++i;
    }
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++digits) plain += text[i];
    if (i < text.size() && text[i] == separator) {
        plain += '.';
        for (++i; i < text.size() && is_digit(text[i]); ++i, ++digits) plain += text[i];
    }
    // One digit on either side of the separator is enough: "5." and ".5" pass, "-" and "." do not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        std::size_t exponent_digits = 0;
        for (; i < text.size() && is_digit(text[i]); ++i, ++exponent_digits) plain += text[i];
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars ignores the C locale, which a GUI toolkit may have set.
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // A number beyond the range of a double, such as 1e999, gives no value.
    if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

}  // namespace vst
