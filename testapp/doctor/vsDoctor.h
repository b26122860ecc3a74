// Why an interface is not listed, or does not open: what the library, the
// USB drivers and the system report, judged as a list of checks, each OK,
// WARN or FAIL with the one thing to do about it. Shared by vsctl doctor and
// the test program's chooser.
//
// gather() collects the facts; diagnose() judges them and touches nothing,
// so tests hand it facts of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vsPlatform.h"

namespace vsd {

enum class Verdict { Ok, Warn, Fail };
const char* verdict_word(Verdict verdict);  // "OK", "WARN", "FAIL"

struct Check {
    std::string name;     // what is checked, a fixed word for scripts: "settings_file"
    std::string subject;  // which one: a folder, a device, an interface; may be ""
    Verdict verdict = Verdict::Ok;
    std::string detail;  // what was found
    std::string remedy;  // for WARN and FAIL: the one thing to do
};

struct Report {
    std::vector<Check> checks;
    bool failed() const;  // any FAIL
};

// --- Facts ---------------------------------------------------------------------------

struct ScanFolder {
    std::string path;
    std::vector<std::string> loaded;                            // file names
    std::vector<std::pair<std::string, std::string>> refused;  // file name, reason
};

struct FileFacts {
    std::string path;  // "" when there is none
    bool exists = false;
    bool readable = false;
    bool writable = false;         // the file, or its folder when it does not exist
    std::string folder;            // where it is, or would be
};

struct TransportFacts {
    bool windows = false;
    bool libftdi_built = false;     // the satellite can use libftdi1
    std::string variable_value;     // of VS_USB_TRANSPORT; "" when unset
    std::string d2xx_name;          // "FTD2XX.dll", "libftd2xx.so"
    bool d2xx_found = false;
    std::string libftdi_name;       // "libftdi1.so.2"
    bool libftdi_found = false;
    std::string libftdi_version;    // "" when unknown
    std::string libusb_version;
};

struct D2xxDevice {
    std::string description;
    std::string serial;
    std::uint32_t id = 0;
    bool open_elsewhere = false;  // flag 1: another program holds it
};

struct OpenResult {
    std::string name;
    std::string satellite;  // module name, when it opened
    bool opened = false;
    std::string error;      // the code's message and the driver's reports
    std::string firmware;   // as the device reported it; "" when its satellite does not say
};

struct Facts {
    std::string library_file;
    std::string library_version;
    std::vector<ScanFolder> scan_folders;
    FileFacts settings;
    std::vector<std::string> settings_folders;  // searched, for a missing file
    std::string default_interface;
    FileFacts log;
    TransportFacts transport;
    bool linux_usb = false;  // the system's USB devices are listed below
    std::vector<vsp::UsbDevice> usb_devices;
    vsp::UserIdentity user;
    std::string udev_rule_name;  // "60-velospec.rules"
    std::string udev_rule;       // where it is installed; "" when it is not
    bool d2xx_listed = false;    // the listing below was made
    std::vector<D2xxDevice> d2xx_devices;
    bool listed = false;         // the library's query succeeded
    std::vector<std::string> interfaces;
    bool opened_each = false;    // open_results holds every interface
    std::vector<OpenResult> open_results;
};

// What the checks are made of; nothing but the facts themselves.
Report diagnose(const Facts& facts);

// Collects the facts through the library and the platform layer. With
// `open_each` every listed interface is opened (a USB controller powers up)
// and closed again as the settings say.
Facts gather(bool open_each);

// Satellite id (low 16 bits of a handle) and its module name when known.
std::string satellite_name(std::uint32_t handle);

// The report as text: one line per check, its remedy indented below.
std::string report_text(const Report& report);

}  // namespace vsd
