// Simulated Velospec USB controllers behind the D2XX entry points.
#include "vsFtdiSim.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vsD2xx.h"
#include "vsPlatform.h"
#include "vsUsbConstants.h"

#ifdef _WIN32
// Hosts find these functions by name at run time, so each must be exported from the library.
#define VS_SIM_EXPORT __declspec(dllexport)
#else
#define VS_SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using vs::d2xx::DeviceInfo;
using vs::d2xx::Handle;
using vs::d2xx::Status;

using namespace vs::d2xx;

// Valid flash addresses are 0 to 0x0FFF; a read beyond them is answered with 0xFF.
constexpr std::size_t kFlashSize = 4096;
constexpr std::uint32_t kLocationBase = 0x1100;
// Handles are tokens that are never dereferenced; a fresh one per open, so a
// handle kept across a close or a reconfiguration is simply unknown.
constexpr std::uintptr_t kHandleBase = 0x5A5A0000;

// The initial values are the default controller. Each [controller] section starts from them as
// well, so a section needs to name only the keys that differ.
struct Settings {
    std::string description = "Velospec USB";
    std::string serial = "VS000001";
    std::uint32_t id = vs::usb::kControllerId;
    std::uint16_t lines = 1200;
    std::uint8_t in_slit_kind = 3;
    std::uint8_t out_slit_kind = 3;
    std::uint8_t header_version[2] = {1, 1};
    std::uint8_t header_length = 26;
    std::uint8_t firmware[2] = {1, 4};
    // Only 0xFF lets power come on; any other value is sent as the reply and nothing further
    // happens.
    std::uint8_t power_up_reply = 0xFF;
    std::uint32_t power_on_delay_ms = 100;
    std::uint8_t mono_on = 1;
    std::uint32_t settle_ms = 20;
    // Longest time in ms without a byte before power drops; 0 turns the watchdog off.
    std::uint32_t watchdog_ms = 3000;
};

// The values serve both as index into the per-axis arrays of Controller and as bit number in the
// ready flags, so renumbering them changes the reply to command 7.
enum Axis { kInSlit = 0, kGrating = 1, kOutSlit = 2 };

// One simulated device. Closing it resets only the token and the queued replies; power, axis
// positions, a half-received command and the record of received bytes carry over to the next open.
struct Controller {
    Settings settings;
    std::vector<std::uint8_t> flash;
    bool plugged = true;
    bool silent = false;
    std::uint64_t token = 0;  // 0 while closed

    // Bytes of the command being assembled, across writes if need be. Seven is the longest length
    // command_length returns, so the array cannot overflow.
    std::uint8_t command[7] = {};
    std::size_t command_size = 0;
    std::deque<std::uint8_t> replies;
    // Every byte taken, unknown ones included. It grows until vsSim_ClearReceived or a new
    // configuration empties it.
    std::vector<std::uint8_t> received;

    bool mains = false;
    // Set between an accepted power-up and the moment power_on_at is reached; power_on_at means
    // something only while this is true.
    bool power_pending = false;
    std::uint64_t power_on_at = 0;
    std::uint64_t last_byte_at = 0;
    std::uint16_t counts[3] = {};
    // Time from which each axis counts as settled. The initial 0 makes all of them ready at the
    // start.
    std::uint64_t ready_at[3] = {};
    bool shut[3] = {};
};

// The next count calls of one function return status instead of doing their work.
struct Fault {
    Status status = kOk;
    std::uint32_t count = 0;
};

// The whole state of the process, reached without any lock. Controller pointers handed out by the
// helpers stay valid until install rebuilds the vector.
struct Simulator {
    bool configured = false;
    std::vector<Controller> controllers;
    // Keyed by entry-point name; the transparent comparison lets take_fault search without
    // building a string.
    std::map<std::string, Fault, std::less<>> faults;
    // For both limits 0 means no limit.
    std::uint32_t write_limit = 0;
    std::uint32_t read_limit = 0;
    // Not reset by install, so a handle from an earlier configuration can never equal a new one.
    std::uint64_t last_token = 0;
    std::set<std::uint64_t> closed_tokens;  // handles FT_Close released
    std::uint32_t stale_uses = 0;
};

// Plain access with no side effect. Code that runs during configuration must use this one: install
// calling sim() would find configured still false and start the configuration again without end.
Simulator& state() {
    static Simulator simulator;
    return simulator;
}

