/*
 * Formats numbers through the C library, then swaps each point for the user's decimal separator.
 */
#include "vsText.h"

#include <cstdio>

namespace vst {

namespace {

std::string with_separator(const char* text, char decimal) {
    std::string out(text);
    for (char& c : out)
        if (c == '.') c = decimal;
    return out;
}

}  // namespace

std::string general_text(double value, int digits, char decimal) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*G", digits, value);
    return with_separator(text, decimal);
}

std::string shortest_text(double value, char decimal) { return general_text(value, 15, decimal); }

std::string fixed_text(double value, int decimals, char decimal) {
    // Fixed notation can need 309 digits before the point for the largest double, hence the larger
    // buffer than for %G.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return with_separator(text, decimal);
}

}  // namespace vst
