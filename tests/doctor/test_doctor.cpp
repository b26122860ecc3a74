// Each fault a user meets before the first interface is listed, as facts,
// and the check that must name it: its name and verdict, and a remedy.
#include <gtest/gtest.h>

#include <functional>

#include "vsDoctor.h"

namespace {

using vsd::Verdict;

// Builds the baseline that the tests start from: a complete set of facts in which no check should
// complain. Each test then spoils one aspect of its own copy and passes it to diagnose, so a new
// fact that diagnose judges needs a good value here, or unrelated tests will see an extra warning
// or failure.
vsd::Facts healthy(bool windows) {
    vsd::Facts f;
    f.library_file = windows ? "C:\\Program Files\\vsLibrary\\vsLibrary.dll" : "/usr/lib/x86_64-linux-gnu/libvsLibrary.so.1";
    f.library_version = "1.33.2.145";
    // The order matters to the fault table: folder 1 is the one holding a loaded satellite, and
    // folder 0 is where the refused one is added.
    f.scan_folders = {{"/opt/rig/", {}, {}}, {"/usr/lib/x86_64-linux-gnu/vsLibrary/", {"vsDACUSB.so"}, {}}};
    f.settings = {"/opt/rig/vsLibrary.ini", true, true, true, "/opt/rig/"};
    // This name has to match the entries in interfaces and open_results below. The fault row that
    // ends in VS000009 works only because no listed interface has that serial number.
    f.default_interface = "Velospec USB S/N:VS000001";
    f.log = {"/opt/rig/vsLibrary.txt", false, false, true, "/opt/rig/"};
    f.transport.windows = windows;
    // Each platform gets exactly one working driver path: D2XX on Windows, libftdi on Linux.
    // Removing that one is therefore enough to leave no transport.
    f.transport.libftdi_built = !windows;
    f.transport.d2xx_name = windows ? "FTD2XX.dll" : "libftd2xx.so";
    f.transport.d2xx_found = windows;
    f.transport.libftdi_name = "libftdi1.so.2";
    f.transport.libftdi_found = !windows;
    f.transport.libftdi_version = "1.5.0";
    f.transport.libusb_version = "1.0.26";
    if (windows) {
        f.d2xx_listed = true;
        f.d2xx_devices = {{"Velospec USB", "VS000001", 0x7A3C0001, false}};
    } else {
        f.linux_usb = true;
        vsp::UsbDevice d;
        d.location = "1-1";
        d.node = "/dev/bus/usb/001/002";
        d.owner = "root";
        d.group = "plugdev";
        // Octal 0660 gives read and write to owner and group and nothing to others, so ada, who is
        // not root, reaches the node through plugdev.
        d.mode = 0660;
        // Membership and access are separate facts, and nothing here derives one from the other. A
        // fault that takes the user out of the group has to clear both.
        d.in_group = true;
        d.accessible = true;
        f.usb_devices = {d};
        f.user = {"ada", {"ada", "plugdev"}, false};
        f.udev_rule_name = "60-velospec.rules";
        f.udev_rule = "/usr/lib/udev/rules.d/60-velospec.rules";
    }
    f.listed = true;
    f.interfaces = {"Velospec USB S/N:VS000001"};
    f.opened_each = true;
    // The last field is the version text that the healthy test later looks for in the detail of
    // interface_open.
    f.open_results = {{"Velospec USB S/N:VS000001", "vsDACUSB", true, "", "1.4"}};
    return f;
}

// Matches on name and verdict together, so a check that exists with another verdict counts as not
// found and gives null. When several checks share both, the first in report order is returned. The
// result belongs to the report and must not outlive it.
const vsd::Check* find(const vsd::Report& report, const std::string& name, Verdict verdict) {
    for (const vsd::Check& c : report.checks)
        if (c.name == name && c.verdict == verdict) return &c;
    return nullptr;
}
// The pointer points into the report: a temporary one would leave it dangling.
const vsd::Check* find(vsd::Report&& report, const std::string& name, Verdict verdict) = delete;

TEST(Doctor, AHealthySetupIsAllOk) {
    // Both platforms run on any host, because the platform is just a value in the facts.
    for (const bool windows : {false, true}) {
        const vsd::Report report = vsd::diagnose(healthy(windows));
        for (const vsd::Check& c : report.checks) {
            EXPECT_EQ(c.verdict, Verdict::Ok) << (windows ? "windows " : "linux ") << c.name << ": " << c.detail;
            EXPECT_TRUE(c.remedy.empty()) << c.name;
        }
        EXPECT_FALSE(report.failed());
        for (const char* name : {"library", "satellite_folder", "satellites", "settings_file", "default_interface",
                                 "log_file", "usb_transport", "interfaces", "interface_open"})
            EXPECT_TRUE(find(report, name, Verdict::Ok)) << name;
        // Comparing presence with the platform flag tests both directions: the check must appear
        // on Windows and must be missing, at least as Ok, on Linux. The device_access line below
        // does the reverse.
        EXPECT_EQ(find(report, "d2xx_devices", Verdict::Ok) != nullptr, windows);
        const vsd::Check* opened = find(report, "interface_open", Verdict::Ok);
        ASSERT_TRUE(opened);
        EXPECT_NE(opened->detail.find("1.4"), std::string::npos) << opened->detail;
        EXPECT_EQ(find(report, "device_access", Verdict::Ok) != nullptr, !windows);
    }
}

// One row of the table: a label for failure messages, the platform whose healthy facts to start
// from, the change to make, and the check and verdict that must result.
struct Fault {
    const char* what;
    bool windows;
    std::function<void(vsd::Facts&)> make;
    const char* check;
    Verdict verdict;
};

// Keeps the facts consistent when no interface is found: nothing listed means nothing could have
// been opened. The listed and opened_each flags stay true, so the facts describe a listing that
// ran and came back empty.
void not_listed(vsd::Facts& f) {
    f.interfaces.clear();
    f.open_results.clear();
}

// Each row names only the check that must report its fault. Other checks may complain as well, for
// example when not_listed also empties the interface list, and the test does not look at those.
const Fault kFaults[] = {
    {"a node the user cannot open", false,
     [](vsd::Facts& f) {
         f.usb_devices[0].in_group = false;
         f.usb_devices[0].accessible = false;
         f.open_results[0] = {"Velospec USB S/N:VS000001", "", false, "The library was unable to initiate", ""};
     },
     "device_access", Verdict::Fail},
    {"a controller listed without its strings", false,
     [](vsd::Facts& f) {
         f.usb_devices[0].accessible = false;
         // What remains of "Velospec USB S/N:VS000001" when both the description and the serial
         // number are empty. The opening result has to use the same shortened name.
         f.interfaces = {" S/N:"};
         f.open_results = {{" S/N:", "", false, "USB I/O serial number required", ""}};
     },
     "interface_name", Verdict::Warn},
    {"no udev rule", false, [](vsd::Facts& f) { f.udev_rule.clear(); }, "udev_rule", Verdict::Warn},
    {"no udev rule, so root alone opens it", false,
     [](vsd::Facts& f) {
         // The previous row clears the rule but leaves the node accessible, which is a warning.
         // Here the node also belongs to root's group and is closed to the user, so device_access
         // must fail.
         f.udev_rule.clear();
         f.usb_devices[0].group = "root";
         f.usb_devices[0].in_group = false;
         f.usb_devices[0].accessible = false;
     },
     "device_access", Verdict::Fail},
    {"a kernel driver bound", false, [](vsd::Facts& f) { f.usb_devices[0].drivers = {"ftdi_sio"}; },
     "kernel_driver", Verdict::Warn},
    {"no controller on the bus", false,
     [](vsd::Facts& f) {
         f.usb_devices.clear();
         not_listed(f);
     },
     "usb_device", Verdict::Warn},
    {"no driver library", false,
     [](vsd::Facts& f) {
         f.transport.libftdi_found = false;
         not_listed(f);
     },
     "usb_transport", Verdict::Fail},
    {"VS_USB_TRANSPORT=d2xx without D2XX", false, [](vsd::Facts& f) { f.transport.variable_value = "d2xx"; },
     "usb_transport", Verdict::Fail},
    {"no D2XX on Windows", true,
     [](vsd::Facts& f) {
         f.transport.d2xx_found = false;
         f.d2xx_listed = false;
         not_listed(f);
     },
     "usb_transport", Verdict::Fail},
    {"D2XX lists nothing", true, [](vsd::Facts& f) { f.d2xx_devices.clear(); }, "d2xx_devices", Verdict::Warn},
    {"no satellite in any searched folder", false,
     [](vsd::Facts& f) {
         // Only folder 1 had a loaded satellite, so emptying it leaves none in any folder.
         f.scan_folders[1].loaded.clear();
         not_listed(f);
     },
     "satellites", Verdict::Fail},
    {"a satellite refused", true, [](vsd::Facts& f) { f.scan_folders[0].refused = {{"vsDACOld.dll", "no VSInit"}}; },
     "satellite_folder", Verdict::Warn},
    {"nothing listed", true, not_listed, "interfaces", Verdict::Fail},
    {"a settings file naming a missing interface", false,
     [](vsd::Facts& f) { f.default_interface = "Velospec USB S/N:VS000009"; }, "default_interface", Verdict::Warn},
    {"a settings file that cannot be read", true, [](vsd::Facts& f) { f.settings.readable = false; },
     "settings_file", Verdict::Fail},
    {"a settings file that cannot be written", false, [](vsd::Facts& f) { f.settings.writable = false; },
     "settings_file", Verdict::Warn},
    {"a log folder that cannot be written", false, [](vsd::Facts& f) { f.log.writable = false; }, "log_file",
     Verdict::Warn},
    {"no log folder at all", true, [](vsd::Facts& f) { f.log = {}; }, "log_file", Verdict::Warn},
    {"a controller that does not answer", true,
     [](vsd::Facts& f) { f.open_results[0] = {"Velospec USB S/N:VS000001", "", false, "USB device read timeout.", ""}; },
     "interface_open", Verdict::Fail},
};

TEST(Doctor, EachFaultIsNamedWithItsRemedy) {
    for (const Fault& fault : kFaults) {
        // A fresh copy for every row keeps one fault from leaking into the next.
        vsd::Facts facts = healthy(fault.windows);
        fault.make(facts);
        const vsd::Report report = vsd::diagnose(facts);
        const vsd::Check* check = find(report, fault.check, fault.verdict);
        // A missing check ends the whole test at this row, since the lines below dereference the
        // pointer. The full report text is printed to show what was diagnosed instead.
        ASSERT_TRUE(check) << fault.what << "\n" << vsd::report_text(report);
        EXPECT_FALSE(check->remedy.empty()) << fault.what;
        // Only a Fail verdict has to mark the whole report as failed. For Warn rows nothing is
        // asserted, because another check may fail in the same report.
        if (fault.verdict == Verdict::Fail) {
            EXPECT_TRUE(report.failed()) << fault.what;
        }
        // The text names the check with its verdict and shows the remedy.
        const std::string text = vsd::report_text(report);
        // The two spaces are part of the expected layout, so changing the column gap in
        // report_text breaks this line.
        EXPECT_NE(text.find(std::string(vsd::verdict_word(fault.verdict)) + "  "), std::string::npos) << fault.what;
        EXPECT_NE(text.find("-> " + check->remedy), std::string::npos) << fault.what;
    }
}

TEST(Doctor, TheRemedyForAUserOutsideTheGroupNamesTheGroup) {
    vsd::Facts facts = healthy(false);
    facts.usb_devices[0].in_group = false;
    facts.usb_devices[0].accessible = false;
    const vsd::Report report = vsd::diagnose(facts);
    const vsd::Check* check = find(report, "device_access", Verdict::Fail);
    ASSERT_TRUE(check);
    // The user and group names come from the healthy facts, which shows that the remedy is filled
    // in from them and is not a fixed sentence.
    EXPECT_NE(check->remedy.find("adduser ada plugdev"), std::string::npos) << check->remedy;
}

TEST(Doctor, NoSettingsFileIsNoFault) {
    vsd::Facts facts = healthy(false);
    // Default facts stand for a missing file. The default interface is emptied too, because that
    // name would have come from the settings.
    facts.settings = {};
    facts.default_interface.clear();
    const vsd::Report report = vsd::diagnose(facts);
    EXPECT_TRUE(find(report, "settings_file", Verdict::Ok));
    // Without a configured name there is nothing to confirm, so no Ok may be reported. A check of
    // that name with another verdict would not be noticed here.
    EXPECT_FALSE(find(report, "default_interface", Verdict::Ok));
}

}  // namespace