// --- Configuration -------------------------------------------------------------

std::string_view trim(std::string_view text) {
    // The \r is among the blanks, so files with \r\n line ends parse like any other. The result
    // points into the caller's text and lives no longer than that.
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Accepts decimal or 0x-prefixed hexadecimal up to max, and leaves out untouched on failure. A
// bare "0x" is too short for the prefix and fails as a decimal number.
bool parse_number(std::string_view text, std::uint64_t max, std::uint64_t& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so "12ms" is refused instead of read as 12. A minus sign
    // fails too, since the value is unsigned.
    if (error != std::errc() || end != text.data() + text.size() || value > max) return false;
    out = value;
    return true;
}

template <typename T>
bool parse_into(std::string_view text, T& field) {
    std::uint64_t value = 0;
    // The largest value of T, which must be unsigned. The outer cast is needed because ~ works on
    // a promoted int: for a byte it turns -1 back into 255.
    if (!parse_number(text, static_cast<std::uint64_t>(T(~T(0))), value)) return false;
    field = static_cast<T>(value);
    return true;
}

// "a.b" into two bytes.
bool parse_version(std::string_view text, std::uint8_t (&bytes)[2]) {
    // Splits at the first dot and parses both halves as bytes: "1.10" gives 1 and 10, while
    // "1.2.3" fails on "2.3". Neither byte is stored unless both are good.
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    if (!parse_into(text.substr(0, dot), major) || !parse_into(text.substr(dot + 1), minor)) return false;
    bytes[0] = major;
    bytes[1] = minor;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a device text field: \\ \r \n \t \0 and \xHH stand for
// the bytes they name. At most `field` bytes; exactly `field` fills the field
// with no terminator.
bool parse_field(std::string_view text, std::size_t field, std::string& out) {
    // Decoded into a local string, so a bad escape leaves the setting as it was.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A single backslash at the very end has nothing to escape and is an error.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        case 'x': {
            // Exactly two hex digits are required; one that is missing at the end of the text
            // counts as -1, like a wrong character. \x7f becomes 7 << 4 | 15, which is 127.
            const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            bytes += static_cast<char>(high << 4 | low);
            // Steps over the two digits; the loop's own increment moves past the second one.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    // Checked after decoding, so an escape such as \x7f counts as one byte of the field and not
    // four.
    if (bytes.size() > field) return false;
    out = std::move(bytes);
    return true;
}

// The key must already be in lower case. The result is false for an unknown key and for a bad
// value alike, and a key given twice keeps the later value.
bool apply_key(Settings& s, const std::string& key, std::string_view value) {
    if (key == "description") return parse_field(value, sizeof DeviceInfo::Description, s.description);
    if (key == "serial") return parse_field(value, sizeof DeviceInfo::SerialNumber, s.serial);
    if (key == "id") return parse_into(value, s.id);
    if (key == "lines") return parse_into(value, s.lines);
    if (key == "in_slit_kind") return parse_into(value, s.in_slit_kind);
    if (key == "out_slit_kind") return parse_into(value, s.out_slit_kind);
    if (key == "header_version") return parse_version(value, s.header_version);
    if (key == "header_length") return parse_into(value, s.header_length);
    if (key == "firmware") return parse_version(value, s.firmware);
    if (key == "power_up_reply") return parse_into(value, s.power_up_reply);
    if (key == "power_on_delay_ms") return parse_into(value, s.power_on_delay_ms);
    if (key == "mono_on") return parse_into(value, s.mono_on);
    if (key == "settle_ms") return parse_into(value, s.settle_ms);
    if (key == "watchdog_ms") return parse_into(value, s.watchdog_ms);
    return false;
}

// 0, or the 1-based number of the first line that cannot be taken.
int parse_config(std::string_view text, std::vector<Settings>& out) {
    // On an error the sections read so far are left in out, so a caller must not install them.
    out.clear();
    int number = 0;
    // Setting pos to end + 1 ends the loop after a last line with no newline. A text that does end
    // in a newline yields one more, empty line, which is skipped.
    for (std::size_t pos = 0; pos <= text.size();) {
        ++number;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // A comment is recognised only at the start of a line; later on, ; and # are part of the
        // value.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || lower(trim(line.substr(1, line.size() - 2))) != "controller") return number;
            out.emplace_back();
            continue;
        }
        const auto equals = line.find('=');
        // A key before the first section has no controller to belong to.
        if (equals == std::string_view::npos || out.empty()) return number;
        // Only the first equals sign splits, so a value may contain more of them. Blanks are
        // trimmed before escapes are decoded, which lets a value end in a blank written as \t or
        // \x20.
        if (!apply_key(out.back(), lower(trim(line.substr(0, equals))), trim(line.substr(equals + 1))))
            return number;
    }
    return 0;
}

// Fills in the header fields and leaves all other bytes 0. The line count goes low byte first:
// 1200 is 0x04B0, so byte 3 is 0xB0 and byte 4 is 0x04.
std::vector<std::uint8_t> make_flash(const Settings& s) {
    std::vector<std::uint8_t> flash(kFlashSize, 0);
    flash[0] = s.header_length;
    flash[1] = s.header_version[0];
    flash[2] = s.header_version[1];
    flash[3] = static_cast<std::uint8_t>(s.lines & 0xFF);
    flash[4] = static_cast<std::uint8_t>(s.lines >> 8);
    flash[13] = s.in_slit_kind;
    flash[18] = s.out_slit_kind;
    return flash;
}

// Replaces all controllers at once, which makes every open handle unknown. Faults, limits and
// stale counts start afresh too; only last_token goes on counting.
void install(std::vector<Settings> settings) {
    Simulator& sim = state();
    const std::uint64_t now = vsp::tick_ms();
    sim.controllers.clear();
    for (Settings& s : settings) {
        Controller c;
        c.settings = std::move(s);
        c.flash = make_flash(c.settings);
        c.last_byte_at = now;
        sim.controllers.push_back(std::move(c));
    }
    sim.faults.clear();
    sim.write_limit = 0;
    sim.read_limit = 0;
    sim.closed_tokens.clear();
    sim.stale_uses = 0;
    // Set even for an empty list, so a deliberate setup without controllers is not replaced from
    // the environment at the next call.
    sim.configured = true;
}

// A broken file gives no controllers rather than a default one that would
// look like a working setup.
void configure_from_environment() {
    const char* path = std::getenv("VS_FTDISIM_CONFIG");
    if (path == nullptr || *path == '\0') {
        // One element with default settings, the same result as vsSim_Configure with a null text.
        install(std::vector<Settings>(1));
        return;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ftdisim: cannot read %s; no controllers\n", path);
        install({});
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<Settings> settings;
    if (const int bad = parse_config(text, settings); bad != 0) {
        std::fprintf(stderr, "ftdisim: %s line %d not understood; no controllers\n", path, bad);
        // Drops the sections that were read before the bad line.
        settings.clear();
    }
    install(std::move(settings));
}

// Configures on first use. The D2XX entry points get here through take_fault, their first step,
// which is why the code after it can use state() directly.
Simulator& sim() {
    Simulator& s = state();
    if (!s.configured) configure_from_environment();
    return s;
}

// Numbers controllers by their place in the configuration, unplugged ones included, so the number
// stays fixed while the index for FT_Open shifts.
Controller* controller_at(int n) {
    Simulator& s = sim();
    if (n < 0 || static_cast<std::size_t>(n) >= s.controllers.size()) return nullptr;
    return &s.controllers[static_cast<std::size_t>(n)];
}

// --- Controller behaviour ----------------------------------------------------------

Handle handle_of(std::uint64_t token) {
    // Tokens are spaced 16 apart: token 1 becomes 0x5A5A0010. note_stale reverses this sum, so the
    // two must change together.
    return reinterpret_cast<Handle>(kHandleBase + static_cast<std::uintptr_t>(token) * 16);
}

// Time passes only when a call comes in: nothing runs in the background, and each call first
// catches up on what was due.
void advance(Controller& c, std::uint64_t now) {
    const bool live = c.mains || c.power_pending;
    // Checked before the pending power-up, so an expired watchdog also cancels one whose time has
    // come. The limit itself still counts as alive: with 3000 ms and a last byte at 1000, power
    // holds at 4000 and is gone at 4001.
    if (live && c.settings.watchdog_ms != 0 && now - c.last_byte_at > c.settings.watchdog_ms) {
        c.mains = false;
        c.power_pending = false;
    } else if (c.power_pending && now >= c.power_on_at) {
        c.mains = true;
        c.power_pending = false;
    }
}

// Returns the time it used, so the caller handles its bytes at that same moment.
std::uint64_t advance_all() {
    const std::uint64_t now = vsp::tick_ms();
    for (Controller& c : state().controllers) advance(c, now);
    return now;
}

// The one place where silence takes effect: commands still run, but their answers are dropped for
// good.
void reply(Controller& c, std::uint8_t byte) {
    if (!c.silent) c.replies.push_back(byte);
}

// Bit n stands for axis n, so 7 means that all three have settled.
std::uint8_t ready_flags(const Controller& c, std::uint64_t now) {
    std::uint8_t flags = 0;
    for (int axis = 0; axis < 3; ++axis)
        if (now >= c.ready_at[axis]) flags = static_cast<std::uint8_t>(flags | (1u << axis));
    return flags;
}

// Length in bytes including the command byte itself; 0 marks a byte that starts no command.
std::size_t command_length(std::uint8_t first) {
    if (first <= 7) return 1;
    if (first <= 11) return 2;
    if (first == 12 || first == 14) return 7;
    return 0;
}

void set_axis(Controller& c, Axis axis, std::uint8_t high, std::uint8_t low, std::uint64_t now) {
    const auto count = static_cast<std::uint16_t>(high << 8 | low);
    // An unchanged count causes no movement and leaves the ready time alone. A different count
    // restarts the wait, even when the axis was still settling.
    if (count == c.counts[axis]) return;
    c.counts[axis] = count;
    c.ready_at[axis] = now + c.settings.settle_ms;
}

// Runs only on a complete command, so the argument bytes read below are present.
void execute(Controller& c, std::uint64_t now) {
    const std::uint8_t* b = c.command;
    const bool flag = c.command_size > 1 && b[1] != 0;
    switch (b[0]) {
    case 1: reply(c, c.settings.firmware[0]); break;
    case 2: reply(c, c.settings.firmware[1]); break;
    case 3:
        reply(c, c.settings.power_up_reply);
        // The reply is sent each time, but a repeated power-up neither restarts a running delay
        // nor disturbs power that is already on.
        if (c.settings.power_up_reply == 0xFF && !c.mains && !c.power_pending) {
            c.power_pending = true;
            c.power_on_at = now + c.settings.power_on_delay_ms;
        }
        break;
    case 4:
        c.mains = false;
        c.power_pending = false;
        break;
    case 5: reply(c, c.mains ? 1 : 0); break;
    case 6: reply(c, c.settings.mono_on); break;
    case 7: reply(c, ready_flags(c, now)); break;
    case 8: c.shut[kInSlit] = flag; break;
    case 9: c.shut[kOutSlit] = flag; break;
    case 10: c.shut[kGrating] = flag; break;
    case 11: c.shut[kInSlit] = c.shut[kOutSlit] = flag; break;
    case 12:
        // The counts arrive as output slit, grating, input slit, the reverse of the Axis order,
        // each with its high byte first.
        set_axis(c, kOutSlit, b[1], b[2], now);
        set_axis(c, kGrating, b[3], b[4], now);
        set_axis(c, kInSlit, b[5], b[6], now);
        break;
    case 14: {
        // Held in 64 bits so that adding the offset cannot wrap: a read at 0xFFFFFFFF stays past
        // the end and does not come round to address 0.
        const std::uint64_t address = std::uint64_t{b[1]} << 24 | std::uint64_t{b[2]} << 16 |
                                      std::uint64_t{b[3]} << 8 | b[4];
        const std::uint32_t length = static_cast<std::uint32_t>(b[5] << 8 | b[6]);
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint64_t at = address + i;
            // Past the end it reads like erased flash.
            reply(c, at < c.flash.size() ? c.flash[static_cast<std::size_t>(at)] : 0xFF);
        }
        break;
    }
    default: break;  // 0: the ping only feeds the watchdog
    }
}

void receive(Controller& c, std::uint8_t byte, std::uint64_t now) {
    // Recording and feeding the watchdog come before the check for unknown bytes, so those count
    // as traffic as well.
    c.received.push_back(byte);
    c.last_byte_at = now;
    // Tested only where a command would start; inside one, an argument byte may have any value.
    if (c.command_size == 0 && command_length(byte) == 0) return;  // unknown command byte
    c.command[c.command_size++] = byte;
    if (c.command_size == command_length(c.command[0])) {
        execute(c, now);
        // Ready for the next command, which may begin with the very next byte of the same write.
        c.command_size = 0;
    }
}

// --- Entry-point plumbing ------------------------------------------------------------

bool take_fault(const char* function, Status& status) {
    // Uses up one failure if any is left for this function. Going through sim() also makes sure
    // that the simulator is configured before the caller looks at its controllers.
    Simulator& s = sim();
    const auto it = s.faults.find(std::string_view(function));
    if (it == s.faults.end() || it->second.count == 0) return false;
    --it->second.count;
    status = it->second.status;
    return true;
}

// A handle that FT_Close released, used again: with the real driver that
// is freed memory.
void note_stale(Handle handle) {
    Simulator& s = state();
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // Values below the base or off the 16-byte spacing cannot come from handle_of, so they are
    // unknown handles and not stale ones.
    if (value < kHandleBase || (value - kHandleBase) % 16 != 0) return;
    if (s.closed_tokens.count((value - kHandleBase) / 16) != 0) ++s.stale_uses;
}

// Skips closed controllers, whose token is 0. A non-null handle that matches none is passed to
// note_stale, so each failed lookup of a released handle counts once.
Controller* find(Handle handle) {
    if (handle == nullptr) return nullptr;
    for (Controller& c : state().controllers)
        if (c.token != 0 && handle_of(c.token) == handle) return &c;
    note_stale(handle);
    return nullptr;
}

// The common start of every call on a handle: injected fault, clock, lookup.
Status enter(const char* function, Handle handle, Controller*& c, std::uint64_t& now) {
    c = nullptr;
    Status status = kOk;
    // The fault comes first, so an injected status is returned even for a bad handle, and neither
    // clock nor controllers are touched.
    if (take_fault(function, status)) return status;
    now = advance_all();
    c = find(handle);
    if (c == nullptr) return kInvalidHandle;
    // Found but unplugged: c is set although the call fails, so callers must go by the status and
    // not by c.
    if (!c->plugged) return kIoError;
    return kOk;
}

// For calls whose settings have no effect here: they only report a fault, an unknown handle or an
// unplugged controller.
Status plain_call(const char* function, Handle handle) {
    Controller* c = nullptr;
    std::uint64_t now = 0;
    return enter(function, handle, c, now);
}

// Defines the order for FT_Open and the device list. The pointers lead into the controller vector,
// so they are for use within the one call.
std::vector<Controller*> plugged_controllers() {
    std::vector<Controller*> list;
    for (Controller& c : state().controllers)
        if (c.plugged) list.push_back(&c);
    return list;
}

// A text as long as the field fills it without a terminator.
void copy_field(char* destination, std::size_t size, const std::string& text) {
    // Exactly size characters are copied when the text is as long or longer; the terminator is
    // written only if there is room left.
    const std::size_t n = text.size() < size ? text.size() : size;
    std::memcpy(destination, text.data(), n);
    if (n < size) destination[n] = '\0';
}

}  // namespace

