/*
 * Converts between milliseconds and counter ticks, waits for deadlines while pumping the message
 * queue, and gathers step lateness in a histogram. The two classes share no state: callers measure
 * lateness and pass it in as milliseconds. Waits belong on the thread that loaded the library,
 * whose timers they run.
 */
#include "vsCtlTiming.h"

#include <algorithm>
#include <cmath>

#include "vsClock.h"
#include "vsCtlNumbers.h"
#include "vsCtlSession.h"

namespace vsctl {

namespace {
constexpr double kPumpEveryMs = 10.0;
constexpr std::size_t kBins = 100'000;  // of 1 us
}  // namespace

// Taking at least 1 as the frequency keeps ms() from dividing by zero.
Timing::Timing(vst::Clock& clock)
    : clock_(clock), ticks_per_ms_(static_cast<double>(std::max<std::int64_t>(clock.frequency(), 1)) / 1000.0) {
    last_pump_ = clock_.counter();
}

std::int64_t Timing::now() { return clock_.counter(); }

std::int64_t Timing::ticks(double ms) const { return std::llround(ms * ticks_per_ms_); }

double Timing::ms(std::int64_t ticks) const { return static_cast<double>(ticks) / ticks_per_ms_; }

void Timing::keep_alive() {
    const std::int64_t now = clock_.counter();
    if (static_cast<double>(now - last_pump_) < kPumpEveryMs * ticks_per_ms_) return;
    last_pump_ = now;
    pump_messages();
}

std::int64_t Timing::wait_until(std::int64_t deadline) {
    const vst::Waited waited =
        vst::wait_for_deadline(clock_, deadline, false, stop_requested, [this] { keep_alive(); });
    // A stop that arrives just as the deadline is reached also gives -1.
    return waited.stopped || stop_requested() ? -1 : waited.now;
}

Lateness::Lateness() : bins_(kBins + 1, 0) {}

void Lateness::add(double ms) {
    ++count_;
    max_ms_ = std::max(max_ms_, ms);
    const double us = std::max(0.0, ms * 1000.0);
    // 2.7 us lands in bin 2; 100 ms or more shares the extra last bin.
    ++bins_[us >= static_cast<double>(kBins) ? kBins : static_cast<std::size_t>(us)];
}

double Lateness::percentile_ms(double p) const {
    if (count_ == 0) return 0;
    // Nearest rank: the p50 of 5 samples is the 3rd smallest.
    const auto rank = static_cast<std::int64_t>(std::ceil(p / 100.0 * static_cast<double>(count_)));
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < kBins; ++i) {
        seen += bins_[i];
        if (seen >= rank) return static_cast<double>(i) / 1000.0;
    }
    // The rank lies in the overflow bin, which has no upper edge to report.
    return max_ms_;
}

std::string Lateness::summary() const {
    return "lateness p50 " + fixed(percentile_ms(50), 3) + " ms, p99 " + fixed(percentile_ms(99), 3) +
           " ms, max " + fixed(max_ms_, 3) + " ms";
}

}  // namespace vsctl
