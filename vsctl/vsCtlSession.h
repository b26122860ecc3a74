// What every vsctl command shares: exit statuses and error reports, stopping
// on Ctrl-C, following the library's log, the message queue that keeps USB
// controllers alive, and choosing, opening and closing an interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vsLibrary.h"

namespace vsctl {

constexpr int kSuccess = 0;
constexpr int kLibraryError = 1;
constexpr int kUsageError = 2;

// "vsctl: " + message on standard error; returns kUsageError, or for a
// failure that is not the user's, kLibraryError.
int usage_error(const std::string& message);
int failure(const std::string& message);
// The failed call, the code's name and message, then the driver reports, on
// standard error; returns kLibraryError.
int library_error(const std::string& call, vs_Result code);
void print_driver_reports();
// What the last error report said, for JSON output.
struct Reported {
    std::string call;  // the failed library call; "" for vsctl's own errors
    vs_Result code = vs_No_Error;
    std::string message;  // the code's message, or vsctl's own
};
const Reported& last_error();
std::string result_name(vs_Result code);  // "vs_Err_Invalid_Wavelength", or the number

// --- Stopping ------------------------------------------------------------------

// Ctrl-C, SIGTERM and SIGHUP (a closed terminal or SSH session) only set a
// flag, which the commands read between steps. SIGPIPE is ignored: a write to
// a closed pipe fails instead, and flush_output() turns that into a stop.
void install_stop_handlers();
int stop_signal();  // 0 until one arrived
int stopped_status();  // 128 + the signal

// --- Output ----------------------------------------------------------------------

// Flushes `stream` and checks it. On the first failure notes it, naming the
// file as `what`, and asks the command to stop; a closed pipe counts as
// SIGPIPE. False once any write has failed.
bool flush_output(std::FILE* stream, const std::string& what);
void note_write_failure(const std::string& what, int error);
// Reports the noted failure, "writing FILE failed after step N: reason", and
// returns the exit status: 128 + SIGPIPE for a closed pipe, else 1. Returns
// 0 when every write succeeded.
int report_write_failure(long long steps);
bool write_failed();
// A signal arrived or a write failed: the command ends after this step.
bool stop_requested();

// --- Message queue -----------------------------------------------------------------

// Runs the due timers of this thread (the USB satellite's keep-alive among
// them); the thread that loaded the library must call it while it waits.
void pump_messages();

// --- Log -----------------------------------------------------------------------------

struct LogSettings {
    bool on = false;
    std::int32_t level = 3;
    bool calls = false;
    bool time_stamps = false;  // the time of day where the library writes none
};

// Forwards the library's log lines to standard error for the life of the
// object. Loading the interface setup may change the library's level, so the
// follower sets it again after each interface query.
class LogFollower {
public:
    explicit LogFollower(const LogSettings& settings);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;
    void apply() const;

private:
    LogSettings settings_;
};

// --- Interfaces --------------------------------------------------------------------

// The interfaces the library lists, from a fresh query. 0, or the exit status after the
// error is reported.
int list_interfaces(const LogFollower& log, std::vector<std::string>& names);

// The interface a command acts on: `requested`, or when it is empty the
// settings file's default, else the first listed. Refuses names nobody offers.
int choose_interface(const LogFollower& log, const std::string& requested, std::string& chosen);

int open_interface(const std::string& name);
int close_interface();

// Satellite id (low 16 bits of a handle) and its module name when known.
std::string satellite_name(std::uint32_t handle);

// The text as UTF-8: bytes that are not taken as Latin-1.
std::string utf8_text(const std::string& text);

}  // namespace vsctl