// --- D2XX entry points -----------------------------------------------------------------

extern "C" {

VS_SIM_EXPORT Status FT_Open(int index, Handle* handle) {
    Status status = kOk;
    if (take_fault("FT_Open", status)) return status;
    if (handle == nullptr) return kInvalidParameter;
    advance_all();
    const auto list = plugged_controllers();
    // The index counts plugged controllers only, so unplugging one moves those after it down by
    // one.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kDeviceNotFound;
    Controller& c = *list[static_cast<std::size_t>(index)];
    if (c.token != 0) return kDeviceNotOpened;  // one open at a time, as the driver allows
    // Incremented before use, so the first token is 1 and 0 stays free to mean closed.
    c.token = ++state().last_token;
    *handle = handle_of(c.token);
    return kOk;
}

VS_SIM_EXPORT Status FT_Close(Handle handle) {
    Status status = kOk;
    if (take_fault("FT_Close", status)) return status;
    advance_all();
    // Looks the handle up directly, because enter would answer kIoError for an unplugged
    // controller and its token would never be released.
    Controller* c = find(handle);
    if (c == nullptr) return kInvalidHandle;
    // A vanished controller's handle can still be let go of.
    state().closed_tokens.insert(c->token);
    // Must follow the insert above, which needs the old token to recognise later uses of this
    // handle.
    c->token = 0;
    c->replies.clear();
    return kOk;
}

VS_SIM_EXPORT Status FT_Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    Controller* c = nullptr;
    std::uint64_t now = 0;
    if (const Status status = enter("FT_Read", handle, c, now); status != kOk) return status;
    if (read == nullptr || (buffer == nullptr && count != 0)) return kInvalidParameter;
    // The smallest of request, limit and queue wins: 10 asked for, a limit of 4 and 10 queued give
    // 4. The call never waits for more, so an empty queue gives 0 bytes and kOk.
    std::size_t n = count;
    if (state().read_limit != 0 && n > state().read_limit) n = state().read_limit;
    if (n > c->replies.size()) n = c->replies.size();
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = c->replies.front();
        c->replies.pop_front();
    }
    *read = static_cast<std::uint32_t>(n);
    return kOk;
}

