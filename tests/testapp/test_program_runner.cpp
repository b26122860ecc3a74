// The program runner on a fake clock: order of steps, absolute deadlines,
// sleeping and busy waiting, overrun limits, Stop, and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vsClock.h"
#include "vsProgramFile.h"
#include "vsProgramRunner.h"

namespace {

using vst::RunEnd;
using vst::TimingMode;

// Time moves only when the runner reads the counter, sleeps or yields, or
// when a step's library calls are made to cost something.
class FakeClock final : public vst::Clock {
public:
    // Starts above the 32-bit range, so a counter value cut to 32 bits would spoil the deadlines.
    std::int64_t now = 5'000'000'000;
    // At 1000 a tick is one microsecond, and the tests write times as milliseconds * 1000.
    std::int64_t ticks_per_ms = 1000;
    // The counter at the run's first read, which is the base the tests add their deadlines to.
    std::optional<std::int64_t> first_read;
    struct Pause {
        std::uint32_t ms;
        std::int64_t at;
    };
    std::vector<Pause> pauses;  // every sleep and yield

    std::int64_t counter() override {
        if (!first_read) first_read = now;
        // Each read costs one tick. Without that a polling loop would never reach its deadline.
        return now++;
    }
    std::int64_t frequency() override { return ticks_per_ms * 1000; }
    std::uint64_t tick_ms() override { return static_cast<std::uint64_t>(now / ticks_per_ms); }
    void sleep_ms(std::uint32_t ms) override {
        // Noted before the time moves, so `at` is the moment the pause began.
        pauses.push_back({ms, now});
        // A yield costs 10 ticks, so that waiting by yields moves forward as well. A sleep lasts
        // exactly as long as asked.
        now += ms == 0 ? 10 : ms * ticks_per_ms;
    }
};

struct Applied {
    double wavelength;
    bool closed;
    std::int64_t at;       // counter when the step's first call was made
    std::size_t pauses;    // sleeps and yields made before it
};

class FakeHost final : public vst::RunHost {
public:
    explicit FakeHost(FakeClock& clock) : clock_(clock) {}

    FakeClock& clock_;
    TimingMode mode = TimingMode::Slack;
    std::size_t steps_to_run = 1000000;  // then a stop is requested, as by Stop
    // Called from `set_params` with the step's number, counted from 1. Tests use it to make a step
    // slow, change the mode or throw.
    std::function<void(std::size_t step)> on_set_params;
    std::function<bool(std::size_t step)> ready;  // null: no ready wait
    std::function<void(std::size_t call)> on_idle;
    std::vector<std::string> events;
    std::vector<Applied> applied;
    std::vector<vst::StepReport> reports;
    std::vector<TimingMode> limits;  // overrun limits reported
    bool stop = false;
    std::size_t idle_calls = 0;

    std::optional<std::int64_t> stop_at;  // a stop is requested from this counter on, as for vsctl's Ctrl-C

    // The stop can come from the flag or from the clock. The second form takes effect in the
    // middle of a wait, when no host method that could set the flag is being called.
    bool stop_requested() const override { return stop || (stop_at && clock_.now >= *stop_at); }
    // The first call of a step, so it opens the `Applied` entry and notes the time. The wavelength
    // stays 0 until `set_params` fills it in, which relies on this entry being there.
    void shut_both_slits(bool shut) override {
        applied.push_back({0, shut, clock_.now, clock_.pauses.size()});
        events.push_back(shut ? "shut 1" : "shut 0");
    }
    void set_params(double wavelength, double in_slit, double exit_slit) override {
        applied.back().wavelength = wavelength;
        events.push_back("set " + std::to_string(static_cast<int>(wavelength)) + " " +
                         std::to_string(static_cast<int>(in_slit)) + " " + std::to_string(static_cast<int>(exit_slit)));
        if (on_set_params) on_set_params(applied.size());
        // Requests the stop while the step is still being sent. The runner finishes and reports
        // this step, so exactly `steps_to_run` steps are applied.
        if (applied.size() >= steps_to_run) stop = true;
    }
    // Returns the wavelength as the colour, which lets a test see from a report which step the
    // colour was asked for.
    std::uint32_t colour(double wavelength) override {
        events.push_back("colour " + std::to_string(static_cast<int>(wavelength)));
        return static_cast<std::uint32_t>(wavelength);
    }
    bool ready_wait() const override { return static_cast<bool>(ready); }
    // Valid only while `ready_wait()` is true, as calling an empty `std::function` throws.
    bool wait_ready() override { return ready(applied.size()); }
    TimingMode timing_mode() const override { return mode; }
    void set_time_critical(bool on) override { events.push_back(on ? "time critical" : "normal priority"); }
    void step(const vst::StepReport& report) override {
        reports.push_back(report);
        events.push_back("step");
    }
    void ready_failed() override { events.push_back("ready failed"); }
    void overrun_limit(TimingMode limit_mode) override {
        limits.push_back(limit_mode);
        events.push_back("overrun limit");
    }
    void idle() override {
        events.push_back("idle");
        // Counted before the callback, so the first call passes 1.
        ++idle_calls;
        if (on_idle) on_idle(idle_calls);
    }

