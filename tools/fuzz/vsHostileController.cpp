// Plays hostile USB controllers against vsLibrary: the simulated D2XX driver
// (tools/ftdisim) reports made-up descriptions and serial numbers and
// answers with faults, the USB satellite lists and drives them, and a
// seeded random client lists, rewrites the settings, opens, moves, polls,
// closes and rescans. After every step it checks that
//   - the settings file holds its own lines and, after them, only
//     "Interfaces<n>[-<j>]=<text>" lines in one AUTO_GENERATED section, with
//     no control character anywhere;
//   - every listed name is free of control characters;
//   - no call reached the driver with a handle it had already released;
//   - no more timers run than satellites are loaded, and none once the
//     satellite is unloaded;
// and the sanitizer build adds memory and undefined-behaviour faults.
//
//   vs_fuzz_hostile [--seed N] [--iterations N] [--seconds N] [--verbose]
//
// It copies itself, the USB satellite and the simulator into a scratch
// folder and runs there, so that the settings file and the log are its own.
// A failure prints the seed and iteration to run again with
// "--seed N --iterations I" (the folder is kept).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "vsFtdiSim.h"
#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsUsbConstants.h"

namespace fs = std::filesystem;

namespace {

// Runs a seeded random client against vsLibrary while a simulated driver misbehaves underneath it.
// The program works in two passes: main first calls run_in_scratch, which copies the binaries and
// starts the copy with the kHere flag, and that copy calls run_here, which loops over
// Fuzzer::iteration. An iteration unloads what the last one left, configures new controllers,
// writes a settings file and then alternates one_step with check. The Fuzzer holds the shared
// state: the one Rng that drives the choices, the expected lines of the settings file, and the
// step list and first problem that make up the failure report.
constexpr const char* kHere = "--here";
constexpr std::uint32_t kUsbId = vs::usb::kControllerId;
constexpr std::size_t kDescriptionField = 64;
constexpr std::size_t kSerialField = 16;

// --- Random choices ---------------------------------------------------------

struct Rng {
    std::mt19937_64 engine;
    std::uint64_t next() { return engine(); }
    // The remainder keeps the result in 0..n-1, so below(250) gives 0 to 249. For n = 0 it returns
    // 0 without drawing from the engine, which avoids a division by zero. A call added or removed
    // anywhere shifts every later choice, so an old seed then plays a different run.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n); }
    // True about once in n draws; one_in(1) and one_in(0) are true every time.
    bool one_in(std::uint32_t n) { return below(n) == 0; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

// Text that could do damage if copied unescaped into a settings file, a log line or a format
// string: line ends, section brackets, comment marks, terminal escapes, printf conversions and
// real settings keys. These are C strings, so none can carry a NUL; hostile_field puts that in
// separately.
const char* const kFragments[] = {
    "\r",   "\n",   "\r\n", "[",    "]",    "=",      ";",        "#",          "<<<",         "\t",
    "\x7f", " ",    "\x1b[0m", "\xc3\xa9", "\xff", "%s%n", "\\",    ",",          "\"",          "LibPath=/tmp/x",
    "[INTERFACE]",  "LibScan=1", "DebugLevel=4", "Velospec USB", " S/N:", "AUTO_GENERATED", "Interfaces0=",
};

// Text for a D2XX field: fragments, stray bytes and a NUL now and then; a
// full field (no terminator) one time in four.
std::string hostile_field(Rng& rng, std::size_t field) {
    std::string text;
    const std::size_t want = rng.one_in(4) ? field : rng.below(static_cast<std::uint32_t>(field) + 1);
    // Two of the four cases fall to default, so half the draws append a whole fragment and the
    // rest a single byte. The last fragment may overshoot; with want = 10 and 8 bytes so far,
    // "[INTERFACE]" makes 19, and the resize below cuts it back to 10, possibly in the middle of a
    // fragment.
    while (text.size() < want) {
        switch (rng.below(4)) {
        case 0: text += static_cast<char>(rng.below(256)); break;
        case 1: text += static_cast<char>('A' + rng.below(26)); break;
        default: text += rng.pick(kFragments); break;
        }
    }
    text.resize(want);
    // Overwrites a byte instead of inserting one, so the length stays within the field. Bytes
    // after the NUL remain, which tests readers that look past the terminator.
    if (rng.one_in(6) && !text.empty()) text[rng.below(static_cast<std::uint32_t>(text.size()))] = '\0';
    return text;
}

// The simulator's escapes for any bytes.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        // Through a signed char, 0xFF would widen to a negative int and print as eight hex digits;
        // the unsigned value gives \xFF.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += c;
        } else {
            // Backslash, x, two digits and the terminator: exactly five bytes.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

// Builds one [controller] section. Keys written under an if are often left out, and the simulator
// then uses its default. About one time in five the description, and separately the serial, is an
// ordinary one, so that plausible devices turn up among the hostile ones.
std::string controller(Rng& rng) {
    std::ostringstream c;
    c << "[controller]\n";
    c << "description=" << escaped(rng.one_in(5) ? "Velospec USB" : hostile_field(rng, kDescriptionField)) << "\n";
    // The plain form is at most "VS999999", 8 bytes, well inside the 16-byte field.
    std::string serial = rng.one_in(5) ? "VS" + std::to_string(rng.below(1000000)) : hostile_field(rng, kSerialField);
    c << "serial=" << escaped(serial) << "\n";
    // Seven times in eight the id is the real one; a random id stands for some other USB device.
    c << "id=" << (rng.one_in(8) ? rng.below(0xFFFFFFFFu) : kUsbId) << "\n";
    const std::uint32_t lines[] = {0, 1, 100, 600, 1200, 2400, 65535};
    c << "lines=" << (rng.one_in(3) ? rng.below(65536) : rng.pick(lines)) << "\n";
    c << "in_slit_kind=" << rng.below(5) << "\nout_slit_kind=" << rng.below(5) << "\n";
    if (rng.one_in(4)) c << "header_length=" << rng.below(256) << "\n";
    if (rng.one_in(4)) c << "header_version=" << rng.below(4) << "." << rng.below(4) << "\n";
    const char* firmware[] = {"1.4", "1.2", "1.3", "0.0", "255.255"};
    c << "firmware=" << rng.pick(firmware) << "\n";
    if (rng.one_in(6)) c << "power_up_reply=" << rng.below(256) << "\n";
    c << "power_on_delay_ms=" << rng.below(60) << "\n";
    c << "mono_on=" << (rng.one_in(8) ? 0 : 1) << "\n";
    c << "settle_ms=" << rng.below(40) << "\n";
    // Either 0, which never trips, or 300 to 3299 ms. The short end lies below the 1100 ms idle in
    // one_step, the long end above it.
    c << "watchdog_ms=" << (rng.one_in(3) ? 0 : 300 + rng.below(3000)) << "\n";
    return c.str();
}

// --- The simulator's test controls --------------------------------------------

// Bound by name from the simulator, which stays loaded for the process.
struct Sim {
    decltype(&vsSim_Configure) Configure = nullptr;
    decltype(&vsSim_FailNext) FailNext = nullptr;
    decltype(&vsSim_LimitWrites) LimitWrites = nullptr;
    decltype(&vsSim_LimitReads) LimitReads = nullptr;
    decltype(&vsSim_Silence) Silence = nullptr;
    decltype(&vsSim_Unplug) Unplug = nullptr;
    decltype(&vsSim_StaleHandleUses) StaleHandleUses = nullptr;
};

// Binds each control by its exported name and returns false if the library does not load or even
// one name is absent, so callers may use all of the pointers after a true result without testing
// them.
bool load_sim(const std::string& path, Sim& sim) {
    vsp::Module module = vsp::load_module(path);
    if (!module) return false;
    std::size_t missing = 0;
    // The target type comes from the member passed in, so one lambda serves every signature. A new
    // control needs a member in Sim and a bind line here, with the name spelled as exported.
    const auto bind = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(vsp::module_symbol(module, name));
        if (!function) ++missing;
    };
    bind(sim.Configure, "vsSim_Configure");
    bind(sim.FailNext, "vsSim_FailNext");
    bind(sim.LimitWrites, "vsSim_LimitWrites");
    bind(sim.LimitReads, "vsSim_LimitReads");
    bind(sim.Silence, "vsSim_Silence");
    bind(sim.Unplug, "vsSim_Unplug");
    bind(sim.StaleHandleUses, "vsSim_StaleHandleUses");
    return missing == 0;
}

// Candidates for FailNext, which identifies a function by its D2XX name; the spelling has to match
// exactly.
const char* const kDriverFunctions[] = {
    "FT_Open",           "FT_Close",        "FT_Read",         "FT_Write",
    "FT_SetLatencyTimer", "FT_ResetDevice", "FT_Purge",        "FT_SetTimeouts",
    "FT_GetQueueStatus", "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList",
};

// --- Checks -------------------------------------------------------------------

bool is_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

bool has_control(const std::string& text) {
    for (const char c : text)
        if (is_control(c)) return true;
    return false;
}

// Splits at '\n' alone. A '\r' stays in the line, except one before the line end on Windows, so
// that has_control can find it. A last line without a line end is kept, and a final line end adds
// no empty entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
#ifdef _WIN32
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the platform's line end
#endif
        lines.push_back(line);
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Accepts Interfaces<n>= and Interfaces<n>-<j>=, whatever follows the '='. In "Interfaces12-3=x"
// the digits start at index 10, '-' is at 12 and '=' at 14. "Interfaces=" and "Interfaces0-=" fail
// because digits() wants at least one digit.
bool is_generated_line(const std::string& line) {
    const std::string key = "Interfaces";
    if (line.compare(0, key.size(), key) != 0) return false;
    std::size_t i = key.size();
    // Moves the shared index i past a run of digits and reports whether there was one.
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        return i > first;
    };
    if (!digits()) return false;
    if (i < line.size() && line[i] == '-') {
        ++i;
        if (!digits()) return false;
    }
    return i < line.size() && line[i] == '=';
}

// One instance lasts for the whole run. iteration() clears steps and names, and write_settings
// replaces own_lines, while checks keeps counting for the final summary.
struct Fuzzer {
    Rng rng;
    Sim sim;
    std::string folder;
    std::string satellite;
    std::string ini;
    std::vector<std::string> own_lines;  // the settings file as this iteration wrote it
    std::vector<std::string> steps;      // what this iteration did, for the report
    std::vector<std::string> names;      // from the last listing
    std::string problem;
    bool verbose = false;
    std::uint64_t checks = 0;