VS_SIM_EXPORT Status FT_Write(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* written) {
    Controller* c = nullptr;
    std::uint64_t now = 0;
    if (const Status status = enter("FT_Write", handle, c, now); status != kOk) return status;
    if (written == nullptr || (buffer == nullptr && count != 0)) return kInvalidParameter;
    std::uint32_t n = count;
    // A cut write still reports kOk; the rest is neither received nor recorded, and the host has
    // to send it again.
    if (state().write_limit != 0 && n > state().write_limit) n = state().write_limit;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // Commands run inside this loop, so their replies are already queued when the call returns.
    for (std::uint32_t i = 0; i < n; ++i) receive(*c, in[i], now);
    *written = n;
    return kOk;
}

VS_SIM_EXPORT Status FT_SetLatencyTimer(Handle handle, std::uint8_t) {
    return plain_call("FT_SetLatencyTimer", handle);
}

// Resets keep the queues: the host carries on reading after one.
VS_SIM_EXPORT Status FT_ResetDevice(Handle handle) { return plain_call("FT_ResetDevice", handle); }

VS_SIM_EXPORT Status FT_ResetPort(Handle handle) { return plain_call("FT_ResetPort", handle); }

VS_SIM_EXPORT Status FT_Purge(Handle handle, std::uint32_t mask) {
    Controller* c = nullptr;
    std::uint64_t now = 0;
    // Only bit 0 of the mask has an effect; a mask of 2 is accepted and leaves the replies in
    // place.
    if (const Status status = enter("FT_Purge", handle, c, now); status != kOk) return status;
    // Written bytes reach the controller at once, so only replies can be purged.
    if (mask & 1) c->replies.clear();
    return kOk;
}

