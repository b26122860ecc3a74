// The libftdi1 transport at libftdi's call level: the D2XX statuses it
// answers with, its read-ahead buffer, reads, purges, resets and opening,
// then the satellite's transport over it, and which transport loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vsFakeFtdi.h"
#include "vsUsbLog.h"
#include "vsUsbProtocol.h"
#include "vsUsbTransport.h"

using namespace vs::test;
using namespace vs::d2xx;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Calls the D2XX-shaped entry points in ft_ while a fake libftdi answers underneath, and checks
// the statuses, the bytes and the order of libftdi calls that come out. The Ftdi fixture resets
// the fake and fills ft_ again for each test; a test then queues bytes or injects a result, calls
// through ft_ and inspects fake(). Transport builds on it by binding ft_ below the satellite's USB
// functions. The TransportChoice tests do without the fake and look at how a library is chosen,
// loaded and reported. The fake, the report list and the transport choice are shared by the whole
// process, so fixtures and tests put back what they change.
class Ftdi : public ::testing::Test {
protected:
    void SetUp() override { start({FakeChip{}}); }

    // Replaces the chips and then fills ft_, so a test may call it again to get other chips than
    // SetUp gave it. Handles opened before belong to the earlier set.
    void start(std::vector<FakeChip> chips) {
        fake().reset(std::move(chips));
        vs::ftdi::use_calls(fake_ftdi_calls(), ft_);
    }
    Handle open_first() {
        Handle h = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void. After a failed open the test goes on with whatever h holds.
        EXPECT_EQ(ft_.Open(0, &h), 0u);
        return h;
    }
    void chip_sends(const Bytes& bytes, int chip = 0) {
        auto& queue = fake().chips[static_cast<std::size_t>(chip)].to_host;
        // The bytes wait on the chip's side. They reach the transport's read-ahead when a later
        // GetQueueStatus or Read fetches them.
        queue.insert(queue.end(), bytes.begin(), bytes.end());
    }

    EntryPoints ft_{};
};

// --- Statuses ------------------------------------------------------------------------

struct StatusCase {
    const char* name;
    const char* function;  // the libftdi call that answers `result`
    // In the terms of the named call: for ftdi_new 0 means that no context came back, while the
    // negative values are libftdi or libusb errors. The rows naming "none" match no call, so
    // nothing is injected there.
    int result;
    std::function<Status(EntryPoints&, Handle)> call;
    // A D2XX status: 0 is success, 1 an invalid handle, 2 device not found, 3 device not opened, 4
    // an I/O error, 5 insufficient resources, 6 an invalid parameter and 17 not supported.
    Status expected;
};

// Drops the count, as the rows look at the status alone. Polling the queue performs an
// ftdi_read_data, which is why the poll rows inject their fault there.
Status queue_of(EntryPoints& ft, Handle h) {
    std::uint32_t n = 0;
    return ft.GetQueueStatus(h, &n);
}
// Nothing is buffered after a fresh open, so even one byte has to come from ftdi_read_data, where
// the fault waits.
Status read_one(EntryPoints& ft, Handle h) {
    std::uint8_t b;
    std::uint32_t n = 0;
    return ft.Read(h, &b, 1, &n);
}
Status write_one(EntryPoints& ft, Handle h) {
    std::uint8_t b = 7;
    std::uint32_t n = 0;
    return ft.Write(h, &b, 1, &n);
}
// Ignores the row's handle and opens once more, so that this second open is the one to meet the
// injected result.
Status open_index(EntryPoints& ft, Handle) {
    Handle h = nullptr;
    return ft.Open(0, &h);
}

