// vsctl scan: wavelength steps on absolute deadlines, with a progress bar or
// plain lines, a CSV file, and a clean stop on Ctrl-C.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
// Shorter dwells leave no time to send a step before the next is due.
constexpr double kMinDwellMs = 0.1;

// What is known of one step once its ready poll has ended. settle_ms stays empty when ready was
// not seen, and a NaN drive voltage is printed as an empty field.
struct Row {
    long long step = 0;  // from 1
    double wavelength = 0;
    Drive drive{};
    std::optional<double> settle_ms;
    double late_ms = 0;
};

// Where each step is reported: the CSV file, and a progress bar on a
// terminal or one plain line per step elsewhere. With the CSV on standard
// output, the progress goes to standard error.
class Report {
public:
    Report(std::FILE* csv, std::string csv_name, long long steps, Timing& timing)
        : csv_(csv),
          csv_name_(std::move(csv_name)),
          progress_(csv == stdout ? stderr : stdout),
          progress_name_(csv == stdout ? "standard error" : "standard output"),
          steps_(steps),
          terminal_(vsp::is_terminal(csv == stdout ? 2 : 1)),
          timing_(timing) {}

    // False when the header could not be written.
    bool start() {
        if (!csv_) return true;
        std::fputs("step,wavelength_nm,grating_V,in_slit_V,out_slit_V,settle_ms,late_ms\n", csv_);
        return flush_output(csv_, csv_name_);
    }

    // False once a write has failed; the scan then stops.
    bool add(const Row& r) {
        if (!write(r)) return false;
        written_ = r.step;
        return true;
    }

    // The last step whose lines were all written.
    long long written() const { return written_; }

    // Ends the progress bar's line, and prints `summary` on a line of its own.
    void finish(const std::string& summary) {
        if (terminal_ && drawn_) std::fputc('\n', progress_);
        std::fprintf(progress_, "%s\n", summary.c_str());
        flush_output(progress_, progress_name_);
    }

private:
    bool write(const Row& r) {
        const std::string settle = r.settle_ms ? fixed(*r.settle_ms, 4) : std::string();
        if (csv_) {
            const std::string line = std::to_string(r.step) + "," + fixed(r.wavelength, 4) + "," +
                                     number(r.drive.grating_v) + "," + number(r.drive.in_v) + "," +
                                     number(r.drive.out_v) + "," + settle + "," + fixed(r.late_ms, 4) + "\n";
            // Each row is flushed by itself, before the progress is drawn, so a full disk or a
            // closed pipe shows at the step that met it.
            std::fputs(line.c_str(), csv_);
            if (!flush_output(csv_, csv_name_)) return false;
        }
        if (!terminal_) {
            const std::string settled = r.settle_ms ? "settled " + fixed(*r.settle_ms, 3) + " ms" : "not settled";
            std::fprintf(progress_, "step %lld/%lld  %s nm  grating %s V  %s  late %s ms\n", r.step, steps_,
                         fixed(r.wavelength, 4).c_str(), number(r.drive.grating_v).c_str(), settled.c_str(),
                         fixed(r.late_ms, 3).c_str());
            return flush_output(progress_, progress_name_);
        }
        // Redrawn ten times a second at most, and for the last step.
        const std::int64_t now = timing_.now();
        // A skipped redraw is no failure. drawn_ lets the first step through whatever the clock
        // reads, and the last step is exempt so that the bar ends full.
        if (r.step != steps_ && drawn_ && timing_.ms(now - last_draw_) < 100) return true;
        drawn_ = true;
        last_draw_ = now;
        constexpr long long kWidth = 40;
        // Multiplied before dividing, in whole numbers: step 25 of 101 gives 1000 / 101 = 9 marks
        // of 40, and the last step gives exactly 40. The step never exceeds steps_, so the count
        // of points cannot go negative.
        const long long filled = r.step * kWidth / steps_;
        std::fprintf(progress_, "\r[%s%s] %lld/%lld  %s nm ",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), r.step, steps_,
                     fixed(r.wavelength, 2).c_str());
        return flush_output(progress_, progress_name_);
    }

    static std::string number(double value) { return std::isnan(value) ? std::string() : fixed(value, 6); }

    std::FILE* csv_;
    std::string csv_name_;
    std::FILE* progress_;
    const char* progress_name_;
    long long steps_;
    bool terminal_;
    Timing& timing_;
    bool drawn_ = false;
    std::int64_t last_draw_ = 0;
    long long written_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != stdout) std::fclose(file);
    }
};