VS_SIM_EXPORT Status FT_SetTimeouts(Handle handle, std::uint32_t, std::uint32_t) {
    return plain_call("FT_SetTimeouts", handle);
}

VS_SIM_EXPORT Status FT_GetQueueStatus(Handle handle, std::uint32_t* waiting) {
    Controller* c = nullptr;
    std::uint64_t now = 0;
    if (const Status status = enter("FT_GetQueueStatus", handle, c, now); status != kOk) return status;
    // Comes after enter, so a bad handle is reported ahead of a null pointer.
    if (waiting == nullptr) return kInvalidParameter;
    *waiting = static_cast<std::uint32_t>(c->replies.size());
    return kOk;
}

// Bound by the host but never called.
VS_SIM_EXPORT Status FT_ListDevices(void*, void*, std::uint32_t) {
    // Faults can be injected here too; otherwise the answer is the same for any arguments.
    Status status = kOk;
    if (take_fault("FT_ListDevices", status)) return status;
    return kNotSupported;
}

VS_SIM_EXPORT Status FT_OpenEx(void*, std::uint32_t, Handle*) {
    Status status = kOk;
    if (take_fault("FT_OpenEx", status)) return status;
    return kNotSupported;
}

VS_SIM_EXPORT Status FT_CreateDeviceInfoList(std::uint32_t* count) {
    Status status = kOk;
    if (take_fault("FT_CreateDeviceInfoList", status)) return status;
    if (count == nullptr) return kInvalidParameter;
    // Plugged controllers count whether they are open or not.
    advance_all();
    *count = static_cast<std::uint32_t>(plugged_controllers().size());
    return kOk;
}

