// vsctl's commands, and the pieces they share: arguments, limits, drive
// voltages and the ready poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vsLibrary.h"

namespace vsctl {

struct Options;
class LogFollower;
class Timing;

// The whole program: parses the command line, runs the command, and returns
// the exit status.
int vsctl_main(int argc, char** argv);

int command_list(const Options& options, const LogFollower& log);
int command_info(const Options& options, const LogFollower& log);
int command_move(const Options& options, const LogFollower& log);
int command_shutter(const Options& options, const LogFollower& log);
int command_scan(const Options& options, const LogFollower& log);
int command_run(const Options& options, const LogFollower& log);
int command_doctor(const Options& options, const LogFollower& log);

// An optional leading interface name, then the values named in `names`, of
// which the first `required` must be given. A first argument that reads like
// a number is a value. 0, or the usage error's status.
struct Arguments {
    std::string name;
    std::vector<std::string> values;
};
int split_arguments(const std::vector<std::string>& args, const std::vector<const char*>& names, std::size_t required,
                    Arguments& out);

// No band is wider than the library's wavelength range.
constexpr double kMaxBandwidth = VS_MAX_WAVELENGTH;

// The number, or nothing after its refusal was reported.
std::optional<double> read_number(const char* what, const std::string& text, double min, double max,
                                  const char* unit);

// What the current interface reports about itself.
struct Limits {
    std::uint32_t handle = 0;
    std::uint32_t lines = 0;
    std::uint32_t in_driven = 0;
    std::uint32_t out_driven = 0;
    double min_wave = 0, max_wave = 0;
    double min_in = 0, max_in = 0;
    double min_out = 0, max_out = 0;
};
int read_limits(Limits& limits);

// "" when the interface takes these values, else why not, naming the
// arguments they came from.
struct Checked {
    const char* wavelength;
    const char* in_bandwidth;
    const char* out_bandwidth;
};
std::string check_params(const std::string& name, const Limits& limits, const Checked& what, double wavelength,
                         double in_bandwidth, double out_bandwidth);

// The voltages and slit widths the library sends for these values; NaN for
// any it cannot convert.
struct Drive {
    double grating_v, in_width, out_width, in_v, out_v;
};
Drive drive_values(double wavelength, double in_bandwidth, double out_bandwidth);

// Polls the ready flags from `from` until all three are set, or until one
// more poll would end after `until`, or a stop is asked for.
struct ReadyPoll {
    unsigned result = 0;  // of the failing vs_Get_Ready, else 0
    bool ready = false;
    std::int64_t at = 0;  // counter when ready was seen
};
ReadyPoll poll_ready(Timing& timing, std::int64_t from, std::int64_t until);

}  // namespace vsctl
