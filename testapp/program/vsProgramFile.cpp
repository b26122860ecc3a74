/*
 * Parses the text of a program cycle into steps, one per line: wavelength, input slit, exit slit
 * and time, separated by commas. load_program_file reads the whole file into memory and hands it
 * to load_program_text, which gives up at the first bad line. load_error_message later turns the
 * resulting LoadError into one message. A text with only blank lines, comments or shutter keywords
 * loads without error and adds no steps.
 */
#include "vsProgramFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "vsPlatform.h"
#include "vsText.h"

namespace vst {

namespace {

// from_chars accepts a minus but not a plus, so one leading plus is removed first: +250 gives 250,
// while +-250 is refused. The number must use up the whole text, so 2.5 and 250ms are refused too.
std::optional<std::int32_t> parse_integer(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Why the time field is refused: a time is a whole number of milliseconds
// that fits 32 bits.
std::string time_error(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The range message needs digits right to the end: 3000000000 gets it, while 3000000000x gets
    // the one below.
    if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size())
        return text + " is not a time from -2147483648 to 2147483647 ms";
    return text + " is not a whole number of milliseconds";
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Starts from a fresh LoadResult, so steps read before the fault are not handed back. The line is
// copied because the view points into the caller's text.
LoadResult failed(LoadFault kind, int line, std::string text, std::string_view line_text) {
    LoadResult result;
    result.error = LoadError{kind, line, std::move(text), std::string(line_text)};
    return result;
}

// Takes the text up to the first comma off the front of `rest`.
std::optional<std::string> take_field(std::string& rest) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string field = rest.substr(0, comma);
    rest.erase(0, comma + 1);
    return field;
}

}  // namespace

LoadResult load_program_text(std::string_view text, char decimal_separator, const ParamsCheck& valid_params) {
    // Editors on Windows start UTF-8 files with a byte-order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    LoadResult result;
    // Shutter state carries over from line to line: a keyword affects the steps after it until the
    // next keyword, and a text starts with the shutter open.
    bool closed = false;
    int n = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view as_read = text.substr(at, end - at);
        // After a last line without a line feed this is one past the end, which still ends the
        // loop.
        at = end + 1;
        if (!as_read.empty() && as_read.back() == '\r') as_read.remove_suffix(1);
        // Counted before blank and comment lines are skipped, so that the number in a message
        // matches the line in an editor.
        ++n;

        std::string line;
        // Spaces are dropped even inside a number, so "5 00" reads as 500; tabs are kept. as_read
        // stays unchanged for the error messages.
        for (const char c : as_read)
            if (c != ' ') line += c;
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        const std::string keyword = upper(line);
        if (keyword == "OPEN_SHUTTER" || keyword == "CLOSE_SHUTTER") {
            closed = keyword == "CLOSE_SHUTTER";
            continue;
        }

        ProgramStep step;
        step.closed = closed;
        struct Field {
            double* value;
            const char* missing_comma;
        };
        // The order here is the order of the fields on the line. Each of the three must end in a
        // comma, because take_field cuts there.
        const Field fields[] = {{&step.wavelength, "Wavelength comma seperator not found"},
                                {&step.in_slit, "Input slit comma seperator not found"},
                                {&step.exit_slit, "Exit slit comma seperator not found"}};
        for (const Field& field : fields) {
            const auto number_text = take_field(line);
            if (!number_text) return failed(LoadFault::Syntax, n, field.missing_comma, as_read);
            const auto number = parse_decimal(*number_text, decimal_separator);
            if (!number)
                return failed(LoadFault::Syntax, n, *number_text + " is not a valid floating point number", as_read);
            *field.value = *number;
        }
        // What remains after the third comma is the time. A surplus field stays in it, so
        // "500,1,1,20,5" leaves "20,5", which parse_integer refuses.
        if (line.empty()) return failed(LoadFault::Syntax, n, "No time figure found", as_read);
        const auto time = parse_integer(line);
        if (!time) return failed(LoadFault::Syntax, n, time_error(line), as_read);
        step.time_ms = *time;
        step.line = n;

        // Zero means accepted; any other result stops the load at this line.
        if (valid_params(step.wavelength, step.in_slit, step.exit_slit) != 0)
            return failed(LoadFault::InvalidParams, n, {}, as_read);
        result.ring.steps.push_back(step);
    }
    return result;
}

LoadResult load_program_file(const std::string& file_name, char decimal_separator,
                             const ParamsCheck& valid_params) {
    const auto cannot_open = [&file_name](int error) {
        return failed(LoadFault::CannotOpen, 0, "Cannot open file \"" + file_name + "\". " + std::strerror(error), {});
    };
    // Cleared so that a value left by an earlier call is not reported as the reason. If the open
    // fails and errno is still 0, ENOENT stands in.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(vsp::open_file(file_name, "rb"), &std::fclose);
    if (!file) return cannot_open(errno != 0 ? errno : ENOENT);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error; without this test a partly read
    // file would be parsed as if complete.
    if (std::ferror(file.get())) return cannot_open(errno != 0 ? errno : EIO);
    return load_program_text(text, decimal_separator, valid_params);
}

std::string syntax_error_message(int line, const std::string& text, const std::string& line_text) {
    return "Syntax Error On Line " + std::to_string(line) + "\r" + text + "\r" + line_text;
}

std::string invalid_params_message(int line, const std::string& line_text) {
    return "Invalid parameters on line " + std::to_string(line) + "\r" + line_text;
}

std::string load_error_message(const LoadError& error) {
    switch (error.kind) {
        case LoadFault::Syntax:
            return syntax_error_message(error.line, error.text, error.line_text);
        case LoadFault::InvalidParams:
            return invalid_params_message(error.line, error.line_text);
        case LoadFault::CannotOpen:
            // This fault has no line to quote, and its text is already a full message.
            break;
    }
    return error.text;
}

}  // namespace vst
