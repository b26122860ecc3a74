// The USB transport and the controller protocol, in-process, against the
// simulated controllers: bytes on the wire, open matching, recovery from
// driver errors and the texts of every failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vsSimControl.h"
#include "vsUsbLog.h"
#include "vsUsbProtocol.h"
#include "vsUsbTransport.h"

using namespace vs::usb;
using namespace vs::test;

namespace {

// Collects every text that the error hook delivers while it is installed. The tests compare the
// whole list, so an extra, missing or reordered report fails them. open() empties it; a test that
// loops without open() has to clear it itself.
std::vector<std::string>& reports() {
    static std::vector<std::string> list;
    return list;
}
// Matches the hook's plain function signature, so it can only reach the list through reports().
// emplace_back builds a std::string, which keeps the text after the caller's buffer is gone.
void capture_report(const char* message) { reports().emplace_back(message); }

struct LogLine {
    std::uint32_t level;
    std::string text;
};
// Unlike reports(), this list is not emptied by open(), so a test that reads it must clear it
// first.
std::vector<LogLine>& log_lines() {
    static std::vector<LogLine> list;
    return list;
}
void capture_log(std::uint32_t level, const char* text) { log_lines().push_back({level, text}); }

// Lets a braced list of commands stand inside EXPECT_EQ. The parentheses of the call keep the
// preprocessor from splitting the macro's arguments at the commas between the braces, and the
// return type turns the list into the vector that sim().commands() is compared with.
std::vector<Bytes> just(std::initializer_list<Bytes> commands) { return commands; }

// Gives each test a freshly configured default controller, VS000001, already open in device_, with
// an empty receive log and no reports. The transport choice, error hook and log sink are set
// through free functions and outlive a test object, so the teardown functions put them back.
class Wire : public ::testing::Test {
protected:
    // The D2XX path only: no falling back to libftdi1 when a driver is refused.
    static void SetUpTestSuite() {
        set_usb_transport(UsbTransport::D2xx);
        ASSERT_TRUE(sim().load(built_simulator_path())) << built_simulator_path();
    }
    // Undoes the suite's choice, so that other suites in the same process get the automatic
    // selection again.
    static void TearDownTestSuite() { set_usb_transport(UsbTransport::Automatic); }

    void SetUp() override {
        // open() calls through Configure, so an unloaded simulator has to end the test here as a
        // failure instead of a call through a null pointer.
        ASSERT_NE(sim().Configure, nullptr);
        set_error_hook(capture_report);
        open(controller());
    }
    void TearDown() override {
        // device_ is null when a test has closed the handle itself, and then there is nothing left
        // to close.
        if (device_) USBCloseDevice(device_);
        set_error_hook(nullptr);
        set_log_sink(nullptr);
    }

    // Replaces the controllers and opens the first, with nothing sent yet.
    void open(const std::string& config) {
        // The old handle belongs to the controllers that Configure is about to replace, so it is
        // closed first. The log and the reports are cleared last, which hides whatever the opening
        // itself sent or reported.
        if (device_) USBCloseDevice(device_);
        ASSERT_EQ(sim().Configure(config.c_str()), 0);
        device_ = USBOpenDevice(kControllerId, "Velospec USB", "VS000001", true);
        ASSERT_NE(device_, nullptr);
        sim().ClearReceived(0);
        reports().clear();
    }

