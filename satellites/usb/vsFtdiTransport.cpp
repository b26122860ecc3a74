/*
 * Answers the D2XX calls through libftdi1, so the code above can drive either library through the
 * same function table. load binds the library's functions by name and passes them to use_calls,
 * which fills the table with the functions below. Open and OpenEx create a Port whose address is
 * the handle, and later calls look it up with find. Received bytes go from libftdi through fill
 * into the Port's read-ahead buffer, and from there to the caller in Read. Ports, the device list
 * and the listed ID live in one Adapter that no lock guards, so calls must not overlap.
 */
#include "vsFtdiTransport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vsUsbConstants.h"

namespace vs::ftdi {
namespace {

using namespace vs::d2xx;

// Selector values of FT_OpenEx in the D2XX API. OpenEx refuses any other value, such as the API's
// 4 for opening by location.
constexpr std::uint32_t kOpenBySerial = 1;
constexpr std::uint32_t kOpenByDescription = 2;
// libftdi's answer for a context whose device it has let go of.
constexpr int kDeviceUnavailable = -666;
// Bytes held back for the receive-queue count before polls stop reading.
constexpr std::size_t kReadAheadLimit = 65536;

// One open device. The read-ahead buffer holds what libftdi delivered and no
// FT_Read has taken yet; it is what FT_GetQueueStatus counts.
struct Port {
    // Port has no destructor that releases the context, so Close closes and frees it before
    // erasing the Port.
    ftdi_context* context = nullptr;
    // Known when the device was opened by serial or by an index in the listing; GetDeviceInfoList
    // uses it to tell which listed devices are held open.
    std::string serial;
    std::vector<std::uint8_t> ahead;
    std::size_t head = 0;  // first unread byte of `ahead`
    // Holds until SetTimeouts replaces it; 5000 ms is also the time-out libftdi gives a new
    // context.
    std::uint32_t read_ms = 5000;

