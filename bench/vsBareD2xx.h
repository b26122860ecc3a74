// The baseline of the USB benchmarks: one move and one ready poll (a 7-byte
// write, a 1-byte write and a 1-byte read) through the simulated controllers'
// bare D2XX calls, with nothing of ours between.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>

#include "vsD2xx.h"
#include "vsPlatform.h"

namespace vs::bench {

// Runs the exchange on controller `index` of the simulator loaded as `module`.
inline void bare_d2xx_move_poll(benchmark::State& state, vsp::Module module, int index) {
    using namespace vs::d2xx;
    const auto entry = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(vsp::module_symbol(module, name));
        return slot != nullptr;
    };
    FT_Open_t open;
    FT_Close_t close;
    FT_Write_t write;
    FT_GetQueueStatus_t queue;
    FT_Read_t read;
    Handle device = nullptr;
    if (!entry(open, "FT_Open") || !entry(close, "FT_Close") || !entry(write, "FT_Write") ||
        !entry(queue, "FT_GetQueueStatus") || !entry(read, "FT_Read") || open(index, &device) != kOk) {
        state.SkipWithError("no simulated controller");
        return;
    }
    std::uint8_t move[7] = {12, 0x00, 0xC0, 0x06, 0x2F, 0x00, 0xAC};
    std::uint8_t poll = 7, reply = 0;
    for (auto _ : state) {
        std::uint32_t done = 0, waiting = 0;
        write(device, move, 7, &done);
        write(device, &poll, 1, &done);
        while (queue(device, &waiting) == kOk && waiting < 1) {
        }
        read(device, &reply, 1, &done);
        move[4] ^= 1;
    }
    close(device);
}

}  // namespace vs::bench
