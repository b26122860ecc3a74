// The USB satellite as a client meets it: through vsLibrary, in a program
// folder of its own, with the simulated controllers in place of the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vsFreshProgram.h"
#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsSimControl.h"

using namespace vs::test;

namespace {

const std::string kSep(1, vsp::separator());
const std::string kSimFile = std::string("sim/") + vsp::d2xx_library_name();

// The simulator's file, copied into the program folder's "sim" subfolder.
// Read in the parent only: the child finds no build beside it.
std::pair<std::string, std::string> simulator_file() {
    return {kSimFile, vsp::file_exists(built_simulator_path()) ? read_file(built_simulator_path()) : ""};
}

// Points the library at the satellite in "usb" and loads it anew.
vs_Result load_usb_satellite() {
    vs_Set_Lib_Path((program_folder() + "usb" + kSep + module_file("vsDACUSB")).c_str());
    vs_Set_Lib_Scan(0);
    return vs_Reload_Satellites();
}

TEST(UsbProgram, ListOpenMovePollShutAndClose) {
    VS_IN_FRESH_PROGRAM({{"vsDACUSB", "usb"}}, {simulator_file()});
    ASSERT_TRUE(sim().load(program_folder() + "sim" + kSep + vsp::d2xx_library_name()));
    ASSERT_EQ(sim().Configure(nullptr), 0);
    ASSERT_EQ(load_usb_satellite(), 0u);

    char names[256] = {};
    ASSERT_EQ(vs_Query_IO(0, names, sizeof names), 0u);
    EXPECT_STREQ(names, "Velospec USB S/N:VS000001");

    ASSERT_EQ(vs_Open_IO(0, "Velospec USB S/N:VS000001"), 0u);
    EXPECT_EQ(sim().IsOpen(0), 1);
    EXPECT_EQ(sim().Powered(0), 1);
    const auto start_up = sim().commands();
    ASSERT_FALSE(start_up.empty());
    EXPECT_EQ(start_up.front(), Bytes{3});
    EXPECT_EQ(start_up.back(), Bytes{0});

    double min_wave = 0, max_wave = 0, min_in = 0, min_out = 0;
    ASSERT_EQ(vs_Min_Wavelength(&min_wave), 0u);
    ASSERT_EQ(vs_Max_Wavelength(&max_wave), 0u);
    ASSERT_EQ(vs_Min_InSlit(&min_in), 0u);
    ASSERT_EQ(vs_Min_OutSlit(&min_out), 0u);
    sim().ClearReceived(0);
    ASSERT_EQ(vs_Set_Params((min_wave + max_wave) / 2, min_in + 1, min_out + 1), 0u);
    const auto move = sim().commands();
    ASSERT_EQ(move.size(), 1u);
    EXPECT_EQ(move[0].size(), 7u);
    EXPECT_EQ(move[0][0], 12);

    sim().ClearReceived(0);
    std::uint32_t grating = 9, in_slit = 9, out_slit = 9;
    ASSERT_EQ(vs_Get_Ready(&grating, &in_slit, &out_slit), 0u);
    EXPECT_EQ(sim().received(), Bytes{7});
    EXPECT_LE(grating, 1u);
    EXPECT_LE(in_slit, 1u);
    EXPECT_LE(out_slit, 1u);
    const std::uint64_t start = vsp::tick_ms();
    while (grating + in_slit + out_slit < 3 && vsp::tick_ms() - start < 5000)
        ASSERT_EQ(vs_Get_Ready(&grating, &in_slit, &out_slit), 0u);
    EXPECT_EQ(grating + in_slit + out_slit, 3u) << "the simulated drives settle";

    sim().ClearReceived(0);
    ASSERT_EQ(vs_Shut_Grating(1), 0u);
    EXPECT_EQ(sim().commands(), std::vector<Bytes>{Bytes({10, 1})});

    sim().ClearReceived(0);
    ASSERT_EQ(vs_Close_IO(), 0u);
    const auto close = sim().commands();
    ASSERT_FALSE(close.empty());
    EXPECT_EQ(close.back(), Bytes{4});
    EXPECT_EQ(sim().IsOpen(0), 0);
    EXPECT_EQ(sim().Powered(0), 0);
    EXPECT_EQ(vs_Num_Driver_Errors(), 0u);
}

// On Linux libftdi1 stands in for a missing D2XX library unless told not to.
void d2xx_only() {
#ifndef _WIN32
    setenv("VS_USB_TRANSPORT", "d2xx", 1);
#endif
}

TEST(UsbProgram, WithoutTheDriverTheSatelliteIsDropped) {
    VS_IN_FRESH_PROGRAM({{"vsDACUSB", "usb"}});
    d2xx_only();
    vsp::Module driver = vsp::load_module(vsp::d2xx_library_name());
    if (driver) {
        vsp::free_module(driver);
        GTEST_SKIP() << vsp::d2xx_library_name() << " is reachable from this program";
    }
    EXPECT_NE(load_usb_satellite(), 0u);
    EXPECT_EQ(vs_Count_IO(), 0u);
    EXPECT_FALSE(take_message_boxes().empty()) << "the library says why it dropped the satellite";
}

// Sleeps past the keep-alive period, then pumps once: every live timer of
// this thread is due and runs exactly once.
std::size_t live_timers() {
    vsp::sleep_ms(450);
    return vsp::pump_messages();
}

// A satellite unloaded after a failed query (without vsTerminate) must take
// its keep-alive timer with it, however often that happens.
TEST(UsbProgram, FailedLoadsLeaveNoTimerBehind) {
    VS_IN_FRESH_PROGRAM({{"vsDACUSB", "usb"}}, {simulator_file()});
    d2xx_only();
    vsp::Module reachable = vsp::load_module(vsp::d2xx_library_name());
    if (reachable) {
        vsp::free_module(reachable);
    } else {
        EXPECT_EQ(load_usb_satellite(), vs_Err_No_IO_Library) << "no driver library";
        for (int period = 0; period < 3; ++period) EXPECT_EQ(live_timers(), 0u);
    }

    ASSERT_TRUE(sim().load(program_folder() + "sim" + kSep + vsp::d2xx_library_name()));
    ASSERT_EQ(sim().Configure(nullptr), 0);
    for (int rescan = 0; rescan < 20; ++rescan) {
        sim().FailNext("FT_CreateDeviceInfoList", 18, 1);
        ASSERT_EQ(load_usb_satellite(), vs_Err_No_IO_Library) << "the device list failed";
    }
    EXPECT_EQ(vs_Count_IO(), 0u);
    EXPECT_EQ(take_message_boxes().size(), reachable ? 20u : 21u);
    for (int period = 0; period < 3; ++period) EXPECT_EQ(live_timers(), 0u);

    // It loads again, and then runs one timer however often it is rescanned.
    for (int rescan = 0; rescan < 3; ++rescan) ASSERT_EQ(load_usb_satellite(), 0u);
    EXPECT_EQ(vs_Count_IO(), 1u);
    EXPECT_EQ(live_timers(), 1u);
    ASSERT_EQ(vs_Open_IO(0, "Velospec USB S/N:VS000001"), 0u);
    EXPECT_EQ(vs_Close_IO(), 0u);
}

TEST(UsbProgram, TheKeepAliveRunsOnlyWhileTheLoadingThreadPumps) {
    VS_IN_FRESH_PROGRAM({{"vsDACUSB", "usb"}}, {simulator_file()});
    ASSERT_TRUE(sim().load(program_folder() + "sim" + kSep + vsp::d2xx_library_name()));
    ASSERT_EQ(sim().Configure(nullptr), 0);
    ASSERT_EQ(load_usb_satellite(), 0u);
    ASSERT_EQ(vs_Open_IO(0, "Velospec USB S/N:VS000001"), 0u);
    sim().ClearReceived(0);

    vsp::sleep_ms(1500);  // idle past the keep-alive threshold
    EXPECT_EQ(sim().received(), Bytes{}) << "no ping while the thread does not pump";
    EXPECT_TRUE(pump_until([] { return !sim().received().empty(); }, 5000));
    EXPECT_EQ(sim().commands(), std::vector<Bytes>{Bytes{0}}) << "the watchdog ping";
    EXPECT_EQ(vs_Close_IO(), 0u);
}

}  // namespace
