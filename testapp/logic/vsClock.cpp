/*
 * Passes each Clock call straight to the vsp platform functions through one shared object without
 * state, which system_clock creates on its first call.
 */
#include "vsClock.h"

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

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace vst