TEST_F(Ftdi, EachLibftdiOutcomeAnswersWithTheStatusTheSatelliteHandlesAlike) {
    // The same number means different things for different calls, so the mapping has to be made
    // per function. For example, -3 becomes 4 from the listing, 2 from opening and 3 from the
    // latency timer. Time-outs become 0, since a quiet line is no fault.
    const StatusCase cases[] = {
        {"list fails", "ftdi_usb_find_all", -3, [](EntryPoints& ft, Handle) { std::uint32_t n; return ft.CreateDeviceInfoList(&n); }, 4},
        {"no context for the list", "ftdi_new", 0, [](EntryPoints& ft, Handle) { std::uint32_t n; return ft.CreateDeviceInfoList(&n); }, 5},
        {"open: no such device", "ftdi_usb_open_desc_index", -3, open_index, 2},
        {"open: cannot open", "ftdi_usb_open_desc_index", -4, open_index, 3},
        {"open: cannot claim", "ftdi_usb_open_desc_index", -5, open_index, 3},
        {"open: no context", "ftdi_new", 0, open_index, 5},
        {"poll: device gone", "ftdi_read_data", LIBUSB_ERROR_NO_DEVICE, queue_of, 4},
        {"poll: transfer fault", "ftdi_read_data", LIBUSB_ERROR_IO, queue_of, 4},
        {"poll: time-out is no fault", "ftdi_read_data", LIBUSB_ERROR_TIMEOUT, queue_of, 0},
        {"poll: context lost its device", "ftdi_read_data", -666, queue_of, 3},
        {"read: device gone", "ftdi_read_data", LIBUSB_ERROR_NO_DEVICE, read_one, 4},
        {"write: device gone", "ftdi_write_data", LIBUSB_ERROR_NO_DEVICE, write_one, 4},
        {"write: stall", "ftdi_write_data", LIBUSB_ERROR_PIPE, write_one, 4},
        {"write: time-out is no fault", "ftdi_write_data", LIBUSB_ERROR_TIMEOUT, write_one, 0},
        {"write: context lost its device", "ftdi_write_data", -666, write_one, 3},
        {"rx purge refused", "ftdi_tciflush", -1, [](EntryPoints& ft, Handle h) { return ft.Purge(h, 1); }, 4},
        {"rx purge: device unavailable", "ftdi_tciflush", -2, [](EntryPoints& ft, Handle h) { return ft.Purge(h, 1); }, 3},
        {"tx purge refused", "ftdi_tcoflush", -1, [](EntryPoints& ft, Handle h) { return ft.Purge(h, 2); }, 4},
        {"device reset refused", "ftdi_usb_reset", -1, [](EntryPoints& ft, Handle h) { return ft.ResetDevice(h); }, 4},
        {"port reset refused", "ftdi_usb_reset", -1, [](EntryPoints& ft, Handle h) { return ft.ResetPort(h); }, 4},
        {"latency out of range", "ftdi_set_latency_timer", -1, [](EntryPoints& ft, Handle h) { return ft.SetLatencyTimer(h, 1); }, 6},
        {"latency refused", "ftdi_set_latency_timer", -2, [](EntryPoints& ft, Handle h) { return ft.SetLatencyTimer(h, 1); }, 4},
        {"latency: device unavailable", "ftdi_set_latency_timer", -3, [](EntryPoints& ft, Handle h) { return ft.SetLatencyTimer(h, 1); }, 3},
        {"pipe retries need nothing", "none", 0, [](EntryPoints& ft, Handle h) { return ft.SetResetPipeRetryCount(h, 5000); }, 0},
        {"no device list call", "none", 0, [](EntryPoints& ft, Handle) { return ft.ListDevices(nullptr, nullptr, 0); }, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per row keeps one row's injected result from reaching the next.
        start({FakeChip{}});
        Handle h = open_first();
        // Injected after open_first; otherwise the rows for ftdi_new and for opening would already
        // fail inside that helper.
        fake().inject[c.function] = c.result;
        EXPECT_EQ(c.call(ft_, h), c.expected);
    }
}

TEST_F(Ftdi, HandlesNotOpenHereAreRefusedAndClosingAnUnpluggedDeviceSucceeds) {
    std::uint8_t byte = 0;
    std::uint32_t n = 0;
    Handle h = open_first();
    // The address of n is a valid pointer, but Open did not hand it out, so it has to be refused
    // with status 1.
    EXPECT_EQ(ft_.Read(&n, &byte, 1, &n), 1u) << "any other pointer";
    fake().chips[0].plugged = false;
    EXPECT_EQ(ft_.Write(h, &byte, 1, &n), 4u);
    // Closing has to succeed with the chip gone, or its context could not be released. The count
    // of contexts confirms the release.
    EXPECT_EQ(ft_.Close(h), 0u);
    EXPECT_EQ(fake().contexts, 0) << "the context is freed";
    EXPECT_EQ(ft_.Close(h), 1u) << "once";
    EXPECT_EQ(ft_.Read(h, &byte, 1, &n), 1u);
}

// --- Listing and opening -----------------------------------------------------------------

TEST_F(Ftdi, TheListCarriesIdLocationFieldsAndOpenFlagOfEachChip) {
    FakeChip second;
    second.description = "Velospec USB Two";
    second.serial = "VS0000000000000002";  // longer than the 15 characters of the field
    FakeChip mute;
    mute.strings_fail = true;
    start({FakeChip{}, second, mute});
    std::uint32_t count = 0;
    ASSERT_EQ(ft_.CreateDeviceInfoList(&count), 0u);
    Handle h = nullptr;
    ASSERT_EQ(ft_.Open(1, &h), 0u);
    // Listed again now that chip 1 is open, so that its Flags field can show it. The listing
    // before was made with nothing open.
    ASSERT_EQ(ft_.CreateDeviceInfoList(&count), 0u);
    ASSERT_EQ(count, 3u);
    std::vector<DeviceInfo> list(count);
    ASSERT_EQ(ft_.GetDeviceInfoList(list.data(), &count), 0u);
    EXPECT_EQ(list[0].ID, 0x7A3C0001u);
    EXPECT_STREQ(list[0].Description, "Velospec USB");
    EXPECT_STREQ(list[0].SerialNumber, "VS000001");
    EXPECT_EQ(list[0].LocId, 0x302u) << "bus 3, address 2";
    EXPECT_EQ(list[0].Flags, 0u);
    // The serial has 18 characters; the first 15 stay, and the terminating zero takes the last
    // place of the field.
    EXPECT_STREQ(list[1].SerialNumber, "VS0000000000000");
    EXPECT_EQ(list[1].Flags, 1u) << "open";
    EXPECT_STREQ(list[2].Description, "") << "strings unreadable, still listed";
    // The one context left belongs to the chip that is still open.
    EXPECT_EQ(fake().contexts, 1) << "the listing's context is freed again";
}

TEST_F(Ftdi, OpensByIndexBySerialOrByDescription) {
    FakeChip second;
    second.description = "Velospec USB Two";
    second.serial = "VS000002";
    start({FakeChip{}, second});
    // fake().open maps a context to its chip number. The test closes each device before it
    // successfully opens another, so the last entry is the one just opened, and -1 means none is
    // open.
    const auto opened_chip = [](Handle) { return fake().open.empty() ? -1 : fake().open.rbegin()->second; };
    Handle h = nullptr;
    ASSERT_EQ(ft_.Open(1, &h), 0u);
    EXPECT_EQ(opened_chip(h), 1);
    ft_.Close(h);
    char serial[] = "VS000002";
    // The second argument tells how the first is read: 1 as a serial number, 2 as a description, 4
    // as a location.
    ASSERT_EQ(ft_.OpenEx(serial, 1, &h), 0u);
    EXPECT_EQ(opened_chip(h), 1);
    ft_.Close(h);
    char description[] = "Velospec USB";
    ASSERT_EQ(ft_.OpenEx(description, 2, &h), 0u);
    EXPECT_EQ(opened_chip(h), 0);
    char unknown[] = "VS000009";
    EXPECT_EQ(ft_.OpenEx(unknown, 1, &h), 2u);
    EXPECT_EQ(ft_.OpenEx(unknown, 4, &h), 6u) << "by location is not offered";
    // Two chips have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(ft_.Open(2, &h), 2u);
}

TEST_F(Ftdi, LatencyAndTimeoutsReachTheContext) {
    Handle h = open_first();
    EXPECT_EQ(ft_.SetLatencyTimer(h, 1), 0u);
    EXPECT_EQ(fake().latency, 1);
    // Two different values, so a swap of the read and write time-outs would show.
    EXPECT_EQ(ft_.SetTimeouts(h, 200, 300), 0u);
    ftdi_context* context = fake().open.begin()->first;
    EXPECT_EQ(context->usb_read_timeout, 200);
    EXPECT_EQ(context->usb_write_timeout, 300);
}

// --- Bytes ------------------------------------------------------------------------------

TEST_F(Ftdi, TheQueueCountIsTheReadAheadBufferAndReadsTakeFromItFirst) {
    Handle h = open_first();
    chip_sends({1, 2, 3});
    // Limits one libftdi read to 2 bytes. The first poll therefore brings in 1 and 2, and the
    // second adds 3 to what is already buffered.
    fake().read_chunk = 2;
    std::uint32_t waiting = 0;
    ASSERT_EQ(ft_.GetQueueStatus(h, &waiting), 0u);
    EXPECT_EQ(waiting, 2u) << "what one libftdi read delivered";
    ASSERT_EQ(ft_.GetQueueStatus(h, &waiting), 0u);
    EXPECT_EQ(waiting, 3u);

    std::uint8_t got[4] = {};
    std::uint32_t n = 0;
    ASSERT_EQ(ft_.Read(h, got, 2, &n), 0u);
    EXPECT_EQ(n, 2u) << "returns at n bytes";
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    ASSERT_EQ(ft_.GetQueueStatus(h, &waiting), 0u);
    EXPECT_EQ(waiting, 1u);

    chip_sends({4, 5});
    fake().read_chunk = 1;
    // The buffer still holds 3, so the read takes that first and then needs two libftdi reads of
    // one byte each for 4 and 5.
    ASSERT_EQ(ft_.Read(h, got, 3, &n), 0u);
    EXPECT_EQ(n, 3u) << "gathered over several libftdi reads";
    EXPECT_EQ((Bytes{got[0], got[1], got[2]}), (Bytes{3, 4, 5}));
}

TEST_F(Ftdi, AReadShortOfItsCountEndsAtTheReadTimeoutWithWhatCame) {
    Handle h = open_first();
    // A read time-out of 20 ms keeps the test short, as the read below waits for three bytes that
    // do not come.
    ASSERT_EQ(ft_.SetTimeouts(h, 20, 200), 0u);
    chip_sends({9});
    std::uint8_t got[4] = {};
    std::uint32_t n = 0;
    // Running out of time is still status 0, so a caller has to compare n with what it asked for:
    // here 1 of 4.
    ASSERT_EQ(ft_.Read(h, got, 4, &n), 0u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(got[0], 9);
}

TEST_F(Ftdi, ReceivePurgeEmptiesTheReadAheadAndResetsKeepIt) {
    Handle h = open_first();
    chip_sends({1, 2});
    std::uint32_t waiting = 0;
    // Moves both bytes into the read-ahead; without this poll they would still be on the chip and
    // the purge would not be tested on the buffer.
    ft_.GetQueueStatus(h, &waiting);
    ASSERT_EQ(waiting, 2u);
    fake().calls.clear();

    EXPECT_EQ(ft_.ResetDevice(h), 0u);
    EXPECT_EQ(ft_.ResetPort(h), 0u);
    EXPECT_EQ(ft_.Purge(h, 2), 0u);
    chip_sends({3});
    ft_.GetQueueStatus(h, &waiting);
    // The two bytes from before the resets and the transmit purge, plus the new one.
    EXPECT_EQ(waiting, 3u) << "only the receive purge drops bytes";
    EXPECT_EQ(ft_.Purge(h, 1), 0u);
    ft_.GetQueueStatus(h, &waiting);
    EXPECT_EQ(waiting, 0u);
    // Each GetQueueStatus since the list was cleared shows up as one ftdi_read_data, the resets
    // and purges as one call each.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"ftdi_usb_reset", "ftdi_usb_reset", "ftdi_tcoflush",
                                                        "ftdi_read_data", "ftdi_tciflush", "ftdi_read_data"}));
}

