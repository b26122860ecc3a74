/*
 * Adapts the platform's time calls to Clock and waits for a deadline in three stages, each finer
 * and busier than the last. The stages share one Waited, so its turns add up over all of them and
 * its last counter reading decides when to move on.
 */
#include "vsClock.h"

#include <cstdint>

#include "vsPlatform.h"

namespace vst {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t counter() override { return vsp::perf_counter(); }
    std::int64_t frequency() override { return vsp::perf_frequency(); }
    std::uint64_t tick_ms() override { return vsp::tick_ms(); }
    void sleep_ms(std::uint32_t ms) override { vsp::sleep_ms(ms); }
};

// A long step polls the counter billions of times; its count stops at the top.
void count_turn(std::int32_t& turns) {
    if (turns < INT32_MAX) ++turns;
}

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

Waited wait_for_deadline(Clock& clock, std::int64_t deadline, bool busy_only, const std::function<bool()>& stop,
                         const std::function<void()>& idle) {
    const std::int64_t frequency = clock.frequency();
    const double ticks_per_ms = static_cast<double>(frequency > 0 ? frequency : 1) / 1000.0;
    // With 10,000,000 counts per second this is 80,000 counts, and the yield limit below is
    // 10,000. A sleep may last longer than asked, so sleeping ends well before the deadline.
    const double sleep_above = 8.0 * ticks_per_ms;
    const double yield_above = 1.0 * ticks_per_ms;
    Waited w;
    // Records the answer in w as well as returning it; an empty stop counts as no.
    const auto stopped = [&stop, &w] { return w.stopped = stop && stop(); };
    w.now = clock.counter();
    if (!busy_only) {
        while (static_cast<double>(deadline - w.now) > sleep_above) {
            if (stopped()) return w;
            if (idle) idle();
            count_turn(w.turns);
            clock.sleep_ms(1);
            w.now = clock.counter();
        }
        while (static_cast<double>(deadline - w.now) > yield_above) {
            if (stopped()) return w;
            count_turn(w.turns);
            clock.sleep_ms(0);
            w.now = clock.counter();
        }
    }
    while (w.now < deadline) {
        if (stopped()) return w;
        count_turn(w.turns);
        w.now = clock.counter();
    }
    return w;
}

}  // namespace vst
