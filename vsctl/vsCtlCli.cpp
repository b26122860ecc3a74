/*
 * Turns the command line into an Options value and prints the help, version and usage messages.
 * Two constant tables hold the texts: build_cli makes the parser's subcommands and options from
 * the command table, and HelpFormatter prints its pages from the same entries, so parsing and help
 * stay in step. parse_command_line runs the parser, catches what it throws and answers with an
 * exit status, or with -1 when a command is ready to run. On a usage error, plain_message first
 * looks through the raw arguments for a mistyped command and then rewords the parser's own text.
 * Numbers and positional arguments are stored as typed; nothing here checks their ranges or talks
 * to an instrument.
 */
#include "vsCtlCli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace vsctl {

namespace {

const char* const kName = "vsctl";

// An entry holds the enum value, name, synopsis, summary, positional arguments, options and
// details. An option needs exactly one usable member pointer: --wait sets the third field to
// &Options::wait, while --timeout leaves that null and sets the fourth to &Options::timeout, with
// "S" as the value's name in help. The positional arguments listed here serve the help page alone;
// the parser neither counts nor names them, so a changed argument list also needs a change
// wherever Options::args is read.
const std::vector<CommandText> kCommands = {
    {Command::List, "list", "list [--all] [--json]", "List the interfaces the library offers.", {},
     {{"--all", "Open every interface and show its satellite, calibration and limits", &Options::all, nullptr, nullptr},
      {"--json", "Print one JSON object instead of text", &Options::json, nullptr, nullptr}},
     "Prints one interface name per line, in the order the satellites offer them.\n\n"
     "With --all, vsctl opens every interface in turn and shows its satellite, its handle, its grating lines, "
     "which slits are driven, its limits and the grating voltages at them, then closes it again as the settings "
     "file says (see CLOSING). Opening a USB controller powers it up. An interface that does not open is shown "
     "with the error, and the exit status is then 1; with --json its entry holds the failed call, the result "
     "code's number, name and message.\n\n"
     "With --json vsctl prints one JSON object, also when it fails: then with an \"error\" member."},
    {Command::Info, "info", "info [NAME] [--json]",
     "Show the versions, the settings file in use, and an interface's limits, grating lines and driven slits.",
     {{"NAME", "the interface; see INTERFACES"}},
     {{"--json", "Print one JSON object instead of text", &Options::json, nullptr, nullptr}},
     "Opens the interface to read what it reports and closes it again as the settings file says (see CLOSING)."},
    {Command::Move, "move", "move [NAME] WAVELENGTH [IN_BW [OUT_BW]] [--wait] [--timeout S]",
     "Move to a wavelength and slit bandwidths, and report the voltages and the time taken.",
     {{"NAME", "the interface; see INTERFACES"},
      {"WAVELENGTH", "centre wavelength in nm"},
      {"IN_BW", "input slit bandwidth in nm (default 2)"},
      {"OUT_BW", "exit slit bandwidth in nm (default IN_BW)"}},
     {{"--wait", "Wait until the grating and both slits report ready", &Options::wait, nullptr, nullptr},
      {"--timeout", "Longest wait for ready, in seconds (default 5)", nullptr, &Options::timeout, "S"}},
     "Prints the three drive voltages sent, the slit widths, and how long the move took: the library call alone, "
     "or with --wait until the grating and both slits report ready. A move that is not ready within the time-out "
     "fails with exit status 1."},
    {Command::Shut, "shut", "shut [NAME] grating|in|out|both",
     "Shut (over-close) the grating, the input slit, the exit slit, or both slits.",
     {{"NAME", "the interface; see INTERFACES"}, {"grating|in|out|both", "the shutter"}},
     {},
     "The settings file can pull other shutters along (SetSlitsOnGratingShutter and the like)."},
    {Command::Open, "open", "open [NAME] grating|in|out|both",
     "Open (release) the grating, the input slit, the exit slit, or both slits.",
     {{"NAME", "the interface; see INTERFACES"}, {"grating|in|out|both", "the shutter"}},
     {},
     "The settings file can pull other shutters along (OpenGratingOnSlitOpen and the like)."},
    {Command::Scan, "scan", "scan [NAME] FROM TO [--step NM] [--dwell MS] [--bandwidth NM] [--csv FILE [--force]]",
     "Step the wavelength from FROM to TO on a fixed schedule.",
     {{"NAME", "the interface; see INTERFACES"},
      {"FROM", "first wavelength in nm"},
      {"TO", "last wavelength in nm; FROM above TO scans downwards"}},
     {{"--step", "Wavelength step in nm (default 1)", nullptr, &Options::step, "NM"},
      {"--dwell", "Time per step in ms, decimals allowed, at least 0.1 (default 100)", nullptr, &Options::dwell, "MS"},
      {"--bandwidth", "Bandwidth of both slits in nm (default 2)", nullptr, &Options::bandwidth, "NM"},
      {"--csv", "Write one line per step to FILE; - for standard output", nullptr, &Options::csv, "FILE"},
      {"--force", "Overwrite the CSV file if it exists", &Options::force, nullptr, nullptr}},
     "Step k starts k dwell times after the first, on absolute deadlines: a late step does not shift the steps "
     "after it. After each move vsctl polls the ready flags until the next step is due, and it holds the last "
     "wavelength for one dwell too. TO is the last step when it lies on the grid of steps from FROM. A --step "
     "larger than the distance from FROM to TO is refused, and so is a --dwell below 0.1 ms.\n\n"
     "On a terminal a progress bar shows how far the scan is; otherwise vsctl prints one line per step. At the "
     "end it prints how late the steps started.\n\n"
     "The CSV file has a header line and one line per step: step (from 1), wavelength_nm, grating_V, in_slit_V, "
     "out_slit_V, settle_ms (empty when the drives were not all ready before the next step was due) and late_ms "
     "(how late the step started against its deadline). With --csv - the file goes to standard output and the "
     "progress to standard error. An existing file is left alone unless --force is given. When a line cannot be "
     "written (a full disk, a closed pipe), the scan stops, the interface is closed, and vsctl says which step "
     "was the last.\n\n"
     "Ctrl-C, SIGTERM or SIGHUP (a closed terminal or SSH session) stops the scan after the current step and "
     "closes the interface as the settings file says; the exit status is then 128 + the signal: 130, 143 or "
     "129. Standard output closed by its reader (vsctl scan ... | head) counts as SIGPIPE, 141.\n\n"
     "A scan from a wavelength to itself holds it: vsctl scan 550 550 --dwell 60000 keeps the instrument at "
     "550 nm for a minute, and keeps a USB controller alive meanwhile."},
    {Command::Run, "run", "run [NAME] FILE [--mode slack|forgiving|strict] [--for SECONDS]",
     "Play a program cycle file, as the test program vsDACTest does.",
     {{"NAME", "the interface; see INTERFACES"}, {"FILE", "the program cycle file"}},
     {{"--mode", "Timing mode: slack (default), forgiving or strict", nullptr, &Options::mode, "MODE"},
      {"--for", "Stop after this many seconds (decimals allowed)", nullptr, &Options::for_seconds, "SECONDS"}},
     "FILE holds one step per line: wavelength, input slit and exit slit bandwidths in nm, and the time in ms "
     "from the previous step's start, separated by commas, with '.' as the decimal point. CLOSE_SHUTTER and "
     "OPEN_SHUTTER lines shut or release both slits for the steps that follow; lines starting with // are "
     "comments; blanks are ignored; a byte-order mark at the start is skipped. Every step is checked against "
     "the interface's limits before the first one is played, and every time must be at least 1 ms: vsDACTest "
     "takes times of 0 and below, but they make each step late at once.\n\n"
     "The run starts with the file's last step, then plays the steps in order, over and over, on absolute "
     "deadlines. It stops after --for seconds, on Ctrl-C (exit status 130), or when late steps pile up beyond "
     "the timing mode's limit: more than 250 (slack), 50 (forgiving) or 1 in a row (strict), which ends it with "
     "exit status 1. At the end vsctl prints how many steps it played, how many started late, and how late."},
    {Command::Doctor, "doctor", "doctor [--json] [--no-open]",
     "Say why an interface is not listed or does not open, and what to do about it.",
     {},
     {{"--json", "Print the checks as one JSON object", &Options::json, nullptr, nullptr},
      {"--no-open", "Do not open the interfaces listed", &Options::no_open, nullptr, nullptr}},
     "Prints one line per check, each OK, WARN or FAIL, and under each WARN and FAIL the one thing to do about "
     "it. The checks: the library file and its version; each folder the satellite search looked in, and what it "
     "loaded or refused there; the settings file (found, readable, writable) and whether the default interface "
     "it names is listed; where the log would go and whether it can be written; which USB driver library the "
     "USB satellite uses and why (VS_USB_TRANSPORT, D2XX found or not, the libftdi1 and libusb versions). On "
     "Linux, each Velospec controller on the USB bus: its device node's owner, group and mode against your "
     "groups, whether the udev rule 60-velospec.rules is installed, and whether a kernel driver holds it; on "
     "Windows, the controllers D2XX lists. Last, the interfaces the library lists, and whether each opens and "
     "answers, with the firmware version a USB controller reports: opening a USB controller powers it up, and it is closed again as the settings file says (see "
     "CLOSING); --no-open leaves them alone.\n\n"
     "The exit status is 0 when no check failed, 1 otherwise; WARN alone does not fail. With --json vsctl "
     "prints {\"ok\": true|false, \"checks\": [...]}, each check with name, subject, verdict (\"OK\", \"WARN\" "
     "or \"FAIL\"), detail and remedy: the same checks, for scripts and support tickets."},
};

// The general help page prints these sections in this order. Single line breaks survive the
// wrapping, which keeps the commands under EXAMPLES one to a line, and a double break separates
// paragraphs. The per-command pages refer to INTERFACES, NUMBERS, CLOSING and EXIT STATUS by
// title, so renaming one of them means changing those references as well.
const std::vector<SectionText> kSections = {
    {"INTERFACES",
     "NAME is an interface name as vsctl list prints it; quote names that hold blanks. It comes first, right "
     "after the command. Without NAME vsctl takes the settings file's default interface (Name in the INTERFACE "
     "section, or Data in the CARD section), else the first one listed. The older order of shut, open and run, "
     "with NAME last, still works where it is clear: shut both NAME, run FILE NAME."},
    {"NUMBERS",
     "Numbers take '.' as the decimal point whatever the locale: 550.5, not 550,5. A value that is not a number "
     "or lies outside its range or the interface's limits is refused before anything is sent to the "
     "instrument."},
    {"CLOSING",
     "A command that opens an interface closes it when it ends, the way the settings file says: by default "
     "(ZeroOnInterfaceClose and CloseAllShuttersOnInterfaceClose) the instrument moves to its minimum "
     "wavelength and bandwidths and every shutter shuts. Set those keys to 0 in the INTERFACE section of "
     "vsLibrary.ini to leave it where the command put it.\n\n"
     "An open USB controller stays powered only while a program keeps it alive. vsctl does so while a command "
     "runs; after it ends, the controller's watchdog powers it down within seconds."},
    {"EXIT STATUS",
     "0: success.\n\n"
     "1: a library or device error: the call, the result code's name and message, and the driver's reports are "
     "printed on standard error. Also a move that is not ready within its time-out, a run stopped by its timing "
     "mode, and a CSV file or output that could not be written.\n\n"
     "2: a usage error: an unknown command or option, a number that is not one or is out of range, an unknown "
     "interface, a CSV file that cannot be created or already exists, a program file that does not load. "
     "Nothing has been sent to the instrument.\n\n"
     "129, 130, 141 or 143: stopped by SIGHUP, Ctrl-C, a closed output pipe or SIGTERM, after closing the "
     "interface."},
    {"FILES",
     "vsLibrary.ini: the settings file, looked for beside vsctl, then in the library's configuration folder and "
     "its satellite folder.\n\n"
     "vsLibrary.txt: the library's log, written beside vsctl while logging is on; for a vsctl installed in /usr, "
     "or where vsctl's folder cannot be written, in $XDG_STATE_HOME/vsLibrary (else ~/.local/state/vsLibrary; "
     "%LOCALAPPDATA%\\vsLibrary on Windows), and the first line --log shows then names the file."},
    {"EXAMPLES",
     "vsctl doctor\n"
     "vsctl list --all --json\n"
     "vsctl move \"1200 Line Dummy Velospec\" 550 2 --wait\n"
     "vsctl scan 400 700 --step 0.5 --dwell 20 --csv scan.csv\n"
     "vsctl run program-cycle.txt --mode forgiving --for 60\n"
     "vsctl --log --level 4 shut both"},
};

// Help pages take the synopsis, arguments and details from the texts above.
class HelpFormatter final : public CLI::Formatter {
public:
    // The top-level app is named "vsctl", which matches no command, so find returns null for it
    // and the general usage line is printed. For a subcommand the synopsis from the table replaces
    // what the parser would build, since the parser knows just one catch-all positional and could
    // not show NAME or WAVELENGTH.
    std::string make_usage(const CLI::App* app, std::string) const override {
        if (const CommandText* c = find(app)) return std::string("Usage: ") + kName + " " + c->synopsis + "\n";
        return std::string("Usage: ") + kName + " [--log [--level N] [--calls] [--timestamps]] COMMAND ...\n";
    }