    std::vector<double> wavelengths() const {
        std::vector<double> out;
        for (const Applied& a : applied) out.push_back(a.wavelength);
        return out;
    }
    std::vector<std::int32_t> overruns() const {
        std::vector<std::int32_t> out;
        for (const vst::StepReport& r : reports) out.push_back(r.overruns);
        return out;
    }
};

// Wavelengths rise by 100 nm from the first, so a wavelength tells which step ran: times {100,
// 250} give 500 nm for 100 ms and 600 nm for 250 ms.
vst::ProgramRing ring_of(std::vector<std::int32_t> times_ms, double first_wavelength = 500) {
    vst::ProgramRing ring;
    for (std::size_t i = 0; i < times_ms.size(); ++i)
        ring.steps.push_back({false, first_wavelength + 100.0 * static_cast<double>(i), 5, 5, times_ms[i]});
    return ring;
}

// The order of the members matters: the host refers to the clock and the runner to both, so each
// must be built after what it uses.
class Runner : public ::testing::Test {
protected:
    FakeClock clock_;
    FakeHost host_{clock_};
    vst::ProgramRunner runner_{host_, clock_};
};

// Compared character by character with the runner's message, for both Slack and Forgiving. It
// differs from the Strict text in the two full stops.
const std::string kSlackText =
    "Software execution time is introducing an accumlating timing error..\r\n"
    "You need to lower the hardware switching frequency.";
const std::string kStrictText =
    "Software execution time is introducing an accumlating timing error.\r\n"
    "You need to lower the hardware switching frequency.";

TEST_F(Runner, EmptyRingRunsNothing) {
    EXPECT_EQ(runner_.run(vst::ProgramRing{}), RunEnd::NoProgram);
    // Not even the priority is touched when there is nothing to run.
    EXPECT_TRUE(host_.events.empty());
}

TEST_F(Runner, StartsWithTheLastStepAndKeepsAbsoluteDeadlines) {
    // A: 500 nm after 100 ms, B: 600 nm after 250 ms.
    host_.steps_to_run = 5;
    ASSERT_EQ(runner_.run(ring_of({100, 250})), RunEnd::Stopped);
    EXPECT_EQ(host_.wavelengths(), (std::vector<double>{600, 500, 600, 500, 600}));

    const std::int64_t base = *clock_.first_read;
    // Running sums of the step times from the first read, beginning with the last step: 250, then
    // 250 + 100 = 350, then 350 + 250 = 600. Each is taken from the deadline before it, not from
    // when a step really began, so small delays do not add up.
    const std::int64_t deadlines_ms[] = {250, 350, 600, 700, 950};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The read that finds the deadline costs one tick.
        EXPECT_EQ(host_.applied[i].at, base + deadlines_ms[i] * 1000 + 1);
        EXPECT_EQ(host_.reports[i].start_delay, 0);
        EXPECT_GT(host_.reports[i].loops, 0);
        EXPECT_EQ(host_.reports[i].overruns, 0);
        EXPECT_EQ(host_.reports[i].time_ms, i % 2 == 0 ? 250 : 100);
    }
    EXPECT_TRUE(host_.limits.empty());
}

