// The USB satellite through its exports and record operations, driving the
// simulated controllers: discovery, the start-up sequence, the operations,
// the error stack, the keep-alive and the debug callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "vsSatellite.h"
#include "vsSimControl.h"

using namespace vs::test;

namespace {

// Loads the built simulator and the satellite library, then works the satellite as a host program
// would: through its exported functions and the function pointers in its VSInterface records. The
// fixture Usb loads both once, and for each test configures the simulated controllers, initiates
// and queries, and terminates at the end; the derived fixtures change just the configuration.
// Checks compare return codes and record fields with the command bytes the simulator received.
// Operations act on the current interface, which IInit or ISelect_Handle sets, and not on the
// record they are called through. Failure texts go on one stack for all records, which
// drain_errors empties.
const std::string kName = "Velospec USB S/N:VS000001";

struct LogLine {
    std::uint32_t level;
    std::string text;
    bool operator==(const LogLine&) const = default;
    // gtest uses this to print a line as level and text when a comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const LogLine& l) { return out << l.level << " " << l.text; }
};
// The debug callback is a plain function pointer without user data, so its lines go to a list with
// static lifetime. Having two such lists shows which of two callbacks got a line.
std::vector<LogLine>& sink_a() {
    static std::vector<LogLine> lines;
    return lines;
}
std::vector<LogLine>& sink_b() {
    static std::vector<LogLine> lines;
    return lines;
}
void log_a(std::uint32_t level, const char* text) { sink_a().push_back({level, text}); }
void log_b(std::uint32_t level, const char* text) { sink_b().push_back({level, text}); }

// Compares whole commands, so Bytes{0} matches a ping and not a longer command that contains a 0.
bool contains(const std::vector<Bytes>& commands, const Bytes& command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// Fixture for a satellite that has been initiated and queried but has no record open. Tests that
// need an open controller call open() or IInit themselves.
class Usb : public ::testing::Test {
protected:
    // The simulator, then the satellite, once per process.
    static void SetUpTestSuite() {
        // gtest calls SetUpTestSuite for this fixture and again for every derived one. The static
        // makes the loading run once, and later calls just check its result.
        static const bool loaded = [] {
            if (!sim().load(built_simulator_path())) return false;
            module_ = vsp::load_module(beside_program(std::string("../satellites/vsDACUSB") + vsp::module_suffix()));
            bind(initiate_, "vsInitiate");
            bind(terminate_, "vsTerminate");
            bind(query_, "vsQueryInterfaces");
            bind(count_, "vsCountInterfaces");
            bind(get_, "vsGetInterface");
            bind(set_debug_, "vsSetDebug");
            bind(firmware_, "vsGetFirmwareVersion");
            // These two are needed right below; SetUp checks the full set before a test uses them.
            if (!set_debug_ || !count_) return false;
            // Before vsInitiate the lines carry a placeholder prefix.
            set_debug_(log_a);
            // Called for the log line it causes, not for the count.
            count_();
            set_debug_(nullptr);
            // Kept for the debug callback test, because SetUp will have called vsInitiate by the
            // time a test body runs.
            first_line_ = sink_a().empty() ? LogLine{} : sink_a().front();
            return true;
        }();
        ASSERT_TRUE(loaded) << built_simulator_path();
    }

    void SetUp() override {
        ASSERT_TRUE(initiate_ && terminate_ && query_ && count_ && get_ && set_debug_ && firmware_);
        // The controllers have to be in place before query_, which builds the records from what it
        // finds.
        ASSERT_EQ(sim().Configure(config().c_str()), 0);
        initiate_();
        ASSERT_EQ(query_(), 0u);
        // The lists outlive a test, so lines from the one before are dropped here.
        sink_a().clear();
        sink_b().clear();
    }
    void TearDown() override {
        // Logging stops first, so the lines of vsTerminate do not reach the lists.
        set_debug_(nullptr);
        terminate_();
    }
    // Derived fixtures override this to describe other controllers. The texts of several
    // controllers can be joined into one configuration.
    virtual std::string config() const { return controller(); }

    // Opens a record and forgets what the start-up sent and reported.
    static void open(int index = 0, int controller = 0) {
        // index counts the satellite's records and controller the simulated devices. They differ
        // once a foreign device is in the list: in UsbTwo, record 1 is controller 2.
        VSInterface& r = at(index);
        ASSERT_EQ(r.IInit(r.Handle), 0u);
        sim().ClearReceived(controller);
        drain_errors();
    }
    // Dereferences without a check, so the index must be below count_(). After another query_ the
    // records are new and have to be fetched again.
    static VSInterface& at(int index) { return *get_(index); }
    // Reading an error removes it from the stack, so this loops until nullptr and copies each text
    // at once. Record 0 serves for all records, but there has to be one.
    static std::vector<std::string> drain_errors() {
        std::vector<std::string> texts;  // most recent first
        while (const char* text = at(0).ILast_Driver_Error()) texts.emplace_back(text);
        return texts;
    }

    template <typename F>
    static void bind(F& function, const char* name) {
        // The cast takes the type of the variable passed in. Nothing is checked here; a pointer
        // left null is caught by the checks in the loader and in SetUp.
        function = reinterpret_cast<F>(vsp::module_symbol(module_, name));
    }

    static inline vsp::Module module_ = nullptr;
    static inline VS_vsInitiate initiate_ = nullptr;
    static inline VS_vsTerminate terminate_ = nullptr;
    static inline VS_vsQueryInterfaces query_ = nullptr;
    static inline VS_vsCountInterfaces count_ = nullptr;
    static inline VS_vsGetInterface get_ = nullptr;
    static inline VS_vsSetDebug set_debug_ = nullptr;
    static inline VS_vsGetFirmwareVersion firmware_ = nullptr;
    static inline LogLine first_line_{};
};

// --- Discovery ----------------------------------------------------------------------

class UsbTwo : public Usb {
    // The middle device has another id and gets no record, so records 0 and 1 stand for
    // controllers 0 and 2.
    std::string config() const override {
        return controller({"serial=VS000001"}) + controller({"id=0x04036001", "serial=FOREIGN"}) +
               controller({"description=Velospec USB Lab", "serial=VS000002"});
    }
};

TEST_F(UsbTwo, OneRecordPerControllerInListOrder) {
    ASSERT_EQ(count_(), 2);
    const char* names[] = {"Velospec USB S/N:VS000001", "Velospec USB Lab S/N:VS000002"};
    for (int i = 0; i < 2; ++i) {
        const VSInterface& r = at(i);
        EXPECT_STREQ(r.Name, names[i]);
        // The low 16 bits hold the satellite id and the next 8 the position, so record 1 has
        // 0x010002 in its low 24 bits.
        EXPECT_EQ(r.Handle & 0xFFFFu, 2u) << "satellite id";
        EXPECT_EQ((r.Handle >> 16) & 0xFFu, std::uint32_t(i)) << "position";
        EXPECT_EQ(r.Index, i);
        EXPECT_EQ(r.Open, 0);
        // A default, since the header that holds the real line count is not read before IInit.
        EXPECT_EQ(r.Calibration.Lines, 1200);
        EXPECT_GT(r.Calibration.MaxWave, r.Calibration.MinWave);
        EXPECT_EQ(r.ParamsReported, 1);
        EXPECT_EQ(r.ShutGrateWithBothSlits, 0);
        EXPECT_EQ(r.DeviceHandle, nullptr);
        // The records also form a linked list: the first points to the second, which ends it with
        // nullptr.
        EXPECT_EQ(r.Next, i == 0 ? &at(1) : nullptr);
        // A host calls through these pointers, so none may be missing. The cast to void* lets one
        // loop cover their different types.
        for (auto slot : {(void*)r.IInit, (void*)r.IClose, (void*)r.ISwitch_Control, (void*)r.IGet_Ready,
                          (void*)r.IShut_In_Slit, (void*)r.IShut_Grating, (void*)r.IShut_Out_Slit,
                          (void*)r.IShut_Both_Slits, (void*)r.INum_Driver_Errors, (void*)r.ILast_Driver_Error,
                          (void*)r.ISelect_Handle, (void*)r.ISet_Params, (void*)r.ISetting})
            EXPECT_NE(slot, nullptr);
    }
    EXPECT_EQ(get_(-1), nullptr);
    EXPECT_EQ(get_(2), nullptr);
    char* value = nullptr;
    EXPECT_EQ(at(0).ISetting("ANY", "SET", &value), 0u);
}

TEST_F(UsbTwo, OperationsActOnTheCurrentInterface) {
    open(1, 2);  // the foreign device sits between the two
    sim().ClearReceived(0);
    EXPECT_EQ(at(0).ISet_Params(0.0, 2.5, 5.0), 0u) << "called through the other record";
    EXPECT_TRUE(sim().received(0).empty());
    EXPECT_EQ(sim().commands(2), std::vector<Bytes>{Bytes({12, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00})});
    // Selecting succeeds on a record that is not open. The operation after it fails, although it
    // is called through record 1, whose device is open.
    EXPECT_EQ(at(0).ISelect_Handle(at(0).Handle), 0u);
    EXPECT_EQ(at(1).ISet_Params(1, 1, 1), vs_Err_IO_Not_Initiated) << "the first record has no device";
}

TEST_F(Usb, NoControllersGiveAnEmptyList) {
    ASSERT_EQ(sim().Configure(""), 0);
    // Finding no controller is a success with a count of 0, not an error. Record 0 does not exist
    // then, so at() and drain_errors() cannot be used.
    EXPECT_EQ(query_(), 0u);
    EXPECT_EQ(count_(), 0);
    EXPECT_EQ(get_(0), nullptr);
}

// --- Init ---------------------------------------------------------------------------------

class UsbLab : public Usb {
    std::string config() const override { return controller({"lines=1800", "in_slit_kind=3", "out_slit_kind=1"}); }
};

TEST_F(UsbLab, InitPowersUpChecksAndReadsTheHeader) {
    VSInterface& r = at(0);
    const auto before = static_cast<std::int64_t>(vsp::tick_ms());
    ASSERT_EQ(r.IInit(r.Handle), 0u);
    EXPECT_EQ(r.Open, 1);
    EXPECT_NE(r.DeviceHandle, nullptr);
    EXPECT_GE(r.LastActivityTick, before);
    EXPECT_EQ(r.Calibration.Lines, 1800);
    // The header's slit kind 3 counts as driven and kind 1 does not, so the two flags differ.
    EXPECT_EQ(r.Calibration.InSlitDriven, 1);
    EXPECT_EQ(r.Calibration.OutSlitDriven, 0);
    EXPECT_EQ(sim().Powered(0), 1);
    EXPECT_EQ(sim().IsOpen(0), 1);
    EXPECT_EQ(r.INum_Driver_Errors(), 0u);

    // Power up, power polls, mono on, version, 0 V; header; shutters open,
    // ready polls, and a ping to end with.
    const auto c = sim().commands();
    ASSERT_GE(c.size(), 10u);
    EXPECT_EQ(c.front(), Bytes{3});
    // The number of power polls depends on how long the controller takes to come up, so the loop
    // skips however many there are; the check after it demands at least one.
    std::size_t i = 1;
    while (i < c.size() && c[i] == Bytes{5}) ++i;
    EXPECT_GT(i, 1u);
    // Makes sure the four commands compared next lie within the list.
    ASSERT_LE(i + 4, c.size());
    EXPECT_EQ(std::vector<Bytes>(c.begin() + i, c.begin() + i + 4),
              (std::vector<Bytes>{{6}, {1}, {2}, {12, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(contains(c, Bytes{14, 0, 0, 0, 0, 0, 26}));
    // Commands between the header and the shutters are left open, so the test looks for the
    // opening of both slits and checks the order from there: grating open, then a ready poll.
    const auto open_slits = std::find(c.begin(), c.end(), Bytes{11, 0});
    ASSERT_NE(open_slits, c.end());
    EXPECT_EQ(*(open_slits + 1), (Bytes{10, 0}));
    EXPECT_EQ(*(open_slits + 2), Bytes{7});
    EXPECT_EQ(c.back(), Bytes{0});

    // Init on an open record runs the start-up again on the same device.
    sim().ClearReceived(0);
    // Powers up again without closing first, so a host may repeat IInit on an open record.
    ASSERT_EQ(r.IInit(r.Handle), 0u);
    EXPECT_EQ(sim().commands().front(), Bytes{3});
    EXPECT_EQ(sim().IsOpen(0), 1);
}

TEST_F(Usb, InitFailuresAfterOpeningCloseTheController) {
    // Each row breaks another step of the start-up: the reply to power up, the check for the
    // connected instrument, and the wait for power.
    const struct {
        std::vector<std::string> keys;
        std::string report;  // after the record's name
    } cases[] = {
        {{"power_up_reply=0xFE"}, " failed power up; closing."},
        {{"mono_on=0"}, " Velospec not connected to the controller, closing."},
        {{"power_on_delay_ms=600000"}, " power check timeout; closing."},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim().Configure(controller(c.keys).c_str()), 0);
        // Configuring replaces the controllers that SetUp made, so a new query is needed, and the
        // record is fetched anew in every round.
        ASSERT_EQ(query_(), 0u);
        VSInterface& r = at(0);
        const std::uint64_t start = vsp::tick_ms();
        EXPECT_EQ(r.IInit(r.Handle), vs_Err_IO_Init_Failed) << c.report;
        EXPECT_EQ(r.Open, 0);
        EXPECT_EQ(r.DeviceHandle, nullptr);
        EXPECT_EQ(sim().IsOpen(0), 0);
        EXPECT_EQ(sim().Powered(0), 0);
        const auto commands = sim().commands();
        ASSERT_FALSE(commands.empty());
        // A controller that was opened must not stay powered after a failed start, so command 4
        // has to be the last thing it received.
        EXPECT_EQ(commands.back(), Bytes{4}) << "powered down";
        const auto errors = drain_errors();
        ASSERT_FALSE(errors.empty());
        // The front is the most recent text. Others may lie below it, and they are not compared.
        EXPECT_EQ(errors.front(), kName + c.report);
        if (c.report == " power check timeout; closing.") {
            // Power would take 600000 ms, ten minutes, so the wait has to give up by itself after
            // more than 4 seconds. This row therefore makes the test slow.
            EXPECT_GT(vsp::tick_ms() - start, 4000u);
            EXPECT_GT(std::count(commands.begin(), commands.end(), Bytes{5}), 2);
        }
    }
}

TEST_F(Usb, InitFailuresBeforeOpeningSendNothing) {
    VSInterface& r = at(0);
    // Matches no record. The failed call also leaves no current interface, which the next line
    // relies on.
    EXPECT_EQ(r.IInit(0x12345678u), vs_Err_IO_Init_Failed);
    EXPECT_EQ(r.ISet_Params(1, 1, 1), vs_Err_IO_Not_Initiated) << "no current interface";

    std::string name = r.Name;
    // Turns " S/N:" into " X/N:", so the mark that separates description and serial number in the
    // name is gone.
    r.Name[name.find(" S/N:") + 1] = 'X';  // as if renamed
    EXPECT_EQ(r.IInit(r.Handle), vs_Err_IO_Init_Failed);
    // The length did not change, so copying the characters without the terminating zero restores
    // the name.
    std::memcpy(r.Name, name.c_str(), name.size());

    // Unplugged after the query, so the record still exists while its device can no longer be
    // opened.
    sim().Unplug(0);
    EXPECT_EQ(r.IInit(r.Handle), vs_Err_IO_Init_Failed);
    // The lower layer reports first, so its text comes out last. The list also shows that the two
    // failed calls to IInit above added no text.
    EXPECT_EQ(drain_errors(), (std::vector<std::string>{kName + " didn't return a valid handle.",
                                                        "USB I/O unable to locate Velospec USB : VS000001"}));
    EXPECT_TRUE(sim().received().empty());
    EXPECT_EQ(sim().IsOpen(0), 0);
}

TEST_F(Usb, AnUnreadableHeaderFallsBackTo1200Lines) {
    ASSERT_EQ(sim().Configure(controller({"header_version=1.2", "lines=1800", "in_slit_kind=0", "out_slit_kind=0"}).c_str()), 0);
    ASSERT_EQ(query_(), 0u);
    VSInterface& r = at(0);
    ASSERT_EQ(r.IInit(r.Handle), 0u);
    EXPECT_EQ(r.Open, 1);
    // The 1800 in the configuration must not appear: with the header refused, defaults are used
    // for the lines and for both slits, and the record still opens.
    EXPECT_EQ(r.Calibration.Lines, 1200);
    EXPECT_EQ(r.Calibration.InSlitDriven, 1);
    EXPECT_EQ(r.Calibration.OutSlitDriven, 1);
    EXPECT_EQ(drain_errors(), (std::vector<std::string>{"Failed parameters query on " + kName + " using 1200 lines defaults.",
                                                        "Invalid header version from Flash ROM."}));
}

TEST_F(Usb, FirmwareOtherThan12And14IsReportedButOpensAndItsVersionIsKept) {
    const struct {
        const char* firmware;
        std::vector<std::string> errors;
    } cases[] = {
        {"1.4", {}},
        {"1.2", {}},
        {"1.3", {"This library is designed for USB Velospec firmware V1.4, yours reports V1.3"}},
        {"1.10", {"This library is designed for USB Velospec firmware V1.4, yours reports V1.10"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim().Configure(controller({std::string("firmware=") + c.firmware}).c_str()), 0);
        ASSERT_EQ(query_(), 0u);
        VSInterface& r = at(0);
        EXPECT_STREQ(firmware_(r.Handle), "") << "not open yet";
        EXPECT_EQ(r.IInit(r.Handle), 0u) << c.firmware;
        EXPECT_EQ(drain_errors(), c.errors);
        EXPECT_STREQ(firmware_(r.Handle), c.firmware);
        // Adding 1 changes the satellite id in the low bits of the handle, so it fits no record.
        EXPECT_STREQ(firmware_(r.Handle + 1), "") << "no such handle";
        ASSERT_EQ(r.IClose(), 0u);
        EXPECT_STREQ(firmware_(r.Handle), "") << "closed";
    }
}

// --- Operations ---------------------------------------------------------------------------

TEST_F(Usb, SetParamsSendsTheVoltagesOrFailsWith4612) {
    open();
    VSInterface& r = at(0);
    // Set to 0 so that the update made by a successful write can be seen.
    r.LastActivityTick = 0;
    EXPECT_EQ(r.ISet_Params(0.0, 2.5, 5.0), 0u);
    // Command 12 and three values of two bytes, high byte first, with the last argument in front:
    // 5.0 V gives 0x0FFF, 2.5 V gives 0x0800, and 0.0 V gives 0.
    EXPECT_EQ(sim().commands(), std::vector<Bytes>{Bytes({12, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00})});
    EXPECT_GT(r.LastActivityTick, 0);

    // A mark that a failed write has to leave alone.
    r.LastActivityTick = 12345;
    // Lets FT_Write answer with D2XX status 10, which the error text below spells out by name.
    sim().FailNext("FT_Write", 10, 1);
    EXPECT_EQ(r.ISet_Params(1, 1, 1), vs_Err_Analogue_Write);
    EXPECT_EQ(r.LastActivityTick, 12345) << "untouched, so the keep-alive pings soon";
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"USB device write failure FT_FAILED_TO_WRITE_DEVICE"});
}

class UsbSlow : public Usb {
    // Ten minutes to settle, so an axis that was moved stays not ready for the whole test.
    std::string config() const override { return controller({"settle_ms=600000"}); }
};

TEST_F(UsbSlow, GetReadyPollsOnceAndMapsTheBits) {
    open();
    VSInterface& r = at(0);
    ASSERT_EQ(r.ISet_Params(2.5, 0.0, 0.0), 0u);  // only the input slit moves
    sim().ClearReceived(0);
    // 9 is neither of the values the call writes, so an output left untouched can be told from one
    // set to 0 or 1.
    std::uint32_t g = 9, i = 9, o = 9;
    // The grating comes first here, whereas ISet_Params takes the input slit first.
    ASSERT_EQ(r.IGet_Ready(&g, &i, &o), 0u);
    EXPECT_EQ(sim().received(), Bytes{7});
    EXPECT_EQ(g, 1u);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(o, 1u);

    // The poll still goes out but gets no reply.
    sim().Silence(0, 1);
    g = i = o = 9;
    r.LastActivityTick = 0;
    EXPECT_EQ(r.IGet_Ready(&g, &i, &o), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(g + i + o, 27u) << "outputs untouched";
    // The command was written, which counts as activity even without an answer. A failed write, as
    // in the test for the voltages, leaves the tick alone.
    EXPECT_GT(r.LastActivityTick, 0);
}

TEST_F(Usb, ShuttersSendTheirCommandAndFlag) {
    open();
    VSInterface& r = at(0);
    // The first byte picks the shutter: 8 the input slit, 9 the output slit, 10 the grating, 11
    // both slits. The second is 1 to shut and 0 to open, and any other flag is reduced to that, as
    // 7 becomes 1.
    const struct {
        VS_IFlag op;
        std::uint32_t flag;
        Bytes wire;
    } cases[] = {
        {r.IShut_In_Slit, 1, {8, 1}},   {r.IShut_In_Slit, 0, {8, 0}},    {r.IShut_Grating, 7, {10, 1}},
        {r.IShut_Grating, 0, {10, 0}},  {r.IShut_Out_Slit, 1, {9, 1}},   {r.IShut_Out_Slit, 0, {9, 0}},
        {r.IShut_Both_Slits, 1, {11, 1}}, {r.IShut_Both_Slits, 0, {11, 0}},
    };
    for (const auto& c : cases) {
        sim().ClearReceived(0);
        EXPECT_EQ(c.op(c.flag), 0u);
        EXPECT_EQ(sim().received(), c.wire);
    }
    sim().FailNext("FT_Write", 10, 1);
    // A failed write gives a different code here than in ISet_Params, which answers
    // vs_Err_Analogue_Write.
    EXPECT_EQ(r.IShut_Grating(1), vs_Err_IO_Not_Initiated);
}

TEST_F(Usb, SwitchControlIsNeverSent) {
    open();
    VSInterface& r = at(0);
    // With a device open the answer is vs_Err_IO_Start_Failed for either flag, and nothing goes
    // out. Once closed, the missing device is reported instead.
    EXPECT_EQ(r.ISwitch_Control(1), vs_Err_IO_Start_Failed);
    EXPECT_EQ(r.ISwitch_Control(0), vs_Err_IO_Start_Failed);
    EXPECT_TRUE(sim().received().empty());
    ASSERT_EQ(r.IClose(), 0u);
    EXPECT_EQ(r.ISwitch_Control(1), vs_Err_IO_Not_Initiated);
}

TEST_F(Usb, CloseDropsPowerAndTheDevice) {
    open();
    VSInterface& r = at(0);
    ASSERT_EQ(r.IClose(), 0u);
    EXPECT_EQ(r.Open, 0);
    EXPECT_EQ(r.DeviceHandle, nullptr);
    // open() emptied the list, so power down is the whole of what closing sends.
    EXPECT_EQ(sim().commands(), std::vector<Bytes>{Bytes{4}});
    EXPECT_EQ(sim().IsOpen(0), 0);
    EXPECT_EQ(sim().Powered(0), 0);

    // Still current, without a device: 4354 silently.
    std::uint32_t g = 0, i = 0, o = 0;
    EXPECT_EQ(r.ISet_Params(1, 1, 1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.IGet_Ready(&g, &i, &o), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.IShut_In_Slit(1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.INum_Driver_Errors(), 0u);
}

TEST_F(Usb, WithoutACurrentInterface) {
    VSInterface& r = at(0);
    set_debug_(log_a);
    // A handle that fits no record leaves no interface selected, which is the state the calls
    // below need.
    EXPECT_EQ(r.ISelect_Handle(0x12345678u), vs_Err_IO_Init_Failed);
    std::uint32_t g = 0, i = 0, o = 0;
    EXPECT_EQ(r.ISet_Params(1, 1, 1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.IGet_Ready(&g, &i, &o), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.IShut_Both_Slits(1), vs_Err_IO_Not_Initiated);
    EXPECT_EQ(r.ISwitch_Control(1), vs_Err_IO_Not_Initiated);
    // Closing with nothing selected returns success, yet it alone puts a text on the error stack.
    // The other operations fail and leave just a warning in the log.
    EXPECT_EQ(r.IClose(), 0u);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"No interface selected."});
    std::vector<std::string> warnings;
    // The trace lines of the calls arrive in the same list with another level, so the warnings of
    // level 2 are picked out.
    for (const LogLine& l : sink_a())
        if (l.level == 2) warnings.push_back(l.text);
    EXPECT_EQ(warnings, (std::vector<std::string>{"vsDACUSB    - Set_Params has no selected interface",
                                                  "vsDACUSB    - Get_Ready has no selected interface",
                                                  "vsDACUSB    - Shut_Both_Slits has no selected interface",
                                                  "vsDACUSB    - Switch_Control has no selected interface"}));
}

// --- Errors -------------------------------------------------------------------------------

TEST_F(Usb, ErrorsComeBackMostRecentFirst) {
    VSInterface& r = at(0);
    EXPECT_EQ(r.INum_Driver_Errors(), 0u);
    EXPECT_EQ(r.ILast_Driver_Error(), nullptr);
    // 0 is no record's handle, so this deselects and the IClose after it has something to report.
    r.ISelect_Handle(0);
    r.IClose();                   // A
    sim().Unplug(0);
    r.IInit(r.Handle);            // B, then C
    EXPECT_EQ(r.INum_Driver_Errors(), 3u);
    EXPECT_STREQ(r.ILast_Driver_Error(), (kName + " didn't return a valid handle.").c_str());
    EXPECT_STREQ(r.ILast_Driver_Error(), "USB I/O unable to locate Velospec USB : VS000001");
    // The count went from 3 to 1 because reading a text takes it off the stack.
    EXPECT_EQ(r.INum_Driver_Errors(), 1u);
    const char* last = r.ILast_Driver_Error();
    EXPECT_STREQ(last, "No interface selected.");
    EXPECT_EQ(r.ILast_Driver_Error(), nullptr);
    EXPECT_EQ(r.INum_Driver_Errors(), 0u);

    r.ISelect_Handle(0);
    r.IClose();
    ASSERT_EQ(r.INum_Driver_Errors(), 1u);
    ASSERT_EQ(sim().Configure(nullptr), 0);
    EXPECT_EQ(query_(), 0u);  // a rescan starts with an empty stack
    EXPECT_EQ(at(0).INum_Driver_Errors(), 0u);
}

// --- Lifecycle ----------------------------------------------------------------------------

TEST_F(Usb, TerminateClosesEveryOpenController) {
    open();
    terminate_();
    EXPECT_EQ(count_(), 0);
    EXPECT_EQ(sim().IsOpen(0), 0);
    EXPECT_EQ(sim().Powered(0), 0);
    // TearDown terminates once more, so the satellite is initiated again to keep the calls in
    // pairs.
    initiate_();
}

TEST_F(Usb, QueryPingsOpenControllersBeforeRescanning) {
    open();
    EXPECT_EQ(query_(), 0u);
    // open() cleared the received commands, so this one ping was sent by query_.
    EXPECT_EQ(sim().commands(), std::vector<Bytes>{Bytes{0}});
    ASSERT_EQ(count_(), 1);
    EXPECT_EQ(at(0).Open, 0) << "a new record";
}

// --- Keep-alive ----------------------------------------------------------------------------

TEST_F(Usb, AnIdleOpenControllerIsPinged) {
    open();
    VSInterface& r = at(0);
    // Lets the last activity grow more than a second old. The ping is then waited for with
    // pump_until, for up to another 1000 ms.
    vsp::sleep_ms(1100);
    const bool pinged = pump_until([] { return contains(sim().commands(), Bytes{0}); }, 1000);
    EXPECT_TRUE(pinged);
    EXPECT_EQ(r.Open, 1);
    EXPECT_EQ(sim().Powered(0), 1) << "the watchdog was fed";
}

TEST_F(Usb, AVanishedControllerIsClosedByATick) {
    open();
    VSInterface& r = at(0);
    // The satellite gets no notice of this; it finds out when the write of its next ping fails.
    sim().Unplug(0);
    vsp::sleep_ms(1100);
    // No query runs in between, so r stays the same record and its Open field can be watched.
    EXPECT_TRUE(pump_until([&] { return r.Open == 0; }, 3000));
    EXPECT_EQ(r.DeviceHandle, nullptr);
    EXPECT_EQ(sim().IsOpen(0), 0);
    const auto errors = drain_errors();
    // Searched for anywhere in the list, since the failed write may have left other texts beside
    // it.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "USB write fail during watchdog ping."), errors.end());
}

// --- Debug callback ------------------------------------------------------------------------

TEST_F(Usb, DebugCallbackInstallsSwapsAndStops) {
    // The line saved while loading, before the first vsInitiate, when question marks stood in
    // place of the satellite's name.
    EXPECT_EQ(first_line_, (LogLine{0x8000, "??????????  - InterfaceCount()"}));

    VSInterface& r = at(0);
    set_debug_(log_a);
    EXPECT_TRUE(sink_a().empty()) << "no confirmation while logging was off";
    r.IClose();
    ASSERT_FALSE(sink_a().empty());
    EXPECT_EQ(sink_a().front(), (LogLine{0x8000, "vsDACUSB    - Close()"}));

    sink_a().clear();
    set_debug_(log_b);
    // On a swap the old callback still gets the trace of the SetDebug call, and the new one gets
    // the confirmation.
    ASSERT_EQ(sink_a().size(), 1u);
    EXPECT_EQ(sink_a()[0].level, 0x8000u);
    // Compares the beginning alone, as the callback's address that follows differs from run to
    // run.
    EXPECT_EQ(sink_a()[0].text.rfind("vsDACUSB    - SetDebug(Callback:0x", 0), 0u);
    ASSERT_EQ(sink_b().size(), 1u);
    EXPECT_EQ(sink_b()[0], (LogLine{3, "vsDACUSB    - Setting satellite debug callback."}));

    set_debug_(nullptr);
    sink_b().clear();
    // This call logs a line while a callback is installed, so an empty list shows that logging has
    // stopped.
    count_();
    EXPECT_TRUE(sink_b().empty());
}

}  // namespace
