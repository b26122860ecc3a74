// The dummy satellite through its exports and record operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vsPlatform.h"
#include "vsSatellite.h"

namespace {

// Relies on folder_of leaving the separator at the end, and reuses that character for the rest of
// the path. With "/b/tests/" the result is "/b/tests/../satellites/".
std::string satellite_folder() {
    const std::string folder = vsp::folder_of(vsp::executable_path());
    const char sep = folder.back();
    return folder + ".." + sep + "satellites" + sep;
}

// Loads the module once for the whole suite, while each test gets its own initiate and query
// beforehand and a terminate afterwards. Records are therefore rebuilt for every test, and a
// pointer to one must not be carried from test to test.
class Dummy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = vsp::load_module(satellite_folder() + "vsDACDummy" + vsp::module_suffix());
        ASSERT_NE(module_, nullptr);
        initiate_ = reinterpret_cast<VS_vsInitiate>(vsp::module_symbol(module_, "vsInitiate"));
        terminate_ = reinterpret_cast<VS_vsTerminate>(vsp::module_symbol(module_, "vsTerminate"));
        query_ = reinterpret_cast<VS_vsQueryInterfaces>(vsp::module_symbol(module_, "vsQueryInterfaces"));
        count_ = reinterpret_cast<VS_vsCountInterfaces>(vsp::module_symbol(module_, "vsCountInterfaces"));
        get_ = reinterpret_cast<VS_vsGetInterface>(vsp::module_symbol(module_, "vsGetInterface"));
    }
    static void TearDownTestSuite() { vsp::free_module(module_); }
    void SetUp() override {
        ASSERT_TRUE(initiate_ && terminate_ && query_ && count_ && get_);
        initiate_();
        ASSERT_EQ(query_(), 0u);
    }
    void TearDown() override { terminate_(); }

    // Dereferences without a check, so the index must be 0 to 7 and the records must exist; after
    // terminate_ the lookup gives null.
    static VSInterface& at(int index) { return *get_(index); }
    // Polls at once; asserts "not ready" only when the poll came before any
    // axis could have settled (1001 us), so a slow machine cannot fail it.
    static void expect_unsettled_right_after(VSInterface& r, double in, double grating, double out,
                                             std::uint32_t expect_g, std::uint32_t expect_i, std::uint32_t expect_o) {
        // Started before the move is sent, so the measured time can only be longer than the time
        // the axes have had to settle.
        const auto start = vsp::perf_counter();
        ASSERT_EQ(r.ISet_Params(in, grating, out), 0u);
        // 9 is neither ready nor busy, so an output that the call never writes shows up as a
        // failure.
        std::uint32_t g = 9, i = 9, o = 9;
        // The flags come back as grating, in, out, whereas ISet_Params takes in, grating, out.
        ASSERT_EQ(r.IGet_Ready(&g, &i, &o), 0u);
        // Ticks are scaled to microseconds: 5000 ticks at 10 MHz give 500, which is under the
        // limit, so the flags are checked.
        const double elapsed_us = double(vsp::perf_counter() - start) * 1e6 / double(vsp::perf_frequency());
        if (elapsed_us < 1000) {
            EXPECT_EQ(g, expect_g);
            EXPECT_EQ(i, expect_i);
            EXPECT_EQ(o, expect_o);
        }
    }
    static void expect_all_ready_after_settling(VSInterface& r) {
        // Just over the six and a half milliseconds within which a changed axis has to settle.
        vsp::sleep_ms(7);
        std::uint32_t g = 9, i = 9, o = 9;
        ASSERT_EQ(r.IGet_Ready(&g, &i, &o), 0u);
        EXPECT_EQ(g + i + o, 3u);
    }

    // Static because gtest creates a new fixture object for each test, while the module and its
    // entry points have to last for the whole suite.
    static inline vsp::Module module_ = nullptr;
    static inline VS_vsInitiate initiate_ = nullptr;
    static inline VS_vsTerminate terminate_ = nullptr;
    static inline VS_vsQueryInterfaces query_ = nullptr;
    static inline VS_vsCountInterfaces count_ = nullptr;
    static inline VS_vsGetInterface get_ = nullptr;
};

TEST_F(Dummy, OffersEightInterfacesWithDefaultCalibrations) {
    ASSERT_EQ(count_(), 8);
    for (int i = 0; i < 8; ++i) {
        const VSInterface& r = at(i);
        // Index 0 gives 1200 lines and index 6 gives 2400, the record whose calibration is checked
        // after the loop.
        const unsigned lines = 1200 + 200 * i;
        EXPECT_EQ(std::string(r.Name), std::to_string(lines) + " Line Dummy Velospec");
        EXPECT_EQ(r.Index, i);
        EXPECT_EQ(r.Calibration.Lines, lines);
        // The mask drops the top byte. Below it sit the index and the id 1, so index 6 gives
        // 0x060001.
        EXPECT_EQ(r.Handle & 0x00FFFFFFu, (std::uint32_t(i) << 16) | 1u);
        EXPECT_EQ(r.Open, 0);
        EXPECT_EQ(r.ParamsReported, 1);
        EXPECT_EQ(r.Next, i < 7 ? &at(i + 1) : nullptr);
    }
    const CalibrationParams& c2400 = at(6).Calibration;
    EXPECT_DOUBLE_EQ(c2400.Offset, -3.1);
    EXPECT_EQ(c2400.MinWave, 320u);
    EXPECT_EQ(c2400.MaxWave, 544u);
    EXPECT_EQ(get_(-1), nullptr);
    EXPECT_EQ(get_(8), nullptr);
}