    // Null means that no handle is held. A test that closes it must also set it to null, or
    // TearDown would close the same handle a second time.
    Device device_ = nullptr;
};

// --- Bytes of the commands --------------------------------------------------------

TEST_F(Wire, SetVoltagesSendsOutputGratingInputHighByteFirst) {
    struct Case {
        double in, grating, out;
        Bytes wire;
    };
    // The voltages stand in argument order (input, grating, output), the bytes in wire order:
    // opcode 12, then output, grating and input as 16-bit counts. Full scale is 4095 counts for 5
    // V, or 819 per volt: an output of 1.0 V gives 819 = 0x0333, and 2.5 V gives 2047.5, rounded
    // to 2048 = 0x0800. A count of -1 goes out as 0xFFFF.
    const Case cases[] = {
        {0.0, 2.5, 5.0, {12, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00}},
        {-0.001221001, 0.0, 0.0, {12, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {0.001221001, 4.999999095, 1.0, {12, 0x03, 0x33, 0x0F, 0xFF, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        sim().ClearReceived(0);
        EXPECT_TRUE(VeloSetVoltages(device_, c.in, c.grating, c.out));
        EXPECT_EQ(sim().received(), c.wire) << c.in << " " << c.grating << " " << c.out;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(Wire, DriveValueIsTheLow16BitsOfTheNearestCount) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values beyond the range wrap and are not clamped: 100 V is 81900 counts, and 81900 - 65536 =
    // 16364; -100 V is -81900, and 131072 - 81900 = 49172. The pair 0.0006 and 0.0007 lies on
    // either side of half a count (0.49 and 0.57). NaN, the infinities and 1e300 must come out as
    // 0.
    const struct {
        double volts;
        std::uint16_t count;
    } cases[] = {
        {0.0, 0},       {2.5, 2048},     {5.0, 4095},      {-0.001221001, 0xFFFF},
        {100.0, 16364}, {-100.0, 49172}, {0.0006, 0},      {0.0007, 1},
        {std::nan(""), 0}, {inf, 0},     {-inf, 0},        {1e300, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(drive_value(c.volts), c.count) << c.volts;
}

TEST_F(Wire, FlashIsReadIn64ByteChunks) {
    sim().LimitReads(64);  // a read of more than 64 bytes would come up short
    std::uint8_t flash[130] = {};
    std::uint16_t length = sizeof flash;
    ASSERT_TRUE(VeloReadFlash(device_, 0, flash, length));
    EXPECT_EQ(length, 130);
    // One command asks for the whole block: opcode 14, a four-byte address and a two-byte length,
    // both high byte first (0x0082 = 130). Only the reading of the reply is split, here into 64 +
    // 64 + 2 bytes.
    EXPECT_EQ(sim().received(), (Bytes{14, 0, 0, 0, 0, 0x00, 0x82}));
    EXPECT_EQ(flash[0], 26);
    // Words inside the flash are stored low byte first, the opposite of the order used in the
    // commands.
    EXPECT_EQ(flash[3] | flash[4] << 8, 1200);
    EXPECT_EQ(flash[129], 0);

    sim().ClearReceived(0);
    std::uint8_t far[2] = {};
    length = 2;
    // Four different address bytes show their order on the wire, which address 0 could not.
    ASSERT_TRUE(VeloReadFlash(device_, 0x01020304, far, length));
    EXPECT_EQ(sim().received(), (Bytes{14, 0x01, 0x02, 0x03, 0x04, 0x00, 0x02}));
    EXPECT_EQ(far[0], 0xFF) << "past the end of the simulated flash";
    EXPECT_TRUE(reports().empty());
}

TEST_F(Wire, AFailedChunkLeavesTheLengthZero) {
    // One byte under the chunk size, so the very first 64-byte read comes up short. The length is
    // both input and output: the caller asks for 130 and must find 0 after a failure, with one
    // report from the read and a second from the flash function.
    sim().LimitReads(63);
    std::uint8_t flash[130] = {};
    std::uint16_t length = sizeof flash;
    EXPECT_FALSE(VeloReadFlash(device_, 0, flash, length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{"USB Velospec Device Read Size To Small.", "USB ReadFlash failed."}));
}

TEST_F(Wire, VersionIsMajorDotReleaseInDecimal) {
    // "1.10" is the telling case: the release is a whole number, so ten must not shrink to "1.1".
    // 255 is the largest value one reply byte can hold. The two parts are fetched by separate
    // one-byte commands, {1} and {2}.
    for (const std::string version : {"1.4", "1.10", "2.0", "255.255"}) {
        open(controller({"firmware=" + version}));
        std::string text;
        ASSERT_TRUE(VeloGetVersion(device_, text));
        EXPECT_EQ(text, version);
        EXPECT_EQ(sim().commands(), just({{1}, {2}}));
    }
}

TEST_F(Wire, AReadyPollIsOneByteOutAndOneBack) {
    // Ten minutes of settling keeps the two moved drives unready for the whole test, however slow
    // the machine is.
    open(controller({"settle_ms=600000"}));
    ASSERT_TRUE(VeloSetVoltages(device_, 2.5, 2.5, 0.0));  // the output slit stays at 0
    sim().ClearReceived(0);
    // Each flag starts as the opposite of what the poll should deliver, so a flag that is never
    // written fails the checks below.
    bool in = true, grating = true, out = false;
    ASSERT_TRUE(VeloPollReady(device_, in, grating, out));
    EXPECT_EQ(sim().received(), Bytes{7});
    EXPECT_FALSE(in);
    EXPECT_FALSE(grating);
    EXPECT_TRUE(out);
    EXPECT_FALSE(USBWaitForBytes(device_, 1, 20)) << "no second reply byte";
}

TEST_F(Wire, ShuttersPingAndPowerDownAreSingleWrites) {
    EXPECT_TRUE(VeloShutInSlit(device_, true));
    EXPECT_TRUE(VeloShutOutSlit(device_, false));
    EXPECT_TRUE(VeloShutGrating(device_, true));
    EXPECT_TRUE(VeloShutSlits(device_, false));
    EXPECT_TRUE(VeloPing(device_));
    EXPECT_TRUE(VeloPowerDown(device_));
    EXPECT_EQ(sim().commands(), just({{8, 1}, {9, 0}, {10, 1}, {11, 0}, {0}, {4}}));
    // The busy flag has to be down again after a ping that was sent and, below, after one that had
    // no device to go to.
    EXPECT_FALSE(keepalive_busy());
    EXPECT_TRUE(VeloPing(nullptr)) << "no device: nothing to send";
    EXPECT_FALSE(keepalive_busy());
    EXPECT_TRUE(reports().empty());
}

TEST_F(Wire, PowerUpMonoOnAndPowerPolls) {
    // power_up and mono_on are the expected results of the two calls. A mono-on reply of 2 counts
    // as "not on" but reports nothing, while 0 brings the power supply text. Both commands are
    // expected in each row, so a failed power-up does not suppress the poll after it.
    const struct {
        std::vector<std::string> keys;
        bool power_up, mono_on;
        std::vector<std::string> texts;
    } cases[] = {
        {{}, true, true, {}},
        {{"power_up_reply=0xFE"}, false, true, {"USB system mains power up failed."}},
        {{"mono_on=2"}, true, false, {}},
        {{"mono_on=0"}, true, false, {"The USB Velospec is not connected to the power supply unit."}},
    };
    for (const auto& c : cases) {
        open(controller(c.keys));
        EXPECT_EQ(VeloPowerUp(device_), c.power_up);
        EXPECT_EQ(VeloPollMonoOn(device_), c.mono_on);
        EXPECT_EQ(reports(), c.texts);
        EXPECT_EQ(sim().commands(), just({{3}, {6}}));
    }
    // Without a delay the supply counts as on directly after the power-up command, so the second
    // poll needs no waiting. The flag starts as true to show that the first poll really writes
    // false.
    open(controller({"power_on_delay_ms=0"}));
    bool powered = true;
    ASSERT_TRUE(VeloPollPower(device_, powered));
    EXPECT_FALSE(powered);
    ASSERT_TRUE(VeloPowerUp(device_));
    ASSERT_TRUE(VeloPollPower(device_, powered));
    EXPECT_TRUE(powered);
}

TEST_F(Wire, ReadyTimeoutPollsUntilAllThreeAreReady) {
    open(controller({"settle_ms=30"}));
    ASSERT_TRUE(VeloSetVoltages(device_, 1, 1, 1));
    sim().ClearReceived(0);
    EXPECT_TRUE(VeloPollReadyTimeout(device_, 60000));
    // The number of polls depends on timing, so only their content is checked: nothing but {7} may
    // be sent while waiting.
    for (const Bytes& c : sim().commands()) EXPECT_EQ(c, Bytes{7});

    open(controller({"settle_ms=600000"}));
    ASSERT_TRUE(VeloSetVoltages(device_, 1, 1, 1));
    const std::uint64_t start = vsp::tick_ms();
    // The drives need ten minutes and the call gets 100 ms, so it has to give up, though not
    // before its time is over. Running out of time is an ordinary result here and leaves no
    // report.
    EXPECT_FALSE(VeloPollReadyTimeout(device_, 100));
    EXPECT_GE(vsp::tick_ms() - start, 100u);
    EXPECT_TRUE(reports().empty());
}

// --- The flash header ------------------------------------------------------------

TEST_F(Wire, HeaderIsCheckedAndReadWhole) {
    // Versions 1.1 (the default) and 2.1 pass; 1.2 and 3.1 are refused with a report. A wrong
    // length byte alone does not fail the read. The first key of each row also selects the
    // expected values in the loop, so it has to stay in first place.
    const struct {
        std::vector<std::string> keys;
        bool ok;
        std::vector<std::string> texts;
    } cases[] = {
        {{"lines=1800", "in_slit_kind=1"}, true, {}},
        {{"header_version=2.1"}, true, {}},
        {{"header_version=1.2"}, false, {"Invalid header version from Flash ROM."}},
        {{"header_version=3.1"}, false, {"Invalid header version from Flash ROM."}},
        {{"header_length=25"}, true, {}},
    };
    // The flag carries over from whatever ran before. When it is set, the next header read sends
    // shutter and voltage commands first, as the following test shows.
    set_first_header_read_pending(false);
    for (const auto& c : cases) {
        open(controller(c.keys));
        std::uint8_t header[kHeaderSize] = {};
        EXPECT_EQ(VeloReadHeader(device_, header), c.ok) << c.keys.at(0);
        EXPECT_EQ(reports(), c.texts);
        if (c.ok) {
            // The major number is at offset 1 and the minor at offset 2, so version 2.1 read as a
            // low-byte-first word is 2 | 1 << 8 = 0x0102.
            EXPECT_EQ(header[1] | header[2] << 8, c.keys[0] == "header_version=2.1" ? 0x0102 : 0x0101);
            EXPECT_EQ(header[3] | header[4] << 8, c.keys[0] == "lines=1800" ? 1800 : 1200);
        }
    }
    // Byte 0 never reads 26: read eleven times, then the header all the same.
    int first_byte_reads = 0;
    // open() clears the log for each row, so this counts the reads of the last row only. The
    // header_length=25 case must therefore stay at the end of the table. Eleven is the first read
    // plus ten repeats.
    for (const Bytes& command : sim().commands())
        if (command == Bytes{14, 0, 0, 0, 0, 0, 1}) ++first_byte_reads;
    EXPECT_EQ(first_byte_reads, 11);
}

TEST_F(Wire, TheFirstHeaderReadOfALoadQuietsTheController) {
    set_first_header_read_pending(true);
    std::uint8_t header[kHeaderSize] = {};
    ASSERT_TRUE(VeloReadHeader(device_, header));
    const auto commands = sim().commands();
    // Stops the test before the range and the indexes below could run past the end of a shorter
    // list.
    ASSERT_GE(commands.size(), 6u);
    // Slits shut, grating shut and all drives at zero come before the first flash read. Then the
    // header is fetched in three steps: the length byte, the two version bytes at address 1 (418),
    // and all 26 bytes from address 0.
    EXPECT_EQ(std::vector<Bytes>(commands.begin(), commands.begin() + 4),
              just({{11, 1}, {10, 1}, {12, 0, 0, 0, 0, 0, 0}, {14, 0, 0, 0, 0, 0, 1}}));
    EXPECT_EQ(commands[4], (Bytes{14, 0, 0, 0, 1, 0, 2}));
    EXPECT_EQ(commands[5], (Bytes{14, 0, 0, 0, 0, 0, 26}));
    EXPECT_FALSE(first_header_read_pending());

    sim().ClearReceived(0);
    ASSERT_TRUE(VeloReadHeader(device_, header));
    EXPECT_EQ(sim().commands().front(), (Bytes{14, 0, 0, 0, 0, 0, 1})) << "only once per load";
}

// --- Driver binding and enumeration --------------------------------------------------

TEST_F(Wire, TheDriverIsBoundWhollyOrNotAtAll) {
    // The handle came from the driver that is about to be unloaded, so it is closed while that
    // driver is still bound.
    USBCloseDevice(device_);
    device_ = nullptr;

    UnloadUSBDriver();
    // This is a real module that can be loaded but does not export the driver's functions, so the
    // refusal comes from binding and not from a missing file.
    set_usb_driver_name(beside_program(std::string("../satellites/vsDACDummy") + vsp::module_suffix()));
    EXPECT_EQ(LoadUSBDriver(), nullptr) << "a module without the D2XX entry points";
    EXPECT_FALSE(usb_driver_loaded());

    set_usb_driver_name("vs-no-such-driver");
    // Listing loads the driver on demand, which is how the load failure gets into the reports.
    EXPECT_FALSE(USBListDevices(kControllerId, nullptr, nullptr));
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().front(), "Unable to load usb device driver library.");
    EXPECT_FALSE(usb_driver_loaded());

    // The driver name persists between tests. Ending with the simulator bound keeps later tests
    // from looking for vs-no-such-driver.
    set_usb_driver_name("");
    EXPECT_EQ(LoadUSBDriver(), sim().module) << "the bare name finds the simulator loaded by full path";
    EXPECT_TRUE(usb_driver_loaded());
}

// The defaulted comparison covers all four fields, which lets a whole listing be checked with one
// EXPECT_EQ on the vectors.
struct Found {
    std::string description, serial;
    std::uint32_t location, index;
    bool operator==(const Found&) const = default;
};

// The context must be the address of a std::vector<Found>, since the cast is unchecked. Both texts
// are copied into strings, so an entry does not depend on the driver's buffers.
void collect(const char* description, const char* serial, std::uint32_t location, std::uint32_t index,
             void* context) {
    static_cast<std::vector<Found>*>(context)->push_back({description, serial, location, index});
}

TEST_F(Wire, ListingGivesOurControllersInListOrder) {
    USBCloseDevice(device_);
    device_ = nullptr;
    ASSERT_EQ(sim().Configure((controller({"serial=A1"}) + controller({"id=0x04036001", "serial=F1"}) +
                               controller({"description=Velospec USB Twin", "serial=A2"}))
                                  .c_str()),
              0);
    std::vector<Found> found;
    ASSERT_TRUE(USBListDevices(kControllerId, collect, &found));
    // The foreign controller in the middle is left out, but the others keep their place in the
    // driver's full list: A2 has index 2, not 1.
    EXPECT_EQ(found, (std::vector<Found>{{"Velospec USB", "A1", 0x1100, 0}, {"Velospec USB Twin", "A2", 0x1102, 2}}));

    // Each fault lasts for one call. The first stops the listing at the count; the second lets the
    // count through and stops it at the details, so each stage shows its own text.
    sim().FailNext("FT_CreateDeviceInfoList", 18, 1);
    EXPECT_FALSE(USBListDevices(kControllerId, collect, &found));
    sim().FailNext("FT_GetDeviceInfoList", 5, 1);
    EXPECT_FALSE(USBListDevices(kControllerId, collect, &found));
    EXPECT_EQ(reports(), (std::vector<std::string>{"USB I/O CreateDeviceInfoList returned error:18",
                                                   "USB I/O GetDeviceInfoList returned error:5"}));
}

TEST_F(Wire, NoControllersListsNothingAndOpensNothing) {
    USBCloseDevice(device_);
    device_ = nullptr;
    ASSERT_EQ(sim().Configure(""), 0);
    std::vector<Found> found;
    // An empty list is a success for listing and brings no report; only the attempt to open a
    // named controller is an error.
    EXPECT_TRUE(USBListDevices(kControllerId, collect, &found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(USBOpenDevice(kControllerId, "Velospec USB", "VS000001", true), nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>{"USB I/O unable to locate Velospec USB : VS000001"});
}

TEST_F(Wire, OpenMatchesSerialExactlyAndTheDescriptionAsAsked) {
    const std::string config = controller({"serial=S1"}) +                                  // 0
                               controller({"description=Velospec USB Twin", "serial=S1"}) +  // 1
                               controller({"description=Other", "serial=S2"}) +              // 2
                               controller({"id=0x04036001", "serial=S1"});                   // 3: not ours
    const struct {
        const char* description;
        const char* serial;
        bool by_substring;
        int opened;  // -1: none
    } cases[] = {
        {"Velospec USB", "S1", true, 1},   // both match: the later wins
        {"Velospec USB", "S1", false, 0},  // whole description only
        {"USB Tw", "S1", true, 1},
        {"", "S2", false, 2},  // empty description: any with the serial
        {"", "S1", true, 1},
        {"Velospec", "S1", false, -1},
        {"Velospec USB", "s1", true, -1},  // serials compare case-sensitively
        {"Other", "S1", true, -1},
    };
    USBCloseDevice(device_);
    device_ = nullptr;
    for (const auto& c : cases) {
        // Configuring anew for each row starts with all four controllers closed, so nothing
        // carries over from the row before.
        ASSERT_EQ(sim().Configure(config.c_str()), 0);
        reports().clear();
        Device device = USBOpenDevice(kControllerId, c.description, c.serial, c.by_substring);
        // All four are checked, not just the expected one: a search that tries several candidates
        // must leave no other handle open. With -1 no index matches, so all of them have to be
        // closed.
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(sim().IsOpen(n), n == c.opened) << c.description << " / " << c.serial << ": " << n;
        if (c.opened < 0) {
            EXPECT_EQ(device, nullptr);
            EXPECT_EQ(reports(), std::vector<std::string>{std::string("USB I/O unable to locate ") + c.description +
                                                          " : " + c.serial});
        } else {
            EXPECT_TRUE(reports().empty());
            USBCloseDevice(device);
        }
    }
}

TEST_F(Wire, AnEmptySerialIsRefusedBeforeTheListIsRead) {
    // The armed fault is a detector. If the open call read the device list, it would use up the
    // fault and report error 18; the listing at the end has to fail, which proves that the fault
    // was untouched.
    sim().FailNext("FT_CreateDeviceInfoList", 18, 1);
    EXPECT_EQ(USBOpenDevice(kControllerId, "Velospec USB", "", true), nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>{"USB I/O serial number required"});
    EXPECT_FALSE(USBListDevices(kControllerId, nullptr, nullptr)) << "the fault is still waiting";
}

TEST_F(Wire, AFailedPortSettingClosesTheNewHandle) {
    const struct {
        const char* function;
        std::string text;
    } cases[] = {
        {"FT_Open", "USB I/O Open returned error:3"},
        {"FT_ResetDevice", "Unable to reset device Velospec USB : VS000001Err No.18"},
        {"FT_SetLatencyTimer", "Failure to set usb latency timeouts Velospec USB : VS000001Err No.18"},
        {"FT_Purge", "Unable to rx purge device Velospec USB : VS000001Err No.18"},
        {"FT_SetTimeouts", "Failure to set usb port timeouts Velospec USB : VS000001Err No.18"},
    };
    USBCloseDevice(device_);
    device_ = nullptr;
    for (const auto& c : cases) {
        ASSERT_EQ(sim().Configure(nullptr), 0);
        reports().clear();
        // Comparing with a std::string compares the characters; two plain pointers would compare
        // addresses. Status 3 is used for FT_Open and 18 for the steps that follow a successful
        // open.
        sim().FailNext(c.function, c.function == std::string("FT_Open") ? 3 : 18, 1);
        EXPECT_EQ(USBOpenDevice(kControllerId, "Velospec USB", "VS000001", false), nullptr);
        EXPECT_EQ(reports(), std::vector<std::string>{c.text});
        EXPECT_EQ(sim().IsOpen(0), 0) << c.function;
    }
}

// --- Writes ------------------------------------------------------------------------

TEST_F(Wire, PartialWritesGoOnFromTheFirstUnsentByte) {
    // The command has seven bytes, so no limit sends it in one go: 3 splits it into 3 + 3 + 1, and
    // 6 leaves a single byte over. Starting again from the first byte would show up as a repeated
    // 12 in the log.
    for (std::uint32_t limit : {1u, 2u, 3u, 6u}) {
        sim().ClearReceived(0);
        sim().LimitWrites(limit);
        EXPECT_TRUE(VeloSetVoltages(device_, 0.0, 2.5, 5.0));
        EXPECT_EQ(sim().received(), (Bytes{12, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00})) << limit;
    }
    // I/O errors between the parts: the recovery sequence, then the rest.
    sim().ClearReceived(0);
    sim().LimitWrites(3);
    sim().FailNext("FT_Write", 4, 2);
    EXPECT_TRUE(VeloSetVoltages(device_, 0.0, 2.5, 5.0));
    EXPECT_EQ(sim().received(), (Bytes{12, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(reports().empty());
}

TEST_F(Wire, WriteFailuresAndTheWriteWindow) {
    // Status 10 is not an I/O error, so one occurrence is final: the write fails without a retry.
    sim().FailNext("FT_Write", 10, 1);
    EXPECT_FALSE(VeloShutGrating(device_, true));
    EXPECT_EQ(reports(), std::vector<std::string>{"USB device write failure FT_FAILED_TO_WRITE_DEVICE"});

    reports().clear();
    // Status 4 is retried, so a fault that does not end keeps the write going until its window of
    // at least 200 ms closes. The ping then adds its own report to that of the write.
    sim().FailNext("FT_Write", 4, 0xFFFFFFFFu);  // more than any machine gets through in the window
    const std::uint64_t start = vsp::tick_ms();
    EXPECT_FALSE(VeloPing(device_));
    EXPECT_GT(vsp::tick_ms() - start, 200u);
    EXPECT_EQ(reports(), (std::vector<std::string>{"USB device write timeout.", "USB write fail during watchdog ping."}));
    EXPECT_TRUE(sim().received().empty());
    // Removes the standing fault, whose huge count would otherwise go on failing later writes.
    sim().FailNext("FT_Write", 0, 0);
}

// --- Reads -------------------------------------------------------------------------

TEST_F(Wire, IoErrorsOnReadsAndQueuePollsAreRecovered) {
    const std::string no_major = "Unable to read USB Velospec version number (high byte).";
    const struct {
        const char* function;
        std::uint32_t status, count;
        std::vector<std::string> texts;  // empty: the version comes through
    } cases[] = {
        {"FT_Read", 4, 1, {}},
        {"FT_GetQueueStatus", 4, 5, {}},
        {"FT_Read", 4, 2, {"USB device read failure.", "USB ReadIt call to FT_Read returned FT_IO_ERROR.", no_major}},
        {"FT_Read", 1, 1, {"USB device read failure.", "USB ReadIt call to FT_Read returned FT_INVALID_HANDLE.", no_major}},
        {"FT_GetQueueStatus",
         2,
         1,
         {"USB device wait for bytes failure:2", "USB ReadIt call to USBWaitForBytes timed out.", no_major}},
    };
    for (const auto& c : cases) {
        open(controller());
        sim().FailNext(c.function, c.status, c.count);
        std::string version;
        // An empty list of texts doubles as the expected success, so a row cannot ask for a
        // failure without naming its reports.
        EXPECT_EQ(VeloGetVersion(device_, version), c.texts.empty()) << c.function << " " << c.status;
        EXPECT_EQ(reports(), c.texts);
        if (c.texts.empty()) {
            EXPECT_EQ(version, "1.4");
        }
    }
}

TEST_F(Wire, ASilentControllerTimesOutAfterASecond) {
    sim().Silence(0, 1);
    const std::uint64_t start = vsp::tick_ms();
    bool in = false, grating = false, out = false;
    EXPECT_FALSE(VeloPollReady(device_, in, grating, out));
    // Only the lower bound is checked, since a busy machine may take longer. The ready poll adds
    // no report of its own to that of the read.
    EXPECT_GE(vsp::tick_ms() - start, 1000u);
    EXPECT_EQ(reports(), std::vector<std::string>{"USB ReadIt call to USBWaitForBytes timed out."});
}

TEST_F(Wire, ShortReadsAndEmptyReads) {
    // Two bytes are wanted and one arrives per read, so the length check fails even on a request
    // far below the chunk size.
    sim().LimitReads(1);
    std::uint8_t two[2] = {};
    std::uint16_t length = 2;
    EXPECT_FALSE(VeloReadFlash(device_, 1, two, length));
    EXPECT_EQ(reports(), (std::vector<std::string>{"USB Velospec Device Read Size To Small.", "USB ReadFlash failed."}));

    // The fault waits for the next queue poll. A read of zero bytes must succeed without reaching
    // it, and the one-byte read after it must run into it. The marker 0x5A shows that a failed
    // read leaves the caller's byte alone.
    sim().FailNext("FT_GetQueueStatus", 2, 1);
    reports().clear();
    EXPECT_TRUE(ReadIt(device_, 0)) << "nothing to read: the driver is not asked";
    EXPECT_TRUE(reports().empty());
    std::uint8_t untouched = 0x5A;
    EXPECT_FALSE(ReadOneByte(device_, untouched)) << "the waiting fault was not used up";
    EXPECT_EQ(untouched, 0x5A);
}

// --- Texts -------------------------------------------------------------------------

TEST_F(Wire, StatusNames) {
    // The position in the table is the status code. Codes 0, 7 and 19 share the unknown text; 19
    // is the first one past the last named code.
    const char* const names[] = {
        "Unknown FT error code!.",        "FT_INVALID_HANDLE",
        "FT_DEVICE_NOT_FOUND",            "FT_DEVICE_NOT_OPENED",
        "FT_IO_ERROR",                    "FT_INSUFFICIENT_RESOURCES",
        "FT_INVALID_PARAMETER",           "Unknown FT error code!.",
        "FT_DEVICE_NOT_OPENED_FOR_ERASE", "FT_DEVICE_NOT_OPENED_FOR_WRITE",
        "FT_FAILED_TO_WRITE_DEVICE",      "FT_EEPROM_READ_FAILED",
        "FT_EEPROM_WRITE_FAILED",         "FT_EEPROM_ERASE_FAILED",
        "FT_EEPROM_NOT_PRESENT",          "FT_EEPROM_NOT_PROGRAMMED",
        "FT_INVALID_ARGS",                "FT_NOT_SUPPORTED",
        "FT_OTHER_ERROR",                 "Unknown FT error code!.",
    };
    for (std::uint32_t status = 0; status < std::size(names); ++status)
        EXPECT_STREQ(FTErrorName(status), names[status]) << status;
    EXPECT_STREQ(FTErrorName(0xFFFFFFFFu), "Unknown FT error code!.");
}

TEST_F(Wire, ReportsAreLoggedWithTheHandleAndThePrefix) {
    set_log_sink(capture_log);
    log_lines().clear();
    USBError(nullptr, "first");
    // The prefix is ten characters wide, padded with two spaces to match the ten question marks
    // used before any prefix is set.
    set_log_prefix("vsDACUSB  ");
    USBError(device_, "second");
    // The prefix outlasts the test, so it is put back for whatever runs next.
    set_log_prefix("??????????");
    ASSERT_EQ(log_lines().size(), 2u);
    EXPECT_EQ(log_lines()[0].level, 1u);
    EXPECT_EQ(log_lines()[0].text, "??????????  - USB (Handle:0x0000000000000000) error: first");
    EXPECT_EQ(log_lines()[1].text, "vsDACUSB    - USB (Handle:" + hex_address(device_) + ") error: second");
    // The hook receives the bare text; the prefix and the handle appear only in the log line.
    EXPECT_EQ(reports(), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
