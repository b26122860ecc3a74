// One grating conversion against the bare trigonometry it is built on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "vsCalibration.h"
#include "vsCoreLog.h"

namespace vs::core {

bool module_log_on() { return false; }
void module_log(std::uint32_t, const std::string&) {}

}  // namespace vs::core

namespace {

CalibrationParams defaults_1200() {
    CalibrationParams params{};
    params.Lines = 1200;
    core_Calc_Default_Velospec_Params_From_Lines(params);
    return params;
}

// asin of the conversion's argument at 500 nm, and sin of the angle back.
void BM_Baseline_AsinSin(benchmark::State& state) {
    const CalibrationParams params = defaults_1200();
    const double x = 500.0 / params.TwoCosD * params.LinesPerNm;
    for (auto _ : state) {
        double in = x;
        benchmark::DoNotOptimize(in);
        double angle = std::asin(in);
        benchmark::DoNotOptimize(angle);
        double back = std::sin(angle);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_Baseline_AsinSin);

void BM_Wavelength_To_Voltage(benchmark::State& state) {
    const CalibrationParams params = defaults_1200();
    for (auto _ : state) {
        double value = 500.0;
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(core_Wavelength_To_Voltage(params, value));
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Wavelength_To_Voltage);

}  // namespace