VS_SIM_EXPORT Status FT_GetDeviceInfoList(DeviceInfo* list, std::uint32_t* count) {
    Status status = kOk;
    if (take_fault("FT_GetDeviceInfoList", status)) return status;
    if (list == nullptr || count == nullptr) return kInvalidParameter;
    advance_all();
    const auto plugged = plugged_controllers();
    // On entry count is the room in the list, on return the number of entries filled; controllers
    // that do not fit are left out without an error.
    std::uint32_t n = *count;
    if (n > plugged.size()) n = static_cast<std::uint32_t>(plugged.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const Controller& c = *plugged[i];
        DeviceInfo& d = list[i];
        // Clears the whole entry, so bytes behind a short text do not keep old content.
        std::memset(&d, 0, sizeof d);
        d.Flags = c.token != 0 ? 1 : 0;
        d.ID = c.settings.id;
        // The distance in the vector is the configured place, so a location survives the
        // unplugging of others: the second controller has 0x1101 even when it is first in the
        // list.
        d.LocId = kLocationBase + static_cast<std::uint32_t>(&c - state().controllers.data());
        copy_field(d.SerialNumber, sizeof d.SerialNumber, c.settings.serial);
        copy_field(d.Description, sizeof d.Description, c.settings.description);
        d.ftHandle = c.token != 0 ? handle_of(c.token) : nullptr;
    }
    *count = n;
    return kOk;
}