    // Cannot underflow, because Read moves head forward by no more than this count: 10 bytes held
    // with head at 4 leave 6.
    std::size_t waiting() const { return ahead.size() - head; }
    void clear() {
        ahead.clear();
        head = 0;
    }
};

struct Listed {
    std::string description, serial;
    std::uint32_t location = 0;
};

struct Adapter {
    Calls calls{};
    std::uint32_t id = vs::usb::kControllerId;
    // Held by pointer so that a Port keeps its address, which is the caller's handle, when the
    // vector grows or another Port is erased.
    std::vector<std::unique_ptr<Port>> ports;
    // Snapshot taken by the last successful CreateDeviceInfoList; Open reads a device's serial
    // from it by index.
    std::vector<Listed> listing;
};

Adapter& adapter() {
    static Adapter a;
    return a;
}

Calls& lib() { return adapter().calls; }

int vendor() { return static_cast<int>(adapter().id >> 16); }
int product() { return static_cast<int>(adapter().id & 0xFFFF); }

// The handle is only compared with the open ports, not read through, so a closed, null or foreign
// handle gives null and its caller answers kInvalidHandle.
Port* find(Handle handle) {
    for (auto& port : adapter().ports)
        if (port.get() == handle) return port.get();
    return nullptr;
}

// The context's time-outs are ints: 3000000000 ms becomes 2147483647 instead of turning negative.
int clamp_ms(std::uint32_t ms) { return ms > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms); }

// A transfer's result as a D2XX status; a time-out is no fault, only no data.
Status transfer_status(int result) {
    if (result >= 0 || result == LIBUSB_ERROR_TIMEOUT) return kOk;
    if (result == kDeviceUnavailable) return kDeviceNotOpened;
    return kIoError;
}

// A control request's result: -1 refused by the device, the last code for
// "USB device unavailable".
Status request_status(int result, int unavailable) {
    if (result >= 0) return kOk;
    // The code for an absent device differs by call: -2 from ftdi_usb_reset is kDeviceNotOpened,
    // while -2 from ftdi_set_latency_timer, whose last code is -3, is kIoError.
    return result == unavailable ? kDeviceNotOpened : kIoError;
}

// One read from libftdi into the read-ahead buffer. Asking for a whole read
// chunk leaves nothing in libftdi's own buffer, which its resets would drop.
Status fill(Port& port) {
    // Starts again at the front once every byte has been taken; unread bytes are kept and new ones
    // go behind them.
    if (port.head != 0 && port.head == port.ahead.size()) port.clear();
    std::uint8_t chunk[4096];
    const int got = lib().ftdi_read_data(port.context, chunk, sizeof chunk);
    if (got > 0) port.ahead.insert(port.ahead.end(), chunk, chunk + got);
    return transfer_status(got);
}

// Takes over the context whatever the result: a failed open frees it here and leaves *handle
// unset, a successful one gives it to a new Port. Callers must not free it themselves.
Status adopt(ftdi_context* context, int opened, Handle* handle) {
    if (opened < 0) {
        lib().ftdi_free(context);
        return opened == -3 ? kDeviceNotFound : kDeviceNotOpened;
    }
    auto port = std::make_unique<Port>();
    port->context = context;
    *handle = port.get();
    adapter().ports.push_back(std::move(port));
    return kOk;
}

Status Open(int index, Handle* handle) {
    if (handle == nullptr) return kInvalidParameter;
    if (index < 0) return kDeviceNotFound;
    ftdi_context* context = lib().ftdi_new();
    if (context == nullptr) return kInsufficientResources;
    const int opened =
        lib().ftdi_usb_open_desc_index(context, vendor(), product(), nullptr, nullptr, static_cast<unsigned>(index));
    const Status status = adopt(context, opened, handle);
    // The open succeeds even without a listing; the Port then simply has no serial.
    if (status == kOk && static_cast<std::size_t>(index) < adapter().listing.size())
        find(*handle)->serial = adapter().listing[static_cast<std::size_t>(index)].serial;
    return status;
}

// `what` is read as a null-terminated string, either serial or description according to flags. The
// first matching device with the current vendor and product is opened.
Status OpenEx(void* what, std::uint32_t flags, Handle* handle) {
    if (handle == nullptr || what == nullptr || (flags != kOpenBySerial && flags != kOpenByDescription))
        return kInvalidParameter;
    ftdi_context* context = lib().ftdi_new();
    if (context == nullptr) return kInsufficientResources;
    const char* text = static_cast<const char*>(what);
    const int opened = flags == kOpenBySerial
                           ? lib().ftdi_usb_open_desc(context, vendor(), product(), nullptr, text)
                           : lib().ftdi_usb_open_desc(context, vendor(), product(), text, nullptr);
    const Status status = adopt(context, opened, handle);
    if (status == kOk && flags == kOpenBySerial) find(*handle)->serial = text;
    return status;
}

Status Close(Handle handle) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    lib().ftdi_usb_close(port->context);  // an unplugged device is let go of all the same
    lib().ftdi_free(port->context);
    auto& ports = adapter().ports;
    // The Port is destroyed here, so `port` and the caller's handle are dead afterwards; the
    // context had to be released through it first.
    ports.erase(std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.get() == port; }));
    return kOk;
}

// Takes buffered bytes first, then alternates between fill and copying until count is reached or
// the time-out passes with nothing new. For 10 bytes with 4 buffered, 4 are copied at once and 6
// are waited for. A count of 0 returns without touching the device.
Status Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    if (read == nullptr || (buffer == nullptr && count != 0)) return kInvalidParameter;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t got = 0;
    const std::uint64_t start = vsp::tick_ms();
    for (;;) {
        const std::size_t take = std::min<std::size_t>(count - got, port->waiting());
        if (take != 0) std::memcpy(out + got, port->ahead.data() + port->head, take);
        port->head += take;
        got += static_cast<std::uint32_t>(take);
        *read = got;
        if (got == count) return kOk;
        // On a fault, *read already tells how many bytes were copied, and those have left the
        // buffer.
        if (const Status status = fill(*port); status != kOk) return status;
        // Bytes that just arrived are copied before the clock counts, so a read past its time-out
        // still delivers them. libftdi can return 0 early, when the chip sent only status bytes,
        // hence the loop.
        if (port->waiting() == 0 && vsp::tick_ms() - start >= port->read_ms) return kOk;
    }
}

Status Write(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* written) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    if (written == nullptr || (buffer == nullptr && count != 0)) return kInvalidParameter;
    *written = 0;
    // libftdi takes an int length, so a larger count is cut to INT_MAX and *written shows the
    // shorter amount. An error code leaves *written at 0.
    const int sent = lib().ftdi_write_data(port->context, static_cast<const unsigned char*>(buffer),
                                           static_cast<int>(std::min<std::uint32_t>(count, INT_MAX)));
    if (sent > 0) *written = static_cast<std::uint32_t>(sent);
    return transfer_status(sent);
}

