// Program cycle files: timed wavelength and slit steps, loaded into a ring.
//
// A file holds one item per line (CR LF or LF; the last line may lack its
// end), after an optional UTF-8 byte-order mark. Spaces are removed everywhere first; empty lines and lines starting
// with "//" are skipped; OPEN_SHUTTER and CLOSE_SHUTTER (any case) set the
// shutter state of the steps that follow; every other line is a step:
// wavelength, input slit, exit slit (decimals with the given separator) and
// a whole number of milliseconds, separated by commas. Lines are numbered
// from 1, skipped lines included.
//
// A file without any step line loads without error into an empty ring; a run
// of an empty ring reports that no program has been loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vst {

struct ProgramStep {
    bool closed = false;  // both slits shut while this step is applied
    double wavelength = 0;
    double in_slit = 0;
    double exit_slit = 0;
    std::int32_t time_ms = 0;  // from the previous step's start to this one's
    int line = 0;              // in the file, from 1
};

// Steps in file order; the step after the last is the first.
struct ProgramRing {
    std::vector<ProgramStep> steps;

    bool empty() const { return steps.empty(); }
    std::size_t size() const { return steps.size(); }
    const ProgramStep& operator[](std::size_t i) const { return steps[i]; }
    std::size_t next(std::size_t i) const { return i + 1 < steps.size() ? i + 1 : 0; }
    std::size_t last() const { return steps.empty() ? 0 : steps.size() - 1; }
};

enum class LoadFault { CannotOpen, Syntax, InvalidParams };

struct LoadError {
    LoadFault kind = LoadFault::Syntax;
    int line = 0;           // 1-based; 0 when the file could not be opened
    std::string text;       // what is wrong (Syntax) or why the file did not open
    std::string line_text;  // the line as read, without its line end
};

// Either the ring or the error; the ring is empty whenever there is an error.
struct LoadResult {
    ProgramRing ring;
    std::optional<LoadError> error;
    bool ok() const { return !error; }
};

// Result code for a step's three values, 0 when they are within limits.
using ParamsCheck = std::function<std::uint32_t(double wavelength, double in_slit, double exit_slit)>;

LoadResult load_program_text(std::string_view text, char decimal_separator, const ParamsCheck& valid_params);
LoadResult load_program_file(const std::string& file_name, char decimal_separator,
                             const ParamsCheck& valid_params);

// The error dialog's text: "Syntax Error On Line ..." or "Invalid parameters
// on line ...", or for a file that did not open, the reason.
std::string load_error_message(const LoadError& error);
std::string syntax_error_message(int line, const std::string& text, const std::string& line_text);
std::string invalid_params_message(int line, const std::string& line_text);

}  // namespace vst
