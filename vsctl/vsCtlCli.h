// The command line of vsctl: its options, and every text that its --help and
// its manual page show, kept in one place so that the two always agree.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vsctl {

// Numbers stay text here: vsctl parses them itself, with '.' as the decimal
// point whatever the locale, and checks their ranges before anything is sent.
struct Options {
    std::string command;  // the subcommand given
    bool log = false;
    std::string level;
    bool calls = false;
    bool time_stamps = false;
    std::vector<std::string> args;  // the command's own arguments, in order
    bool all = false;
    bool json = false;
    bool wait = false;
    std::string timeout;
    std::string step;
    std::string dwell;
    std::string bandwidth;
    std::string csv;
    bool csv_given = false;  // also when empty
    bool force = false;
    std::string mode;
    std::string for_seconds;
};

struct ArgumentText {
    const char* name;
    const char* text;
};

struct CommandText {
    const char* name;
    const char* synopsis;  // the words after "vsctl"
    const char* summary;
    std::vector<ArgumentText> arguments;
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
