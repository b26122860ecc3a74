/*
 * Reaches the FTDI chip through a table of driver entry points, filled from the D2XX library, from
 * libftdi or by an in-process binding. Listing loads the driver on demand; opening lists first,
 * picks a device by serial number and description, then configures it. Commands are placed in one
 * shared transmit buffer and replies arrive in one shared receive buffer, so the contents of
 * either last only until the next write or read. An I/O error status leads to a device reset and
 * another attempt, while other failures are reported through USBError.
 */
#include "vsUsbTransport.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vsUsbConstants.h"
#include "vsUsbLog.h"
#if VS_HAVE_LIBFTDI
#include "vsFtdiTransport.h"
#endif

namespace vs::usb {
namespace {

using namespace vs::d2xx;

constexpr std::uint32_t kWriteWindowMs = 200;
constexpr std::uint32_t kReadWaitMs = 1000;
// An FTDI chip holds back a partly filled packet until this timer expires, so a low value keeps
// the replies of one or a few bytes quick.
constexpr std::uint8_t kLatencyMs = 1;
constexpr std::uint32_t kPurgeReceive = 1;
constexpr std::uint32_t kPurgeTransmit = 2;

// Until the driver is bound, every entry point answers "device not opened".
template <typename Fn>
struct Unbound;
// Matching on the function pointer type recovers its parameter list, so each stub has exactly the
// signature of the slot it fills and needs no cast.
template <typename... Args>
struct Unbound<Status (*)(Args...)> {
    static Status call(Args...) { return kDeviceNotOpened; }
};

// Serves entry points without a status, such as ListFor: the call does nothing.
template <typename... Args>
struct Unbound<void (*)(Args...)> {
    static void call(Args...) {}
};

// With every slot filled, calls through the table need no null check. A new entry point needs a
// stub here too, in the order of its declaration, which designated initializers require.
constexpr EntryPoints kUnbound = {
    .Open = Unbound<FT_Open_t>::call,
    .Close = Unbound<FT_Close_t>::call,
    .Read = Unbound<FT_Read_t>::call,
    .Write = Unbound<FT_Write_t>::call,
    .SetLatencyTimer = Unbound<FT_SetLatencyTimer_t>::call,
    .ResetDevice = Unbound<FT_ResetDevice_t>::call,
    .ResetPort = Unbound<FT_ResetPort_t>::call,
    .Purge = Unbound<FT_Purge_t>::call,
    .SetTimeouts = Unbound<FT_SetTimeouts_t>::call,
    .GetQueueStatus = Unbound<FT_GetQueueStatus_t>::call,
    .ListDevices = Unbound<FT_ListDevices_t>::call,
    .OpenEx = Unbound<FT_OpenEx_t>::call,
    .CreateDeviceInfoList = Unbound<FT_CreateDeviceInfoList_t>::call,
    .GetDeviceInfoList = Unbound<FT_GetDeviceInfoList_t>::call,
    .SetResetPipeRetryCount = Unbound<FT_SetResetPipeRetryCount_t>::call,
    .ListFor = Unbound<void (*)(std::uint32_t)>::call,
};

// The bound table with its origin. A loaded library sets module, whereas an in-process table sets
// only in_process; either one makes usb_driver_loaded() true.
struct Driver : EntryPoints {
    Driver() : EntryPoints(kUnbound) {}
    vsp::Module module = nullptr;
    UsbTransport transport = UsbTransport::Automatic;  // which one is bound
    bool in_process = false;                           // bound by bind_usb_driver
};

// Trivially destructible, so it is still there when the satellite's unload
// releases the driver.
struct Transport {
    Driver driver;
    std::uint8_t transmit[kTransmitSize] = {};
    std::uint8_t receive[kReceiveSize] = {};
};

// Built on first use, so code running during static initialization of other files can already call
// it.
Transport& tp() {
    static Transport t;
    return t;
}

// Kept apart from Transport because a std::string has a destructor, which would break the
// assertion below.
std::string& driver_name() {
    static std::string name;  // empty: the platform's
    return name;
}

// A member with a destructor would make the static be torn down at exit, possibly before the
// unload code still uses the table.
static_assert(std::is_trivially_destructible_v<Transport>);

Driver& ft() { return tp().driver; }

// Fn is deduced from the slot, so the symbol is cast to the type that slot expects. A missing
// symbol leaves the slot null and returns false.
template <typename Fn>
bool bind(vsp::Module module, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(vsp::module_symbol(module, name));
    return slot != nullptr;
}

// The helper is told to resume on every way out of a routine that paused it.
struct ResumeOnExit {
    ResumeOnExit() = default;
    ~ResumeOnExit() { HelperResume(); }
    ResumeOnExit(const ResumeOnExit&) = delete;
    ResumeOnExit& operator=(const ResumeOnExit&) = delete;
};

std::uint64_t elapsed_since(std::uint64_t start) { return vsp::tick_ms() - start; }

// Stops at max even without a terminator, so a fixed-size text field that is completely filled is
// not read past its end.
std::string bounded(const char* text, std::size_t max) {
    std::size_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    return std::string(text, n);
}

// Carries the search criteria into match_device and the result back, through the context pointer
// of USBListDevices.
struct OpenMatch {
    std::string description;
    std::string serial;
    bool by_substring = false;
    bool found = false;
    std::uint32_t location = 0;
    std::uint32_t index = 0;
};

// The serial number must be equal; the description may be empty, which accepts any, or be compared
// whole or as a substring. The listing is not stopped by a match, so if several devices qualify
// the last one listed is kept.
void match_device(const char* description, const char* serial, std::uint32_t location, std::uint32_t index,
                  void* context) {
    OpenMatch& m = *static_cast<OpenMatch*>(context);
    if (m.serial != serial) return;
    bool matches;
    if (m.description.empty())
        matches = true;
    else if (m.by_substring)
        matches = std::string(description).find(m.description) != std::string::npos;
    else
        matches = m.description == description;
    if (!matches) return;
    m.location = location;
    m.index = index;
    m.found = true;
}

}  // namespace

// --- Driver binding ------------------------------------------------------------

namespace {

// Accepts the library only if every symbol resolves. On failure d may already hold addresses
// inside the freed library, which is why LoadUSBDriver passes a local table and not the live one.
vsp::Module load_d2xx(Driver& d) {
    const std::string& name = driver_name();
    vsp::Module module = vsp::load_module(name.empty() ? vsp::d2xx_library_name() : name);
    if (!module) return nullptr;
    const bool complete = bind(module, "FT_Open", d.Open) && bind(module, "FT_Close", d.Close) &&
                          bind(module, "FT_Read", d.Read) && bind(module, "FT_Write", d.Write) &&
                          bind(module, "FT_SetLatencyTimer", d.SetLatencyTimer) &&
                          bind(module, "FT_ResetDevice", d.ResetDevice) &&
                          bind(module, "FT_ResetPort", d.ResetPort) && bind(module, "FT_Purge", d.Purge) &&
                          bind(module, "FT_SetTimeouts", d.SetTimeouts) &&
                          bind(module, "FT_GetQueueStatus", d.GetQueueStatus) &&
                          bind(module, "FT_ListDevices", d.ListDevices) && bind(module, "FT_OpenEx", d.OpenEx) &&
                          bind(module, "FT_CreateDeviceInfoList", d.CreateDeviceInfoList) &&
                          bind(module, "FT_GetDeviceInfoList", d.GetDeviceInfoList) &&
                          bind(module, "FT_SetResetPipeRetryCount", d.SetResetPipeRetryCount);
    if (!complete) {
        vsp::free_module(module);
        return nullptr;
    }
    d.transport = UsbTransport::D2xx;
    return module;
}

vsp::Module load_libftdi(Driver& d) {
#if VS_HAVE_LIBFTDI
    vsp::Module module = ftdi::load(d);
    if (module) d.transport = UsbTransport::Libftdi;
    return module;
#else
    (void)d;
    return nullptr;
#endif
}

UsbTransport& forced_transport() {
    static UsbTransport forced = UsbTransport::Automatic;
    return forced;
}

}  // namespace

// A transport set in code takes precedence over the environment variable. The variable's value
// must match exactly; anything else, or an unset variable, means Automatic.
UsbTransport usb_transport_choice() {
    if (forced_transport() != UsbTransport::Automatic) return forced_transport();
#if VS_HAVE_LIBFTDI
    const char* value = std::getenv(kTransportVariable);
    const std::string chosen = value ? value : "";
    if (chosen == "d2xx") return UsbTransport::D2xx;
    if (chosen == "libftdi") return UsbTransport::Libftdi;
#endif
    return UsbTransport::Automatic;
}

void set_usb_transport(UsbTransport transport) { forced_transport() = transport; }

UsbTransport usb_transport_loaded() { return usb_driver_loaded() ? ft().transport : UsbTransport::Automatic; }

std::string usb_driver_tried() {
    const std::string& name = driver_name();
    const std::string d2xx = name.empty() ? vsp::d2xx_library_name() : name;
#if VS_HAVE_LIBFTDI
    switch (usb_transport_choice()) {
    case UsbTransport::D2xx: return d2xx + " (FTDI D2XX, chosen by " + kTransportVariable + "=d2xx)";
    case UsbTransport::Libftdi:
        return std::string(ftdi::kLibraryName) + " (libftdi1, chosen by " + kTransportVariable + "=libftdi)";
    case UsbTransport::Automatic: break;
    }
    return d2xx + " (FTDI D2XX) and " + ftdi::kLibraryName + " (libftdi1)";
#else
    return d2xx + " (FTDI D2XX)";
#endif
}

// Automatic tries D2XX first and libftdi only if that fails; a forced choice has no fallback. The
// live table is replaced only on success, but a module already bound is not freed here, so callers
// check usb_driver_loaded() first.
vsp::Module LoadUSBDriver() {
    Driver d;
    vsp::Module module = nullptr;
    const UsbTransport choice = usb_transport_choice();
    if (choice != UsbTransport::Libftdi) module = load_d2xx(d);
    if (!module && choice != UsbTransport::D2xx) module = load_libftdi(d);
    if (!module) return nullptr;
    d.module = module;
    ft() = d;
    return module;
}

bool usb_driver_loaded() { return ft().module != nullptr || ft().in_process; }

// The stubs go back in before the library is freed, so the table never points into unloaded code.
// Calls made afterwards get "device not opened", and the next listing loads the driver again.
void UnloadUSBDriver() {
    vsp::Module module = ft().module;
    ft() = Driver{};
    if (module) vsp::free_module(module);
}

// Releases the previous driver first, which also resets module to null. Only the entry point part
// is then assigned, so a later unload has no library to free for this binding.
void bind_usb_driver(const EntryPoints& entry, UsbTransport transport) {
    UnloadUSBDriver();
    static_cast<EntryPoints&>(ft()) = entry;
    ft().transport = transport;
    ft().in_process = true;
}

void set_usb_driver_name(const std::string& name) { driver_name() = name; }

// --- Devices ---------------------------------------------------------------------

bool USBListDevices(std::uint32_t id, DeviceFoundFn found, void* context) {
    // A driver that cannot be loaded ends the listing before the helper is paused. Having no
    // devices is a success without callbacks, so true does not mean that one was found.
    if (log_on())
        DebugLog(VS_LOG_CALL, "USBListDevices(ID:" + std::to_string(id) +
                                  ",Callback:" + hex_address(reinterpret_cast<const void*>(found)) + ")");
    if (!usb_driver_loaded()) {
        if (log_on()) DebugLog(VS_LOG_INFO, "Dynamically loading the USB driver I/O library.");
        if (!LoadUSBDriver()) {
            USBError(nullptr, "Unable to load usb device driver library.");
            USBError(nullptr, "Could not load " + usb_driver_tried() + ".");
            return false;
        }
    } else if (log_on()) {
        DebugLog(VS_LOG_VERB, "USB driver I/O library is already loaded.");
    }
    if (log_on() && ft().transport != UsbTransport::Automatic)
        DebugLog(VS_LOG_INFO, std::string("USB transport: ") +
                                  (ft().transport == UsbTransport::Libftdi ? "libftdi1" : "FTDI D2XX"));

    HelperPause();
    ResumeOnExit resume;
    if (log_on()) DebugLog(VS_LOG_INFO, "Requesting USB I/O library device count");
    // Tells the transport which ID is wanted before it builds its list; the ID is still checked
    // per device below.
    ft().ListFor(id);
    std::uint32_t count = 0;
    Status status = ft().CreateDeviceInfoList(&count);
    if (status != kOk) {
        USBError(nullptr, "USB I/O CreateDeviceInfoList returned error:" + std::to_string(status));
        return false;
    }
    if (count == 0) {
        if (log_on()) DebugLog(VS_LOG_INFO, "USB I/O library found no devices.");
        return true;
    }
    if (log_on()) DebugLog(VS_LOG_VERB, "USB I/O library device count is: " + std::to_string(count));
    // Sized from the count just returned. The second call takes the capacity in returned and gives
    // back the number of entries filled.
    std::vector<DeviceInfo> list(count);
    if (log_on()) DebugLog(VS_LOG_VERB, "Requesting USB I/O library device list");
    std::uint32_t returned = count;
    status = ft().GetDeviceInfoList(list.data(), &returned);
    if (status != kOk) {
        USBError(nullptr, "USB I/O GetDeviceInfoList returned error:" + std::to_string(status));
        return false;
    }
    if (returned > count) returned = count;  // never past the array we own
    for (std::uint32_t i = 0; i < returned; ++i) {
        const DeviceInfo& info = list[i];
        // Skipped devices still use up an index: if only the third device matches, the callback
        // gets 2. USBOpenDevice hands that number to Open, which counts over the driver's whole
        // list.
        if (info.ID != id || !found) continue;
        const std::string description = bounded(info.Description, sizeof info.Description - 1);
        const std::string serial = bounded(info.SerialNumber, sizeof info.SerialNumber - 1);
        found(description.c_str(), serial.c_str(), info.LocId, i, context);
    }
    return true;
}

// Returns a handle only when the device is opened and fully configured, otherwise null with the
// error reported. The serial number is mandatory, since the description alone could fit several
// controllers.
Device USBOpenDevice(std::uint32_t id, const std::string& description, const std::string& serial,
                     bool by_substring) {
    if (log_on())
        DebugLog(VS_LOG_CALL, "USBOpenDevice(ID:" + std::to_string(id) + ",Name:" + description +
                                  ",Serial:" + serial + ")");
    if (serial.empty()) {
        USBError(nullptr, "USB I/O serial number required");
        return nullptr;
    }
    HelperPause();
    ResumeOnExit resume;
    OpenMatch match{description, serial, by_substring};
    // The result can be ignored: a failed listing leaves match.found false and ends in the error
    // below.
    USBListDevices(id, match_device, &match);
    if (!match.found) {
        USBError(nullptr, "USB I/O unable to locate " + description + " : " + serial);
        return nullptr;
    }

    Device device = nullptr;
    Status status = ft().Open(static_cast<int>(match.index), &device);
    if (status != kOk) {
        USBError(nullptr, "USB I/O Open returned error:" + std::to_string(status));
        return nullptr;
    }
    if (log_on()) DebugLog(VS_LOG_INFO, "USB Opened device, handle: " + hex_address(device));
    // Resumes the helper before the configuration steps; the guard sends the message again on
    // return.
    HelperResume();

    // Reports while the handle is still valid, then closes it, so a failed step does not leave the
    // device held open. The null it returns becomes the result of USBOpenDevice.
    const auto fail = [&](const char* text, Status s) {
        USBError(device, text + description + " : " + serial + "Err No." + std::to_string(s));
        ft().Close(device);
        return nullptr;
    };
    // Configuration runs in a fixed order: reset, latency, emptying both queues, then timeouts.
    // The first failure ends it, and the purges keep bytes from an earlier session out of the
    // first reply.
    if ((status = ft().ResetDevice(device)) != kOk) return fail("Unable to reset device ", status);
    if ((status = ft().SetLatencyTimer(device, kLatencyMs)) != kOk)
        return fail("Failure to set usb latency timeouts ", status);
    if ((status = ft().Purge(device, kPurgeReceive)) != kOk) return fail("Unable to rx purge device ", status);
    if ((status = ft().Purge(device, kPurgeTransmit)) != kOk) return fail("Unable to tx purge device ", status);
    if ((status = ft().SetTimeouts(device, kPortTimeoutMs, kPortTimeoutMs)) != kOk)
        return fail("Failure to set usb port timeouts ", status);
    return device;
}

// Empties the receive queue, then the transmit queue, then resets the device. A failed purge is
// reported and skips the reset; the caller gets no result.
void USBPurgeDevice(Device device) {
    if (log_on()) DebugLog(VS_LOG_CALL, "USBPurgeDevice()");
    if (ft().Purge(device, kPurgeReceive) != kOk || ft().Purge(device, kPurgeTransmit) != kOk) {
        USBError(device, "Unable to purge device.");
        return;
    }
    if (ft().ResetDevice(device) != kOk) USBError(device, "Unable to reset device for purge.");
}

// The status is saved so that the helper is told to resume whether or not the close succeeded.
bool USBCloseDevice(Device device) {
    if (log_on()) DebugLog(VS_LOG_CALL, "USBCloseDevice()");
    const Status status = ft().Close(device);
    HelperResume();
    return status == kOk;
}

// --- Bytes -------------------------------------------------------------------------

std::uint8_t* transmit_buffer() { return tp().transmit; }
const std::uint8_t* receive_buffer() { return tp().receive; }

// Sends the first count bytes of the transmit buffer, which the caller has filled. A partial write
// continues where it stopped: if 3 of 7 bytes are accepted, the next call offers 4 from offset 3.
// A count above the buffer size is refused without a report, and 0 succeeds without calling the
// driver.
bool WriteIt(Device device, std::uint32_t count) {
    if (count > kTransmitSize) return false;
    std::uint32_t sent = 0;
    const std::uint64_t start = vsp::tick_ms();
    while (sent < count) {
        std::uint32_t written = 0;
        const Status status = ft().Write(device, tp().transmit + sent, count - sent, &written);
        // Caps the driver's figure at what was offered, so sent cannot pass count and the
        // subtraction above cannot wrap.
        sent += written < count - sent ? written : count - sent;
        // An I/O error is not final: the device is reset, its latency, timeouts and retry count
        // are set again, the queues are emptied, and the loop goes on with the bytes still unsent.
        if (status == kIoError) {
            ft().ResetDevice(device);
            ft().SetLatencyTimer(device, kLatencyMs);
            ft().SetTimeouts(device, kPortTimeoutMs, kPortTimeoutMs);
            ft().Purge(device, kPurgeReceive);
            ft().Purge(device, kPurgeTransmit);
            ft().SetResetPipeRetryCount(device, kPipeRetries);
        } else if (status != kOk) {
            USBError(device, std::string("USB device write failure ") + FTErrorName(status));
            return false;
        }
        // Checked after each attempt, so at least one write is made, and a write that completes
        // late still succeeds.
        if (sent < count && elapsed_since(start) > kWriteWindowMs) {
            USBError(device, "USB device write timeout.");
            return false;
        }
    }
    return true;
}

bool WriteIt(Device device, std::uint8_t command) {
    tp().transmit[0] = command;
    // The unsigned literal matches the count overload exactly; a plain 1 would be ambiguous
    // between a count and a command byte.
    return WriteIt(device, 1u);
}

bool WriteIt(Device device, std::uint8_t command, std::uint8_t argument) {
    tp().transmit[0] = command;
    tp().transmit[1] = argument;
    return WriteIt(device, 2u);
}

bool WriteIt(Device device, std::uint8_t command, const std::uint8_t (&arguments)[6]) {
    tp().transmit[0] = command;
    std::memcpy(tp().transmit + 1, arguments, sizeof arguments);
    return WriteIt(device, 7u);
}

// Only looks at the queue and leaves the bytes there for a later read. A timeout returns false
// without a report, so the caller decides whether it matters; a timeout of 0 returns false without
// asking the driver.
bool USBWaitForBytes(Device device, std::uint32_t count, std::uint32_t timeout_ms) {
    const std::uint64_t start = vsp::tick_ms();
    while (elapsed_since(start) < timeout_ms) {
        std::uint32_t waiting = 0;
        const Status status = ft().GetQueueStatus(device, &waiting);
        // Resets the device and its port, then keeps polling within the same time limit.
        if (status == kIoError) {
            ft().ResetDevice(device);
            ft().ResetPort(device);
        } else if (status != kOk) {
            USBError(device, "USB device wait for bytes failure:" + std::to_string(status));
            return false;
        } else if (waiting >= count) {
            return true;
        }
        vsp::sleep_ms(0);
    }
    return false;
}

// Leaves exactly count bytes at the start of the receive buffer, or returns false. It waits for
// all of them to be queued before reading, so the read itself should not have to block.
bool ReadIt(Device device, std::uint32_t count) {
    if (count == 0) return true;
    if (count > kReceiveSize) {
        USBError(device, "USB device read failure.");
        return false;
    }
    if (!USBWaitForBytes(device, count, kReadWaitMs)) {
        USBError(device, "USB ReadIt call to USBWaitForBytes timed out.");
        return false;
    }
    std::uint32_t read = 0;
    Status status = ft().Read(device, tp().receive, count, &read);
    // One retry only. The count is cleared first so that a figure from the failed call cannot pass
    // for received bytes.
    if (status == kIoError) {
        ft().ResetDevice(device);
        ft().ResetPort(device);
        read = 0;
        status = ft().Read(device, tp().receive, count, &read);
    }
    if (status != kOk) {
        USBError(device, "USB device read failure.");
        USBError(device, std::string("USB ReadIt call to FT_Read returned ") + FTErrorName(status) + ".");
        return false;
    }
    if (read < count) {
        USBError(device, "USB Velospec Device Read Size To Small.");
        return false;
    }
    return true;
}

// The output is untouched on failure, so a caller's initial value survives; VeloPollMonoOn depends
// on that.
bool ReadOneByte(Device device, std::uint8_t& byte) {
    if (!ReadIt(device, 1)) return false;
    byte = tp().receive[0];
    return true;
}

bool USBSetTimeouts(Device device, std::uint32_t read_ms, std::uint32_t write_ms) {
    if (ft().SetTimeouts(device, read_ms, write_ms) != kOk) {
        USBError(device, "Failed to set usb timeouts.");
        return false;
    }
    return true;
}

void USBSetResetPipeRetryCount(Device device, std::uint32_t count) { ft().SetResetPipeRetryCount(device, count); }

// --- Status names -------------------------------------------------------------------

const char* FTErrorName(Status status) {
    // Indexed by the status value, so the order must follow the driver's numbering: 4 gives
    // "FT_IO_ERROR". The null entries, 0 and 7, and values past the end, such as 40, get the
    // fallback text.
    static const char* const names[] = {
        nullptr,
        "FT_INVALID_HANDLE",
        "FT_DEVICE_NOT_FOUND",
        "FT_DEVICE_NOT_OPENED",
        "FT_IO_ERROR",
        "FT_INSUFFICIENT_RESOURCES",
        "FT_INVALID_PARAMETER",
        nullptr,
        "FT_DEVICE_NOT_OPENED_FOR_ERASE",
        "FT_DEVICE_NOT_OPENED_FOR_WRITE",
        "FT_FAILED_TO_WRITE_DEVICE",
        "FT_EEPROM_READ_FAILED",
        "FT_EEPROM_WRITE_FAILED",
        "FT_EEPROM_ERASE_FAILED",
        "FT_EEPROM_NOT_PRESENT",
        "FT_EEPROM_NOT_PROGRAMMED",
        "FT_INVALID_ARGS",
        "FT_NOT_SUPPORTED",
        "FT_OTHER_ERROR",
    };
    if (status < std::size(names) && names[status]) return names[status];
    return "Unknown FT error code!.";
}

}  // namespace vs::usb