    std::string make_positionals(const CLI::App* app) const override {
        const CommandText* c = find(app);
        // Commands without positionals, such as list and doctor, and the top-level app get an
        // empty string, so no bare "Arguments:" heading appears.
        if (!c || c->arguments.empty()) return {};
        std::stringstream out;
        out << "\nArguments:\n";
        for (const ArgumentText& a : c->arguments) CLI::detail::format_help(out, a.name, a.text, column_width_);
        return out.str();
    }

    std::string make_footer(const CLI::App* app) const override {
        std::string text;
        if (const CommandText* c = find(app)) {
            // A command's page ends with its own details and a pointer to the shared sections; the
            // general page carries the sections themselves. Titles are added outside wrap, so they
            // stay on lines of their own.
            text = wrap(c->details) + "\n\n" +
                   wrap(std::string("See \"") + kName + " --help\" for INTERFACES, NUMBERS, CLOSING and EXIT STATUS.");
        } else {
            for (const SectionText& s : kSections) text += std::string(s.title) + "\n" + wrap(s.text) + "\n\n";
        }
        return text + "\n";
    }

private:
    // Lines broken at blanks to fit 79 columns; line breaks kept.
    static std::string wrap(std::string_view text) {
        // A greedy fill: a word goes on the current line if it fits, otherwise it starts the next
        // one. The column counts bytes, which equals the width on screen as long as the texts are
        // plain ASCII; a multi-byte character would make lines break early.
        constexpr std::size_t kWidth = 79;
        std::string out;
        std::size_t column = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            if (text[start] == '\n') {
                out += '\n';
                column = 0;
                ++start;
                continue;
            }
            // A word ends at a blank, a line break or the end of the text. If start is already on
            // a blank, the length is 0, so extra blanks inside a line are kept, while those at the
            // start of a line vanish.
            std::size_t end = text.find_first_of(" \n", start);
            if (end == std::string_view::npos) end = text.size();
            const std::size_t length = end - start;
            // The 1 is the blank before the word. At column 75 a word of 3 gives 75 + 1 + 3 = 79
            // and stays; a word of 4 gives 80 and moves down. Testing column > 0 first lets a word
            // longer than the width stand alone on its line instead of leaving an empty line above
            // it.
            if (column > 0 && column + 1 + length > kWidth) {
                out += '\n';
                column = 0;
            } else if (column > 0) {
                out += ' ';
                ++column;
            }
            out.append(text, start, length);
            column += length;
            // Just a single blank is skipped. A line break must stay for the next pass, which
            // copies it and resets the column; skipping it here would join two lines.
            start = end < text.size() && text[end] == ' ' ? end + 1 : end;
        }
        return out;
    }

