// Loads the simulated controllers by full path, before anything asks for the
// driver by its bare name, and binds the simulator's test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vsFtdiSim.h"
#include "vsPlatform.h"

namespace vs::test {

using Bytes = std::vector<std::uint8_t>;

// <folder of the running program>/<relative>; relative uses '/'.
inline std::string beside_program(const std::string& relative) {
    std::string path = vsp::folder_of(vsp::executable_path()) + relative;
    for (char& c : path)
        if (c == '/') c = vsp::separator();
    return path;
}

// Where the build puts the simulator, seen from a program in <build>/bin.
inline std::string built_simulator_path() {
    return beside_program(std::string("../ftdisim/") + vsp::d2xx_library_name());
}

struct Sim {
    vsp::Module module = nullptr;
    decltype(&vsSim_Configure) Configure = nullptr;
    decltype(&vsSim_FailNext) FailNext = nullptr;
    decltype(&vsSim_LimitWrites) LimitWrites = nullptr;
    decltype(&vsSim_LimitReads) LimitReads = nullptr;
    decltype(&vsSim_Silence) Silence = nullptr;
    decltype(&vsSim_Unplug) Unplug = nullptr;
    decltype(&vsSim_Received) Received = nullptr;
    decltype(&vsSim_ClearReceived) ClearReceived = nullptr;
    decltype(&vsSim_Powered) Powered = nullptr;
    decltype(&vsSim_IsOpen) IsOpen = nullptr;

    // Kept loaded for the life of the process.
    bool load(const std::string& path) {
        module = vsp::load_module(path);
        if (!module) return false;
        return bind(Configure, "vsSim_Configure") && bind(FailNext, "vsSim_FailNext") &&
               bind(LimitWrites, "vsSim_LimitWrites") && bind(LimitReads, "vsSim_LimitReads") &&
               bind(Silence, "vsSim_Silence") && bind(Unplug, "vsSim_Unplug") &&
               bind(Received, "vsSim_Received") && bind(ClearReceived, "vsSim_ClearReceived") &&
               bind(Powered, "vsSim_Powered") && bind(IsOpen, "vsSim_IsOpen");
    }

    Bytes received(int controller = 0) const {
        Bytes bytes(Received(controller, nullptr, 0));
        Received(controller, bytes.data(), bytes.size());
        return bytes;
    }

    // The received bytes cut into commands by their first byte.
    std::vector<Bytes> commands(int controller = 0) const {
        std::vector<Bytes> list;
        const Bytes bytes = received(controller);
        for (std::size_t i = 0; i < bytes.size();) {
            const std::uint8_t first = bytes[i];
            const std::size_t size = first <= 7 ? 1 : first <= 11 ? 2 : 7;
            list.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(i + size, bytes.size())));
            i += size;
        }
        return list;
    }

private:
    template <typename F>
    bool bind(F& function, const char* name) {
        function = reinterpret_cast<F>(vsp::module_symbol(module, name));
        return function != nullptr;
    }
};

inline Sim& sim() {
    static Sim s;
    return s;
}

// Pumps the thread's messages until `done` or about `ms` have passed.
template <typename Done>
bool pump_until(Done done, std::uint64_t ms) {
    const std::uint64_t start = vsp::tick_ms();
    while (!done()) {
        if (vsp::tick_ms() - start > ms) return false;
        vsp::pump_messages();
        vsp::sleep_ms(10);
    }
    return true;
}

// Config text for one controller with the given "key=value" lines.
inline std::string controller(const std::vector<std::string>& keys = {}) {
    std::string text = "[controller]\n";
    for (const auto& k : keys) text += k + "\n";
    return text;
}

}  // namespace vs::test