// Closes the CSV file; a failed close loses rows like a failed write.
void close_csv(std::unique_ptr<std::FILE, FileCloser>& csv, const std::string& name) {
    if (!csv || csv.get() == stdout) return;
    errno = 0;
    // release() gives up the pointer first, so FileCloser does not close the file a second time.
    // errno is cleared above so that an old value is not taken for the cause.
    const bool closed = std::fclose(csv.release()) == 0;
    if (!closed) note_write_failure(name, errno);
}

}  // namespace

// Checks the numbers first, then the CSV file, then the interface and its limits, and only then
// sends steps. A step's row is held back until the next step has been sent, which keeps file and
// terminal output out of the time between a deadline and its send. The loop is left by break,
// never by return, so that the priority, the CSV file and the interface are dealt with below it.
int command_scan(const Options& o, const LogFollower& log) {
    Arguments a;
    if (const int status = split_arguments(o.args, {"FROM", "TO"}, 2, a)) return status;
    const auto from = read_number("FROM", a.values[0], VS_MIN_WAVELENGTH, VS_MAX_WAVELENGTH, "nm");
    if (!from) return kUsageError;
    const auto to = read_number("TO", a.values[1], VS_MIN_WAVELENGTH, VS_MAX_WAVELENGTH, "nm");
    if (!to) return kUsageError;
    const auto step = read_number("--step", o.step.value_or("1"), 0.001, VS_MAX_WAVELENGTH, "nm");
    if (!step) return kUsageError;
    const auto dwell = read_number("--dwell", o.dwell.value_or("100"), kMinDwellMs, 86'400'000, "ms");
    if (!dwell) return kUsageError;
    const auto bandwidth = read_number("--bandwidth", o.bandwidth.value_or("2"), 0, kMaxBandwidth, "nm");
    if (!bandwidth) return kUsageError;
    const double span = std::fabs(*to - *from);
    if (span > 0 && *step > span)
        return usage_error("--step: " + shortest(*step) + " nm is more than the scan's range, " + shortest(span) +
                           " nm from FROM to TO; the scan would be FROM alone");
    if (span / *step + 1 > kMaxSteps)
        return usage_error("the scan would have more than " + shortest(kMaxSteps) + " steps; take a larger --step");
    // FROM counts as a step too. From 400 to 401 by 0.3 there are floor(3.33) + 1 = 4 steps, the
    // last at 400.9, so TO itself need not be reached. The 1e-9 makes up for rounding: 0.3 / 0.1
    // in doubles is just under 3 and would otherwise lose a step.
    const long long steps = static_cast<long long>(std::floor(span / *step + 1e-9)) + 1;
    const double direction = *to < *from ? -1.0 : 1.0;
    // Worked out from k each time rather than by adding up steps, so rounding errors do not
    // accumulate over a long scan.
    const auto wavelength_at = [&](long long k) { return *from + direction * static_cast<double>(k) * *step; };

    // The CSV file is checked, created and given its header before the
    // interface opens; an existing file is kept unless --force is given.
    std::unique_ptr<std::FILE, FileCloser> csv;
    std::string csv_name;
    if (o.csv) {
        const std::string& file = *o.csv;
        if (file.empty()) return usage_error("--csv: the file name is empty");
        if (file == "-") {
            csv.reset(stdout);
            csv_name = "standard output";
        } else {
            // Has to come before the open, since mode "wb" empties an existing file.
            if (!o.force && vsp::file_exists(file))
                return usage_error("--csv: \"" + file + "\" exists; give --force to overwrite it");
            csv.reset(vsp::open_file(file, "wb"));
            if (!csv) return usage_error("--csv: cannot write \"" + file + "\": " + std::strerror(errno));
            csv_name = file;
        }
    }
    Timing timing(vst::system_clock());
    Report report(csv.get(), csv_name, steps, timing);
    if (!report.start()) return report_write_failure(0);

    std::string name;
    if (const int status = choose_interface(log, a.name, name)) return status;
    if (const int status = open_interface(name)) return status;
    Limits limits;
    if (const int status = read_limits(limits)) return status;
    // The second wavelength checked is the last step's, not TO, which the steps may stop short of;
    // a refusal still calls it TO. The other steps lie between these two.
    for (const auto& [what, w] : {std::pair{"FROM", *from}, std::pair{"TO", wavelength_at(steps - 1)}})
        if (const std::string refused = check_params(name, limits, {what, "--bandwidth", "--bandwidth"}, w,
                                                     *bandwidth, *bandwidth);
            !refused.empty())
            return usage_error(refused);  // left open: closing would move it

    Lateness lateness;
    std::optional<Row> pending;  // written once the next step is under way
    int status = kSuccess;
    long long done = 0;
    vsp::set_thread_priority(vsp::ThreadPriority::TimeCritical);
    const std::int64_t start = timing.now();
    for (long long k = 0; k < steps; ++k) {
        // Each deadline is counted from start, not from the previous step, so one late step does
        // not delay those after it. At a dwell of 100 ms the fourth step (k = 3) is due at 300 ms
        // even if the third went out at 205.
        const std::int64_t deadline = start + timing.ticks(static_cast<double>(k) * *dwell);
        const std::int64_t now = timing.wait_until(deadline);
        // A negative time ends the scan before this step is sent. status stays kSuccess, and the
        // checks after the loop find out whether a failed write or a signal was the cause.
        if (now < 0) break;
        const double w = wavelength_at(k);
        if (const vs_Result r = vs_Set_Params(w, *bandwidth, *bandwidth)) {
            status = library_error("vs_Set_Params(" + shortest(w) + ")", r);
            break;
        }
        if (pending && !report.add(*pending)) {
            // The step just sent counts as done although it gets no row; clearing pending keeps
            // the failed row from being tried again after the loop.
            pending.reset();
            done = k + 1;
            break;
        }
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
        // Counted from now, which was taken before vs_Set_Params, so it includes the time of the
        // send itself.
        if (ready.ready) row.settle_ms = timing.ms(ready.at - now);
        lateness.add(row.late_ms);
        pending = row;
        done = k + 1;
    }
    // Gives the last step its full dwell before the time is taken, so 11 steps of 100 ms come out
    // as 1.1 s and not 1.0. A failed or stopped scan does not wait.
    if (status == kSuccess && !stop_requested())
        timing.wait_until(start + timing.ticks(static_cast<double>(steps) * *dwell));
    const double seconds = timing.ms(timing.now() - start) / 1000;
    vsp::set_thread_priority(vsp::ThreadPriority::Normal);
    if (pending) report.add(*pending);
    report.finish("scan: " + std::to_string(done) + " of " + std::to_string(steps) + " steps in " +
                  fixed(seconds, 3) + " s; " + lateness.summary());
    // Must come before write_failed() is asked, as a failed close is noted as a write failure.
    close_csv(csv, csv_name);

    // The first cause in this order sets the exit status: a library error, a failed write, a
    // signal.
    if (status == kSuccess && write_failed()) {
        status = report_write_failure(report.written());
    } else if (status == kSuccess && stop_signal()) {
        std::fprintf(stderr, "vsctl: scan stopped after %lld of %lld steps\n", done, steps);
        status = stopped_status();
    }
    const int closed = close_interface();
    return status != kSuccess ? status : closed;
}

}  // namespace vsctl
