// libftdi1 faked at its call level for the libftdi transport: devices with
// their strings, the bytes each chip holds for the host, results injected
// per function, and the names of the calls made, in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vsFtdiTransport.h"

namespace vs::test {

// One simulated device. A test fills to_host and ftdi_read_data takes from its front;
// ftdi_write_data appends to from_host. Clearing `plugged` hides the chip from searches and makes
// reads, writes, resets and flushes on a context that has it open fail.
struct FakeChip {
    std::string description = "Velospec USB";
    std::string serial = "VS000001";
    bool plugged = true;
    bool strings_fail = false;
    std::deque<std::uint8_t> to_host;
    std::vector<std::uint8_t> from_host;
};

// The state behind all the fake functions, reached through fake(). Since `open` holds positions in
// `chips`, removing or reordering chips while a context is open would redirect that context to
// another chip.
struct FakeFtdi {
    std::vector<FakeChip> chips;
    // The next call of the named function returns this (ftdi_new: null).
    std::map<std::string, int, std::less<>> inject;
    std::vector<std::string> calls;
    std::size_t read_chunk = 0;  // most bytes one ftdi_read_data gives (0: all there are)
    int latency = 0;
    std::map<ftdi_context*, int> open;  // context to chip
    int contexts = 0;                   // alive
    // A controller behind the chips: called with each write's bytes.
    void (*on_write)(FakeChip& chip, const std::uint8_t* bytes, int size) = nullptr;