    static const CommandText* find(const CLI::App* app) {
        // The result points into kCommands, which never changes after it is built, so callers may
        // keep it. Null means the app is not one of the commands, and callers take that as the
        // general page.
        for (const CommandText& c : kCommands)
            if (app->get_name() == c.name) return &c;
        return nullptr;
    }
};

}  // namespace

const char* program_summary() { return "command line for Velospec scanning monochromators"; }

const char* program_description() {
    return "vsctl lists, moves and scans the monochromators that vsLibrary's satellites offer, and plays "
           "program cycle files on them: from a terminal, over SSH, or from shell scripts and schedulers. It "
           "talks to the library through its public C interface only, and keeps open USB controllers alive "
           "while a command runs.";
}

// These references stay valid until the program ends. The vectors are filled during dynamic
// initialization, so a static initializer in another source file must not call these functions:
// the tables might not be built yet.
const std::vector<CommandText>& command_texts() { return kCommands; }
const std::vector<SectionText>& section_texts() { return kSections; }

const char* version_number() { return VS_VERSION; }
std::string version_text() { return std::string(kName) + " " + version_number(); }

// The callbacks registered below keep references to o, so the Options object must outlive every
// parse made with this app.
void build_cli(CLI::App& app, Options& o) {
    app.name(kName);
    app.description(std::string(kName) + ": " + program_summary());
    // A subcommand copies the formatter and the fallthrough setting from its parent at the moment
    // it is added. Both must therefore be set before the loop over kCommands; set afterwards, the
    // command pages would lose the table's texts and "vsctl list --log" would no longer be
    // accepted.
    app.formatter(std::make_shared<HelpFormatter>());
    // Exactly one command is required. A line without one makes the parser throw RequiredError,
    // which plain_message reports as "no command given".
    app.require_subcommand(1, 1);
    app.fallthrough();  // global options may follow the command
    app.add_flag("--log", o.log, "Follow the library's log on standard error while the command runs");
    // The level is kept as text. Neither its range nor its effect on --log is settled here, so
    // code that reads Options has to deal with both.
    app.add_option_function<std::string>(
           "--level", [&o](const std::string& text) { o.level = text; },
                   "Highest log level followed: 1 errors, 2 warnings, 3 information (default), 4 verbose; "
                   "implies --log")
        ->type_name("N");
    app.add_flag("--calls", o.calls, "Also follow a line for every library call; implies --log");
    app.add_flag("--timestamps", o.time_stamps,
                 "Start each log line with the time of day (HH:MM:SS.mmm) where the library puts none; implies "
                 "--log");
    // Throwing ends the parse before the check for a required command, so "vsctl --version" works
    // on its own. The exception carries the text to print, and parse_command_line catches it.
    app.add_flag_callback("--version", [] { throw CLI::CallForVersion(version_text(), 0); },
                          "Print vsctl's version and exit");

    for (const CommandText& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        sub->group("Commands");
        // One positional collects all words that are not options into o.args in the order typed,
        // whichever command is used. The empty group hides it from the help page, where
        // make_positionals shows the arguments from the table instead.
        sub->add_option("arguments", o.args)->group("");
        // The enum value is copied into the callback, and o.command is set through whichever
        // subcommand the parser matched.
        sub->callback([&o, command = c.command] { o.command = command; });
        for (const OptionText& option : c.options) {
            // A null flag pointer means the value pointer is used without a further test, so a
            // table entry with both null would be undefined behaviour.
            if (option.flag) {
                sub->add_flag(option.name, o.*option.flag, option.text);
            } else {
                // The lambda captures the member of o that this reference names, not the local
                // reference, so it stays usable after the loop iteration ends. An omitted option
                // leaves the optional untouched; defaults quoted in the help, such as 1 nm for
                // --step, are not filled in here.
                std::optional<std::string>& value = o.*option.value;
                sub->add_option_function<std::string>(
                       option.name, [&value](const std::string& text) { value = text; }, option.text)
                    ->type_name(option.value_name);
            }
        }
    }
}