Status GetQueueStatus(Handle handle, std::uint32_t* waiting) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    if (waiting == nullptr) return kInvalidParameter;
    // Below the limit each poll adds at most one 4096-byte chunk, so a poll can leave up to 65535
    // + 4096 = 69631 bytes waiting. At the limit the device is not read and the count comes from
    // the buffer alone.
    if (port->waiting() < kReadAheadLimit)
        if (const Status status = fill(*port); status != kOk) return status;
    *waiting = static_cast<std::uint32_t>(port->waiting());
    return kOk;
}

Status Purge(Handle handle, std::uint32_t mask) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    // Bit 1 is the receive side, bit 2 the transmit side. With mask 3, a failed receive flush
    // returns before the transmit flush is tried.
    if (mask & 1) {
        port->clear();
        if (const Status s = request_status(lib().ftdi_tciflush(port->context), -2); s != kOk) return s;
    }
    if (mask & 2) return request_status(lib().ftdi_tcoflush(port->context), -2);
    return kOk;
}

// The reset leaves bytes the host already holds for the reads that follow.
Status ResetDevice(Handle handle) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    return request_status(lib().ftdi_usb_reset(port->context), -2);
}

Status SetLatencyTimer(Handle handle, std::uint8_t ms) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    const int result = lib().ftdi_set_latency_timer(port->context, ms);
    // Here -1 means a value outside libftdi's range of 1 to 255; as ms is a byte, that can only be
    // 0.
    return result == -1 ? kInvalidParameter : request_status(result, -3);
}

Status SetTimeouts(Handle handle, std::uint32_t read_ms, std::uint32_t write_ms) {
    Port* port = find(handle);
    if (port == nullptr) return kInvalidHandle;
    // libftdi's time-out bounds one USB transfer, while read_ms bounds the whole loop in Read, so
    // both are set.
    port->context->usb_read_timeout = clamp_ms(read_ms);
    port->context->usb_write_timeout = clamp_ms(write_ms);
    port->read_ms = read_ms;
    return kOk;
}

Status SetResetPipeRetryCount(Handle handle, std::uint32_t) { return find(handle) ? kOk : kInvalidHandle; }

Status ListDevices(void*, void*, std::uint32_t) { return kNotSupported; }

Status CreateDeviceInfoList(std::uint32_t* count) {
    if (count == nullptr) return kInvalidParameter;
    ftdi_context* context = lib().ftdi_new();
    if (context == nullptr) return kInsufficientResources;
    ftdi_device_list* list = nullptr;
    // A failure here returns before the listing is cleared, so the previous snapshot stays in
    // force.
    if (lib().ftdi_usb_find_all(context, &list, vendor(), product()) < 0) {
        lib().ftdi_free(context);
        return kIoError;
    }
    auto& listing = adapter().listing;
    listing.clear();
    // Every device gets an entry, even one without strings: dropping it would shift the later ones
    // away from the index that Open passes to libftdi.
    for (ftdi_device_list* d = list; d != nullptr; d = d->next) {
        char description[sizeof DeviceInfo::Description] = {};
        char serial[sizeof DeviceInfo::SerialNumber] = {};
        // A device whose strings cannot be read is listed without them.
        if (lib().ftdi_usb_get_strings(context, d->dev, nullptr, 0, description, sizeof description, serial,
                                       sizeof serial) < 0)
            description[0] = serial[0] = '\0';
        description[sizeof description - 1] = serial[sizeof serial - 1] = '\0';
        Listed entry{description, serial, 0};
        // Bus in the high byte, address in the low one: bus 3, address 12 gives 0x030C. Without
        // the two libusb functions the location stays 0. Both need d->dev, so they run before the
        // list is freed.
        if (lib().libusb_get_bus_number && lib().libusb_get_device_address)
            entry.location = std::uint32_t{lib().libusb_get_bus_number(d->dev)} << 8 |
                             lib().libusb_get_device_address(d->dev);
        listing.push_back(std::move(entry));
    }
    lib().ftdi_list_free(&list);
    lib().ftdi_free(context);
    *count = static_cast<std::uint32_t>(listing.size());
    return kOk;
}