// --- The satellite's transport over it ---------------------------------------------------

std::vector<std::string>& reports() {
    // The error hook is a plain function pointer and cannot capture anything, so the messages go
    // to a list that outlives the tests.
    static std::vector<std::string> list;
    return list;
}
void capture_report(const char* message) { reports().emplace_back(message); }

// Answers a ready poll with all three flags set.
void answer_ready(FakeChip& chip, const std::uint8_t* bytes, int size) {
    // Sends back one 7 for each 7 written: the byte is the ready command, and as a reply its three
    // low bits are the flags. It looks at every byte, so a 7 inside another command's data would
    // be answered too.
    for (int i = 0; i < size; ++i)
        if (bytes[i] == 7) chip.to_host.push_back(7);
}

class Transport : public Ftdi {
protected:
    // Replaces the base SetUp without calling it, so it has to call start itself. That comes
    // before bind_usb_driver, which needs a filled ft_.
    void SetUp() override {
        FakeChip second;
        second.serial = "VS000002";
        start({FakeChip{}, second});
        fake().on_write = answer_ready;
        vs::usb::bind_usb_driver(ft_, vs::usb::UsbTransport::Libftdi);
        reports().clear();
        vs::usb::set_error_hook(capture_report);
    }
    void TearDown() override {
        // The hook goes first, so nothing reported while unloading lands in the list.
        vs::usb::set_error_hook(nullptr);
        vs::usb::UnloadUSBDriver();
    }
};

