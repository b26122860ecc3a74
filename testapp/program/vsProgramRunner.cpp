#include "vsProgramRunner.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "vsClock.h"
#include "vsDialogs.h"
#include "vsPlatform.h"
#include "vsProgramFile.h"

namespace vst {

namespace {

const char* const kTimingText = "Software execution time is introducing an accumlating timing error";
const char* const kLowerText = "You need to lower the hardware switching frequency.";

struct Limit {
    std::int32_t overruns;
    const char* title;
    const char* full_stops;
};

Limit limit_of(TimingMode mode) {
    switch (mode) {
        case TimingMode::Slack:
            return {250, "Slack Timing errors.", ".."};
        case TimingMode::Forgiving:
            return {50, "Forgiving timing errors.", ".."};
        case TimingMode::Strict:
            break;
    }
    return {1, "Strict timing errors.", "."};
}

}  // namespace

void RunHost::set_time_critical(bool on) {
    vsp::set_thread_priority(on ? vsp::ThreadPriority::TimeCritical : vsp::ThreadPriority::Normal);
}

ProgramRunner::ProgramRunner(RunHost& host, Dialogs& dialogs, Clock& clock)
    : host_(host), dialogs_(dialogs), clock_(clock) {}

RunEnd ProgramRunner::run(const ProgramRing& ring) {
    if (ring.empty()) {
        dialogs_.information("No program has been loaded yet.");
        return RunEnd::NoProgram;
    }
    host_.hide_control();
    host_.set_running(true);

    RunEnd end = RunEnd::Fault;
    std::optional<std::string> fault;
    try {
        end = loop(ring);
    } catch (const std::exception& e) {
        fault = e.what();
    } catch (...) {
        fault = "Unknown fault";
    }
    if (fault) host_.set_running(false);

    host_.set_time_critical(false);
    host_.close_timing_window();
    host_.process_messages();
    host_.show_control();
    host_.process_messages();
    host_.bring_control_to_front();
    if (fault) dialogs_.error(*fault);
    return end;
}

RunEnd ProgramRunner::loop(const ProgramRing& ring) {
    TimingSink& sink = host_.open_timing_window();
    std::size_t current = ring.last();
    sink.start();

    std::int32_t overruns = 0;
    std::int32_t loops = 0;
    const std::int64_t frequency = clock_.frequency();
    const double ticks_per_ms = static_cast<double>(frequency > 0 ? frequency : 1) / 1000.0;
    std::int64_t deadline = clock_.counter();
    bool strict = host_.timing_mode() == TimingMode::Strict;
    RunEnd end = RunEnd::Stopped;
    host_.set_time_critical(true);

    while (host_.running()) {
        const ProgramStep& step = ring[current];
        const std::int32_t t = step.time_ms;
        deadline += std::llround(t * ticks_per_ms);
        const bool busy_only = strict || loops == 0;
        loops = 0;

        // running() cannot change while the test program waits (it handles
        // no messages then); a host that stops from outside ends a long wait.
        const Waited waited = wait_for_deadline(clock_, deadline, busy_only, [this] { return !host_.running(); });
        if (waited.stopped) break;
        loops = waited.turns;
        const std::int64_t now = waited.now;

        host_.shut_both_slits(step.closed);
        host_.set_params(step.wavelength, step.in_slit, step.exit_slit);
        current = ring.next(current);
        const std::uint32_t colour = host_.colour(ring[current].wavelength);
        if (host_.ready_wait() && !host_.wait_ready()) {
            host_.set_running(false);
            dialogs_.error("Velospec ready timout. Ensure the monochromator cable is connected properly.");
            end = RunEnd::ReadyFailed;
        }
        const double elapsed = static_cast<double>(clock_.counter() - now) / ticks_per_ms;

        const bool late = loops == 0;
        if (late)
            ++overruns;
        else if (overruns > 0)
            --overruns;
        sink.show_step({elapsed, t, loops, overruns, colour, now - deadline});
        if (late) {
            const Limit limit = limit_of(host_.timing_mode());
            if (overruns > limit.overruns) {
                dialogs_.error(std::string(kTimingText) + limit.full_stops + "\r\n" + kLowerText, limit.title);
                host_.set_running(false);
                if (end == RunEnd::Stopped) end = RunEnd::Overruns;
            }
        }
        if (loops > 5) host_.process_messages();
        strict = host_.timing_mode() == TimingMode::Strict;
    }
    return end;
}

}  // namespace vst
