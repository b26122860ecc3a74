/*
 * Builds interface handles and creates, names, copies and frees the records that carry them.
 * Records and their names live in calloc and malloc blocks that FreeVSInterface releases with
 * free, so a name must be set through SetInterfaceName. A copy takes the source's bytes first and
 * then gets its own name block. The random byte of a handle comes from one generator held by the
 * module.
 */
#include "vsHandles.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "vsCoreLog.h"

namespace vs::core {
namespace {

// Created on first use; until seed_random is called it yields the same sequence in each run.
std::minstd_rand& generator() {
    static std::minstd_rand engine;
    return engine;
}

void log_line(std::uint32_t level, const std::string& text) {
    if (module_log_on()) module_log(level, text);
}

}  // namespace

std::uint32_t make_handle(std::uint16_t satellite_id, std::uint32_t index, std::uint8_t random_byte) {
    // The index is masked to 8 bits, so 256 wraps to 0 instead of spilling into the random byte.
    // Byte 0xAB, index 2 and id 0x0101 make 0xAB020101.
    return (std::uint32_t{random_byte} << 24) | ((index & 0xFFu) << 16) | satellite_id;
}

void seed_random(std::uint32_t seed) { generator().seed(seed == 0 ? 1 : seed); }

std::uint8_t random_byte() {
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(generator()));
}

std::uint32_t random_below(std::uint32_t bound) {
    // Without this, bound - 1 would wrap to the largest 32-bit value.
    if (bound == 0) return 0;
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(generator());
}

std::string format_address(const void* address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64,
                  static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

}  // namespace vs::core

using vs::core::format_address;
using vs::core::log_line;

void mod_vs_hnd_generate(std::uint16_t satellite_id, VSInterface* record, std::uint32_t index) {
    if (record == nullptr) {
        // A programming error in the calling satellite; report it rather than crash the host.
        // The line keeps the name the log has always shown.
        log_line(VS_LOG_ERRO, "Null Interface sent to _mod_vs_hnd_generate.");
        return;
    }
    record->Handle = vs::core::make_handle(satellite_id, index, vs::core::random_byte());
}

void SetInterfaceName(VSInterface* record, const char* name) {
    if (record == nullptr) return;
    if (name == nullptr) name = "";
    if (vs::core::module_log_on())
        log_line(VS_LOG_CALL, "SetInterfaceName(Interf:" + format_address(record) + ",Name:" + name + ")");
    // The old block goes before `name` is read, so `name` must not point into it.
    std::free(record->Name);
    const std::size_t size = std::strlen(name) + 1;
    record->Name = static_cast<char*>(std::malloc(size));
    // If malloc fails the name stays null, which the log lines here allow for.
    if (record->Name != nullptr) std::memcpy(record->Name, name, size);
}

VSInterface* NewVSInterface(const VSInterface* source) {
    if (vs::core::module_log_on())
        log_line(VS_LOG_CALL, "NewVSInterface(Copy:" + format_address(source) + ")");
    auto* record = static_cast<VSInterface*>(std::calloc(1, sizeof(VSInterface)));
    if (record == nullptr || source == nullptr) return record;
    if (vs::core::module_log_on())
        log_line(VS_LOG_VERB, std::string("Copying interface structure: ") +
                                  (source->Name ? source->Name : "No Name Supplied"));
    std::memcpy(record, source, sizeof(VSInterface));
    record->Next = nullptr;
    // Cleared before SetInterfaceName, which would otherwise free the name block still owned by
    // `source`.
    record->Name = nullptr;
    SetInterfaceName(record, source->Name);
    return record;
}

void FreeVSInterface(VSInterface* record) {
    if (vs::core::module_log_on())
        log_line(VS_LOG_CALL, "FreeVSInterface(Bye:" + format_address(record) + ")");
    // Null is accepted. The record is not unlinked, so a list must read Next beforehand.
    if (record == nullptr) return;
    if (vs::core::module_log_on())
        log_line(VS_LOG_VERB, std::string("Freeing interface structure: ") +
                                  (record->Name ? record->Name : "No Name Supplied"));
    std::free(record->Name);
    std::free(record);
}