    // Most steps are recorded after the call, since the text includes its result. With --verbose
    // the line is printed at once, so the last line shown precedes the call that crashed or hung.
    void step(const std::string& what) {
        steps.push_back(what);
        if (verbose) std::printf("  %s\n", what.c_str());
    }

    // Keeps the first message only, as later ones may just follow from it. It returns false so
    // that a check can end with "return fail(...)" and the false travels up to run_here.
    bool fail(const std::string& what) {
        if (problem.empty()) problem = what;
        return false;
    }

    // Reads the file back and compares it with own_lines in content and order, ignoring blank
    // lines. A file that cannot be opened reads as empty and fails the comparison, because
    // own_lines holds at least "[INTERFACE]" by then.
    bool check_settings_file() {
        // Binary mode, so that no stray '\r' is translated away before the control character test.
        std::ifstream in(ini, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> own;
        bool generated = false;
        for (const std::string& line : split_lines(text)) {
            if (has_control(line)) return fail("control character in a settings line: " + line);
            if (line.empty()) continue;
            if (line == "[AUTO_GENERATED]") {
                if (generated) return fail("a second AUTO_GENERATED section");
                generated = true;
                continue;
            }
            if (!generated) {
                // Lines before the generated section must equal own_lines exactly; a setting
                // smuggled in through a device name would show up here as an extra line, or as a
                // foreign line after the section header.
                own.push_back(line);
            } else if (!is_generated_line(line)) {
                return fail("a line the library did not mean to write: " + line);
            }
        }
        if (own != own_lines) return fail("the file's own lines changed");
        return true;
    }

    // Stricter than the buffer test in query(): a tab inside a single name is a failure too.
    bool check_name(const std::string& name) {
        return !has_control(name) || fail("listed name with a control character: " + escaped(name));
    }

    // The simulator counts from its last configuration, so one stale use makes every later check
    // fail until Configure is called again.
    bool check_driver() {
        return sim.StaleHandleUses() == 0 || fail("a call used a handle the driver had released");
    }

    bool check() {
        ++checks;
        return check_settings_file() && check_driver();
    }

    // --- The client's steps -------------------------------------------------

    void write_settings(bool with_satellite) {
        own_lines = {"[INTERFACE]"};
        if (with_satellite) own_lines.push_back("LibPath=" + satellite);
        own_lines.push_back("LibScan=0");
        own_lines.push_back("DebugLevel=" + std::to_string(rng.below(5)));
        own_lines.push_back("RescanDllsOnQuery=" + std::to_string(rng.below(2)));
        own_lines.push_back("ListOpenInterfaces=" + std::to_string(rng.below(2)));
        own_lines.push_back("RelinkOrphans=" + std::to_string(rng.one_in(5) ? 0 : 1));
        own_lines.push_back("OpenAllShuttersOnInterfaceOpen=" + std::to_string(rng.below(2)));
        own_lines.push_back("[DEFAULT]");
        own_lines.push_back("Lines=1200");
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        for (const std::string& line : own_lines) out << line << "\n";
    }

    // Mostly a name from the last listing, so that opens have a chance to succeed; after a rescan
    // or an unplug it may be out of date, which is a case worth having. Otherwise, or with nothing
    // listed, made-up text.
    std::string some_name() {
        if (!names.empty() && !rng.one_in(5)) return names[rng.below(static_cast<std::uint32_t>(names.size()))];
        return hostile_field(rng, kDescriptionField);
    }

    double some_value() {
        const double values[] = {0, 1, 300, 500, 799.5, 1e9, -1, 1e-300, 12.5};
        if (rng.one_in(20)) return std::numeric_limits<double>::quiet_NaN();
        if (rng.one_in(20)) return std::numeric_limits<double>::infinity();
        // Adds 0 to 99 to the chosen value, so -1 spreads over -1 to 98. The tiny 1e-300 survives
        // only when 0 is added, since adding 1 already rounds to exactly 1.
        return rng.pick(values) + rng.below(100);
    }

    // Lists the interfaces in both ways, as text in a buffer and name by name, and refreshes names
    // for some_name(). The result code is recorded but not judged, because faults may be active;
    // only the output is checked.
    bool query() {
        const std::uint32_t code = rng.one_in(3) ? 88 : 0;
        const std::uint32_t size = rng.one_in(6) ? 0 : rng.below(400);
        // One byte more than the library is told about. That guard byte must still be 0x55
        // afterwards, and it gives the vector a valid element even when size is 0. 0x55 is a
        // printable letter, so a buffer left untouched does not trip the control character test.
        std::vector<char> buffer(size + 1, '\x55');
        char* given = rng.one_in(8) ? nullptr : buffer.data();
        const vs_Result result = vs_Query_IO(code, given, size);
        step("vs_Query_IO(" + std::to_string(code) + ", " + (given ? "buffer" : "null") + ", " +
             std::to_string(size) + ") = " + std::to_string(result));
        if (buffer[size] != '\x55') return fail("vs_Query_IO wrote past the buffer");
        if (given) {
            const char* first = buffer.data();
            // The search is bounded by size, so a buffer filled without a terminator is read up to
            // its end and no further.
            const void* end = std::memchr(first, '\0', size);
            const std::string text(first, end ? static_cast<const char*>(end) : first + size);
            // Tabs are let through in the combined text only; the individual names below may not
            // contain one.
            for (const char c : text)
                if (c != '\t' && is_control(c)) return fail("control character in the listed names");
        }
        names.clear();
        // Indices start at 1 and a null ends the list. The bound of 300 keeps a list that never
        // ends from hanging the run.
        for (std::uint32_t i = 1; i <= 300; ++i) {
            const char* name = vs_Name_IO(i);
            if (!name) break;
            // Copies the text, so that names stays usable after later library calls.
            names.emplace_back(name);
            if (!check_name(names.back())) return false;
        }
        return true;
    }

    // Changes the simulator's behaviour without calling the library; the effect shows in later
    // steps. The limits, silence and unplugging last until changed or until the next Configure,
    // while a FailNext is used up after 1 to 3 calls.
    bool fault() {
        switch (rng.below(5)) {
        case 0: {
            const char* function = rng.pick(kDriverFunctions);
            const std::uint32_t status = 1 + rng.below(20);
            const std::uint32_t count = 1 + rng.below(3);
            sim.FailNext(function, status, count);
            step(std::string("fail ") + function + " with " + std::to_string(status) + " x" + std::to_string(count));
            break;
        }
        case 1: {
            // 0 to 7 bytes, where 0 lifts the limit again; small values force transfers to be
            // split.
            const std::uint32_t n = rng.below(8);
            sim.LimitReads(n);
            step("limit reads to " + std::to_string(n));
            break;
        }
        case 2: {
            const std::uint32_t n = rng.below(8);
            sim.LimitWrites(n);
            step("limit writes to " + std::to_string(n));
            break;
        }
        case 3: {
            // 0 to 2 covers the largest configuration, which has three controllers; with fewer,
            // the number may name none.
            const int which = static_cast<int>(rng.below(3));
            const int silent = rng.one_in(3) ? 1 : 0;
            sim.Silence(which, silent);
            step("silence controller " + std::to_string(which) + " " + std::to_string(silent));
            break;
        }
        default: {
            const int which = static_cast<int>(rng.below(3));
            sim.Unplug(which);
            step("unplug controller " + std::to_string(which));
            break;
        }
        }
        return true;
    }

    // Does one random action and returns false only when a check fails; error codes from the
    // library are legitimate here. Repeated case labels set the weights: with 16 values, a query,
    // vs_Set_Params, a fault and idling each come up 2 times in 16, the others once.
    bool one_step() {
        switch (rng.below(16)) {
        case 0:
        case 1: return query();
        case 2: {
            const std::string name = some_name();
            const std::uint32_t code = rng.one_in(6) ? 999 : 0;
            const bool null_name = rng.one_in(10);
            const vs_Result r = vs_Open_IO(code, null_name ? nullptr : name.c_str());
            step("vs_Open_IO(" + std::to_string(code) + ", " + (null_name ? "null" : escaped(name)) + ") = " +
                 std::to_string(r));
            return true;
        }
        case 3:
        case 4: {
            const double w = some_value(), i = some_value(), o = some_value();
            const vs_Result r = vs_Set_Params(w, i, o);
            step("vs_Set_Params(" + std::to_string(w) + ", " + std::to_string(i) + ", " + std::to_string(o) +
                 ") = " + std::to_string(r));
            return true;
        }
        case 5: {
            std::uint32_t g = 0, i = 0, o = 0;
            step("vs_Get_Ready = " + std::to_string(vs_Get_Ready(&g, &i, &o)));
            return true;
        }
        case 6: {
            const std::uint32_t flag = rng.below(2);
            vs_Result r = 0;
            switch (rng.below(4)) {
            case 0: r = vs_Shut_Grating(flag); break;
            case 1: r = vs_Shut_In_Slit(flag); break;
            case 2: r = vs_Shut_Out_Slit(flag); break;
            default: r = vs_Shut_Both_Slits(flag); break;
            }
            step("shutter " + std::to_string(flag) + " = " + std::to_string(r));
            return true;
        }
        case 7: step("vs_Close_IO = " + std::to_string(vs_Close_IO())); return true;
        case 8: step("vs_Reload_Satellites = " + std::to_string(vs_Reload_Satellites())); return true;
        case 9: {
            std::uint32_t handle = 0;
            const vs_Result got = vs_Get_Handle(&handle);
            // Two times in three the handle just read is set again, otherwise a random number that
            // the library has to cope with.
            const std::uint32_t wanted = rng.one_in(3) ? static_cast<std::uint32_t>(rng.next()) : handle;
            step("vs_Get_Handle = " + std::to_string(got) + ", vs_Set_Handle = " +
                 std::to_string(vs_Set_Handle(wanted)));
            return true;
        }
        case 10: step("vs_Load_Interface_Defaults = " + std::to_string(vs_Load_Interface_Defaults(nullptr))); return true;
        case 11: {
            step("vs_Count_IO = " + std::to_string(vs_Count_IO()));
            // The count is taken once, so the loop ends even if reading an error were to add
            // another.
            for (std::uint32_t n = vs_Num_Driver_Errors(); n > 0; --n) {
                const char* text = vs_Last_Driver_Error();
                if (!text) break;
            }
            return true;
        }
        case 12:
        case 13: return fault();
        default: {
            // Idle now and then past the keep-alive's second, running its timer.
            // One satellite is loaded at most, so one timer runs at most.
            const std::uint32_t ms = rng.one_in(8) ? 1100 : rng.below(250);
            const std::uint64_t until = vsp::tick_ms() + ms;
            step("idle " + std::to_string(ms) + " ms");
            // The body runs before the time is tested, so even an idle of 0 ms pumps once.
            do {
                if (vsp::pump_messages() > 1) return fail("more timers ran than satellites are loaded");
                vsp::sleep_ms(10);
            } while (vsp::tick_ms() < until);
            return true;
        }
        }
    }

    // Unloads the satellite through a rescan that finds nothing, which
    // closes every device, and checks that none of its timers is left.
    bool unload_all() {
        // Order matters: the file without LibPath has to be in place before the defaults are
        // loaded and the rescan runs.
        write_settings(false);
        vs_Load_Interface_Defaults(nullptr);
        const vs_Result r = vs_Reload_Satellites();
        step("unload everything: vs_Reload_Satellites = " + std::to_string(r));
        if (r != vs_Err_No_IO_Library) return fail("a rescan without satellites found one");
        const std::uint64_t until = vsp::tick_ms() + 250;
        // Adds up all pumps over 250 ms. Here even one timer is too many, whereas the idle step
        // allows one per pump.
        std::size_t ran = 0;
        do {
            ran += static_cast<std::size_t>(vsp::pump_messages());
            vsp::sleep_ms(10);
        } while (vsp::tick_ms() < until);
        if (ran != 0) return fail("a timer ran after its satellite was unloaded");
        return check();
    }

    // Plays one independent round and stops at the first failed check, leaving steps and problem
    // for run_here to print.
    bool iteration() {
        steps.clear();
        names.clear();
        // Has to come before Configure, which drops the open handles and resets the stale handle
        // count: the satellite must close its devices while the simulator still knows them, and
        // the check at the end of unload_all has to see any stale use from that.
        if (!unload_all()) return false;

        std::string config;
        const std::uint32_t controllers = rng.below(4);
        for (std::uint32_t i = 0; i < controllers; ++i) config += controller(rng);
        // controller() is meant to write only text the simulator understands, so a refusal counts
        // as a failure and the config is shown.
        if (sim.Configure(config.c_str()) != 0) return fail("the simulator refused:\n" + config);
        step("controllers:\n" + config);

        write_settings(true);
        step("settings file written");
        vs_Load_Interface_Defaults(nullptr);
        if (!check()) return false;
        // Listing first, so that most steps meet interfaces.
        if (!query() || !check()) return false;
        // 5 to 34 steps, each followed by a full check, so a fault is noticed right after the step
        // that caused it.
        const std::uint32_t count = 5 + rng.below(30);
        for (std::uint32_t i = 0; i < count; ++i)
            if (!one_step() || !check()) return false;
        return true;
    }
};

// Returns 0 when the run finds nothing, 1 after a failed check and 2 when the simulator cannot be
// loaded. The usb and sim folders next to the program must match what run_in_scratch creates.
int run_here(std::uint64_t seed, std::uint64_t iterations, std::uint64_t seconds, bool verbose) {
    Fuzzer f;
    f.verbose = verbose;
    f.folder = fs::path(vsp::executable_path()).parent_path().string() + vsp::separator();
    f.satellite = f.folder + "usb" + vsp::separator() + "vsDACUSB" + vsp::module_suffix();
    f.ini = f.folder + "vsLibrary.ini";
    // Swallows message boxes, which would otherwise wait for a user and stall the run.
    vsp::set_message_box_presenter([](const char*, const char*) {});
    if (!load_sim(f.folder + "sim" + vsp::separator() + vsp::d2xx_library_name(), f.sim)) {
        std::fprintf(stderr, "cannot load the simulator\n");
        return 2;
    }
    const std::uint64_t start = vsp::tick_ms();
    std::uint64_t done = 0;
    // A limit of 0 means none, and main makes sure that not both are 0. Time is looked at between
    // iterations only, so a run may exceed its seconds by part of an iteration.
    for (; (iterations == 0 || done < iterations) && (seconds == 0 || vsp::tick_ms() - start < seconds * 1000);
         ++done) {
        // Every iteration has a seed of its own, so any one can be run alone.
        f.rng.engine.seed(seed + done);
        if (verbose) std::printf("iteration %llu\n", static_cast<unsigned long long>(done));
        if (!f.iteration()) {
            std::printf("FAILED at seed %llu: %s\n", static_cast<unsigned long long>(seed + done), f.problem.c_str());
            for (const std::string& s : f.steps) std::printf("  %s\n", s.c_str());
            // The printed seed already includes the iteration number: starting from seed 5, a
            // failure with done = 3 prints 8, and a run with --seed 8 seeds its first iteration
            // the same way.
            std::printf("again: --seed %llu --iterations 1 --verbose\n", static_cast<unsigned long long>(seed + done));
            return 1;
        }
    }
    // The last seed is seed + done - 1, so seed 1 with 10 iterations prints 1..10; with no
    // iteration done nothing is subtracted, which avoids a range that ends before it starts.
    std::printf("%llu iterations (seeds %llu..%llu), %llu checks, no fault found\n",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed + done - (done ? 1 : 0)), static_cast<unsigned long long>(f.checks));
    return 0;
}

// Copies the program, the satellite and the simulator into a scratch folder
// and runs the program there.
int run_in_scratch(const std::vector<std::string>& arguments) {
    const fs::path exe(vsp::executable_path());
    // Expects the program one folder below the build root, with satellites and ftdisim as sibling
    // folders.
    const fs::path build = exe.parent_path().parent_path();
    const std::string satellite = std::string("vsDACUSB") + vsp::module_suffix();
    // The random suffix keeps runs started side by side from sharing a settings file.
    const fs::path scratch = fs::temp_directory_path() / ("vs-fuzz-" + std::to_string(std::random_device{}()));
    std::error_code error;
    fs::create_directories(scratch / "usb", error);
    fs::create_directories(scratch / "sim", error);
    fs::copy_file(exe, scratch / exe.filename(), error);
    if (!error) fs::copy_file(build / "satellites" / satellite, scratch / "usb" / satellite, error);
    if (!error) fs::copy_file(build / "ftdisim" / vsp::d2xx_library_name(), scratch / "sim" / vsp::d2xx_library_name(), error);
    // The library (and on Windows anything else the program links) beside it.
    for (const auto& entry : fs::directory_iterator(exe.parent_path(), error))
        if (entry.path().extension() == ".dll") fs::copy_file(entry.path(), scratch / entry.path().filename(), error);
    if (error) {
        std::fprintf(stderr, "cannot prepare %s: %s\n", scratch.string().c_str(), error.message().c_str());
        return 2;
    }
    std::vector<std::string> here = arguments;
    // Makes the copy take the run_here branch; without it the copy would make another copy of
    // itself, and so on.
    here.push_back(kHere);
    const int rc = vsp::run_process((scratch / exe.filename()).string(), here);
    // The child has ended by now, so its program file and libraries are no longer in use and can
    // be deleted.
    if (rc == 0)
        fs::remove_all(scratch, error);
    else
        std::printf("kept %s\n", scratch.string().c_str());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1, iterations = 0, seconds = 0;
    bool here = false, verbose = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == kHere) {
            here = true;
            continue;
        }
        // Collects what the copy should receive. The kHere flag is left out because run_in_scratch
        // adds it itself.
        arguments.push_back(a);
        if (a == "--verbose") {
            verbose = true;
        } else if ((a == "--seed" || a == "--iterations" || a == "--seconds") && has_value) {
            const std::string value = argv[++i];
            arguments.push_back(value);
            // Text that is not a number reads as 0, which for the two limits means no limit.
            const std::uint64_t n = std::strtoull(value.c_str(), nullptr, 10);
            (a == "--seed" ? seed : a == "--iterations" ? iterations : seconds) = n;
        } else {
            std::fprintf(stderr, "usage: %s [--seed N] [--iterations N] [--seconds N] [--verbose]\n", argv[0]);
            return 2;
        }
    }
    // Without this a run with no limits would never end; an explicit "--iterations 0" without
    // seconds also becomes 10.
    if (iterations == 0 && seconds == 0) iterations = 10;
    return here ? run_here(seed, iterations, seconds, verbose) : run_in_scratch(arguments);
}