TEST_F(Transport, OpensBySerialWithThePortSettingsAndPollsReady) {
    using namespace vs::usb;
    Device device = USBOpenDevice(kControllerId, "Velospec", "VS000002", true);
    ASSERT_NE(device, nullptr) << (reports().empty() ? "" : reports().front());
    // Chip 1 is the one with the requested serial, which shows that the device was not simply the
    // first in the list.
    EXPECT_EQ(fake().open.begin()->second, 1);
    EXPECT_EQ(fake().latency, 1);
    EXPECT_EQ(fake().open.begin()->first->usb_read_timeout, 200);

    ASSERT_TRUE(VeloSetVoltages(device, 0.0, 2.5, 5.0));
    bool in = false, grating = false, out = false;
    ASSERT_TRUE(VeloPollReady(device, in, grating, out));
    EXPECT_TRUE(in && grating && out);
    // After the command byte 12 come three 16-bit values, high byte first, in reverse order of the
    // arguments: 5.0 V as 0x0FFF, 2.5 V as 0x0800 and 0.0 V as 0. The final 7 is the ready poll.
    EXPECT_EQ(fake().chips[1].from_host, (Bytes{12, 0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00, 7}));
    EXPECT_TRUE(USBCloseDevice(device));
    EXPECT_TRUE(reports().empty());
}

