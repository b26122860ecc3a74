// The manual page, written in roff from the parser and the help texts.
#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "vsCtlCli.h"

namespace vsctl {

namespace {

// Text for roff: backslashes escaped, hyphens as minus signs (so that options
// can be copied), and a line that would start with a control character guarded.
std::string roff(std::string_view text) {
    std::string out;
    // True at the start because the text may open a line of the page. Where it follows a macro
    // such as .B, the guard is merely harmless.
    bool line_start = true;
    for (const char c : text) {
        // roff takes a line starting with a point or an apostrophe as a request and would drop the
        // text. "\&" prints nothing but moves the character off the first place: ".5 nm" becomes
        // "\&.5 nm".
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

// Paragraphs separated by blank lines; lines inside a paragraph kept apart.
std::string paragraphs(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // With <=, an empty text still gives one .PP and an empty line.
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view paragraph = text.substr(start, end - start);
        out += ".PP\n";
        std::size_t line = 0;
        while (line <= paragraph.size()) {
            std::size_t stop = paragraph.find('\n', line);
            if (stop == std::string_view::npos) stop = paragraph.size();
            out += roff(paragraph.substr(line, stop - line)) + "\n";
            // Only between lines, not after the last: "a\nb" gives "a", ".br", "b". Without it
            // roff would join the two into one line.
            if (stop < paragraph.size()) out += ".br\n";
            line = stop + 1;
        }
        start = end + 2;
    }
    return out;
}

std::string option_item(const CLI::Option& option) {
    std::string name;
    for (const std::string& l : option.get_lnames()) name += (name.empty() ? "--" : ", --") + l;
    // In CLI11 a type size of 0 means a flag, which has no value name to show.
    if (option.get_type_size() != 0 && !option.get_type_name().empty()) name += " " + option.get_type_name();
    return ".TP\n.B " + roff(name) + "\n" + roff(option.get_description()) + "\n";
}

std::string options_of(const CLI::App& app) {
    std::string out;
    // Leaves out positionals, options with an empty group, which CLI11 hides from its help too,
    // and the help option itself.
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) {
             return o->nonpositional() && !o->get_group().empty() && o->get_lnames() != std::vector<std::string>{"help"};
         }))
        out += option_item(*option);
    return out;
}

}  // namespace

std::string manual_page(const CLI::App& app, const std::string& date) {
    std::string page = ".TH VSCTL 1 \"" + date + "\" \"" + roff(version_text()) + "\" \"User Commands\"\n";
    page += ".SH NAME\nvsctl \\- " + roff(program_summary()) + "\n";
    page += ".SH SYNOPSIS\n.B vsctl\n" + roff("[--log] [--level N] [--calls] [--timestamps] COMMAND [ARGUMENTS] [OPTIONS]") + "\n.PP\n";
    for (const CommandText& c : command_texts()) page += ".B vsctl\n" + roff(c.synopsis) + "\n.br\n";
    page += ".SH DESCRIPTION\n" + paragraphs(program_description());
    page += ".SH GLOBAL OPTIONS\n" + options_of(app);
    page += ".SH COMMANDS\n";
    for (const CommandText& c : command_texts()) {
        page += ".SS " + roff(std::string("vsctl ") + c.synopsis) + "\n" + paragraphs(c.summary);
        for (const ArgumentText& a : c.arguments) page += ".TP\n.I " + roff(a.name) + "\n" + roff(a.text) + "\n";
        page += paragraphs(c.details);
        // Ties the texts to the parser by name: a command whose name has no matching subcommand
        // gets its section without any options.
        for (const CLI::App* sub : app.get_subcommands([&c](const CLI::App* a) { return a->get_name() == c.name; }))
            page += options_of(*sub);
    }
    for (const SectionText& s : section_texts()) page += ".SH " + roff(s.title) + "\n" + paragraphs(s.text);
    return page;
}

}  // namespace vsctl