Status GetDeviceInfoList(DeviceInfo* list, std::uint32_t* count) {
    if (list == nullptr || count == nullptr) return kInvalidParameter;
    const auto& listing = adapter().listing;
    // *count comes in as the room in `list` and goes out as the entries filled: room for 4 with 2
    // devices listed gives 2.
    const std::uint32_t n = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(listing.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        DeviceInfo& info = list[i];
        // Zeroing also ends the strings, since std::string::copy writes no terminator and at most
        // size - 1 characters are copied.
        std::memset(&info, 0, sizeof info);
        const Listed& entry = listing[i];
        for (const auto& port : adapter().ports)
            if (!entry.serial.empty() && port->serial == entry.serial) info.Flags = 1;
        info.ID = adapter().id;
        info.LocId = entry.location;
        entry.serial.copy(info.SerialNumber, sizeof info.SerialNumber - 1);
        entry.description.copy(info.Description, sizeof info.Description - 1);
    }
    *count = n;
    return kOk;
}

void ListFor(std::uint32_t id) { adapter().id = id; }

template <typename Fn>
bool bind(vsp::Module module, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(vsp::module_symbol(module, name));
    return slot != nullptr;
}

}  // namespace

void use_calls(const Calls& calls, d2xx::EntryPoints& entry) {
    Adapter& a = adapter();
    a.calls = calls;
    // Handles given out earlier answer kInvalidHandle from here on, as find no longer meets their
    // ports.
    a.ports.clear();
    a.listing.clear();
    // Designated initialisers must keep the order in which EntryPoints declares its members.
    entry = d2xx::EntryPoints{
        .Open = Open,
        .Close = Close,
        .Read = Read,
        .Write = Write,
        .SetLatencyTimer = SetLatencyTimer,
        .ResetDevice = ResetDevice,
        .ResetPort = ResetDevice,  // libftdi has one reset, ftdi_usb_reset, for both
        .Purge = Purge,
        .SetTimeouts = SetTimeouts,
        .GetQueueStatus = GetQueueStatus,
        .ListDevices = ListDevices,
        .OpenEx = OpenEx,
        .CreateDeviceInfoList = CreateDeviceInfoList,
        .GetDeviceInfoList = GetDeviceInfoList,
        .SetResetPipeRetryCount = SetResetPipeRetryCount,
        .ListFor = ListFor,
    };
}

vsp::Module load(d2xx::EntryPoints& entry) {
    vsp::Module module = vsp::load_module(kLibraryName);
    if (!module) return nullptr;
    Calls c{};
    // Stops at the first missing function. The pointers gather in a local Calls, so a failed load
    // changes neither the adapter nor `entry`.
    const bool complete =
        bind(module, "ftdi_new", c.ftdi_new) && bind(module, "ftdi_free", c.ftdi_free) &&
        bind(module, "ftdi_usb_find_all", c.ftdi_usb_find_all) && bind(module, "ftdi_list_free", c.ftdi_list_free) &&
        bind(module, "ftdi_usb_get_strings", c.ftdi_usb_get_strings) &&
        bind(module, "ftdi_usb_open_desc_index", c.ftdi_usb_open_desc_index) &&
        bind(module, "ftdi_usb_open_desc", c.ftdi_usb_open_desc) &&
        bind(module, "ftdi_usb_close", c.ftdi_usb_close) && bind(module, "ftdi_usb_reset", c.ftdi_usb_reset) &&
        bind(module, "ftdi_tciflush", c.ftdi_tciflush) && bind(module, "ftdi_tcoflush", c.ftdi_tcoflush) &&
        bind(module, "ftdi_set_latency_timer", c.ftdi_set_latency_timer) &&
        bind(module, "ftdi_read_data", c.ftdi_read_data) && bind(module, "ftdi_write_data", c.ftdi_write_data);
    if (!complete) {
        vsp::free_module(module);
        return nullptr;
    }
    // libftdi1 has already brought libusb in. This reference is never
    // dropped: a device left open when libftdi1 is released keeps its libusb
    // context, whose threads must stay mapped. Only the location ID calls it.
    if (vsp::Module usb = vsp::load_module("libusb-1.0.so.0")) {
        bind(usb, "libusb_get_bus_number", c.libusb_get_bus_number);
        bind(usb, "libusb_get_device_address", c.libusb_get_device_address);
    }
    use_calls(c, entry);
    // The bound calls point into this module, so it must stay loaded as long as `entry` is in use.
    return module;
}

}  // namespace vs::ftdi
