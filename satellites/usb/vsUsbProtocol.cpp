/*
 * Turns controller operations into command bytes sent with WriteIt, and decodes replies fetched
 * with ReadOneByte or ReadIt. Exchanges are strictly sequential: a reply has to be read before the
 * next command is sent, or the next reader would take the wrong byte. Replies pass through the
 * transport's one receive buffer, so flash data is copied out chunk by chunk. A module-wide state
 * keeps the keep-alive's busy flag and the flag that makes the first header read quiet the
 * controller.
 */
#include "vsUsbProtocol.h"

#include <cmath>
#include <cstring>

#include "vsUsbLog.h"

namespace vs::usb {
namespace {

// The fixed 8-bit underlying type also selects the overload: a Command promotes to uint8_t, so
// WriteIt(device, kPing) sends a command byte instead of being taken as a byte count.
enum Command : std::uint8_t {
    kPing = 0,
    kMajorVersion = 1,
    kReleaseVersion = 2,
    kPowerUp = 3,
    kPowerDown = 4,
    kPollPower = 5,
    kPollMonoOn = 6,
    kPollReady = 7,
    kShutInSlit = 8,
    kShutOutSlit = 9,
    kShutGrating = 10,
    kShutSlits = 11,
    kSetVoltages = 12,
    kReadFlash = 14,
};

constexpr double kVoltsPerCount = 0.001221001;
constexpr std::uint8_t kPowerUpOk = 0xFF;
constexpr std::uint16_t kFlashChunk = 64;
constexpr std::uint32_t kHeaderTries = 11;
constexpr std::uint32_t kHeaderReadTimeoutMs = 5000;

struct ProtocolState {
    bool busy = false;
    bool first_header_read = true;
};

ProtocolState& state() {
    static ProtocolState s;
    return s;
}

// Clears the flag on every return path of a ping, including the failed write, so that the
// keep-alive is not left skipping its ticks.
struct BusyWhilePinging {
    BusyWhilePinging() { state().busy = true; }
    ~BusyWhilePinging() { state().busy = false; }
    BusyWhilePinging(const BusyWhilePinging&) = delete;
    BusyWhilePinging& operator=(const BusyWhilePinging&) = delete;
};

std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

bool VeloListControllers(DeviceFoundFn found, void* context) {
    return USBListDevices(kControllerId, found, context);
}

Device VeloOpenController(const std::string& description, const std::string& serial) {
    return USBOpenDevice(kControllerId, description, serial, true);
}

bool VeloCloseController(Device device) { return USBCloseDevice(device); }

void VeloReleaseDriver() { UnloadUSBDriver(); }

// Rounds to the nearest count and keeps the low 16 bits, without clamping. 5 V gives 4095.0007,
// hence 4095 or 0x0FFF; minus one count goes out as 0xFFFF, its two's complement form.
std::uint16_t drive_value(double volts) {
    const double count = std::nearbyint(volts / kVoltsPerCount);  // ties to even
    // NaN, infinities and counts beyond 64 bits have no meaningful low bits: 0 (0 V) goes out.
    if (!(std::fabs(count) < 0x1p63)) return 0;
    // The signed step comes first because converting a negative double straight to an unsigned
    // type is undefined; signed to unsigned wraps modulo 2^64.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(count)) & 0xFFFFu);
}

// A null device counts as success with no traffic. The ping has no reply to collect, so only a
// failed write is an error.
bool VeloPing(Device device) {
    BusyWhilePinging busy;
    if (log_on()) DebugLog(VS_LOG_VERB, "USB watchdog timer ping");
    if (!device) return true;
    if (!WriteIt(device, kPing)) {
        USBError(device, "USB write fail during watchdog ping.");
        return false;
    }
    return true;
}

// Two separate exchanges, one byte each; replies 2 and 7 become "2.7". The caller's string is
// assigned only after both have succeeded.
bool VeloGetVersion(Device device, std::string& version) {
    std::uint8_t major = 0, release = 0;
    if (!WriteIt(device, kMajorVersion)) {
        USBError(device, "Unable to request USB Velospec version number (high byte).");
        return false;
    }
    if (!ReadOneByte(device, major)) {
        USBError(device, "Unable to read USB Velospec version number (high byte).");
        return false;
    }
    if (!WriteIt(device, kReleaseVersion)) {
        USBError(device, "Unable to request USB Velospec version number (low byte).");
        return false;
    }
    if (!ReadOneByte(device, release)) {
        USBError(device, "Unable to read USB Velospec version number (low byte).");
        return false;
    }
    version = std::to_string(major) + "." + std::to_string(release);
    return true;
}

bool VeloPowerUp(Device device) {
    USBSetResetPipeRetryCount(device, kPipeRetries);
    if (!WriteIt(device, kPowerUp)) return false;
    vsp::sleep_ms(250);
    // The result is not needed: ReadOneByte waits for the byte again, up to its own limit, and its
    // failure is what gets reported.
    USBWaitForBytes(device, 1, 1000);
    std::uint8_t reply = 0;
    if (!ReadOneByte(device, reply)) {
        USBError(device, "USB read after power up request failed.");
        return false;
    }
    if (reply != kPowerUpOk) {
        USBError(device, "USB system mains power up failed.");
        return false;
    }
    return true;
}

bool VeloPowerDown(Device device) {
    const bool sent = WriteIt(device, kPowerDown);
    vsp::sleep_ms(0);
    return sent;
}

// A failed exchange leaves powered as the caller had it, so the return value must be tested first.
bool VeloPollPower(Device device, bool& powered) {
    if (!WriteIt(device, kPollPower)) {
        USBError(device, "The software failed when attempting to write a poll power byte.");
        return false;
    }
    vsp::sleep_ms(0);
    USBWaitForBytes(device, 1, 5);
    std::uint8_t reply = 0;
    if (!ReadOneByte(device, reply)) {
        USBError(device, "The Velospec failed a USB read whilst polling power status.");
        return false;
    }
    powered = reply != 0;
    return true;
}

bool VeloPollMonoOn(Device device) {
    std::uint8_t reply = 0;
    const bool read = WriteIt(device, kPollMonoOn) && ReadOneByte(device, reply);
    // The reply starts at 0 and a failed read does not change it, so a broken exchange produces
    // this message as well as a genuine 0 reply.
    if (reply == 0) USBError(device, "The USB Velospec is not connected to the power supply unit.");
    return read && (reply & 1) != 0;
}

// The reply is a bit mask: 5 means both slits are ready and the grating is not. The three outputs
// are written only after a complete exchange.
bool VeloPollReady(Device device, bool& in_slit, bool& grating, bool& out_slit) {
    std::uint8_t reply = 0;
    if (!WriteIt(device, kPollReady) || !ReadOneByte(device, reply)) return false;
    in_slit = (reply & 1) != 0;
    grating = (reply & 2) != 0;
    out_slit = (reply & 4) != 0;
    return true;
}

// Polls until all three ready bits are set in one reply. A failed exchange is simply tried again,
// and a timeout of 0 returns false without polling. The clock is checked between polls, so one
// slow exchange can run past the limit.
bool VeloPollReadyTimeout(Device device, std::uint32_t timeout_ms) {
    const std::uint64_t start = vsp::tick_ms();
    while (vsp::tick_ms() - start < timeout_ms) {
        std::uint8_t reply = 0;
        if (WriteIt(device, kPollReady) && ReadOneByte(device, reply) && (reply & 7) == 7) return true;
    }
    return false;
}

bool VeloShutInSlit(Device device, bool shut) { return WriteIt(device, kShutInSlit, shut ? 1 : 0); }
bool VeloShutOutSlit(Device device, bool shut) { return WriteIt(device, kShutOutSlit, shut ? 1 : 0); }
bool VeloShutGrating(Device device, bool shut) { return WriteIt(device, kShutGrating, shut ? 1 : 0); }
bool VeloShutSlits(Device device, bool shut) { return WriteIt(device, kShutSlits, shut ? 1 : 0); }

bool VeloSetVoltages(Device device, double in_slit, double grating, double out_slit) {
    const std::uint16_t in = drive_value(in_slit), g = drive_value(grating), out = drive_value(out_slit);
    // The wire carries the output slit first.
    const std::uint8_t arguments[6] = {high(out), low(out), high(g), low(g), high(in), low(in)};
    return WriteIt(device, kSetVoltages, arguments);
}

// The request carries the address and then the length, high bytes first: 2 bytes from address 1 go
// out as 00 00 00 01 00 02. The length is zeroed at once so that each failure return reports 0,
// although the destination may already hold some chunks.
bool VeloReadFlash(Device device, std::uint32_t address, std::uint8_t* destination, std::uint16_t& length) {
    std::uint16_t wanted = length;
    length = 0;
    const std::uint8_t arguments[6] = {
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8),  static_cast<std::uint8_t>(address),
        high(wanted),                             low(wanted)};
    if (!WriteIt(device, kReadFlash, arguments)) {
        USBError(device, "USB write fail during flash memory read request.");
        return false;
    }
    vsp::sleep_ms(20);
    std::uint16_t total = 0;
    while (wanted > 0) {
        // Splits the reply to fit: 150 bytes are read as 64, 64 and 22.
        const std::uint16_t chunk = wanted <= kFlashChunk ? wanted : kFlashChunk;
        if (!ReadIt(device, chunk)) {
            USBError(device, "USB ReadFlash failed.");
            return false;
        }
        // Has to happen before the next ReadIt, which overwrites the receive buffer from its
        // start.
        std::memcpy(destination + total, receive_buffer(), chunk);
        wanted = static_cast<std::uint16_t>(wanted - chunk);
        total = static_cast<std::uint16_t>(total + chunk);
    }
    length = total;
    return true;
}

// Reads in three stages: the length byte alone until it has the expected value, then the two
// version bytes, then the whole header from address 0 over the earlier bytes. A version other than
// 1.1 or 2.1 stops it before the full read.
bool VeloReadHeader(Device device, std::uint8_t (&header)[kHeaderSize]) {
    // Done once per load, before any flash traffic, so that stale bytes in the queues are not
    // taken for header data. The flag is cleared whatever these calls return.
    if (state().first_header_read) {
        USBPurgeDevice(device);
        VeloShutSlits(device, true);
        VeloShutGrating(device, true);
        VeloSetVoltages(device, 0, 0, 0);
        vsp::sleep_ms(100);
        state().first_header_read = false;
    }
    for (std::uint32_t attempt = 0; attempt < kHeaderTries; ++attempt) {
        vsp::sleep_ms(2);
        std::uint16_t length = 1;
        if (!VeloReadFlash(device, 0, header, length)) return false;
        if (header[0] == kHeaderLength) break;
    }
    vsp::sleep_ms(5);
    std::uint16_t length = 2;
    if (!VeloReadFlash(device, 1, header + 1, length)) {
        USBError(device, "Unable to read header version from Flash ROM.");
        return false;
    }
    const bool known = (header[1] == 1 || header[1] == 2) && header[2] == 1;
    if (!known) {
        USBError(device, "Invalid header version from Flash ROM.");
        return false;
    }
    vsp::sleep_ms(2);
    USBSetTimeouts(device, kHeaderReadTimeoutMs, kPortTimeoutMs);
    length = kHeaderSize;
    const bool read = VeloReadFlash(device, 0, header, length);
    if (!read) USBError(device, "Unable to read full header from Flash ROM.");
    // Runs after a failed read too, so the longer read timeout never outlasts this routine.
    USBSetTimeouts(device, kPortTimeoutMs, kPortTimeoutMs);
    return read;
}

bool keepalive_busy() { return state().busy; }
void set_keepalive_busy(bool busy) { state().busy = busy; }
bool first_header_read_pending() { return state().first_header_read; }
void set_first_header_read_pending(bool pending) { state().first_header_read = pending; }

}  // namespace vs::usb
