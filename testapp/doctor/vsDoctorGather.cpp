// The facts, from the library's exports, the platform layer, and the USB
// driver libraries loaded here the way the USB satellite loads them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vsDoctor.h"
#include "vsLibrary.h"
#include "vsSatellite.h"
#include "vsUsbProtocol.h"
#if VS_HAVE_LIBFTDI
#include "vsFtdiTransport.h"
#endif

namespace vsd {

namespace {

constexpr const char* kUdevRuleName = "60-velospec.rules";

// Keeps the trailing separator, so a file name can be appended directly: "/home/a/vs.ini" gives
// "/home/a/". A path without a separator gives "".
std::string folder_of(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && !vsp::is_separator(path[end - 1])) --end;
    return path.substr(0, end);
}

// Whether a new file can be made in `folder`: tried, since permission bits
// do not tell for root, network shares or read-only mounts.
bool folder_writable(const std::string& folder) {
    // An empty folder would put the probe in the current directory and answer for the wrong place.
    if (folder.empty()) return false;
    // Relies on `folder` ending in a separator, as folder_of() leaves it. The tick count makes it
    // unlikely that the name belongs to an existing file, which "wb" would empty.
    const std::string probe = folder + "vsDoctor-" + std::to_string(vsp::tick_ms()) + ".tmp";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file) return false;
    std::fclose(file);
    std::remove(probe.c_str());
    return true;
}

