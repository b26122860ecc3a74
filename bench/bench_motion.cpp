// vs_Set_Params followed by vs_Get_Ready on a dummy interface.
//
// Logging off: against one bare zero-length sleep, and against the dummy's
// own two operations called directly (which include that one yield), so
// that the library's own cost is the pair minus the direct calls. Logging at
// level 4 with call entries: against bare writes and flushes of as many
// lines of the same length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vsLibrary.h"
#include "vsLoader.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsState.h"

namespace fs = std::filesystem;

namespace {

void open_dummy() {
    vs::lib::library_attach();
    const fs::path exe(vsp::executable_path());
    const auto dummy = exe.parent_path().parent_path() / "satellites" / (std::string("vsDACDummy") + vsp::module_suffix());
    vs::lib::Load_DAC_Library(dummy.string());
    vs_Open_IO(0, "1200 Line Dummy Velospec");
}

void close_dummy() {
    vs_Set_Debug_Level(0, 0);
    vs_Close_IO();
    vs::lib::Free_DAC_Libraries();
    vs::lib::library_detach();
}

void move_and_poll(double wavelength) {
    uint32_t g, i, o;
    benchmark::DoNotOptimize(vs_Set_Params(wavelength, 2, 2));
    benchmark::DoNotOptimize(vs_Get_Ready(&g, &i, &o));
}

void BM_Baseline_Yield(benchmark::State& state) {
    for (auto _ : state) vsp::sleep_ms(0);
}
BENCHMARK(BM_Baseline_Yield);

void BM_SetParamsGetReady(benchmark::State& state) {
    open_dummy();
    double wavelength = 500;
    for (auto _ : state) {
        move_and_poll(wavelength);
        wavelength = wavelength == 500 ? 501 : 500;
    }
    close_dummy();
}
BENCHMARK(BM_SetParamsGetReady);

void BM_Baseline_DummyDirect(benchmark::State& state) {
    open_dummy();
    VSInterface* record = vs::lib::state().current;
    // The voltages the library sends for 500 and 501 nm with 2 nm slits.
    double grating = 1.9339;
    for (auto _ : state) {
        uint32_t g, i, o;
        benchmark::DoNotOptimize(record->ISet_Params(0.2097, grating, 0.2348));
        benchmark::DoNotOptimize(record->IGet_Ready(&g, &i, &o));
        grating = grating == 1.9339 ? 1.9501 : 1.9339;
    }
    close_dummy();
}
BENCHMARK(BM_Baseline_DummyDirect);

// What one logged pair writes, measured by the logged run so the baseline
// writes the same number of lines of the same length.
std::size_t g_lines = 0, g_bytes = 0;

void BM_SetParamsGetReady_Logged(benchmark::State& state) {
    open_dummy();
    vs_Set_Debug_Level(4, 1);
    const std::string path = vs::lib::log::program_folder() + "vsLibrary.txt";
    move_and_poll(501);
    const auto before = fs::file_size(path);
    double wavelength = 500;
    for (auto _ : state) {
        move_and_poll(wavelength);
        wavelength = wavelength == 500 ? 501 : 500;
    }
    close_dummy();
    // Count what the loop wrote: lines and bytes per pair.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(before));
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t lines = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2)) ++lines;
    const auto pairs = static_cast<std::size_t>(state.iterations());
    g_lines = lines / pairs;
    g_bytes = written.size() / pairs;
    state.counters["lines_per_pair"] = static_cast<double>(g_lines);
}
BENCHMARK(BM_SetParamsGetReady_Logged);

void BM_Baseline_WriteFlushSameBytes(benchmark::State& state) {
    if (g_lines == 0) {
        state.SkipWithError("run with the logged benchmark first");
        return;
    }
    // Each line written and flushed on its own, as the log does.
    const std::string line(g_bytes / g_lines - 2, 'x');
    const std::string path = vs::lib::log::program_folder() + "bench-baseline.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    for (auto _ : state) {
        for (std::size_t n = 0; n < g_lines; ++n) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fwrite("\r\n", 1, 2, file);
            std::fflush(file);
        }
    }
    std::fclose(file);
    std::remove(path.c_str());
    state.counters["lines_per_pair"] = static_cast<double>(g_lines);
}
BENCHMARK(BM_Baseline_WriteFlushSameBytes);

}  // namespace