namespace {

// The first argument that is neither a global option nor its value.
std::string first_word(int argc, char** argv) {
    // Returns a word only if it is not a command: "--level 4 mvoe 550" gives "mvoe", while
    // "--level 4 move 550" gives an empty string, which tells the caller that the command itself
    // is fine.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // The value after --level has no dash and would otherwise be taken for the command. The
        // form --level=4 is a single word and is passed over by its dash. Another global option
        // that takes a value would need the same skip here.
        if (word == "--level") {
            ++i;
        } else if (word.empty() || word[0] != '-') {
            for (const CommandText& c : kCommands)
                if (word == c.name) return {};
            return word;
        }
    }
    return {};
}

// Counts the fewest single-character insertions, deletions and replacements that turn a into b.
// One row is enough: after round i, row[j] is the distance between the first i characters of a and
// the first j of b. Swapped neighbours count as two edits, so "mvoe" is 2 away from "move".
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Row 0 compares with an empty prefix of a, so reaching j characters takes j insertions. An
    // empty a therefore returns b's length.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Saved before row[0] is overwritten, because the first replacement in this round still
        // needs the previous row's value.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The candidates are dropping a character of a, inserting one of b, and pairing the
            // two, which is free when they are equal. At this point row[j] still belongs to the
            // previous round and row[j - 1] already to this one.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string unknown_command(const std::string& word) {
    std::string message = "unknown command \"" + word + "\"";
    const CommandText* nearest = nullptr;
    std::size_t best = 3;  // farther than two edits suggests nothing
    // The strict comparison keeps the earliest table entry on a tie. "mvoe" is 2 away from "move"
    // and gets that suggestion; "frobnicate" has 10 letters against at most 6 in a command, so it
    // is at least 4 away and gets none.
    for (const CommandText& c : kCommands)
        if (const std::size_t d = edit_distance(word, c.name); d < best) {
            best = d;
            nearest = &c;
        }
    if (nearest) message += std::string("; did you mean \"") + nearest->name + "\"?";
    return message;
}