VS_SIM_EXPORT Status FT_SetResetPipeRetryCount(Handle handle, std::uint32_t) {
    return plain_call("FT_SetResetPipeRetryCount", handle);
}

// --- Test controls -----------------------------------------------------------------------

VS_SIM_EXPORT int vsSim_Configure(const char* config_text) {
    std::vector<Settings> settings;
    if (config_text == nullptr) {
        // A null text stands for one default controller; the environment is not consulted.
        settings.resize(1);
    } else if (const int bad = parse_config(config_text, settings); bad != 0) {
        return bad;
    }
    install(std::move(settings));
    return 0;
}

VS_SIM_EXPORT void vsSim_FailNext(const char* function, uint32_t status, uint32_t count) {
    // The name is not checked against the entry points. A new fault replaces an earlier one for
    // the same function, and a count of 0 cancels it.
    if (function == nullptr) return;
    // Goes through sim() so that a first configuration happens now; done later, install would
    // clear the fault again.
    sim().faults[function] = Fault{status, count};
}

VS_SIM_EXPORT void vsSim_LimitWrites(uint32_t max_bytes) { sim().write_limit = max_bytes; }

VS_SIM_EXPORT void vsSim_LimitReads(uint32_t max_bytes) { sim().read_limit = max_bytes; }

// Replies queued before the silence can still be read.
VS_SIM_EXPORT void vsSim_Silence(int controller, int silent) {
    if (Controller* c = controller_at(controller)) c->silent = silent != 0;
}

// Changes nothing but the flag, so an open handle, power and queued replies are kept and work
// again after vsSim_Plug.
VS_SIM_EXPORT void vsSim_Unplug(int controller) {
    if (Controller* c = controller_at(controller)) c->plugged = false;
}

VS_SIM_EXPORT void vsSim_Plug(int controller) {
    if (Controller* c = controller_at(controller)) c->plugged = true;
}

// Includes unplugged controllers, matching the numbers that the other vsSim calls take.
VS_SIM_EXPORT int vsSim_Count(void) { return static_cast<int>(sim().controllers.size()); }

VS_SIM_EXPORT int vsSim_Strings(int controller, char* description, size_t description_size, char* serial,
                                size_t serial_size) {
    const Controller* c = controller_at(controller);
    if (c == nullptr || description == nullptr || serial == nullptr || description_size == 0 || serial_size == 0)
        return 0;
    // Unlike copy_field this always ends the text with a zero byte, and it stops at the first zero
    // inside it. With room for 5, "Velospec USB" becomes "Velo".
    const auto cut = [](char* out, std::size_t size, const std::string& text) {
        const std::size_t n = std::min(size - 1, std::strlen(text.c_str()));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    };
    cut(description, description_size, c->settings.description);
    cut(serial, serial_size, c->settings.serial);
    return 1;
}

