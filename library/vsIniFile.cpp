/*
 * Keeps an INI file in memory through SimpleIni, reads typed values from it and writes changes
 * back as a whole file. open fills the document and remembers the path. The read methods take
 * their text from Data::value, where an absent key and an empty value look the same. write_text
 * changes the document first, saves it to a temporary file and then swaps that in at the
 * remembered path.
 */
#include "vsIniFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "vsPlatform.h"

// Debian's SimpleIni.h compiles its template bodies only where asked to. The
// file is kept in UTF-8, as every text inside the library, so no wide
// conversion is used;
// on Windows SimpleIni wants its Win32 converter, which brings windows.h into
// this file alone.
#define SI_IMPLEMENTATION
#ifdef _WIN32
#define SI_CONVERT_WIN32
#else
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>

namespace vs::lib {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool read_all(const std::string& path, std::string& text) {
    std::FILE* file = vsp::open_file(path, "rb");
    if (!file) return false;
    char buffer[4096];
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart
    // afterwards.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool write_all(const std::string& path, const std::string& text) {
    std::FILE* file = vsp::open_file(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Flush and close stand before `&& ok` so that both run even after a short write. Buffered
    // bytes can still be lost at either step, so each result counts.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) vsp::remove_file(path);
    return ok;
}

}  // namespace

std::string one_line(std::string text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // turn into '?'.
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F; }, '?');
    return text;
}

bool ini_bool(const std::string& text, bool fallback) { return text.empty() ? fallback : text[0] == '1'; }

std::int32_t ini_int(const std::string& text, std::int32_t fallback) {
    std::int32_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    // The number must use up the whole text: "12" gives 12, while "12x", " 12" and a value beyond
    // 32 bits give the fallback.
    return text.empty() || error != std::errc{} || end != last ? fallback : value;
}

double ini_decimal(const std::string& text, char separator, double fallback) {
    std::string number = text;
    if (separator != '.') {
        // With separator ',' the text "1,5" becomes "1.5" and reads as 1.5, while a text already
        // holding a point is refused as written in another notation.
        if (number.find('.') != std::string::npos) return fallback;
        std::replace(number.begin(), number.end(), separator, '.');
    }
    // from_chars also takes "inf" and "nan", which are no settings.
    const std::size_t lead = !number.empty() && number[0] == '-' ? 1 : 0;
    if (lead >= number.size() || !(is_digit(number[lead]) || number[lead] == '.')) return fallback;
    double value = 0;
    const char* last = number.data() + number.size();
    const auto [end, error] = std::from_chars(number.data(), last, value);
    return error != std::errc{} || end != last ? fallback : value;
}

struct IniFile::Data {
    CSimpleIniA ini;
    std::string path;

    const char* value(const std::string& section, const std::string& key) const {
        // An absent key becomes "" because the readers build a std::string from the result, which
        // must not be null.
        const char* text = ini.GetValue(section.c_str(), key.c_str(), nullptr);
        return text ? text : "";
    }
};

IniFile::IniFile() : data_(std::make_unique<Data>()) { data_->ini.SetSpaces(false); }
IniFile::~IniFile() = default;

bool IniFile::open(const std::string& path) {
    // Reset drops the keys of an earlier file. The path is stored before reading, so write_text
    // has a target even when the read fails.
    data_->ini.Reset();
    data_->path = path;
    std::string text;
    return read_all(path, text) && data_->ini.LoadData(text) >= 0;
}

const std::string& IniFile::path() const { return data_->path; }

bool IniFile::has_section(const std::string& section) const {
    return data_->ini.GetSection(section.c_str()) != nullptr;
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
    CSimpleIniA::TNamesDepend names;
    data_->ini.GetAllKeys(section.c_str(), names);
    // LoadOrder puts the names in file order, which GetAllKeys does not promise.
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> keys;
    for (const auto& name : names) keys.emplace_back(name.pItem);
    return keys;
}

bool IniFile::read_bool(const std::string& section, const std::string& key, bool fallback) const {
    return ini_bool(data_->value(section, key), fallback);
}

std::int32_t IniFile::read_int(const std::string& section, const std::string& key, std::int32_t fallback) const {
    return ini_int(data_->value(section, key), fallback);
}

double IniFile::read_decimal(const std::string& section, const std::string& key, double fallback) const {
    return ini_decimal(data_->value(section, key), vsp::decimal_separator(), fallback);
}

std::string IniFile::read_text(const std::string& section, const std::string& key,
                               const std::string& fallback) const {
    const std::string text = data_->value(section, key);
    return text.empty() ? fallback : text;
}

bool IniFile::write_text(const std::string& section, const std::string& key, const std::string& value) {
    CSimpleIniA& ini = data_->ini;
    if (ini.SetValue(one_line(section).c_str(), one_line(key).c_str(), one_line(value).c_str()) < 0) return false;
    std::string text;
    // The second argument asks for a UTF-8 signature when the document is marked as Unicode.
    if (ini.Save(text, ini.IsUnicode()) < 0) return false;
    // The old file is replaced only by a complete new one.
    const std::string temporary = temporary_path(data_->path);
    if (!write_all(temporary, text)) return false;
    if (!vsp::replace_file(temporary, data_->path)) {
        vsp::remove_file(temporary);
        return false;
    }
    return true;
}

std::string IniFile::temporary_path(const std::string& path) { return path + ".tmp"; }

}  // namespace vs::lib
