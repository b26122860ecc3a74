// The command line of vsctl: its options, and every text that its --help and
// its manual page show, kept in one place so that the two always agree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vsctl {

enum class Command { List, Info, Move, Shut, Open, Scan, Run, Doctor };

// Numbers stay text here: vsctl parses them itself, with '.' as the decimal
// point whatever the locale, and checks their ranges before anything is sent.
// A value option is empty until given, so that an empty value is seen.
struct Options {
    Command command = Command::List;  // the one given
    bool log = false;
    std::optional<std::string> level;
    bool calls = false;
    bool time_stamps = false;
    std::vector<std::string> args;  // the command's own arguments, in order
    bool all = false;
    bool json = false;
    bool wait = false;
    std::optional<std::string> timeout;
    std::optional<std::string> step;
    std::optional<std::string> dwell;
    std::optional<std::string> bandwidth;
    std::optional<std::string> csv;
    bool force = false;
    std::optional<std::string> mode;
    std::optional<std::string> for_seconds;
    bool no_open = false;
};

struct ArgumentText {
    const char* name;
    const char* text;
};

// A command's own option: a flag, or with `value` an option that takes one.
struct OptionText {
    const char* name;  // "--wait"
    const char* text;
    bool Options::*flag;
    std::optional<std::string> Options::*value;
    const char* value_name;  // "S"; for a value only
};

struct CommandText {
    Command command;
    const char* name;
    const char* synopsis;  // the words after "vsctl"
    const char* summary;
    std::vector<ArgumentText> arguments;
    std::vector<OptionText> options;
    const char* details;  // paragraphs separated by blank lines
};

struct SectionText {
    const char* title;
    const char* text;  // paragraphs separated by blank lines
};

const char* program_summary();
const char* program_description();
const std::vector<CommandText>& command_texts();
const std::vector<SectionText>& section_texts();

// The parser: global options, one subcommand per command, options bound to
// `options`.
void build_cli(CLI::App& app, Options& options);

// Parses the command line into `options`. Returns -1 to go on, or the exit
// status when there is nothing more to do: 0 after --help or --version, 2
// after a usage error (its message already on standard error).
int parse_command_line(int argc, char** argv, Options& options);

// The manual page in roff, from the same parser and texts, dated `date`.
std::string manual_page(const CLI::App& app, const std::string& date);

std::string version_text();  // "vsctl " + version_number()
const char* version_number();

}  // namespace vsctl
