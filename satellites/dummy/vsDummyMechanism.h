// The simulated drives behind every dummy interface: three axes that settle
// 1001 to 6500 microseconds after a voltage change, timed on the
// high-resolution counter.
#pragma once

#include <cstdint>

namespace vs::dummy {

class Mechanism {
public:
    // Starts a move on each axis whose voltage differs from the last one sent.
    void set_voltages(double in_slit, double grating, double out_slit);
    // Each flag is 1 once its axis has settled, else 0.
    void ready(std::uint32_t& grating, std::uint32_t& in_slit, std::uint32_t& out_slit);

private:
    struct Axis {
        double voltage = 0.0;
        bool moving = false;
        std::int64_t start = 0;
        std::int16_t settle_us = 0;
    };
    void command(Axis& axis, double voltage);
    std::uint32_t poll(Axis& axis, std::int64_t& now, bool& have_now);

    Axis in_slit_, grating_, out_slit_;
    std::int64_t frequency_ = 1;
};

}  // namespace vs::dummy
