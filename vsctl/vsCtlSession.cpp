/*
 * Holds the state that vsctl's commands share across the process (the stop signal, the first
 * failed write, the last reported error) and turns failures into a message on standard error and
 * an exit status. A signal handler only stores the signal's number; running commands find it by
 * asking stop_requested(), which also turns true after a failed write. Interfaces are listed,
 * chosen by name, opened and closed in that order, each call returning kSuccess or the status of a
 * failure it has already reported. While a LogFollower that is switched on lives, the library's
 * log lines go to standard error.
 */
#include "vsCtlSession.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "vsDoctor.h"
#include "vsPlatform.h"
#if !defined(_WIN32)
#include "vsMessageQueue.h"
#endif

namespace vsctl {

namespace {

struct CodeName {
    vs_Result code;
    const char* name;
};
// The list passes each code as a name and a message; only the name is kept, once as the value and
// once, through #, as text.
#define VS_CODE_NAME(name, message) {name, #name},
const CodeName kCodeNames[] = {VS_RESULT_CODE_LIST(VS_CODE_NAME)};
#undef VS_CODE_NAME

// The library's messages break lines with CR LF.
std::string plain_lines(const char* text) {
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c)
        if (*c != '\r') out += *c;
    return out;
}

// Written in a signal handler, which may use an atomic only if it is lock-free. 0 means no signal
// so far, and a later signal replaces an earlier one.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signal) { g_stop_signal.store(signal, std::memory_order_relaxed); }

// The first write that failed.
struct WriteFault {
    std::string what;
    int error = 0;  // errno
};
WriteFault g_write_fault;

Reported g_last_error;

// --- Log forwarding: the callback is a plain function, so its state is here.
bool g_skip_bare_line = false;
bool g_time_stamps = false;

// "14:03:07.412", local time.
std::string time_of_day() {
    using namespace std::chrono;
    // Seconds and milliseconds come from this one reading, so they cannot fall on either side of a
    // second's turn.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    if (const std::tm* t = std::localtime(&seconds)) local = *t;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

void forward_log_line(std::uint32_t, const char* text) {
    // Installing a callback first hands it the bare text; the same text
    // follows as a whole log line when the library can write its log.
    if (g_skip_bare_line) {
        g_skip_bare_line = false;
        return;
    }
    // Lines without the library's own stamp start with "xxxxxxxx".
    if (g_time_stamps && std::strncmp(text, "xxxxxxxx", 8) == 0) {
        std::fputs(time_of_day().c_str(), stderr);
        // The time takes the place of these eight characters, and the rest of the line follows it
        // unchanged.
        text += 8;
    }
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

std::string result_name(vs_Result code) {
    for (const CodeName& c : kCodeNames)
        if (c.code == code) return c.name;
    return "result " + std::to_string(code);
}

// Prints the message, keeps it for last_error() with no call and vs_No_Error, and returns the exit
// status, so that callers can report and leave in one return statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "vsctl: %s\n", message.c_str());
    g_last_error = {{}, vs_No_Error, message};
    return kUsageError;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "vsctl: %s\n", message.c_str());
    g_last_error = {{}, vs_No_Error, message};
    return kLibraryError;
}

const Reported& last_error() { return g_last_error; }

void print_driver_reports() {
    // Each call takes one report off the queue; a bound guards against a
    // satellite whose count never falls.
    for (int i = 0; i < 100 && vs_Num_Driver_Errors() > 0; ++i) {
        const char* text = vs_Last_Driver_Error();
        if (!text) break;
        std::fprintf(stderr, "vsctl: driver report: %s\n", plain_lines(text).c_str());
    }
}

int library_error(const std::string& call, vs_Result code) {
    g_last_error = {call, code, plain_lines(vs_Char_Error_String(code))};
    std::fprintf(stderr, "vsctl: %s failed: %s (%u): %s\n", call.c_str(), result_name(code).c_str(),
                 static_cast<unsigned>(code), plain_lines(vs_Char_Error_String(code)).c_str());
    if (code == vs_Err_No_IO_Library)
        std::fprintf(stderr, "vsctl: no %s beside vsctl, in %s or in %s (vsctl --log list names each folder searched)\n",
                     vsp::satellite_pattern(), vsp::windows_directory().c_str(), vsp::system_directory().c_str());
    print_driver_reports();
    return kLibraryError;
}

void install_stop_handlers() {
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#ifdef SIGHUP
    std::signal(SIGHUP, on_stop_signal);
#endif
#ifdef SIGPIPE
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the
    // process, so a command can still close the interface.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int stop_signal() { return g_stop_signal.load(std::memory_order_relaxed); }

void note_write_failure(const std::string& what, int error) {
    // The first fault stays. An error of 0 is stored as EIO below, because 0 in g_write_fault
    // means that nothing failed.
    if (g_write_fault.error != 0) return;
    g_write_fault.what = what;
    g_write_fault.error = error != 0 ? error : EIO;
}

bool flush_output(std::FILE* stream, const std::string& what) {
    errno = 0;
    // ferror() stays set after a failed fputs or fprintf, so those need no check of their own.
    // Even a good flush returns false if an earlier write failed, on this stream or another.
    if (std::fflush(stream) == 0 && !std::ferror(stream)) return !write_failed();
    note_write_failure(what, errno);
    return false;
}

bool write_failed() { return g_write_fault.error != 0; }

bool stop_requested() { return stop_signal() != 0 || write_failed(); }

int report_write_failure(long long steps) {
    if (!write_failed()) return kSuccess;
    std::fprintf(stderr, "vsctl: writing %s failed after step %lld: %s\n", g_write_fault.what.c_str(), steps,
                 std::strerror(g_write_fault.error));
#if defined(EPIPE) && defined(SIGPIPE)
    // The status a shell shows for a process ended by SIGPIPE: 128 + 13 = 141 where the signal is
    // 13.
    if (g_write_fault.error == EPIPE) return 128 + SIGPIPE;
#endif
    return kLibraryError;
}

// Ctrl-C is SIGINT, 2, so the status is 130. Call this only once stop_signal() is not 0; otherwise
// the result is a bare 128.
int stopped_status() { return 128 + stop_signal(); }

void pump_messages() {
#if defined(_WIN32)
    vsp::pump_messages();
#else
    vsp_pump_messages();
#endif
}

LogFollower::LogFollower(const LogSettings& settings) : settings_(settings) {
    if (!settings_.on) return;
    // Level 3 lets the library pass on its INFO line about the new callback,
    // and where its log file is when it cannot write it beside vsctl.
    vs_Set_Debug_Level(3, 0);
    g_time_stamps = settings_.time_stamps;
    // Set before the install because the bare text arrives during it, and cleared afterwards so
    // that the first real line is not swallowed when no bare text came.
    g_skip_bare_line = true;
    vs_Install_Debug_Callback(forward_log_line);
    g_skip_bare_line = false;
    apply();
}

LogFollower::~LogFollower() {
    if (settings_.on) vs_Install_Debug_Callback(nullptr);
}

void LogFollower::apply() const {
    if (settings_.on) vs_Set_Debug_Level(settings_.level, settings_.calls ? 1 : 0);
}

int list_interfaces(const LogFollower& log, std::vector<std::string>& names) {
    names.clear();
    char buffer[256];
    const vs_Result result = vs_Query_IO(0, buffer, sizeof buffer);
    // Sets the wanted log level again before the result is tested, so a failed query is covered
    // too.
    log.apply();
    if (result != vs_No_Error) return library_error("vs_Query_IO", result);
    // vsctl lists before it opens anything, so every interface counted is in
    // the list; asking beyond it would log an error.
    const std::uint32_t count = vs_Count_IO();
    for (std::uint32_t i = 1; i <= count; ++i) {
        const char* name = vs_Name_IO(i);
        if (!name) break;
        names.emplace_back(name);
    }
    return kSuccess;
}

// Takes the requested name, else the settings file's default, else the first interface listed. A
// name has to match exactly, and one that does not is a usage error that lists the choices; it is
// never replaced by another interface. chosen is left alone on failure.
int choose_interface(const LogFollower& log, const std::string& requested, std::string& chosen) {
    std::vector<std::string> names;
    if (const int status = list_interfaces(log, names)) return status;
    std::string wanted = requested;
    std::string origin = "no interface named";
    if (wanted.empty()) {
        wanted = vsx_Default_IO_Name();  // as the query just loaded it
        origin = "the settings file's default interface is";
    }
    if (wanted.empty()) {
        if (names.empty()) return failure("no interface is offered: no satellite found one");
        chosen = names.front();
        return kSuccess;
    }
    for (const std::string& name : names)
        if (name == wanted) {
            chosen = name;
            return kSuccess;
        }
    std::string message = origin + " \"" + wanted + "\"; ";
    if (names.empty()) return usage_error(message + "no interface is offered at all");
    message += "the interfaces are:";
    for (const std::string& name : names) message += "\n  " + name;
    return usage_error(message);
}

int open_interface(const std::string& name) {
    const vs_Result result = vs_Open_IO(0, name.c_str());
    if (result != vs_No_Error) return library_error("vs_Open_IO(\"" + name + "\")", result);
    return kSuccess;
}

int close_interface() {
    const vs_Result result = vs_Close_IO();
    if (result != vs_No_Error) return library_error("vs_Close_IO", result);
    return kSuccess;
}

std::string satellite_name(std::uint32_t handle) { return vsd::satellite_name(handle); }

// Copies well-formed UTF-8 as it is and turns any other byte into the character of the same
// number, as in Latin-1, so the result is valid UTF-8 whatever comes in.
std::string utf8_text(const std::string& text) {
    std::string out;
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length of a well-formed UTF-8 sequence starting here, or 0.
        std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        for (std::size_t k = 1; k < length; ++k)
            if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) length = 0;
        if (length > 2) {
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            const unsigned char second = byte(i + 1);
            // The second byte is enough to tell: E0 80 80 is overlong, and ED A0 80 would be the
            // surrogate U+D800.
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
                (c == 0xF4 && second > 0x8F))
                length = 0;
        }
        if (length == 0) {
            // A lone E9 becomes C3 A9. Only that one byte is used up, so the next is tried as a
            // fresh start.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace vsctl