// --- Which transport loads ----------------------------------------------------------------

TEST(TransportChoice, TheEnvironmentChoosesUnlessOverridden) {
    using namespace vs::usb;
    // A word other than the two known ones falls back to Automatic, even a library's own name such
    // as ftd2xx.
    const struct {
        const char* value;
        UsbTransport expected;
    } cases[] = {{"d2xx", UsbTransport::D2xx}, {"libftdi", UsbTransport::Libftdi}, {"", UsbTransport::Automatic},
                 {"ftd2xx", UsbTransport::Automatic}};
    for (const auto& c : cases) {
        setenv(kTransportVariable, c.value, 1);
        EXPECT_EQ(usb_transport_choice(), c.expected) << c.value;
    }
    // The variable still holds the last row's word, which alone would give Automatic, so a D2xx
    // answer can come from the override alone.
    set_usb_transport(UsbTransport::D2xx);
    EXPECT_EQ(usb_transport_choice(), UsbTransport::D2xx);
    set_usb_transport(UsbTransport::Automatic);
    unsetenv(kTransportVariable);
}

TEST(TransportChoice, WithoutEitherLibraryTheReportNamesBoth) {
    using namespace vs::usb;
    // Drops a library loaded by an earlier test, so the listing below has to try loading again.
    UnloadUSBDriver();
    reports().clear();
    set_error_hook(capture_report);
    set_usb_driver_name("vs-no-such-driver");
    // Choosing D2XX rules out falling back to libftdi, which may well be installed on the machine.
    set_usb_transport(UsbTransport::D2xx);
    EXPECT_FALSE(USBListDevices(kControllerId, nullptr, nullptr));
    EXPECT_EQ(reports(), (std::vector<std::string>{"Unable to load usb device driver library.",
                                                    "Could not load vs-no-such-driver (FTDI D2XX, chosen by "
                                                    "VS_USB_TRANSPORT=d2xx)."}));
    set_usb_transport(UsbTransport::Automatic);
    // With Automatic the text names both candidates, D2XX first.
    EXPECT_EQ(usb_driver_tried(), "vs-no-such-driver (FTDI D2XX) and libftdi1.so.2 (libftdi1)");
    set_usb_driver_name("");
    set_error_hook(nullptr);
}

TEST(TransportChoice, DebiansLibftdiLoadsWhenChosenAndListsWhatTheBusHas) {
    using namespace vs::usb;
    UnloadUSBDriver();
    set_usb_transport(UsbTransport::Libftdi);
    // Needs the real library on the machine, so a failure here may lie in the installation and not
    // in the code.
    ASSERT_NE(LoadUSBDriver(), nullptr) << "libftdi1-2 installed?";
    EXPECT_EQ(usb_transport_loaded(), UsbTransport::Libftdi);
    // No list is taken from the call, as what it would hold depends on what is plugged in.
    EXPECT_TRUE(USBListDevices(kControllerId, nullptr, nullptr));
    UnloadUSBDriver();
    set_usb_transport(UsbTransport::Automatic);
}

}  // namespace
