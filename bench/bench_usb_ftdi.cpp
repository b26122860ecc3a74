// The USB satellite's own work per move+poll (set voltages, then one ready
// poll) through its two transports: D2XX against the simulated controllers,
// and libftdi1 against libftdi faked at its call level, whose chip passes
// the bytes to the same simulated controllers. Each has a bare baseline in
// this run: the same bytes through the driver's calls alone. The satellite's
// own time per move+poll is a transport's figure less its baseline; the
// libftdi transport's over the D2XX one is the ratio to report.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <utility>
#include <string>

#include "vsBareD2xx.h"
#include "vsFtdiSim.h"
#include "vsFtdiTransport.h"
#include "vsPlatform.h"
#include "vsUsbProtocol.h"
#include "vsUsbTransport.h"

namespace fs = std::filesystem;
using namespace vs::usb;

namespace {

const fs::path kBuild = fs::path(vsp::executable_path()).parent_path().parent_path();
const std::string kSimulator = (kBuild / "ftdisim" / vsp::d2xx_library_name()).string();

vsp::Module simulator() {
    static vsp::Module module = vsp::load_module(kSimulator);
    return module;
}

template <typename F>
F sim(const char* name) {
    return reinterpret_cast<F>(vsp::module_symbol(simulator(), name));
}

// Controller 0 for D2XX, 1 for libftdi; both ready as soon as they are set.
bool configure() {
    return simulator() && sim<decltype(&vsSim_Configure)>("vsSim_Configure")(
                              "[controller]\nserial=VS000001\nwatchdog_ms=0\nsettle_ms=0\n"
                              "[controller]\nserial=VS000002\nwatchdog_ms=0\nsettle_ms=0\n") == 0;
}

// --- libftdi, faked: every context's chip is a simulated controller -----------------------

namespace chip {

std::map<ftdi_context*, int>& opened() {
    static std::map<ftdi_context*, int> map;
    return map;
}
int controller(ftdi_context* c) { return opened().at(c); }
libusb_device* device(int n) { return reinterpret_cast<libusb_device*>(static_cast<std::uintptr_t>(n + 1)); }

ftdi_context* ftdi_new() { return new ftdi_context{}; }
void ftdi_free(ftdi_context* c) {
    opened().erase(c);
    delete c;
}
int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int, int) {
    const int count = sim<decltype(&vsSim_Count)>("vsSim_Count")();
    for (int n = count - 1; n >= 0; --n) *list = new ftdi_device_list{*list, device(n)};
    return count;
}
void ftdi_list_free(ftdi_device_list** list) {
    while (*list) delete std::exchange(*list, (*list)->next);
}
int ftdi_usb_get_strings(ftdi_context*, libusb_device* dev, char*, int, char* description, int description_size,
                         char* serial, int serial_size) {
    return sim<decltype(&vsSim_Strings)>("vsSim_Strings")(static_cast<int>(reinterpret_cast<std::uintptr_t>(dev) - 1),
                                                          description, static_cast<size_t>(description_size), serial,
                                                          static_cast<size_t>(serial_size))
               ? 0
               : -9;
}
int ftdi_usb_open_desc_index(ftdi_context* c, int, int, const char*, const char*, unsigned index) {
    opened()[c] = static_cast<int>(index);
    return 0;
}
int ftdi_usb_open_desc(ftdi_context*, int, int, const char*, const char*) { return -3; }
int ok(ftdi_context*) { return 0; }
int ftdi_set_latency_timer(ftdi_context*, unsigned char) { return 0; }
int ftdi_read_data(ftdi_context* c, unsigned char* buffer, int size) {
    static const auto read = sim<decltype(&vsSim_HostRead)>("vsSim_HostRead");
    return static_cast<int>(read(controller(c), buffer, static_cast<size_t>(size)));
}
int ftdi_write_data(ftdi_context* c, const unsigned char* buffer, int size) {
    static const auto write = sim<decltype(&vsSim_HostWrite)>("vsSim_HostWrite");
    write(controller(c), buffer, static_cast<size_t>(size));
    return size;
}

vs::ftdi::Calls calls() {
    return {ftdi_new,       ftdi_free, ftdi_usb_find_all,      ftdi_list_free, ftdi_usb_get_strings,
            ftdi_usb_open_desc_index, ftdi_usb_open_desc, ok, ok, ok, ok, ftdi_set_latency_timer,
            ftdi_read_data, ftdi_write_data, nullptr, nullptr};
}

}  // namespace chip

// --- Through the satellite's transport -------------------------------------------------------

Device open_d2xx() {
    set_usb_transport(UsbTransport::D2xx);
    set_usb_driver_name(kSimulator);
    UnloadUSBDriver();
    return USBOpenDevice(kControllerId, "", "VS000001", true);
}

Device open_libftdi() {
    vs::d2xx::EntryPoints entry{};
    vs::ftdi::use_calls(chip::calls(), entry);
    bind_usb_driver(entry, UsbTransport::Libftdi);
    return USBOpenDevice(kControllerId, "", "VS000002", true);
}

void move_and_poll(benchmark::State& state, Device (*open)()) {
    if (!configure()) {
        state.SkipWithError("no simulated controllers");
        return;
    }
    Device device = open();
    if (!device) {
        state.SkipWithError("the controller did not open");
        return;
    }
    double grating = 2.0;
    bool in = false, g = false, out = false, all = true;
    for (auto _ : state) {
        VeloSetVoltages(device, 0.5, grating, 0.5);
        VeloPollReady(device, in, g, out);
        all = all && in && g && out;
        grating = grating == 2.0 ? 2.001221001 : 2.0;
    }
    if (!all) state.SkipWithError("a poll did not see the controller ready");
    USBCloseDevice(device);
    UnloadUSBDriver();
}

void BM_MovePoll_D2xx(benchmark::State& state) { move_and_poll(state, open_d2xx); }
BENCHMARK(BM_MovePoll_D2xx);

void BM_MovePoll_Libftdi(benchmark::State& state) { move_and_poll(state, open_libftdi); }
BENCHMARK(BM_MovePoll_Libftdi);

// --- Bare baselines: the same bytes through the driver's calls alone ---------------------------

void BM_Baseline_BareD2xx(benchmark::State& state) {
    if (!configure()) {
        state.SkipWithError("no simulated controllers");
        return;
    }
    vs::bench::bare_d2xx_move_poll(state, simulator(), 0);
}
BENCHMARK(BM_Baseline_BareD2xx);

void BM_Baseline_BareLibftdiFake(benchmark::State& state) {
    if (!configure()) {
        state.SkipWithError("no simulated controllers");
        return;
    }
    ftdi_context* context = chip::ftdi_new();
    chip::ftdi_usb_open_desc_index(context, 0, 0, nullptr, nullptr, 1);
    std::uint8_t move[7] = {12, 0x00, 0xC0, 0x06, 0x2F, 0x00, 0xAC};
    std::uint8_t poll = 7, reply = 0;
    for (auto _ : state) {
        chip::ftdi_write_data(context, move, 7);
        chip::ftdi_write_data(context, &poll, 1);
        while (chip::ftdi_read_data(context, &reply, 1) < 1) {
        }
        move[4] ^= 1;
    }
    chip::ftdi_free(context);
}
BENCHMARK(BM_Baseline_BareLibftdiFake);

}  // namespace
