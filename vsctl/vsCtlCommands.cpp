// Parsing and dispatch, the shared pieces, and the short commands: list,
// info, move, shut and open.
#include "vsCtlCommands.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "vsClock.h"
#include "vsCtlCli.h"
#include "vsCtlNumbers.h"
#include "vsCtlSession.h"
#include "vsCtlTiming.h"
#include "vsLibrary.h"

namespace vsctl {

namespace {

// Marks a value the library could not convert. It is shown as "-" in text by volts() and as null
// in JSON by number_or_null().
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used when IN_BW is not given. OUT_BW has no default of its own: it follows whatever IN_BW came
// to.
constexpr double kDefaultBandwidth = 2.0;

// 1.5 gives "1.500000" and NaN gives "-". The unit is left to the caller.
std::string volts(double value) { return std::isnan(value) ? "-" : fixed(value, 6); }

// --- list and info -----------------------------------------------------------------

struct Described {
    std::string name;
    Limits limits;
    // Grating voltages at the two ends of the wavelength range. They stay NaN unless describe()
    // has read the limits and the conversion worked.
    double grating_v_min = kNaN;
    double grating_v_max = kNaN;
};

// Opens `name`, reads what it reports, and closes it again.
int describe(const std::string& name, Described& out) {
    // Set before anything can fail, so the entry has its name even when the interface does not
    // open. A failed open returns at once, with nothing to close.
    out.name = name;
    if (const int status = open_interface(name)) return status;
    int status = read_limits(out.limits);
    if (status == kSuccess) {
        // Only the grating voltage is kept from each call. The narrowest bandwidths merely fill
        // the other two arguments, and the slit values are dropped. The conversions name no
        // interface, so they have to run before the close below.
        out.grating_v_min = drive_values(out.limits.min_wave, out.limits.min_in, out.limits.min_out).grating_v;
        out.grating_v_max = drive_values(out.limits.max_wave, out.limits.min_in, out.limits.min_out).grating_v;
    }
    // Closes also when the limits could not be read. The earlier failure is the one returned, and
    // the status of the close counts only when the reading succeeded.
    const int closed = close_interface();
    return status != kSuccess ? status : closed;
}

std::string driven(std::uint32_t flag) { return flag ? "driven" : "not driven"; }

std::string describe_text(const Described& d) {
    const Limits& l = d.limits;
    // "0x" and eight hex digits take 10 characters and the terminator one more, so 16 is enough
    // for any 32-bit handle.
    char handle[16];
    std::snprintf(handle, sizeof handle, "0x%08X", static_cast<unsigned>(l.handle));
    return d.name + "\n" +                                                                                 //
           "  satellite   " + satellite_name(l.handle) + ", handle " + handle + "\n" +                     //
           "  grating     " + std::to_string(l.lines) + " lines/mm, " + volts(d.grating_v_min) + " to " +  //
           volts(d.grating_v_max) + " V\n" +                                                               //
           "  wavelength  " + shortest(l.min_wave) + " to " + shortest(l.max_wave) + " nm\n" +             //
           "  in slit     " + shortest(l.min_in) + " to " + shortest(l.max_in) + " nm, " + driven(l.in_driven) +
           "\n" +  //
           "  out slit    " + shortest(l.min_out) + " to " + shortest(l.max_out) + " nm, " + driven(l.out_driven) +
           "\n";
}

using Json = nlohmann::ordered_json;

// JSON has no NaN, so a voltage that could not be converted becomes null and its key stays in
// place.
Json number_or_null(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// The same facts as describe_text(), with the units in the key names and the driven flags as
// booleans. The ordered type keeps the keys in the order written here.
Json describe_json(const Described& d) {
    const Limits& l = d.limits;
    const auto range = [](double min, double max) { return Json{{"min", min}, {"max", max}}; };
    // The satellite's id is the low 16 bits of the handle: 0x00020003 would give id 3, while
    // "handle" carries the whole number.
    return Json{{"name", utf8_text(d.name)},
                {"satellite", {{"id", l.handle & 0xFFFFu}, {"module", satellite_name(l.handle)}}},
                {"handle", l.handle},
                {"grating_lines", l.lines},
                {"wavelength_nm", range(l.min_wave, l.max_wave)},
                {"grating_v", {{"min", number_or_null(d.grating_v_min)}, {"max", number_or_null(d.grating_v_max)}}},
                {"in_slit", {{"bandwidth_nm", range(l.min_in, l.max_in)}, {"driven", l.in_driven != 0}}},
                {"out_slit", {{"bandwidth_nm", range(l.min_out, l.max_out)}, {"driven", l.out_driven != 0}}}};
}

// The last error reported: the library call with its code, or vsctl's text.
Json error_json() {
    const Reported& e = last_error();
    // An empty call marks an error that did not come from a library function, so there is no code
    // or result name to give.
    if (e.call.empty()) return Json{{"message", utf8_text(e.message)}};
    return Json{{"call", utf8_text(e.call)}, {"code", e.code}, {"name", result_name(e.code)}, {"message", e.message}};
}

// Indents by two and leaves non-ASCII text unescaped. With the replace handler, bytes that are not
// valid UTF-8 become the replacement character; the default handler would throw.
void print_json(const Json& json) {
    std::printf("%s\n", json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// --- shutters ----------------------------------------------------------------------

struct Shutter {
    const char* word;
    // The function's name as text, for the error report, so it must match the pointer beside it.
    const char* call;
    // Takes 1 to shut and 0 to open, so one table serves both commands.
    vs_Result (*shut)(std::uint32_t);
    const char* text;
};
const Shutter kShutters[] = {
    {"grating", "vs_Shut_Grating", vs_Shut_Grating, "the grating"},
    {"in", "vs_Shut_In_Slit", vs_Shut_In_Slit, "the input slit"},
    {"out", "vs_Shut_Out_Slit", vs_Shut_Out_Slit, "the exit slit"},
    {"both", "vs_Shut_Both_Slits", vs_Shut_Both_Slits, "both slits"},
};

}  // namespace

// --- Shared pieces -------------------------------------------------------------------

int split_arguments(const std::vector<std::string>& args, const std::vector<const char*>& names, std::size_t required,
                    Arguments& out) {
    // Index of the first value: 1 after an interface name, else 0. For move, {"vis", "550"} gives
    // the name "vis" and one value, while {"550", "2"} gives no name and two values.
    std::size_t first = 0;
    if (!args.empty() && !looks_like_number(args.front())) {
        out.name = args.front();
        first = 1;
    }
    // When no name was found, out.name is left as it came in, so callers pass a fresh Arguments.
    out.values.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    if (out.values.size() > names.size()) return usage_error("too many arguments; see --help");
    if (out.values.size() < required) {
        // The count of values given is also the index of the first one missing: move without
        // values reports "missing WAVELENGTH". This needs `required` to be no larger than the
        // number of names.
        std::string missing = std::string("missing ") + names[out.values.size()];
        // A mistyped number such as "55O" does not look like a number and is taken as the name.
        // Saying so explains why the value is reported missing.
        if (!out.name.empty()) missing += " (\"" + out.name + "\" was taken as the interface name)";
        return usage_error(missing);
    }
    return kSuccess;
}

std::optional<double> read_number(const char* what, const std::string& text, double min, double max,
                                  const char* unit) {
    NumberArgument number = number_argument(what, text, min, max, unit);
    // The status from usage_error() is dropped because the return type has no room for it. Callers
    // turn an empty result into kUsageError themselves.
    if (!number.value) usage_error(number.error);
    return number.value;
}

// Reads from the interface that is open now and stops at the first call that fails. The fields
// after that one keep their old values, so `l` is complete only when the result is kSuccess.
int read_limits(Limits& l) {
    struct Getter {
        const char* call;
        vs_Result (*get)(double*);
        double* value;
    };
    const Getter getters[] = {{"vs_Min_Wavelength", vs_Min_Wavelength, &l.min_wave},
                              {"vs_Max_Wavelength", vs_Max_Wavelength, &l.max_wave},
                              {"vs_Min_InSlit", vs_Min_InSlit, &l.min_in},
                              {"vs_Max_InSlit", vs_Max_InSlit, &l.max_in},
                              {"vs_Min_OutSlit", vs_Min_OutSlit, &l.min_out},
                              {"vs_Max_OutSlit", vs_Max_OutSlit, &l.max_out}};
    for (const Getter& g : getters)
        if (const vs_Result r = g.get(g.value)) return library_error(g.call, r);
    if (const vs_Result r = vs_Get_Handle(&l.handle)) return library_error("vs_Get_Handle", r);
    if (const vs_Result r = vs_Grating_Lines(&l.lines)) return library_error("vs_Grating_Lines", r);
    if (const vs_Result r = vs_Slits_Driven(&l.in_driven, &l.out_driven)) return library_error("vs_Slits_Driven", r);
    return kSuccess;
}

std::string check_params(const std::string& name, const Limits& l, const Checked& what, double wavelength,
                         double in_bandwidth, double out_bandwidth) {
    const auto outside = [&name](const char* argument, double value, const char* limits, double min, double max) {
        return std::string(argument) + ": " + shortest(value) + " nm is outside the " + limits + " of \"" + name +
               "\": " + shortest(min) + " to " + shortest(max) + " nm";
    };
    // The limits come first because they can name the one argument at fault and its range. Both
    // ends are allowed: with limits of 200 to 800 nm, 200 passes and 199.9 is refused.
    if (wavelength < l.min_wave || wavelength > l.max_wave)
        return outside(what.wavelength, wavelength, "limits", l.min_wave, l.max_wave);
    if (in_bandwidth < l.min_in || in_bandwidth > l.max_in)
        return outside(what.in_bandwidth, in_bandwidth, "input slit's limits", l.min_in, l.max_in);
    if (out_bandwidth < l.min_out || out_bandwidth > l.max_out)
        return outside(what.out_bandwidth, out_bandwidth, "exit slit's limits", l.min_out, l.max_out);
    // Each value is within its own limits by now, so this asks the library about the three
    // together. The message therefore quotes them all, under the wavelength's argument name.
    if (const vs_Result r = vs_Valid_Params(wavelength, in_bandwidth, out_bandwidth))
        return std::string(what.wavelength) + ": " + shortest(wavelength) + " nm with bandwidths " +
               shortest(in_bandwidth) + " and " + shortest(out_bandwidth) + " nm is refused: " + result_name(r) +
               ": " + vs_Char_Error_String(r);
    return {};
}

// The library converts in place: each call reads its input from the variable it then overwrites. A
// failed call may not leave its input behind as if it were a result, so each failure is turned
// into NaN.
Drive drive_values(double wavelength, double in_bandwidth, double out_bandwidth) {
    // The fields start as inputs, not results: grating_v holds the wavelength, and in_width and
    // out_width hold the bandwidths. Only in_v and out_v start as NaN, which they keep if the
    // width cannot be found.
    Drive d{wavelength, in_bandwidth, out_bandwidth, kNaN, kNaN};
    if (vs_Wavelength_To_Voltage(&d.grating_v) != vs_No_Error) d.grating_v = kNaN;
    if (vs_In_Slit_Bandwidth_To_Width(wavelength, &d.in_width) != vs_No_Error) d.in_width = kNaN;
    if (vs_Out_Slit_Bandwidth_To_Width(wavelength, &d.out_width) != vs_No_Error) d.out_width = kNaN;
    if (!std::isnan(d.in_width)) {
        // A slit takes two steps, bandwidth to width and then width to voltage. The second works
        // on a copy, so that the width is still there to be shown.
        d.in_v = d.in_width;
        if (vs_In_Slit_Width_To_Voltage(&d.in_v) != vs_No_Error) d.in_v = kNaN;
    }
    if (!std::isnan(d.out_width)) {
        d.out_v = d.out_width;
        if (vs_Out_Slit_Width_To_Voltage(&d.out_v) != vs_No_Error) d.out_v = kNaN;
    }
    return d;
}

ReadyPoll poll_ready(Timing& timing, std::int64_t from, std::int64_t until) {
    ReadyPoll poll;
    // Zero until a poll has been timed, so the first one is held back only by the margin.
    std::int64_t cost = 0;
    // A poll must not run into the next deadline: twice the last one's cost
    // and 20 us are kept free before it.
    const std::int64_t margin = timing.ticks(0.02);
    for (;;) {
        const std::int64_t before = timing.now();
        // If the last poll took 150 us, the next must start at least 320 us before `until`. Time
        // running out and a stop both return with `ready` false and `result` 0, so the caller has
        // to ask which it was.
        if (before + 2 * cost + margin > until || stop_requested()) return poll;
        std::uint32_t grating = 0, in_slit = 0, out_slit = 0;
        poll.result = vs_Get_Ready(&grating, &in_slit, &out_slit);
        const std::int64_t after = timing.now();
        cost = after - before;
        if (poll.result != vs_No_Error) return poll;
        // All three flags must be set in the same poll; flags seen in earlier polls do not count.
        if (grating && in_slit && out_slit) {
            poll.ready = true;
            // The counter after the call, so the time reported includes the poll that saw the
            // flags.
            poll.at = after;
            return poll;
        }
        // Close polling while a settle is likely, then at 1 ms with the queue
        // pumped, so that a long wait neither spins nor starves the keep-alive.
        if (timing.ms(after - from) > 10 && timing.ms(until - after) > 2) {
            // Reached only after the first 10 ms and with more than 2 ms left, so a sleep of 1 ms
            // does not by itself use up the remaining time.
            timing.keep_alive();
            timing.clock().sleep_ms(1);
        } else {
            // Used early, where a sleep of 1 ms would blur the measured settling time, and again
            // close to the deadline.
            timing.clock().sleep_ms(0);
        }
    }
}

// --- Commands -----------------------------------------------------------------------

int command_list(const Options& o, const LogFollower& log) {
    if (!o.args.empty()) return usage_error("list takes no arguments; see --help");
    std::vector<std::string> names;
    Json json{{"interfaces", Json::array()}};
    if (const int status = list_interfaces(log, names)) {
        // Null, not an empty array, so that a reader can tell a failed listing from one that found
        // no interfaces.
        if (o.json) print_json({{"interfaces", nullptr}, {"error", error_json()}});
        return status;
    }
    int status = kSuccess;
    for (const std::string& name : names) {
        // Without --all the entry stays at just the name. With it, describe_json() replaces the
        // whole entry, and its result carries the name as well.
        Json entry{{"name", utf8_text(name)}};
        if (o.all) {
            Described d;
            if (const int s = describe(name, d)) {
                // One interface that fails does not end the loop. The exit status is that of the
                // last one that failed, and a later success does not clear it.
                status = s;
                entry["error"] = error_json();
                if (!o.json) std::printf("%s\n  (no details: see the error)\n", name.c_str());
            } else {
                entry = describe_json(d);
                if (!o.json) std::fputs(describe_text(d).c_str(), stdout);
            }
        } else if (!o.json) {
            std::printf("%s\n", name.c_str());
        }
        json["interfaces"].push_back(entry);
    }
    // Text is written as each interface is reached, but JSON waits until here so that the output
    // is a single document.
    if (o.json) print_json(json);
    return status;
}

int command_info(const Options& o, const LogFollower& log) {
    if (o.args.size() > 1) return usage_error("info takes at most one argument, NAME; see --help");
    // The versions and the settings file are shown also when no interface is.
    std::string name;
    Described d;
    // An empty string stands for no name given.
    int status = choose_interface(log, o.args.empty() ? std::string() : o.args.front(), name);
    // A close that fails counts as well: the interface is then shown as missing, with the error,
    // even though its limits were read.
    if (status == kSuccess) status = describe(name, d);
    const std::string settings = vsx_Settings_File();
    if (o.json) {
        Json json{{"vsctl", version_number()},
                  {"library_version", vs_Library_Version_Str()},
                  {"settings_file", settings.empty() ? Json(nullptr) : Json(utf8_text(settings))},
                  {"interface", status == kSuccess ? describe_json(d) : Json(nullptr)}};
        // Takes the error reported last, so nothing between the failure and this line may report
        // another.
        if (status != kSuccess) json["error"] = error_json();
        print_json(json);
    } else {
        // The strings built in the arguments live until the whole statement ends, so their c_str()
        // pointers stay valid while printf reads them.
        std::printf("%s\nvsLibrary %s\nsettings file: %s\n%s", version_text().c_str(), vs_Library_Version_Str(),
                    settings.empty() ? "none (the library's defaults)" : settings.c_str(),
                    status == kSuccess ? ("\n" + describe_text(d)).c_str() : "");
    }
    return status;
}

int command_move(const Options& o, const LogFollower& log) {
    Arguments a;
    if (const int status = split_arguments(o.args, {"WAVELENGTH", "IN_BW", "OUT_BW"}, 1, a)) return status;
    // Checked here against the library's widest range only. The interface's own limits are not
    // known until it is open, and check_params() applies them then.
    const auto wavelength = read_number("WAVELENGTH", a.values[0], VS_MIN_WAVELENGTH, VS_MAX_WAVELENGTH, "nm");
    if (!wavelength) return kUsageError;
    double in_bw = kDefaultBandwidth;
    if (a.values.size() > 1) {
        const auto value = read_number("IN_BW", a.values[1], 0, kMaxBandwidth, "nm");
        if (!value) return kUsageError;
        in_bw = *value;
    }
    // "550" gives 2 nm for both slits, "550 1" gives 1 nm for both, and "550 1 3" gives 1 nm in
    // and 3 nm out.
    double out_bw = in_bw;
    if (a.values.size() > 2) {
        const auto value = read_number("OUT_BW", a.values[2], 0, kMaxBandwidth, "nm");
        if (!value) return kUsageError;
        out_bw = *value;
    }
    double timeout_s = 5;
    // Read even without --wait, so a bad value is refused although nothing would use it.
    if (o.timeout) {
        const auto value = read_number("--timeout", *o.timeout, 0.001, 3600, "s");
        if (!value) return kUsageError;
        timeout_s = *value;
    }

    std::string name;
    // Every number has been read by now, so a mistake in the arguments ends the command before an
    // interface is opened.
    if (const int status = choose_interface(log, a.name, name)) return status;
    if (const int status = open_interface(name)) return status;
    Limits limits;
    if (const int status = read_limits(limits)) return status;
    if (const std::string refused = check_params(name, limits, {"WAVELENGTH", "IN_BW", "OUT_BW"}, *wavelength, in_bw, out_bw);
        !refused.empty())
        return usage_error(refused);  // left open: closing would move it

    Timing timing(vst::system_clock());
    // Taken before vs_Set_Params, so both times printed below include the library call itself.
    const std::int64_t start = timing.now();
    if (const vs_Result r = vs_Set_Params(*wavelength, in_bw, out_bw)) {
        library_error("vs_Set_Params", r);
        // The status of this close is dropped: the failed call has been reported and decides the
        // exit status.
        close_interface();
        return kLibraryError;
    }
    std::int64_t end = timing.now();
    ReadyPoll ready;
    if (o.wait) {
        // The timeout also runs from `start`, so time spent in vs_Set_Params counts against it. 5
        // s becomes ticks(5000), as ticks() takes milliseconds.
        ready = poll_ready(timing, start, start + timing.ticks(timeout_s * 1000));
        // Stays 0 when the interface was never seen ready; `end` is used after a wait only where
        // ready.ready is true.
        end = ready.at;
    }
    // Needs the interface still open, like the conversions in describe().
    const Drive d = drive_values(*wavelength, in_bw, out_bw);
    std::printf("%s: %s nm, bandwidths %s nm in, %s nm out\n", name.c_str(), shortest(*wavelength).c_str(),
                shortest(in_bw).c_str(), shortest(out_bw).c_str());
    std::printf("  grating   %s V\n  in slit   %s V (%s um)\n  out slit  %s V (%s um)\n", volts(d.grating_v).c_str(),
                volts(d.in_v).c_str(), fixed(d.in_width, 3).c_str(), volts(d.out_v).c_str(),
                fixed(d.out_width, 3).c_str());
    int status = kSuccess;
    if (!o.wait) {
        std::printf("  took      %s ms (the library call)\n", fixed(timing.ms(end - start), 3).c_str());
    } else if (ready.ready) {
        std::printf("  took      %s ms until ready\n", fixed(timing.ms(end - start), 3).c_str());
    } else if (ready.result != vs_No_Error) {
        // A wait that did not end in ready has three causes, tested in this order: a failed poll,
        // a stop by the user, and, when it was neither, the timeout.
        status = library_error("vs_Get_Ready", ready.result);
    } else if (stop_signal()) {
        status = stopped_status();
    } else {
        status = failure("\"" + name + "\" was not ready after " + shortest(timeout_s) + " s");
        print_driver_reports();
    }
    // Every outcome after a successful vs_Set_Params comes through here, so the interface is
    // closed after a timeout or a stop too.
    const int closed = close_interface();
    return status != kSuccess ? status : closed;
}

int command_shutter(const Options& o, const LogFollower& log) {
    const bool shut = o.command == Command::Shut;
    if (o.args.empty()) return usage_error("missing grating|in|out|both");
    if (o.args.size() > 2) return usage_error("too many arguments; see --help");
    const auto find = [](const std::string& word) -> const Shutter* {
        for (const Shutter& s : kShutters)
            if (word == s.word) return &s;
        return nullptr;
    };
    // NAME first; the older order, the shutter first, where it is clear.
    std::string requested;
    // "vis in" finds the shutter in the last word. "in vis" does not, so the first word is tried
    // and the two change places. In "in out" both words are shutters and the last wins: the exit
    // slit of an interface named "in".
    const Shutter* shutter = find(o.args.back());
    if (o.args.size() == 2) {
        requested = o.args.front();
        if (!shutter && find(o.args.front())) {
            shutter = find(o.args.front());
            requested = o.args.back();
        }
    }
    if (!shutter) return usage_error("\"" + o.args.back() + "\" is none of grating, in, out, both");

    std::string name;
    if (const int status = choose_interface(log, requested, name)) return status;
    if (const int status = open_interface(name)) return status;
    int status = kSuccess;
    // A failure is reported with its argument, as in "vs_Shut_In_Slit(1)", and the interface is
    // still closed below.
    if (const vs_Result r = shutter->shut(shut ? 1 : 0))
        status = library_error(std::string(shutter->call) + (shut ? "(1)" : "(0)"), r);
    else
        std::printf("%s: %s %s\n", name.c_str(), shut ? "shut" : "opened", shutter->text);
    const int closed = close_interface();
    return status != kSuccess ? status : closed;
}

int vsctl_main(int argc, char** argv) {
    install_stop_handlers();
    Options o;
    // 0 and above is a finished exit status, so --help must return here as well as a usage error;
    // only -1 goes on.
    if (const int status = parse_command_line(argc, argv, o); status >= 0) return status;

    LogSettings settings;
    // --level, --calls and --timestamps each turn the log on, so --log is needed only when none of
    // them is given.
    settings.on = o.log || o.calls || o.time_stamps || o.level;
    settings.calls = o.calls;
    settings.time_stamps = o.time_stamps;
    if (o.level) {
        const auto level = read_number("--level", *o.level, 1, 4, "");
        if (!level) return kUsageError;
        // "2" and "2.0" pass, and "2.5" is refused here because the cast below would cut it to 2
        // without a word.
        if (*level != std::floor(*level)) return usage_error("--level: \"" + *o.level + "\" is not a whole number");
        settings.level = static_cast<std::int32_t>(*level);
    }
    // The commands hold this by reference, so it has to outlive them; it is destroyed when this
    // function returns.
    const LogFollower log(settings);

    switch (o.command) {
        case Command::List:
            return command_list(o, log);
        case Command::Info:
            return command_info(o, log);
        case Command::Move:
            return command_move(o, log);
        case Command::Shut:
        case Command::Open:
            return command_shutter(o, log);
        case Command::Scan:
            return command_scan(o, log);
        case Command::Run:
            return command_run(o, log);
        case Command::Doctor:
            return command_doctor(o, log);
    }
    // Each Command returns from the switch, so this is reached only by a value outside the enum.
    return kUsageError;
}

}  // namespace vsctl
