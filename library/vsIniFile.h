// The settings file as an INI file: section and key names without regard to
// letter case, typed readings that fall back to a given value, and writes
// that rewrite the whole file without ever leaving it half written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vs::lib {

// The readings of one value's text. Empty text gives `fallback`; so does text
// that is no whole number or no decimal. A boolean is true when the text
// starts with '1', false for any other text.
bool ini_bool(const std::string& text, bool fallback);
std::int32_t ini_int(const std::string& text, std::int32_t fallback);
// `separator` is the decimal separator the text is written with.
double ini_decimal(const std::string& text, char separator, double fallback);

// The text with every control character (below 0x20, and 0x7F) replaced by
// '?': a text that can stand on one line.
std::string one_line(std::string text);

class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Reads the whole file. False when it cannot be read.
    bool open(const std::string& path);
    const std::string& path() const;

    bool has_section(const std::string& section) const;
    // The section's key names as written, in file order.
    std::vector<std::string> keys(const std::string& section) const;

    // An absent key or an empty value gives `fallback`. Decimals are written
    // with the user's regional decimal separator.
    bool read_bool(const std::string& section, const std::string& key, bool fallback) const;
    std::int32_t read_int(const std::string& section, const std::string& key, std::int32_t fallback) const;
    double read_decimal(const std::string& section, const std::string& key, double fallback) const;
    std::string read_text(const std::string& section, const std::string& key, const std::string& fallback) const;

    // Sets a value and rewrites the whole file. False when the file could
    // not be rewritten; it is then as it was. Section, key and value are
    // written as one_line gives them, so a write can never end its line and
    // start a key or section of its own.
    // They are replaced, not escaped: INI files have no escape that every
    // reader agrees on, and the library never reads back what it writes.
    bool write_text(const std::string& section, const std::string& key, const std::string& value);

    // Where a rewrite is prepared before it replaces the file.
    static std::string temporary_path(const std::string& path);

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace vs::lib
