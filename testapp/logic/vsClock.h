// Time as the test program reads it: the high-resolution counter, the
// millisecond tick and sleeping. Tests hand in a clock of their own.
#pragma once

#include <cstdint>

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

}  // namespace vst
