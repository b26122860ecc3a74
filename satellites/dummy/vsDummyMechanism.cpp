/*
 * Simulates drive motion by time alone: a changed voltage stamps its axis with a start tick and a
 * random settling time, and later ready() calls compare the elapsed time with it. No thread or
 * timer runs, so an axis stops moving when a poll notices that its time is up.
 */
#include "vsDummyMechanism.h"

#include "vsHandles.h"
#include "vsPlatform.h"

namespace vs::dummy {

void Mechanism::command(Axis& axis, double voltage) {
    // `!=` is deliberate: a NaN never equals the last voltage, so it moves.
    if (!(voltage == axis.voltage)) {
        axis.moving = true;
        axis.voltage = voltage;
        axis.start = vsp::perf_counter();
        // An offset of 0 to 5499 gives 1001 to 6500, well within 16 bits.
        axis.settle_us = static_cast<std::int16_t>(1001 + core::random_below(5500));
    }
}

void Mechanism::set_voltages(double in_slit, double grating, double out_slit) {
    frequency_ = vsp::perf_frequency();
    command(in_slit_, in_slit);
    command(grating_, grating);
    command(out_slit_, out_slit);
}

std::uint32_t Mechanism::poll(Axis& axis, std::int64_t& now, bool& have_now) {
    if (!axis.moving) return 1;
    // The counter is read once per ready() call, so moving axes are judged at the same instant.
    if (!have_now) {
        now = vsp::perf_counter();
        have_now = true;
    }
    const double elapsed_us = static_cast<double>(now - axis.start) * 1000000.0 / static_cast<double>(frequency_);
    if (elapsed_us > axis.settle_us) {
        axis.moving = false;
        return 1;
    }
    return 0;
}

void Mechanism::ready(std::uint32_t& grating, std::uint32_t& in_slit, std::uint32_t& out_slit) {
    std::int64_t now = 0;
    bool have_now = false;
    grating = poll(grating_, now, have_now);
    in_slit = poll(in_slit_, now, have_now);
    out_slit = poll(out_slit_, now, have_now);
}

}  // namespace vs::dummy