    // The list is taken by value, so it outlives the assignment that clears this object, even when
    // the caller passes fake().chips. Contexts still open are deleted here and must not be used or
    // freed afterwards.
    void reset(std::vector<FakeChip> list = {FakeChip{}}) {
        for (auto& [context, chip] : open) delete context;
        *this = FakeFtdi{};
        chips = std::move(list);
    }
};

// A static inside an inline function is one object for the whole program, so every source file
// that includes this header shares the same chips and call record.
inline FakeFtdi& fake() {
    static FakeFtdi f;
    return f;
}

namespace fake_calls {

// Shared opening of the functions that can be made to fail. It returns true with the planned
// result, and the caller then returns at once without touching chips or buffers.
inline bool injected(const char* name, int& result) {
    auto& f = fake();
    // Recorded before the lookup, so a call made to fail still appears in the order of calls.
    f.calls.emplace_back(name);
    const auto it = f.inject.find(std::string_view(name));
    if (it == f.inject.end()) return false;
    result = it->second;
    // Each injected result serves one call; the next call of that function behaves normally unless
    // the test injects again.
    f.inject.erase(it);
    return true;
}

// The chip a context has open, or null when it has none or it was unplugged.
inline FakeChip* chip(ftdi_context* context) {
    // find() rather than [], which would insert an unknown context with index 0 and so attach it
    // to the first chip.
    const auto it = fake().open.find(context);
    if (it == fake().open.end()) return nullptr;
    FakeChip& c = fake().chips[static_cast<std::size_t>(it->second)];
    return c.plugged ? &c : nullptr;
}

// Encodes a chip's index as a pointer that is never dereferenced. The 1 added keeps chip 0 from
// becoming null; index_of() takes it off again.
inline libusb_device* device_of(std::size_t index) {
    return reinterpret_cast<libusb_device*>(static_cast<std::uintptr_t>(index + 1));
}
inline std::size_t index_of(libusb_device* device) { return reinterpret_cast<std::uintptr_t>(device) - 1; }

inline ftdi_context* ftdi_new() {
    int r = 0;
    if (injected("ftdi_new", r)) return nullptr;
    // Counted only once creation succeeds, so an injected failure leaves nothing for ftdi_free to
    // balance.
    ++fake().contexts;
    auto* context = new ftdi_context{};
    context->usb_read_timeout = context->usb_write_timeout = 5000;
    return context;
}
inline void ftdi_free(ftdi_context* context) {
    fake().calls.emplace_back("ftdi_free");
    fake().open.erase(context);
    --fake().contexts;
    delete context;
}
// Lists the plugged chips in index order and returns their count; with none, the list is null and
// the result 0. An injected result leaves *list as the caller set it.
inline int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int, int) {
    int r = 0;
    if (injected("ftdi_usb_find_all", r)) return r;
    int n = 0;
    // `tail` points at the pointer to fill next, first the caller's own and then each node's
    // `next`, so the first node needs no special case.
    ftdi_device_list** tail = list;
    for (std::size_t i = 0; i < fake().chips.size(); ++i) {
        if (!fake().chips[i].plugged) continue;
        *tail = new ftdi_device_list{nullptr, device_of(i)};
        tail = &(*tail)->next;
        ++n;
    }
    *tail = nullptr;
    return n;
}
inline void ftdi_list_free(ftdi_device_list** list) {
    while (*list) {
        // Read before the node is deleted. The loop ends with the caller's pointer null.
        ftdi_device_list* next = (*list)->next;
        delete *list;
        *list = next;
    }
}
// Copies at most size - 1 characters and always terminates: "VS000001" into 4 bytes gives "VS0". A
// null buffer or a size of zero is skipped, so callers may ask for only some strings.
inline void copy_string(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
inline int ftdi_usb_get_strings(ftdi_context*, libusb_device* device, char* manufacturer, int manufacturer_len,
                                char* description, int description_len, char* serial, int serial_len) {
    int r = 0;
    if (injected("ftdi_usb_get_strings", r)) return r;
    const FakeChip& c = fake().chips[index_of(device)];
    // Fails before any copy, so the caller's buffers keep what they held.
    if (c.strings_fail) return -9;
    copy_string(manufacturer, manufacturer_len, "Velospec");
    copy_string(description, description_len, c.description);
    copy_string(serial, serial_len, c.serial);
    return 0;
}
inline int open_chip(ftdi_context* context, int index) {
    fake().open[context] = index;
    context->usb_dev = reinterpret_cast<libusb_device_handle*>(context);  // any non-null
    return 0;
}
// The index counts plugged chips only, in the order ftdi_usb_find_all lists them: with chip 0
// unplugged, index 1 opens chip 2. The ids, description and serial are ignored.
inline int ftdi_usb_open_desc_index(ftdi_context* context, int, int, const char*, const char*, unsigned int index) {
    int r = 0;
    if (injected("ftdi_usb_open_desc_index", r)) return r;
    unsigned n = 0;
    for (std::size_t i = 0; i < fake().chips.size(); ++i)
        if (fake().chips[i].plugged && n++ == index) return open_chip(context, static_cast<int>(i));
    return -3;
}
// A null description or serial matches every chip. The first plugged match wins, so of two chips
// with equal strings the later one is never opened.
inline int ftdi_usb_open_desc(ftdi_context* context, int, int, const char* description, const char* serial) {
    int r = 0;
    if (injected("ftdi_usb_open_desc", r)) return r;
    for (std::size_t i = 0; i < fake().chips.size(); ++i) {
        const FakeChip& c = fake().chips[i];
        if (c.plugged && (!description || c.description == description) && (!serial || c.serial == serial))
            return open_chip(context, static_cast<int>(i));
    }
    return -3;
}
inline int ftdi_usb_close(ftdi_context* context) {
    fake().calls.emplace_back("ftdi_usb_close");
    fake().open.erase(context);
    return 0;
}
inline int ftdi_usb_reset(ftdi_context* context) {
    int r = 0;
    if (injected("ftdi_usb_reset", r)) return r;
    return chip(context) ? 0 : -1;
}
inline int ftdi_tciflush(ftdi_context* context) {
    int r = 0;
    if (injected("ftdi_tciflush", r)) return r;
    FakeChip* c = chip(context);
    // Drops what the host has not read yet. An injected result returns earlier and leaves those
    // bytes queued.
    if (c) c->to_host.clear();
    return c ? 0 : -1;
}
// Leaves from_host alone, so a test can still inspect everything written before the flush.
inline int ftdi_tcoflush(ftdi_context* context) {
    int r = 0;
    if (injected("ftdi_tcoflush", r)) return r;
    return chip(context) ? 0 : -1;
}
inline int ftdi_set_latency_timer(ftdi_context* context, unsigned char latency) {
    int r = 0;
    if (injected("ftdi_set_latency_timer", r)) return r;
    if (latency < 1) return -1;
    fake().latency = latency;
    return chip(context) ? 0 : -2;
}
inline int ftdi_read_data(ftdi_context* context, unsigned char* buffer, int size) {
    int r = 0;
    if (injected("ftdi_read_data", r)) return r;
    FakeChip* c = chip(context);
    if (c == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    // The smallest of the three limits decides: 10 bytes queued, a size of 64 and read_chunk 4
    // give reads of 4, 4 and 2. After that each read gives 0, which is not an error.
    std::size_t n = std::min(static_cast<std::size_t>(size), c->to_host.size());
    if (fake().read_chunk != 0) n = std::min(n, fake().read_chunk);
    std::copy_n(c->to_host.begin(), n, buffer);
    c->to_host.erase(c->to_host.begin(), c->to_host.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}
inline int ftdi_write_data(ftdi_context* context, const unsigned char* buffer, int size) {
    int r = 0;
    if (injected("ftdi_write_data", r)) return r;
    FakeChip* c = chip(context);
    if (c == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    // Stored before on_write runs, so the callback finds these bytes in from_host already. Replies
    // it puts into to_host are there for the next read.
    c->from_host.insert(c->from_host.end(), buffer, buffer + size);
    if (fake().on_write) fake().on_write(*c, buffer, size);
    return size;
}
inline std::uint8_t libusb_get_bus_number(libusb_device*) { return 3; }
inline std::uint8_t libusb_get_device_address(libusb_device* device) {
    // Chip 0 gets address 2, chip 1 address 3, so chips on the one bus stay distinguishable.
    return static_cast<std::uint8_t>(index_of(device) + 2);
}

}  // namespace fake_calls

inline ftdi::Calls fake_ftdi_calls() {
    using namespace fake_calls;
    // Filled by position, so the order must follow the members of ftdi::Calls. The using directive
    // makes the fakes visible at the level of vs::test, where they hide libftdi's global functions
    // of the same names.
    return ftdi::Calls{ftdi_new,
                       ftdi_free,
                       ftdi_usb_find_all,
                       ftdi_list_free,
                       ftdi_usb_get_strings,
                       ftdi_usb_open_desc_index,
                       ftdi_usb_open_desc,
                       ftdi_usb_close,
                       ftdi_usb_reset,
                       ftdi_tciflush,
                       ftdi_tcoflush,
                       ftdi_set_latency_timer,
                       ftdi_read_data,
                       ftdi_write_data,
                       libusb_get_bus_number,
                       libusb_get_device_address};
}

}  // namespace vs::test
