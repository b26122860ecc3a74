// Sweep a monochromator over its wavelength range.
//
// Opens an interface (the first one, or the one named on the command line),
// steps the centre wavelength from its minimum to its maximum with 2 nm
// slits, waits for the drives to settle after each move, and prints the
// wavelength, the drive voltages, the slit widths and the settling time.
//
//   vs_sweep [--satellite <path of a satellite file>] [--step <nm>] [interface name]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vsLibrary.h"

namespace {

bool ok(vs_Result result, const char* what) {
    if (result == vs_No_Error) return true;
    std::fprintf(stderr, "%s failed: %u %s\n", what, static_cast<unsigned>(result), vs_Char_Error_String(result));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    double step = 25.0;
    const double bandwidth = 2.0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--satellite") && i + 1 < argc) {
            // Search the folder of this satellite first, then rescan.
            vs_Set_Lib_Path(argv[++i]);
            if (!ok(vs_Reload_Satellites(), "vs_Reload_Satellites")) return 1;
        } else if (!std::strcmp(argv[i], "--step") && i + 1 < argc) {
            step = std::atof(argv[++i]);
        } else {
            name = argv[i];
        }
    }
    if (step <= 0) step = 25.0;

    char names[4096];
    if (!ok(vs_Query_IO(0, names, sizeof names), "vs_Query_IO")) return 1;
    if (!vs_Name_IO(1)) {
        std::fprintf(stderr, "No monochromator found. Try --satellite build/release/satellites/vsDACDummy.so\n");
        return 1;
    }
    if (name.empty()) name = vs_Name_IO(1);
    if (!ok(vs_Open_IO(0, name.c_str()), "vs_Open_IO")) return 1;

    double min_wave = 0, max_wave = 0;
    if (!ok(vs_Min_Wavelength(&min_wave), "vs_Min_Wavelength") || !ok(vs_Max_Wavelength(&max_wave), "vs_Max_Wavelength"))
        return 1;
    std::printf("%s: %.0f to %.0f nm in steps of %g nm, slits %g nm\n\n", name.c_str(), min_wave, max_wave, step,
                bandwidth);
    std::printf("%10s %10s %10s %10s %10s %10s %10s\n", "nm", "grating V", "in um", "out um", "in V", "out V",
                "settle ms");

    for (double wavelength = min_wave; wavelength <= max_wave; wavelength += step) {
        const auto start = std::chrono::steady_clock::now();
        if (!ok(vs_Set_Params(wavelength, bandwidth, bandwidth), "vs_Set_Params")) break;
        uint32_t grating = 0, in_slit = 0, out_slit = 0;
        do {
            if (!ok(vs_Get_Ready(&grating, &in_slit, &out_slit), "vs_Get_Ready")) return 1;
        } while (!(grating && in_slit && out_slit) &&
                 std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
        const double settle_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

        double grating_volts = wavelength, in_width = bandwidth, out_width = bandwidth;
        vs_Wavelength_To_Voltage(&grating_volts);
        vs_In_Slit_Bandwidth_To_Width(wavelength, &in_width);
        vs_Out_Slit_Bandwidth_To_Width(wavelength, &out_width);
        double in_volts = in_width, out_volts = out_width;
        vs_In_Slit_Width_To_Voltage(&in_volts);
        vs_Out_Slit_Width_To_Voltage(&out_volts);
        std::printf("%10.1f %10.4f %10.2f %10.2f %10.4f %10.4f %10.2f%s\n", wavelength, grating_volts, in_width,
                    out_width, in_volts, out_volts, settle_ms, grating && in_slit && out_slit ? "" : "  (timed out)");
    }

    ok(vs_Close_IO(), "vs_Close_IO");
    return 0;
}
