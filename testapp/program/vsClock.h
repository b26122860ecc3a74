// Time as the test program reads it: the high-resolution counter, the
// millisecond tick and sleeping. Tests hand in a clock of their own.
#pragma once

#include <cstdint>
#include <functional>

namespace vst {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t counter() = 0;
    virtual std::int64_t frequency() = 0;  // counts per second; 0 when unknown
    virtual std::uint64_t tick_ms() = 0;
    virtual void sleep_ms(std::uint32_t ms) = 0;  // 0 yields
};

// The platform's clock.
Clock& system_clock();

// Waits on `clock`'s counter for `deadline`, as a program run and vsctl scan
// do: sleeps 1 ms at a time while more than 8 ms remain, yields while more
// than 1 ms remains, then reads the counter until the deadline has passed.
// With `busy_only` it only reads the counter. `stop`, asked at every turn,
// ends the wait early; `idle` runs before each 1 ms sleep.
struct Waited {
    std::int64_t now = 0;     // the counter when the wait ended
    std::int32_t turns = 0;   // sleeps, yields and reads; 0 when already due
    bool stopped = false;     // ended by `stop`
};
Waited wait_for_deadline(Clock& clock, std::int64_t deadline, bool busy_only,
                         const std::function<bool()>& stop = {}, const std::function<void()>& idle = {});

}  // namespace vst