TEST_F(Runner, StopFromOutsideEndsALongWaitWithoutSendingTheStep) {
    // The 10 ms step is sent; the minute-long one is not waited for.
    host_.stop_at = clock_.now + 5000 * 1000;
    // The ring begins with its last step, so the 10 ms step goes out first. The stop falls 5000 ms
    // into the run, long before the other step's deadline at 60010 ms.
    EXPECT_EQ(runner_.run(ring_of({60000, 10})), RunEnd::Stopped);
    EXPECT_EQ(host_.wavelengths(), std::vector<double>{600});
    // The wait must notice the stop within 2 ms, which means the runner may not sleep through the
    // whole remaining time in one call.
    EXPECT_LT(clock_.now, *host_.stop_at + 2 * 1000);
}

TEST_F(Runner, LateStepDoesNotShiftTheStepsAfterIt) {
    // The second step's calls take 130 ms: the third step (100 ms) starts late
    // at once, the fourth keeps its deadline.
    host_.steps_to_run = 4;
    // Deadlines are 100, 200, 300 and 400 ms. Step 2 starts at 200 and ends at 330, so step 3 is
    // 30 ms late and does not wait at all. Step 4 still waits until 400, which takes the overrun
    // off the count again.
    host_.on_set_params = [this](std::size_t step) {
        if (step == 2) clock_.now += 130 * 1000;
    };
    runner_.run(ring_of({100, 100}));
    const std::int64_t base = *clock_.first_read;
    EXPECT_EQ(host_.reports[2].loops, 0);
    EXPECT_GT(host_.reports[2].start_delay, 29 * 1000);
    EXPECT_EQ(host_.applied[3].at, base + 400 * 1000 + 1);
    EXPECT_EQ(host_.overruns(), (std::vector<std::int32_t>{0, 0, 1, 0}));
    // The elapsed time covers the step's own calls, here the 130 ms added above.
    EXPECT_NEAR(host_.reports[1].elapsed_ms, 130.0, 0.01);
}

TEST_F(Runner, SleepsAboveEightMsYieldsAboveOneMsAndPollsTheRest) {
    host_.steps_to_run = 2;
    runner_.run(ring_of({100, 50}));
    // The first step of a run only polls.
    EXPECT_EQ(host_.applied[0].pauses, 0u);
    // The 50 ms step comes first and the 100 ms step second, so the second deadline is at 150 ms.
    const std::int64_t deadline = *clock_.first_read + 150 * 1000;
    std::vector<std::int64_t> sleeps, yields;
    // Sorts the pauses by kind and turns each moment into the ticks left until the deadline; 1000
    // ticks are 1 ms.
    for (const FakeClock::Pause& p : clock_.pauses) (p.ms == 1 ? sleeps : yields).push_back(deadline - p.at);
    ASSERT_FALSE(sleeps.empty());
    ASSERT_FALSE(yields.empty());
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](std::int64_t left) { return left >= 8000; }));
    EXPECT_TRUE(std::all_of(yields.begin(), yields.end(),
                            [](std::int64_t left) { return left >= 1000 && left < 8000; }));
    // The last sleep begins with at least 8000 ticks left and takes 1000, so the first yield must
    // find about 7000. The small margin allows for the ticks the counter reads cost.
    EXPECT_GT(yields.front(), 6900) << "stopped sleeping too early";
    EXPECT_LT(yields.back(), 1100) << "stopped yielding too early";
    EXPECT_EQ(host_.applied[1].at, deadline + 1);
}