// Feeds bytes in without a handle: no open is needed, and injected faults, the write limit and the
// unplugged state do not apply.
VS_SIM_EXPORT void vsSim_HostWrite(int controller, const uint8_t* bytes, size_t size) {
    Controller* c = controller_at(controller);
    if (c == nullptr || bytes == nullptr) return;
    const std::uint64_t now = advance_all();
    for (std::size_t i = 0; i < size; ++i) receive(*c, bytes[i], now);
}

VS_SIM_EXPORT size_t vsSim_HostRead(int controller, uint8_t* bytes, size_t size) {
    Controller* c = controller_at(controller);
    if (c == nullptr || bytes == nullptr) return 0;
    // Time is brought up to date first, as in FT_Read, though no handle or read limit is involved.
    advance_all();
    const std::size_t n = std::min(size, c->replies.size());
    std::copy_n(c->replies.begin(), n, bytes);
    // Removes what was just copied, so each reply is handed out once, whether here or through
    // FT_Read.
    c->replies.erase(c->replies.begin(), c->replies.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

VS_SIM_EXPORT void vsSim_HostPurge(int controller) {
    if (Controller* c = controller_at(controller)) c->replies.clear();
}

VS_SIM_EXPORT size_t vsSim_Received(int controller, uint8_t* bytes, size_t size) {
    const Controller* c = controller_at(controller);
    if (c == nullptr) return 0;
    const std::size_t n = c->received.size() < size ? c->received.size() : size;
    if (bytes != nullptr && n != 0) std::memcpy(bytes, c->received.data(), n);
    // Always the full number recorded, so a call with no buffer can be used to learn the size
    // first.
    return c->received.size();
}

VS_SIM_EXPORT void vsSim_ClearReceived(int controller) {
    // Empties the record only; a command received halfway goes on being assembled.
    if (Controller* c = controller_at(controller)) c->received.clear();
}

VS_SIM_EXPORT int vsSim_Powered(int controller) {
    Controller* c = controller_at(controller);
    if (c == nullptr) return 0;
    // Needed for a current answer, because a due power-up or an expired watchdog takes effect only
    // here. The query itself does not feed the watchdog.
    advance_all();
    return c->mains ? 1 : 0;
}

VS_SIM_EXPORT int vsSim_IsOpen(int controller) {
    // An unplugged controller still counts as open until its handle is closed.
    const Controller* c = controller_at(controller);
    return c != nullptr && c->token != 0 ? 1 : 0;
}

VS_SIM_EXPORT uint32_t vsSim_StaleHandleUses(void) { return sim().stale_uses; }

}  // extern "C"

// The exports must keep the host's binding types.
static_assert(std::is_same_v<decltype(&FT_Open), vs::d2xx::FT_Open_t>);
// A host casts the looked-up address to these types, a step no compiler can check, so a differing
// signature has to stop the build here.
static_assert(std::is_same_v<decltype(&FT_Close), vs::d2xx::FT_Close_t>);
static_assert(std::is_same_v<decltype(&FT_Read), vs::d2xx::FT_Read_t>);
static_assert(std::is_same_v<decltype(&FT_Write), vs::d2xx::FT_Write_t>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), vs::d2xx::FT_SetLatencyTimer_t>);
static_assert(std::is_same_v<decltype(&FT_ResetDevice), vs::d2xx::FT_ResetDevice_t>);
static_assert(std::is_same_v<decltype(&FT_ResetPort), vs::d2xx::FT_ResetPort_t>);
static_assert(std::is_same_v<decltype(&FT_Purge), vs::d2xx::FT_Purge_t>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), vs::d2xx::FT_SetTimeouts_t>);
static_assert(std::is_same_v<decltype(&FT_GetQueueStatus), vs::d2xx::FT_GetQueueStatus_t>);
static_assert(std::is_same_v<decltype(&FT_ListDevices), vs::d2xx::FT_ListDevices_t>);
static_assert(std::is_same_v<decltype(&FT_OpenEx), vs::d2xx::FT_OpenEx_t>);
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), vs::d2xx::FT_CreateDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), vs::d2xx::FT_GetDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_SetResetPipeRetryCount), vs::d2xx::FT_SetResetPipeRetryCount_t>);
