// vsctl run: a program cycle file through the test program's own loader and
// runner, with this console as their host.
#include <cstdio>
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
#include "vsProgramFile.h"
#include "vsProgramRunner.h"

namespace vsctl {

namespace {

std::string console_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Control bytes (from a binary file, say) as \xNN, and at most 200 bytes
// of a line.
std::string escaped(const std::string& text) {
    constexpr std::size_t kLongest = 200;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            const char* digits = "0123456789ABCDEF";
            out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kLongest) out += "...";
    return out;
}

// The loader's message, its parts on lines of their own.
std::string load_message(const vst::LoadError& error) {
    vst::LoadError shown = error;
    shown.text = escaped(error.text);
    shown.line_text = escaped(error.line_text);
    return console_text(vst::load_error_message(shown));
}

// The runner's time, with the message queue pumped whenever it sleeps. Once a
// stop is due (Ctrl-C, a failed write, or the end of --for), stopped() says
// so, and the runner ends even a long wait for the next step.
class RunClock final : public vst::Clock {
public:
    RunClock(vst::Clock& base, Timing& timing, std::optional<std::int64_t> end)
        : base_(base), timing_(timing), end_(end) {}

    std::int64_t counter() override {
        const std::int64_t now = base_.counter();
        if (!stopped_ && (stop_requested() || (end_ && now >= *end_))) stopped_ = true;
        return now;
    }
    std::int64_t frequency() override { return base_.frequency(); }
    std::uint64_t tick_ms() override { return base_.tick_ms(); }
    void sleep_ms(std::uint32_t ms) override {
        timing_.keep_alive();
        base_.sleep_ms(ms);
    }
    bool stopped() const { return stopped_; }

private:
    vst::Clock& base_;
    Timing& timing_;
    std::optional<std::int64_t> end_;
    bool stopped_ = false;
};

// The instrument calls of a run and a console's view of its steps. A library
// call that fails ends the run; nothing is sent once a stop is due.
class ConsoleHost final : public vst::RunHost {
public:
    ConsoleHost(RunClock& clock, Timing& timing, vst::TimingMode mode)
        : clock_(clock), timing_(timing), mode_(mode), terminal_(vsp::is_terminal(1)) {}

    void shut_both_slits(bool shut) override {
        if (!clock_.stopped()) check("vs_Shut_Both_Slits", vs_Shut_Both_Slits(shut ? 1 : 0));
    }
    void set_params(double wavelength, double in_slit, double exit_slit) override {
        if (!clock_.stopped()) check("vs_Set_Params", vs_Set_Params(wavelength, in_slit, exit_slit));
    }
    std::uint32_t colour(double) override { return 0; }  // a console plots nothing
    bool ready_wait() const override { return false; }
    bool wait_ready() override { return true; }
    vst::TimingMode timing_mode() const override { return mode_; }
    bool stop_requested() const override { return clock_.stopped() || !failed_call_.empty(); }

    void ready_failed() override {}  // no step waits for ready
    void overrun_limit(vst::TimingMode mode) override {
        const vst::OverrunMessage message = vst::overrun_message(mode);
        std::fprintf(stderr, "vsctl: %s %s\n", message.title.c_str(), console_text(message.text).c_str());
    }
    void idle() override { pump_messages(); }

    void start() { start_ = timing_.now(); }
    // Leaves the line a terminal's progress was drawn on.
    void finish() {
        if (terminal_ && drawn_) std::fputc('\n', stdout);
    }
    void step(const vst::StepReport& step) override {
        if (clock_.stopped()) return;  // sent nothing
        ++steps_;
        if (step.loops == 0) ++late_;
        overruns_ = step.overruns;
        lateness_.add(timing_.ms(step.start_delay));
        if (!terminal_) {
            std::printf("step %lld  %d ms  late %s ms  took %s ms  overruns %d\n", steps_, step.time_ms,
                        fixed(timing_.ms(step.start_delay), 3).c_str(), fixed(step.elapsed_ms, 3).c_str(),
                        overruns_);
            flush_output(stdout, "standard output");
            return;
        }
        // Redrawn ten times a second at most.
        const std::int64_t now = timing_.now();
        if (drawn_ && timing_.ms(now - last_draw_) < 100) return;
        drawn_ = true;
        last_draw_ = now;
        std::printf("\rstep %lld  %s ms  late steps %lld  overruns %d ", steps_, fixed(step.elapsed_ms, 2).c_str(),
                    late_, overruns_);
        flush_output(stdout, "standard output");
    }

