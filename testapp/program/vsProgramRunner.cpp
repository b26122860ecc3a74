/*
 * Runs a program cycle on the calling thread and turns each way it can end into a RunEnd. run()
 * wraps loop(), so that an exception from the host or the clock becomes a fault text instead of
 * leaving the runner. Each pass of loop() waits for a deadline, applies one step, reports it and
 * then judges lateness. The wait turns counted in one pass decide both the overrun count and how
 * the next pass waits.
 */
#include "vsProgramRunner.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "vsClock.h"
#include "vsPlatform.h"
#include "vsProgramFile.h"

namespace vst {

namespace {

const char* const kTimingText = "Software execution time is introducing an accumlating timing error";
const char* const kLowerText = "You need to lower the hardware switching frequency.";

// The run ends when the net overrun count goes above this number, not when it reaches it.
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
    // Strict lands here, and so would a value outside the enumeration.
    return {1, "Strict timing errors.", "."};
}

}  // namespace

OverrunMessage overrun_message(TimingMode mode) {
    const Limit limit = limit_of(mode);
    return {std::string(kTimingText) + limit.full_stops + "\r\n" + kLowerText, limit.title};
}

void RunHost::set_time_critical(bool on) {
    vsp::set_thread_priority(on ? vsp::ThreadPriority::TimeCritical : vsp::ThreadPriority::Normal);
}

ProgramRunner::ProgramRunner(RunHost& host, Clock& clock) : host_(host), clock_(clock) {}

RunEnd ProgramRunner::run(const ProgramRing& ring) {
    fault_.clear();
    if (ring.empty()) return RunEnd::NoProgram;
    RunEnd end = RunEnd::Fault;
    try {
        end = loop(ring);
    } catch (const std::exception& e) {
        fault_ = e.what();
    } catch (...) {
        fault_ = "Unknown fault";
    }
    // Reached after a normal end and after either catch, so the raised priority set in loop() does
    // not outlive the run.
    host_.set_time_critical(false);
    return end;
}

RunEnd ProgramRunner::loop(const ProgramRing& ring) {
    // The last step is applied first, after its own time; next() then wraps to the start. Three
    // steps play as 2, 0, 1, 2.
    std::size_t current = ring.last();
    std::int32_t overruns = 0;
    std::int32_t loops = 0;
    const std::int64_t frequency = clock_.frequency();
    // A frequency of 0 or less is replaced by 1, which keeps the later division by this value
    // defined. At 10,000,000 ticks a second the result is 10,000.
    const double ticks_per_ms = static_cast<double>(frequency > 0 ? frequency : 1) / 1000.0;
    std::int64_t deadline = clock_.counter();
    bool strict = host_.timing_mode() == TimingMode::Strict;
    RunEnd end = RunEnd::Stopped;
    bool going = true;
    host_.set_time_critical(true);

    while (going && !host_.stop_requested()) {
        const ProgramStep& step = ring[current];
        const std::int32_t t = step.time_ms;
        // Added to the previous deadline, not to the current time, so one late step does not push
        // back those after it.
        deadline += std::llround(t * ticks_per_ms);
        const bool busy_only = strict || loops == 0;
        loops = 0;

        // The test program handles no messages while it waits, so a stop
        // comes only from a host that stops from outside; it ends a long wait.
        const Waited waited = wait_for_deadline(clock_, deadline, busy_only, [this] { return host_.stop_requested(); });
        if (waited.stopped) break;
        loops = waited.turns;
        const std::int64_t now = waited.now;

        host_.shut_both_slits(step.closed);
        host_.set_params(step.wavelength, step.in_slit, step.exit_slit);
        current = ring.next(current);
        const std::uint32_t colour = host_.colour(ring[current].wavelength);
        if (host_.ready_wait() && !host_.wait_ready()) {
            going = false;
            host_.ready_failed();
            end = RunEnd::ReadyFailed;
        }
        // Counted from the end of the wait, so the colour call is included too.
        const double elapsed = static_cast<double>(clock_.counter() - now) / ticks_per_ms;

        const bool late = loops == 0;
        if (late)
            ++overruns;
        else if (overruns > 0)
            --overruns;
        host_.step({elapsed, t, loops, overruns, colour, now - deadline});
        if (late) {
            const TimingMode mode = host_.timing_mode();
            // With the strict limit of 1, the second net overrun ends the run. A late step
            // followed by one in time is back at 0.
            if (overruns > limit_of(mode).overruns) {
                going = false;
                host_.overrun_limit(mode);
                // A failed ready wait in the same pass stays the reported reason, though the host
                // hears of both.
                if (end == RunEnd::Stopped) end = RunEnd::Overruns;
            }
        }
        if (loops > 5) host_.idle();
        // Read again here, so a mode changed during the run applies from the next wait.
        strict = host_.timing_mode() == TimingMode::Strict;
    }
    return end;
}

}  // namespace vst
