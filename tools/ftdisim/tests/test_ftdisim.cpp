// The simulated USB controllers through the D2XX entry points they export.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vsD2xx.h"
#include "vsFtdiSim.h"
#include "vsPlatform.h"

namespace {

namespace d2xx = vs::d2xx;
using Bytes = std::vector<std::uint8_t>;

// The folder text must end in its separator and be non-empty, because back() is taken as the
// separator for the rest of the path. A folder "/b/tests/" gives "/b/tests/../ftdisim/" plus the
// library name.
std::string simulator_path() {
    const std::string folder = vsp::folder_of(vsp::executable_path());
    const char sep = folder.back();
    return folder + ".." + sep + "ftdisim" + sep + vsp::d2xx_library_name();
}

// Entry points looked up at run time instead of linked. The pointers may be called only when
// complete is true, which needs the module loaded and every name found.
struct Api {
    vsp::Module module = nullptr;
    d2xx::FT_Open_t open = nullptr;
    d2xx::FT_Close_t close = nullptr;
    d2xx::FT_Read_t read = nullptr;
    d2xx::FT_Write_t write = nullptr;
    d2xx::FT_SetLatencyTimer_t latency = nullptr;
    d2xx::FT_ResetDevice_t reset_device = nullptr;
    d2xx::FT_ResetPort_t reset_port = nullptr;
    d2xx::FT_Purge_t purge = nullptr;
    d2xx::FT_SetTimeouts_t timeouts = nullptr;
    d2xx::FT_GetQueueStatus_t queue = nullptr;
    d2xx::FT_ListDevices_t list_devices = nullptr;
    d2xx::FT_OpenEx_t open_ex = nullptr;
    d2xx::FT_CreateDeviceInfoList_t create_list = nullptr;
    d2xx::FT_GetDeviceInfoList_t get_list = nullptr;
    d2xx::FT_SetResetPipeRetryCount_t retry_count = nullptr;
    decltype(&vsSim_Configure) configure = nullptr;
    decltype(&vsSim_FailNext) fail_next = nullptr;
    decltype(&vsSim_LimitWrites) limit_writes = nullptr;
    decltype(&vsSim_LimitReads) limit_reads = nullptr;
    decltype(&vsSim_Silence) silence = nullptr;
    decltype(&vsSim_Unplug) unplug = nullptr;
    decltype(&vsSim_Received) received = nullptr;
    decltype(&vsSim_ClearReceived) clear_received = nullptr;
    decltype(&vsSim_Powered) powered = nullptr;
    decltype(&vsSim_IsOpen) is_open = nullptr;
    decltype(&vsSim_StaleHandleUses) stale_uses = nullptr;
    bool complete = false;
};

// Clears the flag on a missing symbol but never sets it, so one flag can collect the result of a
// whole run of calls.
template <typename F>
void bind(vsp::Module module, F& function, const char* name, bool& complete) {
    function = reinterpret_cast<F>(vsp::module_symbol(module, name));
    if (function == nullptr) complete = false;
}

// Loaded once per process and never released.
Api& api() {
    // The lambda runs on the first call only. When the module does not load it returns early with
    // complete still false, so the fixture stops at its assertion before a null pointer is called.
    static Api a = [] {
        Api x;
        x.module = vsp::load_module(simulator_path());
        if (x.module == nullptr) return x;
        bool ok = true;
        bind(x.module, x.open, "FT_Open", ok);
        bind(x.module, x.close, "FT_Close", ok);
        bind(x.module, x.read, "FT_Read", ok);
        bind(x.module, x.write, "FT_Write", ok);
        bind(x.module, x.latency, "FT_SetLatencyTimer", ok);
        bind(x.module, x.reset_device, "FT_ResetDevice", ok);
        bind(x.module, x.reset_port, "FT_ResetPort", ok);
        bind(x.module, x.purge, "FT_Purge", ok);
        bind(x.module, x.timeouts, "FT_SetTimeouts", ok);
        bind(x.module, x.queue, "FT_GetQueueStatus", ok);
        bind(x.module, x.list_devices, "FT_ListDevices", ok);
        bind(x.module, x.open_ex, "FT_OpenEx", ok);
        bind(x.module, x.create_list, "FT_CreateDeviceInfoList", ok);
        bind(x.module, x.get_list, "FT_GetDeviceInfoList", ok);
        bind(x.module, x.retry_count, "FT_SetResetPipeRetryCount", ok);
        bind(x.module, x.configure, "vsSim_Configure", ok);
        bind(x.module, x.fail_next, "vsSim_FailNext", ok);
        bind(x.module, x.limit_writes, "vsSim_LimitWrites", ok);
        bind(x.module, x.limit_reads, "vsSim_LimitReads", ok);
        bind(x.module, x.silence, "vsSim_Silence", ok);
        bind(x.module, x.unplug, "vsSim_Unplug", ok);
        bind(x.module, x.received, "vsSim_Received", ok);
        bind(x.module, x.clear_received, "vsSim_ClearReceived", ok);
        bind(x.module, x.powered, "vsSim_Powered", ok);
        bind(x.module, x.is_open, "vsSim_IsOpen", ok);
        bind(x.module, x.stale_uses, "vsSim_StaleHandleUses", ok);
        x.complete = ok;
        return x;
    }();
    return a;
}

// The second section deliberately differs in form: blanks around the equals sign, a line ending in
// \r\n and a hexadecimal id. The first has no id line and so takes the default one.
constexpr const char* kTwoControllers =
    "[controller]\n"
    "description=Velospec USB\n"
    "serial=VS000001\n"
    "\n"
    "[controller]\n"
    "description = Velospec USB 2\r\n"
    "serial = VS000002\n"
    "id = 0x12345678\n";

// The simulator's state belongs to the process and outlives a test. Tests that need controllers
// therefore start with configure, which replaces the controllers and clears faults, limits and the
// stale handle count.
class FtdiSim : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a_ is set whenever a body
        // uses it.
        ASSERT_TRUE(api().complete) << simulator_path();
        a_ = &api();
    }

    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // line.
    void configure(const char* text) { ASSERT_EQ(a_->configure(text), 0); }

    // Tests need not close what they open here: the next configure drops the controllers together
    // with their handles.
    d2xx::Handle open(int index) {
        d2xx::Handle handle = nullptr;
        EXPECT_EQ(a_->open(index, &handle), 0u);
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    std::uint32_t waiting(d2xx::Handle h) {
        // Starts at a value no test expects, so a call that leaves its output untouched does not
        // pass for an empty queue.
        std::uint32_t n = 99;
        EXPECT_EQ(a_->queue(h, &n), 0u);
        return n;
    }

    // Takes the bytes by value because the write entry point wants a pointer to non-const data.
    void send(d2xx::Handle h, Bytes bytes) {
        std::uint32_t written = 0;
        ASSERT_EQ(a_->write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), 0u);
        ASSERT_EQ(written, bytes.size());
    }

    // Returns only what arrived, which may be fewer than count. A count of 0 is fine even if
    // data() is null, as the simulator rejects a null buffer only for a non-zero count.
    Bytes read(d2xx::Handle h, std::uint32_t count) {
        Bytes bytes(count);
        std::uint32_t got = 0;
        EXPECT_EQ(a_->read(h, bytes.data(), count, &got), 0u);
        bytes.resize(got);
        return bytes;
    }

    // Replies are queued as soon as the command's last byte is written.
    Bytes ask(d2xx::Handle h, Bytes command) {
        send(h, std::move(command));
        return read(h, waiting(h));
    }

    // Asks until the one-byte reply satisfies `done`, for up to 5 s.
    template <typename Done>
    std::uint8_t poll(d2xx::Handle h, std::uint8_t command, Done done) {
        // On a timeout the last one-byte reply is returned although it does not satisfy the
        // condition, or 0xEE if there was none, so callers must check the value. Each round also
        // sends a byte, which keeps the watchdog from expiring.
        const std::uint64_t start = vsp::tick_ms();
        std::uint8_t last = 0xEE;
        while (vsp::tick_ms() - start < 5000) {
            const Bytes reply = ask(h, {command});
            if (reply.size() == 1) last = reply[0];
            if (reply.size() == 1 && done(last)) break;
            vsp::sleep_ms(5);
        }
        return last;
    }

    // Asks twice: a null buffer yields the total size, then a buffer of that size receives the
    // bytes.
    Bytes recorded(int controller) {
        Bytes bytes(a_->received(controller, nullptr, 0));
        EXPECT_EQ(a_->received(controller, bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }

    Api* a_ = nullptr;
};

TEST_F(FtdiSim, BareDriverNameFindsTheLoadedSimulator) {
    // Equal FT_Open addresses show that a load by name alone, without a folder, reaches the module
    // api() loaded by its full path.
    vsp::Module again = vsp::load_module(vsp::d2xx_library_name());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(vsp::module_symbol(again, "FT_Open"), reinterpret_cast<void*>(a_->open));
    vsp::free_module(again);
}

TEST_F(FtdiSim, ListsOpensAndClosesControllers) {
    configure(kTwoControllers);
    std::uint32_t count = 0;
    ASSERT_EQ(a_->create_list(&count), 0u);
    ASSERT_EQ(count, 2u);
    // One entry more than there are controllers: count goes in as the room in the list and must
    // come back as the number filled, here 3 in and 2 out.
    d2xx::DeviceInfo list[3] = {};
    count = 3;
    ASSERT_EQ(a_->get_list(list, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0].ID, 0x7A3C0001u);
    EXPECT_EQ(list[1].ID, 0x12345678u);
    EXPECT_NE(list[0].LocId, list[1].LocId);
    EXPECT_STREQ(list[0].SerialNumber, "VS000001");
    EXPECT_STREQ(list[1].SerialNumber, "VS000002");
    EXPECT_STREQ(list[0].Description, "Velospec USB");
    EXPECT_STREQ(list[1].Description, "Velospec USB 2");
    // Neither controller is open yet, so both flag words must be 0.
    EXPECT_EQ(list[0].Flags | list[1].Flags, 0u);

    // Opens the second controller alone, to show that the open state is kept per controller and
    // not shared.
    const d2xx::Handle second = open(1);
    d2xx::Handle other = nullptr;
    // Status 3 means the controller is already open; status 2 means the index names no plugged
    // controller, whether too high or negative.
    EXPECT_EQ(a_->open(1, &other), 3u);
    EXPECT_EQ(a_->open(2, &other), 2u);
    EXPECT_EQ(a_->open(-1, &other), 2u);
    EXPECT_EQ(a_->is_open(1), 1);
    EXPECT_EQ(a_->is_open(0), 0);
    count = 2;
    ASSERT_EQ(a_->get_list(list, &count), 0u);
    EXPECT_EQ(list[0].Flags, 0u);
    EXPECT_EQ(list[1].Flags, 1u);
    EXPECT_EQ(list[1].ftHandle, second);

    const d2xx::Handle first = open(0);
    EXPECT_NE(first, second);
    // The calls a host makes while setting up must succeed on each open handle, and none of them
    // may close it, since the next one uses it again.
    for (d2xx::Handle h : {first, second}) {
        EXPECT_EQ(a_->reset_device(h), 0u);
        EXPECT_EQ(a_->latency(h, 1), 0u);
        EXPECT_EQ(a_->purge(h, 1), 0u);
        EXPECT_EQ(a_->purge(h, 2), 0u);
        EXPECT_EQ(a_->timeouts(h, 200, 200), 0u);
        EXPECT_EQ(a_->retry_count(h, 5000), 0u);
        EXPECT_EQ(a_->reset_port(h), 0u);
    }

    EXPECT_EQ(a_->close(second), 0u);
    EXPECT_EQ(a_->is_open(1), 0);
    // Once closed, the handle is unknown: a second close and a write both give status 1, as does a
    // null handle.
    EXPECT_EQ(a_->close(second), 1u);
    std::uint32_t n = 0;
    std::uint8_t byte = 1;
    EXPECT_EQ(a_->write(second, &byte, 1, &n), 1u);
    EXPECT_EQ(a_->queue(nullptr, &n), 1u);
    // A reopened controller gets a new handle; the old one stays unknown.
    const d2xx::Handle reopened = open(1);
    EXPECT_NE(reopened, second);
    EXPECT_EQ(a_->timeouts(second, 200, 200), 1u);
}

TEST_F(FtdiSim, AnswersFirmwareVersionAndMonoOn) {
    // A null text installs one controller with the default settings.
    configure(nullptr);
    d2xx::Handle h = open(0);
    EXPECT_EQ(ask(h, {1}), Bytes{1});
    EXPECT_EQ(ask(h, {2}), Bytes{4});
    EXPECT_EQ(ask(h, {6}), Bytes{1});
    // Unknown command bytes are dropped without a reply.
    EXPECT_EQ(ask(h, {13, 200, 1}), Bytes{1});

    // The version is two separate numbers, not a decimal fraction: 1.10 gives the bytes 1 and 10.
    // Configuring also drops the open controller, so it has to be opened again.
    configure("[controller]\nfirmware=1.10\nmono_on=2\n");
    h = open(0);
    // Three one-byte commands in a single write give three replies, queued in the order of the
    // commands.
    EXPECT_EQ(ask(h, {1, 2, 6}), (Bytes{1, 10, 2}));
}

TEST_F(FtdiSim, PowerComesOnAfterTheDelayAndGoesOffOnPowerDown) {
    configure("[controller]\npower_on_delay_ms=50\n");
    const d2xx::Handle h = open(0);
    EXPECT_EQ(ask(h, {5}), Bytes{0});
    // The 0xFF reply comes at once, while the power itself follows 50 ms later; hence the poll on
    // the next line.
    EXPECT_EQ(ask(h, {3}), Bytes{0xFF});
    EXPECT_NE(poll(h, 5, [](std::uint8_t b) { return b != 0; }), 0);
    EXPECT_EQ(a_->powered(0), 1);
    // Command 4 has no reply, so an empty answer is the success case.
    EXPECT_EQ(ask(h, {4}), Bytes{});
    EXPECT_EQ(ask(h, {5}), Bytes{0});
    EXPECT_EQ(a_->powered(0), 0);

    // With a reply other than 0xFF the power-up never starts. The delay of 0 rules out that power
    // is merely still on its way when it is asked for.
    configure("[controller]\npower_up_reply=0xFE\npower_on_delay_ms=0\n");
    const d2xx::Handle failing = open(0);
    EXPECT_EQ(ask(failing, {3}), Bytes{0xFE});
    vsp::sleep_ms(20);
    EXPECT_EQ(ask(failing, {5}), Bytes{0});
}

TEST_F(FtdiSim, WatchdogPowersDownAnIdleController) {
    configure("[controller]\npower_on_delay_ms=0\nwatchdog_ms=500\n");
    const d2xx::Handle h = open(0);
    EXPECT_EQ(ask(h, {3}), Bytes{0xFF});
    // With a delay of 0 the power comes on at the next call that moves the clock forward, which is
    // this query.
    EXPECT_EQ(a_->powered(0), 1);
    // Well beyond the 500 ms limit, with no byte sent meanwhile. Asking for the power state does
    // not count as traffic, so only bytes written would have kept it on.
    vsp::sleep_ms(1100);
    EXPECT_EQ(a_->powered(0), 0);
    EXPECT_EQ(ask(h, {5}), Bytes{0});
}

TEST_F(FtdiSim, SetVoltagesClearsChangedAxesUntilTheySettle) {
    configure("[controller]\nsettle_ms=300\n");
    const d2xx::Handle h = open(0);
    // No axis has moved yet, so all three bits are set.
    EXPECT_EQ(ask(h, {7}), Bytes{7});

    auto all_ready = [](std::uint8_t b) { return (b & 7) == 7; };
    // Asserted only when the poll came before any axis could have settled.
    auto expect_right_after = [&](const Bytes& command, std::uint8_t flags) {
        // The time is taken before the write, so the span measured covers the whole settling time.
        // On a slow machine the flag check is skipped instead of failing.
        const std::uint64_t start = vsp::tick_ms();
        send(h, command);
        const Bytes reply = ask(h, {7});
        ASSERT_EQ(reply.size(), 1u);
        if (vsp::tick_ms() - start < 300) {
            EXPECT_EQ(reply[0], flags);
        }
        // Waits until every axis has settled, so the next command starts from a known state of 7.
        EXPECT_EQ(poll(h, 7, all_ready), 7);
    };
    // Counts start at 0, so only the middle pair, 0x0800 or 2048, is a change. It belongs to the
    // grating, bit 1, which leaves 0b101.
    expect_right_after({12, 0, 0, 0x08, 0x00, 0, 0}, 0b101);
    // The grating keeps 2048 while both slits change, to 4095 and 65535, so bits 0 and 2 clear and
    // only bit 1 stays.
    expect_right_after({12, 0x0F, 0xFF, 0x08, 0x00, 0xFF, 0xFF}, 0b010);
    // Unchanged counts keep every axis ready.
    send(h, {12, 0x0F, 0xFF, 0x08, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(ask(h, {7}), Bytes{7});
}

TEST_F(FtdiSim, ReadsTheFlashHeaderIn64ByteChunks) {
    configure("[controller]\nlines=2400\nheader_version=2.1\nin_slit_kind=0\nout_slit_kind=3\n");
    const d2xx::Handle h = open(0);
    // Four address bytes, then two length bytes, high byte first: 130 bytes from address 0. They
    // are read as 64 + 64 + 2.
    send(h, {14, 0, 0, 0, 0, 0, 130});
    EXPECT_EQ(waiting(h), 130u);
    Bytes flash;
    for (std::uint32_t chunk : {64u, 64u, 2u}) {
        const Bytes part = read(h, chunk);
        ASSERT_EQ(part.size(), chunk);
        flash.insert(flash.end(), part.begin(), part.end());
    }
    EXPECT_EQ(waiting(h), 0u);
    Bytes expected(130, 0);
    expected[0] = 26;
    expected[1] = 2;
    expected[2] = 1;
    // 2400 lines are 0x0960, stored low byte first as 0x60 and 0x09.
    expected[3] = 0x60;
    expected[4] = 0x09;
    // Byte 18 holds the output slit kind. The input slit kind at byte 13 was configured as 0, so
    // it needs no line here.
    expected[18] = 3;
    EXPECT_EQ(flash, expected);
    // The last flash byte, then past the end.
    EXPECT_EQ(ask(h, {14, 0, 0, 0x0F, 0xFF, 0, 2}), (Bytes{0, 0xFF}));
}

TEST_F(FtdiSim, AssemblesCommandsSplitAcrossWrites) {
    configure(nullptr);
    const d2xx::Handle h = open(0);
    // The seven bytes arrive as 1 + 2 + 3 + 1. After six of them nothing may be queued; the last
    // completes a read of one byte at address 0.
    send(h, {14});
    send(h, {0, 0});
    send(h, {0, 0, 0});
    EXPECT_EQ(waiting(h), 0u);
    send(h, {1});
    EXPECT_EQ(read(h, 8), Bytes{26});

    // Here command borders fall inside the writes. The 0x00 ends command 12 and 11 starts the next
    // one; of the final two bytes the first is the argument of 11 and the second is command 1, the
    // only one with a reply.
    send(h, {12, 0x0F});
    send(h, {0xFF, 0x08, 0x00, 0x00});
    send(h, {0x00, 11});
    send(h, {1, 1});
    EXPECT_EQ(read(h, 8), Bytes{1});
}

TEST_F(FtdiSim, InjectsFaultsAndShortTransfers) {
    configure(nullptr);
    const d2xx::Handle h = open(0);
    std::uint8_t byte = 1;
    std::uint32_t n = 99;
    // Two calls are to fail with status 4. The third write then works, and the empty queue in
    // between shows that the failed ones delivered nothing.
    a_->fail_next("FT_Write", 4, 2);
    EXPECT_EQ(a_->write(h, &byte, 1, &n), 4u);
    EXPECT_EQ(a_->write(h, &byte, 1, &n), 4u);
    EXPECT_EQ(waiting(h), 0u);
    EXPECT_EQ(ask(h, {1}), Bytes{1});

    // The status is handed back exactly as given, and each fault hits only the function it names.
    a_->fail_next("FT_GetQueueStatus", 18, 1);
    EXPECT_EQ(a_->queue(h, &n), 18u);
    a_->fail_next("FT_CreateDeviceInfoList", 4, 1);
    EXPECT_EQ(a_->create_list(&n), 4u);
    EXPECT_EQ(a_->create_list(&n), 0u);
    EXPECT_EQ(n, 1u);

    // With a limit of 3 a seven-byte command goes out as 3, 3 and 1. Each short write still
    // returns status 0, so a host must look at the written count.
    a_->limit_writes(3);
    Bytes command{14, 0, 0, 0, 0, 0, 10};
    EXPECT_EQ(a_->write(h, command.data(), 7, &n), 0u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(a_->write(h, command.data() + 3, 4, &n), 0u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(a_->write(h, command.data() + 6, 1, &n), 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(waiting(h), 10u);

    // The limit cuts a read but loses nothing: 4 of the 10 bytes come now and the other 6 once the
    // limit is lifted with 0.
    a_->limit_reads(4);
    EXPECT_EQ(read(h, 10).size(), 4u);
    a_->limit_reads(0);
    EXPECT_EQ(read(h, 10).size(), 6u);
    // Nothing waiting: an empty read, not an error.
    EXPECT_EQ(read(h, 1).size(), 0u);
}

TEST_F(FtdiSim, SilentControllerTakesBytesButNeverAnswers) {
    configure(nullptr);
    const d2xx::Handle h = open(0);
    a_->silence(0, 1);
    EXPECT_EQ(ask(h, {1}), Bytes{});
    EXPECT_EQ(ask(h, {14, 0, 0, 0, 0, 0, 26}), Bytes{});
    // A silent controller still takes and records everything sent, here 1 + 7 bytes.
    EXPECT_EQ(recorded(0), (Bytes{1, 14, 0, 0, 0, 0, 0, 26}));
    a_->silence(0, 0);
    // Only the new reply arrives. Answers to commands sent during the silence were never queued,
    // so they do not turn up late.
    EXPECT_EQ(ask(h, {2}), Bytes{4});
}

TEST_F(FtdiSim, UnpluggedControllerLeavesTheListAndItsHandleFails) {
    configure(kTwoControllers);
    const d2xx::Handle first = open(0);
    const d2xx::Handle second = open(1);
    a_->unplug(0);

    std::uint32_t count = 0;
    ASSERT_EQ(a_->create_list(&count), 0u);
    ASSERT_EQ(count, 1u);
    d2xx::DeviceInfo list[1] = {};
    ASSERT_EQ(a_->get_list(list, &count), 0u);
    EXPECT_STREQ(list[0].SerialNumber, "VS000002");

    std::uint8_t byte = 1;
    std::uint32_t n = 0;
    // An open handle of an unplugged controller gives status 4, not the 1 of an unknown handle,
    // and the other controller is unaffected.
    EXPECT_EQ(a_->write(first, &byte, 1, &n), 4u);
    EXPECT_EQ(a_->queue(first, &n), 4u);
    EXPECT_EQ(a_->read(first, &byte, 1, &n), 4u);
    EXPECT_EQ(ask(second, {1}), Bytes{1});

    EXPECT_EQ(a_->close(first), 0u);
    EXPECT_EQ(a_->is_open(0), 0);
    EXPECT_EQ(a_->close(first), 1u);
    d2xx::Handle h = nullptr;
    // Open counts only plugged controllers, so index 0 is now the second one, which is already
    // open, and index 1 names nothing. The is_open call above keeps the configured numbering.
    EXPECT_EQ(a_->open(0, &h), 3u);
    EXPECT_EQ(a_->open(1, &h), 2u);
}

TEST_F(FtdiSim, RecordsEveryAcceptedBytePerController) {
    configure(kTwoControllers);
    const d2xx::Handle first = open(0);
    const d2xx::Handle second = open(1);
    send(first, {0});
    send(second, {5});
    send(first, {12, 1, 2, 3, 4, 5, 6});
    a_->fail_next("FT_Write", 4, 1);
    std::uint8_t byte = 9;
    std::uint32_t n = 0;
    // The refused byte 9 must not show up in the record below.
    EXPECT_EQ(a_->write(first, &byte, 1, &n), 4u);
    a_->limit_writes(2);
    Bytes partial{7, 200, 5};
    // Only 7 and 200 are accepted under the limit of 2. The 200 is recorded although it starts no
    // command.
    EXPECT_EQ(a_->write(first, partial.data(), 3, &n), 0u);
    EXPECT_EQ(n, 2u);

    EXPECT_EQ(recorded(0), (Bytes{0, 12, 1, 2, 3, 4, 5, 6, 7, 200}));
    EXPECT_EQ(recorded(1), Bytes{5});
    std::uint8_t head[3] = {};
    // The result is the full size of 10 even though only 3 bytes were copied, so a caller can tell
    // that its buffer was short.
    EXPECT_EQ(a_->received(0, head, 3), 10u);
    EXPECT_EQ(head[1], 12);
    a_->clear_received(0);
    EXPECT_EQ(a_->received(0, nullptr, 0), 0u);
    EXPECT_EQ(recorded(1), Bytes{5});
}

TEST_F(FtdiSim, BadConfigurationNamesItsLineAndChangesNothing) {
    configure(kTwoControllers);
    // The result is the number of the offending line counted from 1, and comment lines count too.
    // The cases are an unknown key, a key before its section, 70000 for a 16-bit field, a version
    // without a dot, a serial of 18 characters for 16 places and an unknown section.
    EXPECT_EQ(a_->configure("[controller]\nserial=X\nbogus=1\n"), 3);
    EXPECT_EQ(a_->configure("serial=X"), 1);
    EXPECT_EQ(a_->configure("; comment\n[controller]\nlines=70000\n"), 3);
    EXPECT_EQ(a_->configure("[controller]\nfirmware=1\n"), 2);
    EXPECT_EQ(a_->configure("[controller]\nserial=VS0123456789ABCDEF\n"), 2);
    EXPECT_EQ(a_->configure("[other]\n"), 1);
    // The two controllers configured first must have survived all six rejected texts.
    std::uint32_t count = 0;
    ASSERT_EQ(a_->create_list(&count), 0u);
    EXPECT_EQ(count, 2u);

    configure("");
    ASSERT_EQ(a_->create_list(&count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(FtdiSim, DeviceFieldsTakeAnyBytesUpToTheirFullSize) {
    const std::string full_description(64, 'D');
    // The doubled backslashes leave single ones in the text, so it is the simulator's parser that
    // decodes the escapes and not the compiler.
    configure(("[controller]\ndescription=Velo\\r\\n[x]\\0tail\\x7f\\\\\nserial=VS\\tS\n"
               "[controller]\ndescription=" + full_description + "\nserial=S234567890ABCDEF\n")
                  .c_str());
    d2xx::DeviceInfo list[2] = {};
    std::uint32_t count = 2;
    ASSERT_EQ(a_->get_list(list, &count), 0u);
    ASSERT_EQ(count, 2u);
    const char first[] = "Velo\r\n[x]\0tail\x7f\\";
    // Compares by length, terminator included, because a string comparison would stop at the zero
    // byte in the middle.
    EXPECT_EQ(std::string(list[0].Description, sizeof first), std::string(first, sizeof first));
    EXPECT_STREQ(list[0].SerialNumber, "VS\tS");
    EXPECT_EQ(std::string(list[1].Description, 64), full_description) << "no room for a terminator";
    EXPECT_EQ(std::string(list[1].SerialNumber, 16), "S234567890ABCDEF");

    // An unknown escape, a \x with one hex digit, and a serial of 17 characters where 16 fit.
    for (const char* bad : {"[controller]\ndescription=x\\q\n", "[controller]\ndescription=x\\x4\n",
                            "[controller]\nserial=S234567890ABCDEFG\n"})
        EXPECT_EQ(a_->configure(bad), 2) << bad;
}

TEST_F(FtdiSim, CountsHandlesUsedAfterTheirClose) {
    configure(nullptr);
    const d2xx::Handle h = open(0);
    std::uint32_t n = 0;
    EXPECT_EQ(a_->queue(h, &n), 0u);
    EXPECT_EQ(a_->stale_uses(), 0u);
    ASSERT_EQ(a_->close(h), 0u);
    // This use and the second close make the count of 2. The use before the close does not count,
    // nor does 0x1234, which no open ever returned.
    EXPECT_EQ(a_->queue(h, &n), 1u);
    EXPECT_EQ(a_->close(h), 1u);
    EXPECT_EQ(a_->queue(reinterpret_cast<d2xx::Handle>(std::uintptr_t{0x1234}), &n), 1u);
    EXPECT_EQ(a_->stale_uses(), 2u) << "an unknown handle is no released one";
    configure(nullptr);
    EXPECT_EQ(a_->stale_uses(), 0u);
}

// Runs as a test of its own, with VS_FTDISIM_CONFIG set and no configure call.
TEST(FtdiSimEnvironment, TakesTheControllersOfTheNamedFile) {
    // The variable is read only when the simulator is first used unconfigured, so after a
    // configure call in the same process this test would see that call's controllers.
    if (std::getenv("VS_FTDISIM_CONFIG") == nullptr) GTEST_SKIP() << "VS_FTDISIM_CONFIG not set";
    Api& a = api();
    ASSERT_TRUE(a.complete);
    std::uint32_t count = 0;
    ASSERT_EQ(a.create_list(&count), 0u);
    ASSERT_EQ(count, 2u);
    d2xx::DeviceInfo list[2] = {};
    ASSERT_EQ(a.get_list(list, &count), 0u);
    EXPECT_STREQ(list[0].Description, "Velospec USB A");
    EXPECT_STREQ(list[1].Description, "Velospec USB B");
    EXPECT_STREQ(list[1].SerialNumber, "VSB00002");

    // Firmware release byte, then the lines of the flash header.
    std::uint8_t release[1] = {2};
    // Two bytes from address 3, where the line count is stored low byte first.
    std::uint8_t lines[7] = {14, 0, 0, 0, 3, 0, 2};
    std::uint8_t reply[3] = {};
    std::uint32_t n = 0;
    d2xx::Handle h = nullptr;
    ASSERT_EQ(a.open(1, &h), 0u);
    ASSERT_EQ(a.write(h, release, 1, &n), 0u);
    ASSERT_EQ(a.write(h, lines, 7, &n), 0u);
    // The replies of both writes wait in one queue: one firmware byte, then two flash bytes.
    ASSERT_EQ(a.read(h, reply, 3, &n), 0u);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(reply[0], 2);     // firmware 1.2
    EXPECT_EQ(reply[1], 0xB0);  // 1200 lines
    EXPECT_EQ(reply[2], 0x04);

    // The handle of the other controller is overwritten here and stays open; a second controller
    // can be opened beside it.
    ASSERT_EQ(a.open(0, &h), 0u);
    ASSERT_EQ(a.write(h, lines, 7, &n), 0u);
    ASSERT_EQ(a.read(h, reply, 2, &n), 0u);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(reply[0], 0x60);  // 2400 lines
    EXPECT_EQ(reply[1], 0x09);
}

}  // namespace
