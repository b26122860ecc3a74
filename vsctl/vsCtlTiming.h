// Waiting on the high-resolution counter the way the program runner does,
// while keeping the message queue pumped, and the lateness figures printed at
// the end of a scan or a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vst {
class Clock;
}

namespace vsctl {

class Timing {
public:
    explicit Timing(vst::Clock& clock);

    std::int64_t now();
    std::int64_t ticks(double ms) const;
    double ms(std::int64_t ticks) const;

    // Pumps the message queue when 10 ms have passed since it last did.
    void keep_alive();
    // The program runner's wait for a deadline, keeping alive while it
    // sleeps. Returns the counter then, or -1 once a stop was asked for.
    std::int64_t wait_until(std::int64_t deadline);

    vst::Clock& clock() { return clock_; }

private:
    vst::Clock& clock_;
    double ticks_per_ms_;
    std::int64_t last_pump_ = 0;
};

// Step lateness in 1 microsecond bins up to 100 ms, exact maximum.
class Lateness {
public:
    Lateness();
    void add(double ms);
    std::int64_t count() const { return count_; }
    double percentile_ms(double p) const;
    double max_ms() const { return max_ms_; }
    // "lateness p50 0.002 ms, p99 0.010 ms, max 0.031 ms"
    std::string summary() const;

private:
    std::vector<std::uint32_t> bins_;
    std::int64_t count_ = 0;
    double max_ms_ = 0;
};

}  // namespace vsctl