    std::string summary() const {
        return "run: " + std::to_string(steps_) + " steps in " + fixed(timing_.ms(timing_.now() - start_) / 1000, 3) +
               " s, " + std::to_string(late_) + " started late, overruns at the end " + std::to_string(overruns_) +
               "; " + lateness_.summary();
    }
    long long steps() const { return steps_; }
    const std::string& failed_call() const { return failed_call_; }
    vs_Result failed_result() const { return failed_result_; }

private:
    void check(const char* call, vs_Result result) {
        if (result == vs_No_Error || !failed_call_.empty()) return;
        failed_call_ = call;
        failed_result_ = result;
    }

    RunClock& clock_;
    Timing& timing_;
    vst::TimingMode mode_;
    bool terminal_;
    std::string failed_call_;
    vs_Result failed_result_ = vs_No_Error;
    std::int64_t start_ = 0;
    long long steps_ = 0;
    long long late_ = 0;
    int overruns_ = 0;
    Lateness lateness_;
    bool drawn_ = false;
    std::int64_t last_draw_ = 0;
};

std::optional<vst::TimingMode> timing_mode(const std::string& text) {
    if (text == "slack") return vst::TimingMode::Slack;
    if (text == "forgiving") return vst::TimingMode::Forgiving;
    if (text == "strict") return vst::TimingMode::Strict;
    return std::nullopt;
}

}  // namespace

int command_run(const Options& o, const LogFollower& log) {
    if (o.args.empty()) return usage_error("missing FILE");
    if (o.args.size() > 2) return usage_error("too many arguments; see --help");
    // NAME FILE; the older FILE NAME where only the first names a file.
    std::string file = o.args.back();
    std::string requested;
    if (o.args.size() == 2) {
        requested = o.args.front();
        if (!vsp::file_exists(file) && vsp::file_exists(requested)) std::swap(file, requested);
    }
    const auto mode = timing_mode(o.mode.value_or("slack"));
    if (!mode) return usage_error("--mode: \"" + *o.mode + "\" is none of slack, forgiving, strict");
    std::optional<double> for_seconds;
    if (o.for_seconds) {
        for_seconds = read_number("--for", *o.for_seconds, 0.001, 366.0 * 24 * 3600, "s");
        if (!for_seconds) return kUsageError;
    }

    // The file's form first, before anything is opened; its steps against the
    // interface's limits once it is.
    const vst::ParamsCheck any = [](double, double, double) { return 0u; };
    const vst::LoadResult form = vst::load_program_file(file, '.', any);
    if (!form.ok()) return usage_error(file + ": " + load_message(*form.error));
    if (form.ring.empty()) return usage_error(file + ": no step; a program needs at least one");
    // The test program plays such steps; each starts late at once, and a
    // scheduled run would end at the timing mode's limit.
    for (const vst::ProgramStep& step : form.ring.steps)
        if (step.time_ms <= 0)
            return usage_error(file + ": line " + std::to_string(step.line) + ": a step time of " +
                               std::to_string(step.time_ms) + " ms; vsctl run takes times of 1 ms or more");

    std::string name;
    if (const int status = choose_interface(log, requested, name)) return status;
    if (const int status = open_interface(name)) return status;
    const vst::LoadResult loaded = vst::load_program_file(
        file, '.', [](double w, double in, double out) { return vs_Valid_Params(w, in, out); });
    if (!loaded.ok())
        return usage_error(file + ": " + load_message(*loaded.error) + "\n(outside the limits of \"" +
                           name + "\"; nothing was sent)");  // left open: closing would move it

    vst::Clock& system = vst::system_clock();
    Timing timing(system);
    std::optional<std::int64_t> end;
    if (for_seconds) end = timing.now() + timing.ticks(*for_seconds * 1000);
    RunClock clock(system, timing, end);
    ConsoleHost host(clock, timing, *mode);
    vst::ProgramRunner runner(host, clock);
    host.start();
    const vst::RunEnd how = runner.run(loaded.ring);
    host.finish();
    if (how == vst::RunEnd::Fault) std::fprintf(stderr, "vsctl: %s\n", console_text(runner.fault()).c_str());
    std::printf("%s\n", host.summary().c_str());
    flush_output(stdout, "standard output");

    int status = kSuccess;
    if (!host.failed_call().empty())
        status = library_error(host.failed_call(), host.failed_result());
    else if (write_failed())
        status = report_write_failure(host.steps());
    else if (how != vst::RunEnd::Stopped)
        status = kLibraryError;  // the runner has said why
    else if (stop_signal())
        status = stopped_status();
    const int closed = close_interface();
    return status != kSuccess ? status : closed;
}

}  // namespace vsctl
