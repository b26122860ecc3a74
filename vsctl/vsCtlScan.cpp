// vsctl scan: wavelength steps on absolute deadlines, with a progress bar or
// plain lines, a CSV file, and a clean stop on Ctrl-C.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "vsClock.h"
#include "vsCtlCli.h"
#include "vsCtlCommands.h"
#include "vsCtlNumbers.h"
#include "vsCtlSession.h"
#include "vsCtlTiming.h"
#include "vsLibrary.h"
#include "vsPlatform.h"

namespace vsctl {

namespace {

constexpr double kMaxSteps = 10'000'000;

struct Row {
    long long step = 0;  // from 1
    double wavelength = 0;
    Drive drive{};
    std::optional<double> settle_ms;
    double late_ms = 0;
};

// Where each step is reported: the CSV file, and a progress bar on a
// terminal or one plain line per step elsewhere.
class Report {
public:
    Report(std::FILE* csv, long long steps, Timing& timing)
        : csv_(csv), steps_(steps), terminal_(vsp::is_terminal(1)), timing_(timing) {
        if (csv_) std::fputs("step,wavelength_nm,grating_V,in_slit_V,out_slit_V,settle_ms,late_ms\n", csv_);
    }

    void add(const Row& r) {
        const std::string settle = r.settle_ms ? fixed(*r.settle_ms, 4) : std::string();
        if (csv_) {
            const std::string line = std::to_string(r.step) + "," + fixed(r.wavelength, 4) + "," +
                                     number(r.drive.grating_v) + "," + number(r.drive.in_v) + "," +
                                     number(r.drive.out_v) + "," + settle + "," + fixed(r.late_ms, 4) + "\n";
            std::fputs(line.c_str(), csv_);
            std::fflush(csv_);
        }
        if (!terminal_) {
            const std::string settled = r.settle_ms ? "settled " + fixed(*r.settle_ms, 3) + " ms" : "not settled";
            std::printf("step %lld/%lld  %s nm  grating %s V  %s  late %s ms\n", r.step, steps_,
                        fixed(r.wavelength, 4).c_str(), number(r.drive.grating_v).c_str(), settled.c_str(),
                        fixed(r.late_ms, 3).c_str());
            std::fflush(stdout);
            return;
        }
        // Redrawn ten times a second at most, and for the last step.
        const std::int64_t now = timing_.now();
        if (r.step != steps_ && drawn_ && timing_.ms(now - last_draw_) < 100) return;
        drawn_ = true;
        last_draw_ = now;
        constexpr long long kWidth = 40;
        const long long filled = r.step * kWidth / steps_;
        std::printf("\r[%s%s] %lld/%lld  %s nm ", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), r.step, steps_,
                    fixed(r.wavelength, 2).c_str());
        std::fflush(stdout);
    }

    // Ends the progress bar's line.
    void finish() {
        if (terminal_ && drawn_) std::fputc('\n', stdout);
    }

private:
    static std::string number(double value) { return std::isnan(value) ? std::string() : fixed(value, 6); }

    std::FILE* csv_;
    long long steps_;
    bool terminal_;
    Timing& timing_;
    bool drawn_ = false;
    std::int64_t last_draw_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int command_scan(const Options& o, const LogFollower& log) {
    Arguments a;
    if (const int status = split_arguments(o.args, {"FROM", "TO"}, 2, a)) return status;
    const auto from = read_number("FROM", a.values[0], 10, 10000, "nm");
    if (!from) return kUsageError;
    const auto to = read_number("TO", a.values[1], 10, 10000, "nm");
    if (!to) return kUsageError;
    const auto step = read_number("--step", o.step.empty() ? "1" : o.step, 0.001, 10000, "nm");
    if (!step) return kUsageError;
    const auto dwell = read_number("--dwell", o.dwell.empty() ? "100" : o.dwell, 0, 86'400'000, "ms");
    if (!dwell) return kUsageError;
    const auto bandwidth = read_number("--bandwidth", o.bandwidth.empty() ? "2" : o.bandwidth, 0, 10000, "nm");
    if (!bandwidth) return kUsageError;
    const double span = std::fabs(*to - *from);
    if (span / *step + 1 > kMaxSteps)
        return usage_error("the scan would have more than " + shortest(kMaxSteps) + " steps; take a larger --step");
    const long long steps = static_cast<long long>(std::floor(span / *step + 1e-9)) + 1;
    const double direction = *to < *from ? -1.0 : 1.0;
    const auto wavelength_at = [&](long long k) { return *from + direction * static_cast<double>(k) * *step; };

    std::unique_ptr<std::FILE, FileCloser> csv;
    if (!o.csv.empty()) {
        csv.reset(std::fopen(o.csv.c_str(), "wb"));
        if (!csv) return usage_error("--csv: cannot write \"" + o.csv + "\"");
    }

    std::string name;
    if (const int status = choose_interface(log, a.name, name)) return status;
    if (const int status = open_interface(name)) return status;
    Limits limits;
    if (const int status = read_limits(limits)) return status;
    for (const auto& [what, w] : {std::pair{"FROM", *from}, std::pair{"TO", wavelength_at(steps - 1)}})
        if (const std::string refused = check_params(name, limits, what, w, *bandwidth, *bandwidth); !refused.empty())
            return usage_error(refused);  // left open: closing would move it

    Timing timing(vst::system_clock());
    Report report(csv.get(), steps, timing);
    Lateness lateness;
    std::optional<Row> pending;  // written once the next step is under way
    int status = kSuccess;
    long long done = 0;
    vsp::set_thread_priority(vsp::ThreadPriority::TimeCritical);
    const std::int64_t start = timing.now();
    for (long long k = 0; k < steps; ++k) {
        const std::int64_t deadline = start + timing.ticks(static_cast<double>(k) * *dwell);
        const std::int64_t now = timing.wait_until(deadline);
        if (now < 0) break;
        const double w = wavelength_at(k);
        if (const vs_Result r = vs_Set_Params(w, *bandwidth, *bandwidth)) {
            status = library_error("vs_Set_Params(" + shortest(w) + ")", r);
            break;
        }
        if (pending) report.add(*pending);
        Row row;
        row.step = k + 1;
        row.wavelength = w;
        row.late_ms = timing.ms(now - deadline);
        row.drive = drive_values(w, *bandwidth, *bandwidth);
        const ReadyPoll ready = poll_ready(timing, now, start + timing.ticks(static_cast<double>(k + 1) * *dwell));
        if (ready.result != vs_No_Error) {
            status = library_error("vs_Get_Ready", ready.result);
            break;
        }
        if (ready.ready) row.settle_ms = timing.ms(ready.at - now);
        lateness.add(row.late_ms);
        pending = row;
        done = k + 1;
    }
    if (status == kSuccess && !stop_signal()) timing.wait_until(start + timing.ticks(static_cast<double>(steps) * *dwell));
    const double seconds = timing.ms(timing.now() - start) / 1000;
    vsp::set_thread_priority(vsp::ThreadPriority::Normal);
    if (pending) report.add(*pending);
    report.finish();

    std::printf("scan: %lld of %lld steps in %s s; %s\n", done, steps, fixed(seconds, 3).c_str(),
                lateness.summary().c_str());
    std::fflush(stdout);
    if (status == kSuccess && stop_signal()) {
        std::fprintf(stderr, "vsctl: scan stopped after %lld of %lld steps\n", done, steps);
        status = stopped_status();
    }
    const int closed = close_interface();
    return status != kSuccess ? status : closed;
}

}  // namespace vsctl
