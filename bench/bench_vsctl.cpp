// vsctl scan at a 2 ms dwell over 2000 steps on the dummy, run as the program
// a user runs: how late each step started against its deadline (p50, p99,
// max, in microseconds, from its CSV file). Beside it in the same run: vsctl
// run playing a two-step program at 2 ms through the test program's runner
// (its own summary, in 1 us bins), and the bare baseline, vsctl's wait for
// each absolute deadline with nothing else to do. bench_runner gives the
// runner's figures in-process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vsClock.h"
#include "vsCtlTiming.h"
#include "vsFreshProgram.h"
#include "vsPlatform.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSteps = 2000;
constexpr double kDwellMs = 2;

// vsctl alone with the dummy satellite, as tools/run.sh sets it up.
struct ProgramFolder {
    vs::test::TempFolder temp;
    ProgramFolder() {
        const fs::path build = fs::path(vsp::executable_path()).parent_path().parent_path();
        fs::copy_file(build / "bin" / "vsctl", temp.path / "vsctl");
        fs::copy_file(build / "satellites" / "vsDACDummy.so", temp.path / "vsDACDummy.so");
    }
    bool run(const std::string& arguments) const {
        return std::system(("cd '" + temp.path.string() + "' && ./vsctl " + arguments + " >vsctl.out 2>&1").c_str()) == 0;
    }
    std::string text(const std::string& name) const {
        std::ifstream in(temp.path / name);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

void report_lateness(benchmark::State& state, std::vector<double> late_us) {
    std::sort(late_us.begin(), late_us.end());
    const std::size_t n = late_us.size();
    state.counters["steps"] = static_cast<double>(n);
    if (n == 0) return;
    state.counters["late_p50_us"] = late_us[n / 2];
    state.counters["late_p99_us"] = late_us[std::min(n - 1, n * 99 / 100)];
    state.counters["late_max_us"] = late_us.back();
}

void BM_VsctlScan_2ms(benchmark::State& state) {
    const ProgramFolder folder;
    const std::string to = std::to_string(400 + (kSteps - 1) * 0.1);
    for (auto _ : state) {
        if (!folder.run("scan '1200 Line Dummy Velospec' 400 " + to + " --step 0.1 --dwell 2 --csv scan.csv --force")) {
            state.SkipWithError(folder.text("vsctl.out").c_str());
            return;
        }
        std::vector<double> late_us;
        double settled = 0;
        std::stringstream csv(folder.text("scan.csv"));
        std::string line;
        std::getline(csv, line);  // header
        while (std::getline(csv, line)) {
            // step,wavelength_nm,grating_V,in_slit_V,out_slit_V,settle_ms,late_ms
            std::vector<std::string> fields;
            std::stringstream row(line);
            for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
            if (fields.size() != 7) continue;
            if (!fields[5].empty()) ++settled;
            late_us.push_back(std::atof(fields[6].c_str()) * 1000);
        }
        report_lateness(state, late_us);
        state.counters["settled_within_dwell"] = settled;
    }
}
BENCHMARK(BM_VsctlScan_2ms)->Iterations(1)->Unit(benchmark::kMillisecond);

// The runner through vsctl: its summary line gives p50, p99 and max.
void BM_VsctlRun_2ms(benchmark::State& state) {
    const ProgramFolder folder;
    std::ofstream(folder.temp.path / "program.txt") << "500,2,2,2\n600,2,2,2\n";
    const std::string seconds = std::to_string(kSteps * kDwellMs / 1000);
    for (auto _ : state) {
        if (!folder.run("run program.txt --mode slack --for " + seconds)) {
            state.SkipWithError(folder.text("vsctl.out").c_str());
            return;
        }
        const std::string out = folder.text("vsctl.out");
        const auto figure = [&out](const std::string& label) {
            const std::size_t at = out.find(label);
            return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + label.size()) * 1000;
        };
        state.counters["late_p50_us"] = figure("lateness p50 ");
        state.counters["late_p99_us"] = figure(", p99 ");
        state.counters["late_max_us"] = figure(", max ");
        const std::size_t run = out.find("run: ");
        state.counters["steps"] = run == std::string::npos ? -1 : std::atof(out.c_str() + run + 5);
    }
}
BENCHMARK(BM_VsctlRun_2ms)->Iterations(1)->Unit(benchmark::kMillisecond);

// vsctl's wait for each deadline, with no library call between: the floor.
void BM_Baseline_WaitOnly_2ms(benchmark::State& state) {
    vsctl::Timing timing(vst::system_clock());
    for (auto _ : state) {
        std::vector<double> late_us;
        const std::int64_t start = timing.now();
        for (int k = 0; k < kSteps; ++k) {
            const std::int64_t deadline = start + timing.ticks(k * kDwellMs);
            late_us.push_back(timing.ms(timing.wait_until(deadline) - deadline) * 1000);
        }
        report_lateness(state, late_us);
    }
}
BENCHMARK(BM_Baseline_WaitOnly_2ms)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
