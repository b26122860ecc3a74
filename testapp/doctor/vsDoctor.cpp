/*
 * Turns the collected facts into an ordered list of checks and prints that list as aligned text.
 * diagnose() passes one Builder through the check functions in turn; each reads the facts and
 * appends its verdicts, and none looks at what an earlier one concluded. The order still matters,
 * because some remedies send the reader to the checks above. Nothing here opens a file, loads a
 * driver or calls the library, so equal facts give equal reports.
 */
#include "vsDoctor.h"

#include <algorithm>
#include <cstdio>

namespace vsd {

namespace {

// The separator goes in only once the text is non-empty, so {"a", "b"} gives "a, b" and an empty
// list gives "".
std::string joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// Four octal digits, zero-padded, as chmod takes them: 0x1B0 becomes "0660". snprintf cuts a
// longer value to the seven characters that fit.
std::string octal_mode(std::uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// Collects checks in the order they are added, which is the order of the printed report. ok()
// takes no remedy, while warn() and fail() require one, so a bad verdict cannot be added without
// saying what to do.
class Builder {
public:
    void ok(const char* name, const std::string& subject, const std::string& detail) {
        add(name, subject, Verdict::Ok, detail, {});
    }
    void warn(const char* name, const std::string& subject, const std::string& detail, const std::string& remedy) {
        add(name, subject, Verdict::Warn, detail, remedy);
    }
    void fail(const char* name, const std::string& subject, const std::string& detail, const std::string& remedy) {
        add(name, subject, Verdict::Fail, detail, remedy);
    }
    Report report;

private:
    void add(const char* name, const std::string& subject, Verdict verdict, const std::string& detail,
             const std::string& remedy) {
        report.checks.push_back(Check{name, subject, verdict, detail, remedy});
    }
};

// Adds one check for each folder, then one for the whole search. A refused file only makes its
// folder a warning; the failure is kept for the case where no folder loaded anything, since one
// loaded satellite is enough to go on with.
void satellite_checks(const Facts& f, Builder& b) {
    bool any_loaded = false;
    for (const ScanFolder& folder : f.scan_folders) {
        any_loaded = any_loaded || !folder.loaded.empty();
        std::vector<std::string> found;
        for (const std::string& file : folder.loaded) found.push_back("loaded " + file);
        for (const auto& [file, reason] : folder.refused) found.push_back("refused " + file + ": " + reason);
        // One refused file turns the folder into a warning even when others in it loaded. The
        // detail names them all, the remedy only the first.
        if (!folder.refused.empty()) {
            b.warn("satellite_folder", folder.path, joined(found, "; "),
                   "Replace or remove " + folder.refused.front().first + ": the library cannot use it.");
        } else {
            b.ok("satellite_folder", folder.path, found.empty() ? "no satellite here" : joined(found, "; "));
        }
    }
    if (any_loaded) {
        b.ok("satellites", "", "loaded");
    } else {
        b.fail("satellites", "",
               "no satellite loaded from the " + std::to_string(f.scan_folders.size()) + " folders searched",
               "Put the satellites (vsDAC*) in one of the folders searched, or name their folder with LibPath "
               "in the INTERFACE section of vsLibrary.ini.");
    }
}

// Judges the settings file by what its state costs: a missing file is fine because the defaults
// apply, an unreadable one fails, and one that can only be read is a warning. Existence is tested
// first, since a missing file also has readable false and would otherwise be reported as a
// failure.
void settings_checks(const Facts& f, Builder& b) {
    const FileFacts& s = f.settings;
    if (s.path.empty() || !s.exists) {
        b.ok("settings_file", "", "none found in " + joined(f.settings_folders) + "; the defaults apply");
    } else if (!s.readable) {
        b.fail("settings_file", s.path, "cannot be read",
               "Give your user read and write access to " + s.path + ".");
    } else if (!s.writable) {
        b.warn("settings_file", s.path, "readable, but cannot be written: the library cannot save what it learns",
               "Give your user write access to " + s.path + ".");
    } else {
        b.ok("settings_file", s.path, "readable and writable");
    }

    // Without a default name there is nothing to compare, so no default_interface check is added
    // at all.
    if (f.default_interface.empty()) return;
    // The name must match a listed one exactly, including case and spaces.
    const bool offered =
        std::find(f.interfaces.begin(), f.interfaces.end(), f.default_interface) != f.interfaces.end();
    if (offered) {
        b.ok("default_interface", f.default_interface, "listed");
    } else {
        b.warn("default_interface", f.default_interface,
               "the settings file names it as the default, but no satellite lists it; the first one listed is "
               "taken instead",
               "Connect and power that interface, or change Name in the INTERFACE section of " +
                   (s.path.empty() ? std::string("vsLibrary.ini") : s.path) + ".");
    }
}

// Problems with the log are warnings, not failures: they lose the log but do not keep an interface
// from being listed or opened.
void log_checks(const Facts& f, Builder& b) {
    const FileFacts& l = f.log;
    if (l.path.empty()) {
        b.warn("log_file", "", "no folder for the log can be written",
               "Make the program's folder, or your state folder (~/.local/state on Linux, %LOCALAPPDATA% on "
               "Windows), writable for your user.");
    } else if (!l.writable) {
        // For a file that does not exist yet, writable describes its folder, so the remedy names
        // the folder instead of the file.
        b.warn("log_file", l.path, "cannot be written: a log turned on would be lost",
               "Give your user write access to " + (l.exists ? l.path : l.folder) + ".");
    } else {
        b.ok("log_file", l.path, "writable");
    }
}

// Adds exactly one usb_transport check, following the order in which a driver is chosen: the
// platform or build first, then VS_USB_TRANSPORT, then whichever library was found, D2XX before
// libftdi1. Each early return ends the choice, so a later branch can rely on the earlier ones not
// applying.
void transport_checks(const Facts& f, Builder& b) {
    const TransportFacts& t = f.transport;
    std::string versions;
    // Gives for example "libftdi1.so.2 1.5, libusb 1.0.26"; a version that is unknown is left out
    // together with its punctuation.
    if (t.libftdi_found) {
        versions = t.libftdi_name + (t.libftdi_version.empty() ? "" : " " + t.libftdi_version);
        if (!t.libusb_version.empty()) versions += ", libusb " + t.libusb_version;
    }
    const std::string install_d2xx =
        t.windows ? "Install FTDI's D2XX driver package, which puts " + t.d2xx_name + " in the system folder."
                  : "Install FTDI's D2XX library (" + t.d2xx_name + ") where the loader finds it.";
    const std::string install_libftdi = "Install libftdi1: apt-get install libftdi1-2.";

    // With D2XX as the only possible driver the environment variable is not consulted, so its
    // value is not mentioned either.
    if (t.windows || !t.libftdi_built) {
        if (t.d2xx_found) {
            b.ok("usb_transport", "D2XX", t.d2xx_name + " found");
        } else {
            b.fail("usb_transport", "D2XX", t.d2xx_name + " not found: USB controllers cannot be listed",
                   install_d2xx);
        }
        return;
    }
    // A forced choice has no fallback: if D2XX is missing this fails even when libftdi1 was found,
    // which is why the remedy also offers to unset the variable.
    if (t.variable_value == "d2xx") {
        if (t.d2xx_found)
            b.ok("usb_transport", "D2XX", "chosen by VS_USB_TRANSPORT=d2xx; " + t.d2xx_name + " found");
        else
            b.fail("usb_transport", "D2XX", "chosen by VS_USB_TRANSPORT=d2xx, but " + t.d2xx_name + " is not found",
                   install_d2xx + " Or unset VS_USB_TRANSPORT.");
        return;
    }
    if (t.variable_value == "libftdi") {
        if (t.libftdi_found)
            b.ok("usb_transport", "libftdi1", "chosen by VS_USB_TRANSPORT=libftdi; " + versions);
        else
            b.fail("usb_transport", "libftdi1",
                   "chosen by VS_USB_TRANSPORT=libftdi, but " + t.libftdi_name + " is not found", install_libftdi);
        return;
    }
    // Reached only with the variable unset, empty or holding another word. The comparisons above
    // are exact, so "D2XX" in capitals ends up here too. The text is a prefix for whichever detail
    // follows, and is empty when there is nothing to ignore.
    const std::string ignored = t.variable_value.empty()
                                    ? std::string()
                                    : "VS_USB_TRANSPORT=" + t.variable_value + " is neither d2xx nor libftdi and is ignored; ";
    if (t.d2xx_found) {
        b.ok("usb_transport", "D2XX", ignored + t.d2xx_name + " found, so it is used");
    } else if (t.libftdi_found) {
        b.ok("usb_transport", "libftdi1", ignored + t.d2xx_name + " not found, so " + versions + " is used");
    } else {
        // Only libftdi1 is suggested, although either library would do, to keep to one remedy.
        b.fail("usb_transport", "", ignored + "neither " + t.d2xx_name + " nor " + t.libftdi_name +
                                        " is found: USB controllers cannot be listed",
               install_libftdi);
    }
}

// Follows each controller from the bus to its device node, the user's rights on that node and the
// kernel drivers bound to it. The missing rule is only a warning, because access may still be
// granted some other way; device_access decides that for each device.
void linux_usb_checks(const Facts& f, Builder& b) {
    if (f.udev_rule.empty()) {
        b.warn("udev_rule", f.udev_rule_name, "not installed: only root may open a controller",
               "Copy " + f.udev_rule_name + " to /etc/udev/rules.d, then run udevadm control --reload && "
               "udevadm trigger.");
    } else {
        b.ok("udev_rule", f.udev_rule_name, "installed as " + f.udev_rule);
    }
    if (f.usb_devices.empty()) {
        b.warn("usb_device", "", "no Velospec controller (7a3c:0001) on the USB bus",
               "Plug the controller in and switch it on; try another cable or port.");
        return;
    }
    for (const vsp::UsbDevice& d : f.usb_devices) {
        // Without a node there is no owner, mode or access to judge, so the remaining checks for
        // this device are skipped.
        if (d.node.empty()) {
            b.fail("usb_device", d.location, "on the bus, but it has no device node",
                   "Check that udev runs (systemctl status systemd-udevd), then plug the controller in again.");
            continue;
        }
        b.ok("usb_device", d.location, d.node);
        const std::string node = d.node + ": owner " + d.owner + ", group " + d.group + ", mode " +
                                 octal_mode(d.mode);
        // The measured access decides, and the group and rule only help to explain a refusal. A
        // user who can open the node gets OK whatever its mode says.
        if (d.accessible) {
            // Points out root because its access says nothing about what an ordinary user may do.
            b.ok("device_access", d.location, node + (f.user.administrator ? "; you are root" : ""));
        } else if (!d.in_group && d.group != "root") {
            b.fail("device_access", d.location,
                   node + "; " + f.user.name + " is not in the group " + d.group + " (in: " +
                       joined(f.user.groups) + ")",
                   "Add yourself to the group: sudo adduser " + f.user.name + " " + d.group +
                       ", then log out and in again.");
        } else if (f.udev_rule.empty()) {
            b.fail("device_access", d.location, node + "; " + f.user.name + " may not open it",
                   "Install the udev rule " + f.udev_rule_name + " (see udev_rule), then plug the controller "
                   "in again.");
        } else {
            b.fail("device_access", d.location, node + "; " + f.user.name + " may not read and write it",
                   "Check that " + f.udev_rule + " is the one udev applies (udevadm test), then plug the "
                   "controller in again.");
        }
        // usbfs is the kernel's own interface for programs that drive USB devices from user space,
        // so it is not counted as a driver in the way.
        std::vector<std::string> kernel;
        for (const std::string& driver : d.drivers)
            if (driver != "usbfs") kernel.push_back(driver);
        if (kernel.empty()) {
            b.ok("kernel_driver", d.location, "none bound");
        } else {
            // All the drivers are named in the detail, but the command unbinds the first one only.
            // For a device at 1-2 it writes "1-2:1.0", meaning configuration 1, interface 0.
            b.warn("kernel_driver", d.location, joined(kernel) + " holds the controller's interface",
                   "Unbind it: echo -n " + d.location + ":1.0 | sudo tee /sys/bus/usb/drivers/" + kernel.front() +
                       "/unbind (libftdi1 detaches it by itself; D2XX does not).");
        }
    }
}

// Runs only when the D2XX listing was made, so an empty list here means that no matching
// controller was found, not that nobody asked.
void d2xx_checks(const Facts& f, Builder& b) {
    if (f.d2xx_devices.empty()) {
        b.warn("d2xx_devices", "", "D2XX lists no Velospec controller",
               "Plug the controller in and switch it on; check in the Device Manager that it shows under USB "
               "controllers with FTDI's driver.");
        return;
    }
    for (const D2xxDevice& d : f.d2xx_devices) {
        const std::string subject = d.description + " S/N:" + d.serial;
        if (d.open_elsewhere)
            b.warn("d2xx_devices", subject, "opened by another program",
                   "Close the other program that uses the controller.");
        else
            b.ok("d2xx_devices", subject, "listed");
    }
}

// Comes last because its remedies refer to the checks above. A failed query ends it at once: the
// list of names would be empty for that reason alone, and a second failure would add nothing.
void interface_checks(const Facts& f, Builder& b) {
    if (!f.listed) {
        b.fail("interfaces", "", "the library's query for interfaces failed",
               "Fix the FAIL above; vsctl --log list shows the library's reasons.");
        return;
    }
    if (f.interfaces.empty()) {
        b.fail("interfaces", "", "none listed", "Fix the first FAIL or WARN above.");
    } else {
        b.ok("interfaces", "", joined(f.interfaces, "; "));
    }
    // The USB satellite names a controller whose strings it could not read
    // " S/N:" and the serial, which is empty too.
    for (const std::string& name : f.interfaces)
        if (name.rfind(" S/N:", 0) == 0)
            b.warn("interface_name", name, "a USB controller listed without its description and serial number",
                   "This user may not open the controller: see device_access.");
    // open_results stays empty unless the facts were gathered with every interface opened, and
    // then this loop adds nothing.
    for (const OpenResult& o : f.open_results) {
        if (o.opened)
            b.ok("interface_open", o.name,
                 "opens and answers" + (o.firmware.empty() ? "" : ", firmware " + o.firmware) + " (" + o.satellite +
                     ")");
        else
            b.fail("interface_open", o.name, "does not open: " + o.error,
                   "Switch the controller off and on, and check its cable; vsctl --log info \"" + o.name +
                       "\" shows every step.");
    }
}

}  // namespace

const char* verdict_word(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok: return "OK";
        case Verdict::Warn: return "WARN";
        case Verdict::Fail: return "FAIL";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "?";
}

// Warnings do not count, and a report without checks has not failed.
bool Report::failed() const {
    return std::any_of(checks.begin(), checks.end(), [](const Check& c) { return c.verdict == Verdict::Fail; });
}

// The two USB sections depend on what was gathered, not on the platform this code runs on, so
// facts for either system can be judged anywhere.
Report diagnose(const Facts& f) {
    Builder b;
    b.ok("library", f.library_file, "version " + f.library_version);
    satellite_checks(f, b);
    settings_checks(f, b);
    log_checks(f, b);
    transport_checks(f, b);
    if (f.linux_usb) linux_usb_checks(f, b);
    if (f.d2xx_listed) d2xx_checks(f, b);
    interface_checks(f, b);
    return b.report;
}

// Two passes: the first finds the longest check name, the second pads to it. With "settings_file"
// (13 characters) as the longest, every detail column starts at 6 + 13 + 2 = 21.
std::string report_text(const Report& report) {
    std::size_t width = 0;
    for (const Check& c : report.checks) width = std::max(width, c.name.size());
    std::string text;
    for (const Check& c : report.checks) {
        std::string line = verdict_word(c.verdict);
        // Pads the verdict to six characters. The longest word has four, so resize never cuts one
        // off; remedies are indented by the same six.
        line.resize(6, ' ');
        line += c.name;
        line.resize(6 + width + 2, ' ');
        if (!c.subject.empty()) line += c.subject + ": ";
        text += line + c.detail + "\n";
        if (!c.remedy.empty()) text += std::string(6, ' ') + "-> " + c.remedy + "\n";
    }
    return text;
}

}  // namespace vsd
