// The program runner playing two steps on a dummy interface through the
// library, in each timing mode, at 2 ms per step (and at 20 ms, where the
// sleeping phase starts to matter).
//
// Beside it in the same run: the cost of one counter read, and a loop that
// only sleeps until each absolute deadline. Counters per run: how late each
// step started against its deadline (p50, p99, max, in microseconds, with
// the counter read cost for scale), processor time per second of run, the
// net overrun count at the end, the late steps, and the steps played (Strict
// stops at its limit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vsClock.h"
#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsProgramFile.h"
#include "vsProgramRunner.h"

namespace fs = std::filesystem;

namespace {

using vst::TimingMode;

double counter_read_us() {
    constexpr int kReads = 1'000'000;
    const std::int64_t start = vsp::perf_counter();
    for (int i = 0; i < kReads; ++i) benchmark::DoNotOptimize(vsp::perf_counter());
    const std::int64_t end = vsp::perf_counter();
    return static_cast<double>(end - start) * 1e6 / static_cast<double>(vsp::perf_frequency()) / kReads;
}

bool open_dummy() {
    static const bool open = [] {
        const fs::path exe(vsp::executable_path());
        const fs::path dummy =
            exe.parent_path().parent_path() / "satellites" / (std::string("vsDACDummy") + vsp::module_suffix());
        vs_Set_Lib_Path(dummy.string().c_str());
        char names[4096];
        return vs_Reload_Satellites() == 0 && vs_Query_IO(0, names, sizeof names) == 0 &&
               vs_Open_IO(0, "1200 Line Dummy Velospec") == 0;
    }();
    return open;
}

// The instrument calls of a run and a record of its steps.
class BenchHost final : public vst::RunHost {
public:
    BenchHost(TimingMode mode, int steps) : mode_(mode), steps_left_(steps) {
        reports.reserve(static_cast<std::size_t>(steps));
    }

    std::vector<vst::StepReport> reports;

    void shut_both_slits(bool shut) override { vs_Shut_Both_Slits(shut ? 1 : 0); }
    void set_params(double wavelength, double in_slit, double exit_slit) override {
        vs_Set_Params(wavelength, in_slit, exit_slit);
        --steps_left_;
    }
    std::uint32_t colour(double wavelength) override {
        std::uint8_t r = 0, g = 0, b = 0;
        vs_Wavelength_To_RGB(wavelength, &r, &g, &b);
        return r | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
    }
    bool ready_wait() const override { return false; }
    bool wait_ready() override { return true; }
    TimingMode timing_mode() const override { return mode_; }
    void step(const vst::StepReport& report) override { reports.push_back(report); }
    void ready_failed() override {}
    void overrun_limit(TimingMode) override {}
    void idle() override { vsp::pump_messages(); }
    bool stop_requested() const override { return steps_left_ <= 0; }

private:
    TimingMode mode_;
    int steps_left_;
};

void report(benchmark::State& state, std::vector<double> late_us, double read_us, double cpu_s, double wall_s) {
    std::sort(late_us.begin(), late_us.end());
    const std::size_t n = late_us.size();
    state.counters["late_p50_us"] = late_us[n / 2];
    state.counters["late_p99_us"] = late_us[std::min(n - 1, n * 99 / 100)];
    state.counters["late_max_us"] = late_us.back();
    state.counters["counter_read_us"] = read_us;
    state.counters["cpu_ms_per_s"] = cpu_s * 1000.0 / wall_s;
    state.counters["steps"] = static_cast<double>(n);
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void BM_Runner(benchmark::State& state, TimingMode mode, int step_ms, int steps) {
    if (!open_dummy()) {
        state.SkipWithError("the dummy interface did not open");
        return;
    }
    vst::ProgramRing ring;
    ring.steps = {{false, 500, 2, 2, step_ms}, {false, 600, 2, 2, step_ms}};
    const double read_us = counter_read_us();
    for (auto _ : state) {
        BenchHost host(mode, steps);
        vst::ProgramRunner runner(host, vst::system_clock());
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        runner.run(ring);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = cpu_seconds() - cpu0;

        std::vector<double> late_us;
        double late_steps = 0;
        const double us_per_tick = 1e6 / static_cast<double>(vsp::perf_frequency());
        for (const vst::StepReport& step : host.reports) {
            late_us.push_back(static_cast<double>(step.start_delay) * us_per_tick);
            if (step.loops == 0) ++late_steps;
        }
        report(state, late_us, read_us, cpu, wall);
        state.counters["overruns"] = host.reports.back().overruns;
        state.counters["late_steps"] = late_steps;
    }
}
BENCHMARK_CAPTURE(BM_Runner, slack_2ms, TimingMode::Slack, 2, 2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runner, forgiving_2ms, TimingMode::Forgiving, 2, 2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runner, strict_2ms, TimingMode::Strict, 2, 2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sleeps until each absolute deadline and does nothing else: what sleeping
// costs and how late it wakes.
void BM_Baseline_SleepUntilDeadline(benchmark::State& state, int step_ms, int steps) {
    const double read_us = counter_read_us();
    for (auto _ : state) {
        std::vector<double> late_us;
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        auto deadline = wall0;
        for (int i = 0; i < steps; ++i) {
            deadline += std::chrono::milliseconds(step_ms);
            std::this_thread::sleep_until(deadline);
            late_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - deadline).count());
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        report(state, late_us, read_us, cpu_seconds() - cpu0, wall);
    }
}
BENCHMARK_CAPTURE(BM_Baseline_SleepUntilDeadline, 2ms, 2, 2000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Runner, slack_20ms, TimingMode::Slack, 20, 200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runner, forgiving_20ms, TimingMode::Forgiving, 20, 200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Runner, strict_20ms, TimingMode::Strict, 20, 200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Baseline_SleepUntilDeadline, 20ms, 20, 200)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Baseline_CounterRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vsp::perf_counter());
}
BENCHMARK(BM_Baseline_CounterRead);

}  // namespace
