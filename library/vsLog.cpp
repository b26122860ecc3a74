/*
 * Builds log lines and sends them to a file and an optional callback, working on one process-wide
 * state. write filters by level, opens the file on demand, has build_line add stamp, tag and
 * prefix, and then delivers the line. Satellite lines enter through satellite_sink, which marks
 * them and takes the same way. set_level switches logging on or off, tells the satellites, and
 * closes the file when logging ends. start sets the zero point that time stamps are counted from.
 */
#include "vsLog.h"

#include <cstdio>

#include "vsLoader.h"
#include "vsPlatform.h"

namespace vs::lib::log {
namespace {

struct LogState {
    std::uint32_t level = 0;
    bool on = false;
    bool time_stamps = false;
    std::uint64_t start_ms = 0;
    std::FILE* file = nullptr;
    std::string path;  // of `file`
    bool satellite_line = false;
    bool started = false;     // a line has been logged since logging was switched on
    bool told_where = false;  // the callback has heard where the log went
    DebugCallback callback = nullptr;
};

LogState& state() {
    static LogState s;
    return s;
}

bool passes(std::uint32_t level) {
    const std::uint32_t debug = state().level;
    // Call lines depend on a bit of their own. The other levels are compared with what is left of
    // the debug level once that bit is removed: when 2 is left, lines of level 2 and below pass
    // and level 3 is dropped.
    if (level == VS_LOG_CALL) return (debug & VS_LOG_CALL) != 0;
    return level <= (debug & ~VS_LOG_CALL);
}

const char* tag(std::uint32_t level) {
    switch (level) {
        case VS_LOG_ERRO: return "ERRO: ";
        case VS_LOG_WARN: return "WARN: ";
        case VS_LOG_INFO: return "INFO: ";
        case VS_LOG_VERB: return "VERB: ";
        case VS_LOG_CALL: return "CALL: ";
        default: return "????: ";
    }
}

std::string build_line(std::uint32_t level, const std::string& text);

constexpr const char* kFileName = "vsLibrary.txt";
std::string beside_path() { return program_folder() + kFileName; }
// A program of the system's installation never writes beside itself.
bool logs_beside() { return !vsp::system_install_folder(program_folder()); }
std::string elsewhere_path() {
    const std::string folder = vsp::user_log_folder();
    return folder.empty() ? std::string() : folder + kFileName;
}

// A line of the library's own, also while a satellite's line is on its way.
std::string library_line(std::uint32_t level, const std::string& text) {
    LogState& s = state();
    // open_file may need a note while a satellite's line is being written. The mark is cleared for
    // the note and put back, so the satellite's line still goes out without the library's prefix.
    const bool satellite = s.satellite_line;
    s.satellite_line = false;
    std::string line = build_line(level, text);
    s.satellite_line = satellite;
    return line;
}

// Beside the program; where that file cannot be made (a program folder the
// user cannot write), or the program belongs to the system's installation,
// in the user's own log folder, and the file and the callback are told so
// first. Without either, lines reach the callback alone and every further
// line tries again.
bool open_file() {
    LogState& s = state();
    if (s.file) return true;
    const std::string beside = beside_path();
    const bool installed = !logs_beside();
    if (!installed) {
        // Mode "wb" empties an existing file, so each opening starts a fresh log.
        s.file = vsp::open_file(beside, "wb");
        s.path = beside;
        if (s.file) return true;
    }
    const std::string elsewhere = elsewhere_path();
    if (!elsewhere.empty()) s.file = vsp::open_file(elsewhere, "wb");
    s.path = elsewhere;
    const std::string nor = elsewhere.empty() ? std::string("a file in the user's log folder") : elsewhere;
    // The note is written directly because write would call open_file again and, with no file to
    // be had, never come to an end.
    std::string note;
    if (installed) {
        note = s.file ? library_line(VS_LOG_INFO, "the log is " + elsewhere)
                      : library_line(VS_LOG_WARN, nor + " cannot be written; lines reach the debug callback only");
    } else {
        note = s.file ? library_line(VS_LOG_WARN, beside + " cannot be written; the log is " + elsewhere)
                      : library_line(VS_LOG_WARN,
                                     beside + " cannot be written, nor " + nor + "; lines reach the debug callback only");
    }
    if (s.file) {
        std::fwrite(note.data(), 1, note.size(), s.file);
        std::fwrite("\r\n", 1, 2, s.file);
    }
    // Without a file each further line comes through here again; the mark keeps the callback from
    // hearing the same note every time.
    if (!s.told_where) {
        s.told_where = true;
        if (s.callback) s.callback(VS_LOG_INFO, vsp::to_caller(note).c_str());
    }
    return s.file != nullptr;
}

void close_file() {
    LogState& s = state();
    // Reset even when no file is open, since a log that reached the callback alone has set these
    // marks too.
    s.started = false;
    s.told_where = false;
    if (!s.file) return;
    std::fflush(s.file);
    std::fclose(s.file);
    s.file = nullptr;
}

std::string build_line(std::uint32_t level, const std::string& text) {
    LogState& s = state();
    std::string line;
    if (s.time_stamps) {
        char stamp[32];
        // Milliseconds since start, padded to eight digits: 1234 gives "00001234 - ". The filler
        // used without stamps has the same width.
        std::snprintf(stamp, sizeof stamp, "%08llu - ",
                      static_cast<unsigned long long>(vsp::tick_ms() - s.start_ms));
        line = stamp;
    } else {
        line = "xxxxxxxx - ";
    }
    line += tag(level);
    if (!s.satellite_line) line += "vsLibrary   - ";
    line += text;
    return line;
}

}  // namespace

bool on() { return state().on; }
std::uint32_t level() { return state().level; }

void write(std::uint32_t level, const std::string& text) {
    LogState& s = state();
    if (!passes(level)) return;
    // Set after the filter, so a line that was dropped does not let satellite lines through.
    s.started = true;
    const bool open = open_file();
    const std::string line = build_line(level, text);
    if (open) {
        const bool written = std::fwrite(line.data(), 1, line.size(), s.file) == line.size() &&
                             std::fwrite("\r\n", 1, 2, s.file) == 2 && std::fflush(s.file) == 0;
        if (!written) vsp::message_box("Exception writing to vsLibrary log file.", vsp::library_file_name());
    }
    // The callback gets VS_LOG_INFO for lines of every level; the real level can be read from the
    // tag in the text.
    if (s.callback) s.callback(VS_LOG_INFO, vsp::to_caller(line).c_str());
}

void satellite_sink(std::uint32_t level, const char* text) {
    LogState& s = state();
    if (!s.on || !s.started) return;
    s.satellite_line = true;
    write(level, text ? text : "");
    s.satellite_line = false;
}

void set_level(std::int32_t level, std::uint32_t call_entry) {
    LogState& s = state();
    s.level = static_cast<std::uint32_t>(level);
    // Level 0 with call_entry 1 leaves the call bit set, so logging is on although the level
    // passed was 0.
    if (call_entry == 1) s.level += VS_LOG_CALL;
    s.on = s.level != 0;
    set_satellite_debug(s.on ? &satellite_sink : nullptr);
    if (!s.on) close_file();
}

void install_callback(DebugCallback callback) {
    LogState& s = state();
    // Null skips the trial call and removes the current callback.
    if (callback) {
        // A callback that fails on this first call is not installed.
        try {
            callback(VS_LOG_INFO, "Installing vsLibrary debug hook.");
        } catch (...) {
            return;
        }
    }
    s.callback = callback;
    if (s.on) write(VS_LOG_INFO, "Installing vsLibrary debug hook.");
}

void set_time_stamps(bool on) { state().time_stamps = on; }

void start() {
    state().start_ms = vsp::tick_ms();
    set_level(0, 0);
}

void close() {
    LogState& s = state();
    if (!s.file && !s.started) return;
    s.level = 0;
    s.on = false;
    s.callback = nullptr;
    close_file();
}

std::string file_path() {
    const LogState& s = state();
    // An open file may be the one in the user's folder, so its stored path comes first. Otherwise
    // the choice follows the same order as open_file.
    if (s.file) return s.path;
    const std::string beside = beside_path();
    return logs_beside() && vsp::file_writable(beside) ? beside : elsewhere_path();
}

std::string program_folder() { return vsp::folder_of(vsp::executable_path()); }

}  // namespace vs::lib::log