TEST_F(Dummy, OpenSelectAndCloseByHandle) {
    VSInterface& r = at(2);
    EXPECT_EQ(r.IClose(), 0u) << "nothing selected yet";
    EXPECT_EQ(r.ISet_Params(1, 1, 1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.IInit(r.Handle), 0u);
    EXPECT_EQ(r.Open, 1);
    EXPECT_EQ(r.IClose(), 0u);
    EXPECT_EQ(r.Open, 0);
    // Leaves record 3 selected, so the failed init that follows has a selection to lose.
    EXPECT_EQ(r.ISelect_Handle(at(3).Handle), 0u);
    EXPECT_EQ(at(3).Open, 0) << "selecting does not open";
    EXPECT_EQ(r.IInit(0x12345678u), vs_Err_IO_Init_Failed);
    EXPECT_EQ(r.ISet_Params(1, 1, 1), vs_Err_IO_Not_Initiated) << "a failed init leaves nothing selected";
    EXPECT_EQ(r.IShut_Grating(1), vs_Err_IO_Not_Initiated);
    std::uint32_t g, i, o;
    EXPECT_EQ(r.IGet_Ready(&g, &i, &o), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.ISelect_Handle(0x12345678u), vs_Err_IO_Init_Failed);
}

TEST_F(Dummy, ShuttersSwitchSettingsAndErrorsAreAcceptedWithoutEffect) {
    VSInterface& r = at(0);
    ASSERT_EQ(r.IInit(r.Handle), 0u);
    // The operations take no record or handle; they act on whatever was last selected. That is why
    // they can be copied into a plain list and called directly.
    for (auto op : {r.IShut_In_Slit, r.IShut_Grating, r.IShut_Out_Slit, r.IShut_Both_Slits, r.ISwitch_Control}) {
        EXPECT_EQ(op(1), 0u);
        EXPECT_EQ(op(0), 0u);
    }
    char* value = nullptr;
    EXPECT_EQ(r.ISetting("DOPOWERCHECKONSTART", "SET", &value), 0u);
    EXPECT_EQ(r.INum_Driver_Errors(), 0u);
    EXPECT_EQ(r.ILast_Driver_Error(), nullptr);
}

TEST_F(Dummy, ChangedAxesSettleWithinSixAndAHalfMilliseconds) {
    VSInterface& r = at(0);
    ASSERT_EQ(r.IInit(r.Handle), 0u);
    std::uint32_t g = 0, i = 0, o = 0;
    ASSERT_EQ(r.IGet_Ready(&g, &i, &o), 0u);
    EXPECT_EQ(g + i + o, 3u) << "ready before any move";

    // Zero on all axes equals the starting position, so nothing has to move. The calls in this
    // test depend on their order, as each one is compared with the voltages sent before it.
    expect_unsettled_right_after(r, 0.0, 0.0, 0.0, 1, 1, 1);  // unchanged from the start
    expect_unsettled_right_after(r, 1.0, 2.0, 3.0, 0, 0, 0);
    expect_all_ready_after_settling(r);
    // Only the middle value differs from the last call, 2.5 against 2.0, so only the first flag
    // drops to 0.
    expect_unsettled_right_after(r, 1.0, 2.5, 3.0, 0, 1, 1);  // only the grating moves
    expect_all_ready_after_settling(r);
    expect_unsettled_right_after(r, 1.0, 2.5, 3.0, 1, 1, 1);  // same voltages again
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so a comparison with the previous voltage always reports a
    // change and the grating counts as moving.
    expect_unsettled_right_after(r, 1.0, nan, 3.0, 0, 1, 1);  // never equal to anything
    expect_all_ready_after_settling(r);
}

TEST_F(Dummy, MechanismIsSharedByAllInterfaces) {
    VSInterface& a = at(0);
    VSInterface& b = at(5);
    ASSERT_EQ(a.IInit(a.Handle), 0u);
    ASSERT_EQ(a.ISet_Params(0.5, 0.5, 0.5), 0u);
    // The first move has to finish here, so that any axis found busy later can only come from the
    // second one.
    expect_all_ready_after_settling(a);
    const auto start = vsp::perf_counter();
    ASSERT_EQ(a.ISet_Params(1.5, 1.5, 1.5), 0u);
    // Opening the second interface falls inside the timed span, so a slow open skips the check
    // below and does not fail it.
    ASSERT_EQ(b.IInit(b.Handle), 0u);
    std::uint32_t g = 9, i = 9, o = 9;
    ASSERT_EQ(b.IGet_Ready(&g, &i, &o), 0u);
    const double elapsed_us = double(vsp::perf_counter() - start) * 1e6 / double(vsp::perf_frequency());
    if (elapsed_us < 1000) {
        EXPECT_EQ(g + i + o, 0u) << "the move started on the first is still running";
    }
    expect_all_ready_after_settling(b);
    expect_unsettled_right_after(b, 1.5, 1.5, 1.5, 1, 1, 1);  // same voltages as sent through the first
}

TEST_F(Dummy, QueryReplacesRecordsAndTerminateReleasesThem) {
    ASSERT_EQ(at(0).IInit(at(0).Handle), 0u);
    // The query builds the records anew, so at(0) is looked up again below, and its Open flag is
    // back to 0 although the interface was open before.
    ASSERT_EQ(query_(), 0u);
    EXPECT_EQ(count_(), 8);
    EXPECT_EQ(at(0).Open, 0);
    // TearDown calls terminate_ once more after this, so the satellite has to accept a second
    // terminate with nothing left to release.
    terminate_();
    EXPECT_EQ(count_(), 0);
    EXPECT_EQ(get_(0), nullptr);
}

}  // namespace