// The mode decides the side effects: "wb" would empty the file and "ab" could create it, so
// callers pass only modes that leave it as it is.
bool file_opens(const std::string& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Tries the file instead of reading its permission bits. For a file that does not exist, writable
// tells whether it could be created in its folder.
FileFacts file_facts(const std::string& path) {
    FileFacts f;
    f.path = path;
    f.folder = folder_of(path);
    // With no path all flags stay false, which diagnose() takes as "there is none".
    if (path.empty()) return f;
    f.exists = vsp::file_exists(path);
    f.readable = f.exists && file_opens(path, "rb");
    // "r+b" opens for writing without creating or truncating anything.
    f.writable = f.exists ? file_opens(path, "r+b") : folder_writable(f.folder);
    return f;
}

// Splits each folder's findings into lines and each line at its tabs: "loaded", tab, file name, or
// "refused", tab, file name, tab, reason. Lines without a tab or with another first word are
// skipped.
std::vector<ScanFolder> scan_folders() {
    std::vector<ScanFolder> folders;
    const std::uint32_t count = vsx_Scan_Folder_Count();
    for (std::uint32_t i = 0; i < count; ++i) {
        ScanFolder folder;
        folder.path = vsx_Scan_Folder(i);
        const std::string findings = vsx_Scan_Folder_Findings(i);
        std::size_t start = 0;
        while (start < findings.size()) {
            std::size_t end = findings.find('\n', start);
            // The last line may lack its newline. Setting start to end + 1 then goes past the end
            // and stops the loop.
            if (end == std::string::npos) end = findings.size();
            const std::string line = findings.substr(start, end - start);
            start = end + 1;
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string what = line.substr(0, tab);
            const std::string rest = line.substr(tab + 1);
            // When the reason is missing this is npos, and substr(0, npos) then takes the whole
            // rest as the file name.
            const std::size_t reason = rest.find('\t');
            if (what == "loaded") folder.loaded.push_back(rest);
            if (what == "refused")
                folder.refused.emplace_back(rest.substr(0, reason),
                                            reason == std::string::npos ? "" : rest.substr(reason + 1));
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

// The cast checks nothing: Function has to match the real signature and calling convention of the
// export. Callers test the result for null before using it.
template <typename Function>
Function symbol(vsp::Module module, const char* name) {
    return reinterpret_cast<Function>(vsp::module_symbol(module, name));
}

// Asks the driver for its device list in the two steps D2XX requires: the first call builds the
// list and returns its length, the second copies it out. A missing entry point, an error or no
// devices all give an empty result.
std::vector<D2xxDevice> d2xx_listing(vsp::Module module) {
    namespace d2 = vs::d2xx;
    std::vector<D2xxDevice> devices;
    const auto create = symbol<d2::FT_CreateDeviceInfoList_t>(module, "FT_CreateDeviceInfoList");
    const auto get = symbol<d2::FT_GetDeviceInfoList_t>(module, "FT_GetDeviceInfoList");
    std::uint32_t count = 0;
    if (!create || !get || create(&count) != d2::kOk || count == 0) return devices;
    std::vector<d2::DeviceInfo> list(count);
    if (get(list.data(), &count) != d2::kOk) return devices;
    // The second call writes its own count back. Taking the smaller of the two drops entries that
    // were not filled in and never goes past what was allocated.
    list.resize(std::min<std::size_t>(count, list.size()));
    for (const d2::DeviceInfo& info : list) {
        if (info.ID != vs::usb::kControllerId) continue;
        D2xxDevice d;
        // The search for the terminator is bounded by the array, so a text that fills it
        // completely is still read within its limits.
        d.description.assign(info.Description, std::find(std::begin(info.Description), std::end(info.Description), '\0'));
        d.serial.assign(info.SerialNumber, std::find(std::begin(info.SerialNumber), std::end(info.SerialNumber), '\0'));
        d.id = info.ID;
        d.open_elsewhere = (info.Flags & 1u) != 0;
        devices.push_back(d);
    }
    return devices;
}

// Loading a library is itself the test of whether it is found. Each module is released again here,
// so everything taken from it has to be copied first.
void transport_facts(Facts& f) {
    TransportFacts& t = f.transport;
#if defined(_WIN32)
    t.windows = true;
#endif
    t.libftdi_built = VS_HAVE_LIBFTDI != 0;
    if (const char* value = std::getenv(vs::usb::kTransportVariable)) t.variable_value = value;
    t.d2xx_name = vsp::d2xx_library_name();
    if (vsp::Module d2xx = vsp::load_module(t.d2xx_name)) {
        t.d2xx_found = true;
        // Only Windows needs the list from D2XX; elsewhere the devices come from the system's USB
        // bus.
        if (t.windows) {
            f.d2xx_listed = true;
            f.d2xx_devices = d2xx_listing(d2xx);
        }
        // Must follow the listing, which calls functions inside this module.
        vsp::free_module(d2xx);
    }
#if VS_HAVE_LIBFTDI
    t.libftdi_name = vs::ftdi::kLibraryName;
    if (vsp::Module ftdi = vsp::load_module(t.libftdi_name)) {
        t.libftdi_found = true;
        // decltype takes only the function's type from the header, so the program needs no link to
        // libftdi1 and still runs where it is not installed.
        if (const auto version = symbol<decltype(&::ftdi_get_library_version)>(ftdi, "ftdi_get_library_version"))
            t.libftdi_version = version().version_str ? version().version_str : "";
        if (const auto version = symbol<decltype(&::libusb_get_version)>(ftdi, "libusb_get_version")) {
            const libusb_version* v = version();
            t.libusb_version = std::to_string(v->major) + "." + std::to_string(v->minor) + "." +
                               std::to_string(v->micro);
        }
        vsp::free_module(ftdi);
    }
#endif
}

// The code's message and the satellite's reports, on one line.
std::string open_error(vs_Result code) {
    std::string text = vs_Char_Error_String(code);
    // Takes reports until none are left. The limit of 100 ends the loop even if the count never
    // falls to zero.
    for (int i = 0; i < 100 && vs_Num_Driver_Errors() > 0; ++i) {
        const char* report = vs_Last_Driver_Error();
        if (!report) break;
        text += std::string("; ") + report;
    }
    // Drops carriage returns and turns line feeds into spaces, so "a\r\nb" becomes "a b" and the
    // report keeps one line for each detail.
    std::string line;
    for (const char c : text)
        if (c != '\r') line += c == '\n' ? ' ' : c;
    return line;
}

}  // namespace

std::string satellite_name(std::uint32_t handle) {
    // The upper half is masked off before the comparison: 0x00030002 is looked up as 2. An id that
    // matches neither constant is shown by its number.
    const std::uint32_t id = handle & 0xFFFFu;
    switch (id) {
        case VS_SATELLITE_ID_DUMMY: return "vsDACDummy";
        case VS_SATELLITE_ID_USB: return "vsDACUSB";
        default: return "satellite " + std::to_string(id);
    }
}

// Queries first, because the count and names read next are the result of that query. Opening
// interfaces is left to the end, after the files, drivers and devices have been examined.
Facts gather(bool open_each) {
    Facts f;
    f.library_file = vsx_Library_File();
    f.library_version = vs_Library_Version_Str();

    char first[256];
    // A missing settings file still leaves a usable list.
    const vs_Result query = vs_Query_IO(0, first, sizeof first);
    f.listed = query == vs_No_Error || query == vs_Err_File_Not_Found;
    if (f.listed) {
        const std::uint32_t count = vs_Count_IO();
        // Interface numbers start at 1, so the last one equals the count. A null name ends the
        // list early.
        for (std::uint32_t i = 1; i <= count; ++i) {
            const char* name = vs_Name_IO(i);
            if (!name) break;
            f.interfaces.emplace_back(name);
        }
    }
    f.scan_folders = scan_folders();

    f.settings = file_facts(vsx_Settings_File());
    f.settings_folders = vsp::settings_folders();
    f.default_interface = vsx_Default_IO_Name();
    f.log = file_facts(vsx_Log_File());

    transport_facts(f);
    f.linux_usb = !f.transport.windows;
    if (f.linux_usb) {
        // The upper 16 bits are the vendor and the lower 16 the product: 0x7A3C0001 splits into
        // 0x7A3C and 0x0001.
        f.usb_devices = vsp::usb_devices(static_cast<std::uint16_t>(vs::usb::kControllerId >> 16),
                                         static_cast<std::uint16_t>(vs::usb::kControllerId & 0xFFFFu));
        f.user = vsp::current_user();
        f.udev_rule_name = kUdevRuleName;
        f.udev_rule = vsp::installed_udev_rule(kUdevRuleName);
    }

    // Opening needs names from a successful query; after a failed one opened_each stays false.
    if (open_each && f.listed) {
        f.opened_each = true;
        for (const std::string& name : f.interfaces) {
            OpenResult o;
            o.name = name;
            const vs_Result result = vs_Open_IO(0, name.c_str());
            o.opened = result == vs_No_Error;
            if (o.opened) {
                // The handle and firmware belong to the interface just opened, so both are read
                // before it is closed. If the handle cannot be read the satellite name stays
                // empty, but the interface still counts as opened.
                std::uint32_t handle = 0;
                if (vs_Get_Handle(&handle) == vs_No_Error) o.satellite = satellite_name(handle);
                o.firmware = vsx_Firmware_Version();
                // Closed before the next one is opened, and only after a successful open.
                vs_Close_IO();
            } else {
                o.error = open_error(result);
            }
            f.open_results.push_back(o);
        }
    }
    return f;
}

}  // namespace vsd
