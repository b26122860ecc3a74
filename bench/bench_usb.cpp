// One vs_Set_Params and one vs_Get_Ready through the USB satellite against a
// simulated controller, beside the bare D2XX calls of the same exchange (a
// 7-byte write, then a 1-byte write and a 1-byte read) on a second simulated
// controller. The simulator's own work is in both; the difference is ours.
// Counters give the wire bytes per move, which must be 7 + 1 out and 1 back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "vsBareD2xx.h"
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
    const std::size_t before = received(1);
    vs::bench::bare_d2xx_move_poll(state, simulator(), 1);
    state.counters["wire_bytes_out"] =
        static_cast<double>(received(1) - before) / static_cast<double>(state.iterations());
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
