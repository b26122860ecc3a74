// Display colour of a wavelength, for painting a selection or a spectrum bar.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vsLibrary.h"
#include "vsPlatform.h"

namespace {

struct Factors {
    double red;
    double green;
    double blue;
};

// By the whole nanometre n; the factors themselves follow the exact wavelength.
Factors colour(double wavelength, std::int64_t n) {
    if (n < 340) return {0.0, 0.0, 0.0};
    if (n < 380) return {1.0, 0.0, 1.0};
    if (n < 440) return {(440.0 - wavelength) / 60.0, 0.0, 1.0};
    if (n < 490) return {0.0, (wavelength - 440.0) / 50.0, 1.0};
    if (n < 510) return {0.0, 1.0, (510.0 - wavelength) / 20.0};
    if (n < 580) return {(wavelength - 510.0) / 70.0, 1.0, 0.0};
    if (n < 645) return {1.0, (645.0 - wavelength) / 65.0, 0.0};
    if (n <= 800) return {1.0, 0.0, 0.0};
    return {0.0, 0.0, 0.0};
}

// Fades both ends of the visible range; m is the wavelength rounded half up.
double intensity(double wavelength, std::int64_t m) {
    double f = 0.0;
    if (m < 340)
        f = 0.0;
    else if (m < 380)
        f = (wavelength - 340.0) * 0.3 / 40.0;
    else if (m < 420)
        f = (wavelength - 380.0) * 0.7 / 40.0 + 0.3;
    else if (m <= 700)
        f = 1.0;
    else if (m <= 780)
        f = (780.0 - wavelength) * 0.7 / 80.0 + 0.3;
    else if (m <= 800)
        f = (800.0 - wavelength) * 0.3 / 20.0;
    return f < 0.0 ? 0.0 : f;
}

// Both factors lie in 0..1, so the byte cannot overflow. Gamma is 1: no
// correction.
std::uint8_t component(double factor, double f) {
    if (factor == 0.0) return 0;
    return static_cast<std::uint8_t>(std::nearbyint(factor * f * 255.0));
}

// Rounded to 8 significant digits, then written fixed with 4 decimals: digits
// past the eighth become zeros (1e19 gives "10000000000000000000.0000"), and
// below 10000 plain "%.4f" already stays within 8 digits. NaN and infinity
// read "NAN" and "INF".
std::string box_number(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0.0 ? "-INF" : "INF";
    char text[64];
    std::snprintf(text, sizeof text, "%.7e", value);
    const char* exponent_mark = std::strchr(text, 'e');
    const long exponent = exponent_mark ? std::strtol(exponent_mark + 1, nullptr, 10) : 0;
    if (!exponent_mark || exponent < 4) {
        std::snprintf(text, sizeof text, "%.4f", value);
        return text;
    }
    std::string digits;
    for (const char* p = text; p != exponent_mark; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    std::string fraction = whole < digits.size() ? digits.substr(whole) : "";
    digits.resize(whole, '0');
    fraction.resize(4, '0');
    return (value < 0.0 ? "-" : "") + digits + "." + fraction;
}

}  // namespace

extern "C" VS_API vs_Result vs_Wavelength_To_RGB(double wavelength, uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (!red || !green || !blue) return vs_Err_Nil_Return_Pointer;
    if (wavelength < 0.0) return vs_Err_Invalid_Wavelength;
    // Whole nanometres are taken as 64-bit integers; NaN and values beyond
    // that range cannot be and give black.
    if (!(wavelength < 9223372036854775808.0)) {
        *red = *green = *blue = 0;
        const std::string text = "Wavelength to RGB calculation fail - " + box_number(wavelength) + "nm.";
        vsp::message_box(text.c_str(), "Error caught.");
        return vs_No_Error;
    }
    const Factors c = colour(wavelength, static_cast<std::int64_t>(wavelength));
    const double f = intensity(wavelength, static_cast<std::int64_t>(wavelength + 0.5));
    *red = component(c.red, f);
    *green = component(c.green, f);
    *blue = component(c.blue, f);
    return vs_No_Error;
}