TEST_F(Runner, PollsOnlyAfterALateStepAndThroughoutInStrict) {
    // C (first), A late, B right after it polls, C sleeps again, ...
    host_.steps_to_run = 7;
    // Steps run C, A, B, C, A, B, C. A has 0 ms and is late, so B only polls although it has 50 ms
    // to wait; B is on time, so C may pause again.
    runner_.run(ring_of({0, 50, 50}));
    std::vector<bool> paused;
    // A step paused if the number of pauses grew between the step before it and itself.
    for (std::size_t i = 1; i < host_.applied.size(); ++i)
        paused.push_back(host_.applied[i].pauses > host_.applied[i - 1].pauses);
    EXPECT_EQ(paused, (std::vector<bool>{false, false, true, false, false, true}));

    // A fresh clock and host, so no pause from the first run is counted in the Strict one.
    FakeClock clock;
    FakeHost host(clock);
    host.mode = TimingMode::Strict;
    host.steps_to_run = 4;
    vst::ProgramRunner(host, clock).run(ring_of({50, 50}));
    EXPECT_EQ(host.applied.size(), 4u);
    EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(Runner, ModeChangedDuringTheRunTakesEffectAtTheNextStep) {
    host_.steps_to_run = 4;
    // The change comes while step 2 is being sent, after its wait with pauses. From step 3 on no
    // pause may be added, so step 4 finds the same number as step 2 did.
    host_.on_set_params = [this](std::size_t step) {
        if (step == 2) host_.mode = TimingMode::Strict;
    };
    runner_.run(ring_of({50, 50}));
    EXPECT_GT(host_.applied[1].pauses, 0u);
    EXPECT_EQ(host_.applied[3].pauses, host_.applied[1].pauses);
}

struct LimitCase {
    TimingMode mode;
    std::vector<std::int32_t> times_ms;
    // For a run that ends at the limit this is the exact number of steps, the one that goes over
    // included.
    std::size_t steps_until_stop;  // 0: runs on
    std::int32_t last_overruns;
    const char* title;
    // Null for the cases that run on. It is read only after those have left the loop.
    const std::string* text;
};

TEST_F(Runner, OverrunsCountNetAndStopAtTheModesLimit) {
    // A time of 0 ms always starts late; a step after it with time to wait
    // takes one off the count.
    const LimitCase cases[] = {
        {TimingMode::Strict, {0, 1}, 0, 1, nullptr, nullptr},  // 0, 1, 0, 1, ...
        {TimingMode::Strict, {0, 0, 1}, 3, 2, "Strict timing errors.", &kStrictText},
        {TimingMode::Strict, {0}, 2, 2, "Strict timing errors.", &kStrictText},
        // Two late, one waiting: +1 net per turn of the ring.
        {TimingMode::Forgiving, {0, 0, 1}, 1 + 49 * 3 + 2, 51, "Forgiving timing errors.", &kSlackText},
        {TimingMode::Slack, {0, 0, 1}, 1 + 249 * 3 + 2, 251, "Slack Timing errors.", &kSlackText},
        {TimingMode::Slack, {0}, 251, 251, "Slack Timing errors.", &kSlackText},
        {TimingMode::Slack, {0, 1}, 0, 1, nullptr, nullptr},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << ", " << c.times_ms.size()
                                          << " steps");
        FakeClock clock;
        FakeHost host(clock);
        host.mode = c.mode;
        // Cases without a limit are stopped after 600 steps, more than twice the Slack limit. The
        // others get 10000, so the overrun limit is reached first.
        host.steps_to_run = c.steps_until_stop == 0 ? 600 : 10000;
        const RunEnd end = vst::ProgramRunner(host, clock).run(ring_of(c.times_ms));
        const std::vector<std::int32_t> counts = host.overruns();
        EXPECT_EQ(counts.back(), c.last_overruns);
        if (c.steps_until_stop == 0) {
            EXPECT_EQ(end, RunEnd::Stopped);
            EXPECT_EQ(counts.size(), 600u);
            EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 1);
            EXPECT_TRUE(host.limits.empty());
            continue;
        }
        EXPECT_EQ(end, RunEnd::Overruns);
        EXPECT_EQ(counts.size(), c.steps_until_stop);
        // Just before the end the count stood exactly at the limit without ending the run, so the
        // limit itself is still allowed.
        EXPECT_EQ(*std::max_element(counts.begin(), counts.end() - 1), c.last_overruns - 1);
        EXPECT_EQ(host.limits, std::vector<TimingMode>{c.mode});
        EXPECT_EQ(host.events.back(), "normal priority") << "the run ends at the limit";
        const vst::OverrunMessage message = vst::overrun_message(c.mode);
        EXPECT_EQ(message.title, c.title);
        EXPECT_EQ(message.text, *c.text);
    }
}

