// One vs_Set_Params and one vs_Get_Ready through the USB satellite against a
// simulated controller, beside the bare D2XX calls of the same exchange (a
// 7-byte write, then a 1-byte write and a 1-byte read) on a second simulated
// controller. The simulator's own work is in both; the difference is ours.
// Counters give the wire bytes per move, which must be 7 + 1 out and 1 back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "vsD2xx.h"
#include "vsFtdiSim.h"
#include "vsLibrary.h"
#include "vsLoader.h"
#include "vsPlatform.h"
#include "vsState.h"

namespace fs = std::filesystem;
using namespace vs::d2xx;

namespace {

const fs::path kBuild = fs::path(vsp::executable_path()).parent_path().parent_path();

vsp::Module simulator() {
    static vsp::Module module = vsp::load_module((kBuild / "ftdisim" / vsp::d2xx_library_name()).string());
    return module;
}

template <typename F>
F bind(const char* name) {
    return reinterpret_cast<F>(vsp::module_symbol(simulator(), name));
}

void configure() {
    bind<decltype(&vsSim_Configure)>("vsSim_Configure")(
        "[controller]\nserial=VS000001\nwatchdog_ms=0\n[controller]\nserial=VS000002\nwatchdog_ms=0\n");
}

std::size_t received(int controller) {
    return bind<decltype(&vsSim_Received)>("vsSim_Received")(controller, nullptr, 0);
}

void BM_Baseline_BareD2xx(benchmark::State& state) {
    configure();
    auto open = bind<FT_Open_t>("FT_Open");
    auto close = bind<FT_Close_t>("FT_Close");
    auto write = bind<FT_Write_t>("FT_Write");
    auto queue = bind<FT_GetQueueStatus_t>("FT_GetQueueStatus");
    auto read = bind<FT_Read_t>("FT_Read");
    Handle device = nullptr;
    if (open(1, &device) != kOk) {
        state.SkipWithError("no simulated controller");
        return;
    }
    std::uint8_t move[7] = {12, 0x00, 0xC0, 0x06, 0x2F, 0x00, 0xAC};
    std::uint8_t poll = 7, reply = 0;
    const std::size_t before = received(1);
    for (auto _ : state) {
        std::uint32_t done = 0, waiting = 0;
        write(device, move, 7, &done);
        write(device, &poll, 1, &done);
        while (queue(device, &waiting) == kOk && waiting < 1) {
        }
        read(device, &reply, 1, &done);
        move[4] ^= 1;
    }
    state.counters["wire_bytes_out"] =
        static_cast<double>(received(1) - before) / static_cast<double>(state.iterations());
    close(device);
}
BENCHMARK(BM_Baseline_BareD2xx);

void BM_SetParamsGetReady_Usb(benchmark::State& state) {
    configure();
    vs::lib::library_attach();
    vs::lib::Load_DAC_Library((kBuild / "satellites" / (std::string("vsDACUSB") + vsp::module_suffix())).string());
    if (vs_Open_IO(0, "Velospec USB S/N:VS000001") != 0) {
        state.SkipWithError("the simulated controller did not open");
        vs::lib::library_detach();
        return;
    }
    const std::size_t before = received(0);
    double wavelength = 500;
    for (auto _ : state) {
        uint32_t g, i, o;
        benchmark::DoNotOptimize(vs_Set_Params(wavelength, 2, 2));
        benchmark::DoNotOptimize(vs_Get_Ready(&g, &i, &o));
        wavelength = wavelength == 500 ? 501 : 500;
    }
    state.counters["wire_bytes_out"] =
        static_cast<double>(received(0) - before) / static_cast<double>(state.iterations());
    vs_Close_IO();
    vs::lib::Free_DAC_Libraries();
    vs::lib::library_detach();
}
BENCHMARK(BM_SetParamsGetReady_Usb);

}  // namespace
