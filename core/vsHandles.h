// Interface handles and the record helpers. Every module has its own copy, so
// a record and its name block are always freed by the module that made them.
#pragma once

#include <cstdint>
#include <string>

#include "vsSatellite.h"

// Handle = random byte << 24 | index << 16 | satellite id. `index` is 0-255.
void mod_vs_hnd_generate(std::uint16_t satellite_id, VSInterface* record, std::uint32_t index);
// Replaces the record's name by an own copy of `name` (null counts as empty).
void SetInterfaceName(VSInterface* record, const char* name);
// A zeroed record, or a copy of `source` with Next null and an own name block.
VSInterface* NewVSInterface(const VSInterface* source);
void FreeVSInterface(VSInterface* record);

namespace vs::core {

std::uint32_t make_handle(std::uint16_t satellite_id, std::uint32_t index, std::uint8_t random_byte);
// The module's generator for the random byte of handles.
void seed_random(std::uint32_t seed);
std::uint8_t random_byte();
std::uint32_t random_below(std::uint32_t bound);  // uniform in 0..bound-1
// "0x" and 16 upper-case hex digits, as addresses appear in log lines.
std::string format_address(const void* address);

}  // namespace vs::core