// The words after the parser's "...: ", which it lists last one first.
std::vector<std::string> listed_words(const std::string& text) {
    std::vector<std::string> words;
    // Without ": " in the text, at becomes its size, the loop does not run and the result is
    // empty; the caller must allow for that.
    std::size_t at = text.find(": ");
    at = at == std::string::npos ? text.size() : at + 2;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        // Inserting at the front turns the parser's order back into the order typed: a list ending
        // in ": b a" gives a, then b. Empty pieces between two blanks are dropped.
        if (end > at) words.insert(words.begin(), text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The parser's texts in plain words.
std::string plain_message(const CLI::ParseError& e, int argc, char** argv) {
    const std::string text = e.what();
    // This comes before the tests on the exception's type, because a mistyped command can surface
    // as a missing command or an unexpected argument, and neither message would name the real
    // mistake.
    if (const std::string word = first_word(argc, argv); !word.empty()) return unknown_command(word);
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        const std::vector<std::string> words = listed_words(text);
        // The first word is the earliest unexpected one on the command line. If none could be
        // split off, the parser's whole text stands in, so the message is never left without a
        // subject.
        const std::string word = words.empty() ? text : words.front();
        if (!word.empty() && word[0] == '-') return "unknown option \"" + word + "\"";
        return "unexpected argument \"" + word + "\"";
    }
    // build_cli marks no option as required, so the missing piece can be nothing but the command.
    if (dynamic_cast<const CLI::RequiredError*>(&e)) return "no command given";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        const std::size_t colon = text.find(':');
        // rfind with position 0 tests whether the text starts with "--". A text that starts with
        // "--step:" and contains "missing" becomes "--step needs a value". This relies on CLI11's
        // wording, so check these matches when that library is updated.
        if (text.rfind("--", 0) == 0 && colon != std::string::npos) {
            const std::string option = text.substr(0, colon);
            if (text.find("missing") != std::string::npos) return option + " needs a value";
            return option + " takes one value";
        }
        return "more than one command given";
    }
    return text;
}

}  // namespace

// Returns 0 when help or the version was printed, 2 after a usage error, and -1 when options is
// filled and the command should run. After a 2, options may be partly filled and should not be
// used.
int parse_command_line(int argc, char** argv, Options& options) {
    CLI::App app;
    build_cli(app, options);
    try {
        // The help and version exceptions derive from ParseError too, so the handler for
        // ParseError has to stay last; placed first, it would report --help as a usage error with
        // status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // help() passes the request on to the subcommand already parsed, so "vsctl scan --help"
        // prints the page for scan and "vsctl --help" the general one.
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        // Usage errors go to standard error alone, so a script that reads standard output never
        // takes one for data. Status 2 is the one the EXIT STATUS section promises.
        std::fprintf(stderr, "%s: %s\nRun \"%s --help\" for the commands, \"%s COMMAND --help\" for one.\n", kName,
                     plain_message(e, argc, argv).c_str(), kName, kName);
        return 2;
    }
    return -1;
}

}  // namespace vsctl