TEST_F(Runner, StrictCountsGoOneZeroOne) {
    host_.mode = TimingMode::Strict;
    host_.steps_to_run = 6;
    runner_.run(ring_of({0, 1}));
    // The 1 ms step runs first and waits, leaving 0. The 0 ms step then adds one and the next wait
    // takes it off, so Strict never gets past 1.
    EXPECT_EQ(host_.overruns(), (std::vector<std::int32_t>{0, 1, 0, 1, 0, 1}));
    std::vector<bool> late;
    // No turns of the waiting loop means the deadline had already passed when the wait began.
    for (const vst::StepReport& r : host_.reports) late.push_back(r.loops == 0);
    EXPECT_EQ(late, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST_F(Runner, OneRunFromStartToEnd) {
    // Strict, 10 ms steps: every step waits more than 5 turns, so the host
    // may handle its messages after each; Stop is pressed during the second time.
    host_.mode = TimingMode::Strict;
    // The stop comes in the second idle call, after step 2 is complete, so a third step must not
    // be sent.
    host_.on_idle = [this](std::size_t call) {
        if (call == 2) host_.stop = true;
    };
    vst::ProgramRing ring = ring_of({10, 10});
    ring.steps[0].closed = true;
    EXPECT_EQ(runner_.run(ring), RunEnd::Stopped);
    // The colour asked for is that of the step to come: 500 while 600 is being sent. The shutter
    // is set before the wavelength, and normal priority returns last.
    const std::vector<std::string> expected = {
        "time critical",
        "shut 0", "set 600 5 5", "colour 500", "step", "idle",
        "shut 1", "set 500 5 5", "colour 600", "step", "idle",
        "normal priority"};
    EXPECT_EQ(host_.events, expected);
    EXPECT_EQ(host_.reports[0].colour, 500u);
}

TEST_F(Runner, IdleOnlyAfterStepsThatWaitedMoreThanFiveTurns) {
    // One tick per ms: a 3 ms step waits about 2 turns, a 20 ms step about 18.
    clock_.ticks_per_ms = 1;
    host_.mode = TimingMode::Strict;
    host_.steps_to_run = 6;
    runner_.run(ring_of({3, 20}));
    std::vector<bool> after;
    for (std::size_t i = 0; i < host_.events.size(); ++i)
        if (host_.events[i] == "step") after.push_back(i + 1 < host_.events.size() && host_.events[i + 1] == "idle");
    EXPECT_EQ(after, (std::vector<bool>{true, false, true, false, true, false}));
    for (std::size_t i = 0; i < host_.reports.size(); ++i)
        EXPECT_EQ(host_.reports[i].loops > 5, i % 2 == 0) << "loops " << host_.reports[i].loops;
}

TEST_F(Runner, FailedReadyWaitStopsAfterFinishingTheStep) {
    // The wait fails for step 2 only. That step is still reported before the run ends, so there
    // are two reports, and the failure is announced once.
    host_.ready = [](std::size_t step) { return step != 2; };
    EXPECT_EQ(runner_.run(ring_of({10, 10})), RunEnd::ReadyFailed);
    EXPECT_EQ(host_.applied.size(), 2u);
    EXPECT_EQ(host_.reports.size(), 2u);
    EXPECT_EQ(std::count(host_.events.begin(), host_.events.end(), "ready failed"), 1);
    EXPECT_EQ(host_.events.back(), "normal priority");
}

TEST_F(Runner, FaultEndsTheRunAndIsReported) {
    // Step 3 has opened its entry when the exception comes, but it gets no report, so two remain.
    // The runner catches the exception, restores normal priority and keeps the text for `fault()`.
    host_.on_set_params = [](std::size_t step) {
        if (step == 3) throw std::runtime_error("driver went away");
    };
    EXPECT_EQ(runner_.run(ring_of({10, 10})), RunEnd::Fault);
    EXPECT_EQ(host_.reports.size(), 2u);
    EXPECT_EQ(host_.events.back(), "normal priority");
    EXPECT_EQ(runner_.fault(), "driver went away");
}

}  // namespace
