/*
 * Keeps the list of Velospec USB controllers and carries out the operations a host calls on them.
 * QueryInterfaces scans the bus, and DeviceFound turns each device into a record whose function
 * pointers lead to the operations here. Init selects a record by handle, opens and starts its
 * controller; the other operations take no handle and act on the selected record, sat().current. A
 * timer runs KeepAliveTick, which pings idle open controllers and closes those that fail. Initiate
 * starts that timer, and Terminate stops it before closing the controllers and dropping the
 * records.
 */
#include "vsUsbInterfaces.h"

#include <map>
#include <string>

#include "vsCalibration.h"
#include "vsHandles.h"
#include "vsPlatform.h"
#include "vsRecords.h"
#include "vsUsbLog.h"
#include "vsUsbProtocol.h"

namespace vs::usb {
namespace {

constexpr std::uint16_t kDefaultLines = 1200;
// With the 1000 ms below, a controller left alone is pinged at the first tick after its idle
// second, so roughly 1000 to 1200 ms after its last use.
constexpr std::uint32_t kKeepAlivePeriodMs = 200;
constexpr std::uint64_t kIdleBeforePingMs = 1000;
// At one poll every 25 ms, this allows about 160 power checks before Init gives up.
constexpr std::uint64_t kPowerWaitMs = 4000;
constexpr std::uint32_t kPowerPollMs = 25;
constexpr std::uint32_t kReadyWaitMs = 1000;
constexpr std::int32_t kMaxInterfaces = 256;  // the handle holds an 8-bit index
// DeviceFound joins description and serial with this mark and Init splits the name at it, so both
// must use the same text.
constexpr const char* kSerialMark = " S/N:";

struct Satellite {
    core::RecordList records;  // in discovery order
    // The record that the operations without a handle work on; null when none is selected. It
    // points into records, so it must be reset whenever they are cleared.
    VSInterface* current = nullptr;
    core::ErrorStack errors;
    std::map<std::uint32_t, std::string> firmware;  // of each open controller, by handle
    // Owns the characters FirmwareVersion returns, so that text stays valid until the next call of
    // FirmwareVersion.
    std::string firmware_reply;                       // the text last handed out
    // One buffer for all controllers, overwritten by each Init.
    std::uint8_t header[kHeaderSize] = {};
    std::uintptr_t timer = 0;
};

Satellite& sat() {
    static Satellite s;
    return s;
}

std::int64_t now() { return static_cast<std::int64_t>(vsp::tick_ms()); }

std::string name_of(const VSInterface* r) { return r && r->Name ? r->Name : ""; }

Device device_of(const VSInterface* r) { return static_cast<Device>(r->DeviceHandle); }

// For fixed texts. Lines that have to be put together test log_on() themselves, so no string is
// built while logging is off.
void log(std::uint32_t level, const char* text) {
    if (log_on()) DebugLog(level, text);
}

// --- Error stack ------------------------------------------------------------------

void push_error(const char* text) { sat().errors.push(text); }

void clear_errors() { sat().errors.clear(); }

// --- The list ---------------------------------------------------------------------

VSInterface* at(std::int32_t index) { return sat().records.at(index); }

VSInterface* AppendNewInterface(std::uint16_t satellite_id) {
    if (log_on()) DebugLog(VS_LOG_CALL, "AppendNewInterface(Lib:" + std::to_string(satellite_id) + ")");
    return sat().records.append(satellite_id);
}

void ZeroInterfaceCount() {
    log(VS_LOG_CALL, "ZeroInterfaceCount()");
    sat().records.clear();
    // The selection and the firmware texts belong to records that are now gone, so they go with
    // them.
    sat().current = nullptr;
    sat().firmware.clear();
}

VSInterface* FindInterfaceFromHandle(std::uint32_t handle) {
    if (log_on()) DebugLog(VS_LOG_CALL, "FindInterfaceFromHandle(Handle:" + std::to_string(handle) + ")");
    VSInterface* r = sat().records.find(handle);
    if (r && log_on()) DebugLog(VS_LOG_VERB, log_prefix() + " interface structure found, it's " + name_of(r));
    return r;
}

// --- Record operations ---------------------------------------------------------------

std::uint32_t Close();

// Reports a failed start-up step, closes the controller again and fails.
std::uint32_t fail_init(VSInterface* r, const char* what) {
    // Close acts on sat().current, which Init has already set to r, and clears its device handle;
    // the report therefore comes first.
    USBError(device_of(r), name_of(r) + what);
    Close();
    return vs_Err_IO_Init_Failed;
}

// Opens the device if needed, powers it up, waits for power, then checks the connection and reads
// the firmware version before setting voltages to 0. A failure in any of these goes through
// fail_init. Reading the header and the steps after it only report their failures, and Init still
// succeeds.
std::uint32_t Init(std::uint32_t handle) {
    if (log_on()) DebugLog(VS_LOG_CALL, "Init(Handle:" + std::to_string(handle) + ")");
    // The record is selected before anything is tried, so an unknown handle leaves no record
    // selected.
    VSInterface* r = sat().current = FindInterfaceFromHandle(handle);
    if (!r) {
        log(VS_LOG_ERRO, "Invalid interface handle sent to Init.");
        return vs_Err_IO_Init_Failed;
    }
    const std::string name = name_of(r);
    // A record already open keeps its device but goes through the whole start-up again.
    if (r->Open) {
        if (log_on()) DebugLog(VS_LOG_INFO, "Reopening " + name);
    } else {
        if (log_on()) DebugLog(VS_LOG_INFO, "Opening " + name);
        const std::size_t mark = name.find(kSerialMark);
        if (mark == std::string::npos) {
            if (log_on()) DebugLog(VS_LOG_ERRO, "Invalid device description string " + name);
            return vs_Err_IO_Init_Failed;
        }
        const std::string description = name.substr(0, mark);
        // The name "X S/N:12" has its mark at 1; the mark is 5 long, so the description is "X" and
        // the serial starts at 6, "12".
        const std::string serial = name.substr(mark + std::char_traits<char>::length(kSerialMark));
        Device device = VeloOpenController(description, serial);
        if (!device) {
            USBError(nullptr, name + " didn't return a valid handle.");
            return vs_Err_IO_Init_Failed;
        }
        // Stored before the start-up steps, because the Close in fail_init finds the device to
        // power down through the record.
        r->DeviceHandle = device;
    }
    Device device = device_of(r);

    if (log_on()) DebugLog(VS_LOG_VERB, "Requesting power up " + name);
    if (!VeloPowerUp(device)) return fail_init(r, " failed power up; closing.");

    vsp::sleep_ms(0);
    const std::uint64_t start = vsp::tick_ms();
    if (log_on()) DebugLog(VS_LOG_VERB, "Power check for " + name);
    for (;;) {
        bool powered = false;
        // A failed poll ends Init at once; a poll that works but reports no power is repeated.
        if (!VeloPollPower(device, powered)) return fail_init(r, " failed power check; closing.");
        if (powered) break;
        // Checked after the poll, so power seen on a late poll still counts. The limit is strict:
        // Init fails at the first unpowered poll more than 4000 ms after the start.
        if (vsp::tick_ms() - start > kPowerWaitMs) return fail_init(r, " power check timeout; closing.");
        vsp::sleep_ms(kPowerPollMs);
    }

    if (log_on()) DebugLog(VS_LOG_VERB, "Checking connection loopback for " + name);
    if (!VeloPollMonoOn(device)) return fail_init(r, " Velospec not connected to the controller, closing.");

    if (log_on()) DebugLog(VS_LOG_VERB, "Checking firmware version for " + name);
    std::string firmware;
    if (!VeloGetVersion(device, firmware)) return fail_init(r, " failed to report its firmware version, closing.");

    if (log_on()) DebugLog(VS_LOG_VERB, "Setting boot up paramteres for " + name);
    if (!VeloSetVoltages(device, 0, 0, 0)) return fail_init(r, " failed to set boot up vltages, closing.");

    if (log_on()) DebugLog(VS_LOG_VERB, "Attempting parameters query on " + name);
    std::uint8_t (&header)[kHeaderSize] = sat().header;
    if (VeloReadHeader(device, header)) {
        // Low byte first: 0xB0 and 0x04 give 0x04B0, which is 1200 lines.
        r->Calibration.Lines =
            static_cast<std::uint16_t>(header[kHeaderLinesLow] | (header[kHeaderLinesHigh] << 8));
    } else {
        // The shared buffer may still hold another controller's header, so the slit bytes read
        // below are set as well as the line count; both slits then count as driven.
        r->Calibration.Lines = kDefaultLines;
        header[kHeaderInSlitKind] = kDrivenSlit;
        header[kHeaderOutSlitKind] = kDrivenSlit;
        USBError(device, "Failed parameters query on " + name + " using 1200 lines defaults.");
    }
    if (log_on()) {
        DebugLog(VS_LOG_VERB, "Parameters query sucess " + name);
        DebugLog(VS_LOG_VERB, "Initiating default settings for " + name);
    }
    // Lines has to be set by now, as it is in DeviceFound before the same call.
    core_Calc_Default_Velospec_Params_From_Lines(r->Calibration);
    r->Calibration.InSlitDriven = header[kHeaderInSlitKind] == kDrivenSlit;
    r->Calibration.OutSlitDriven = header[kHeaderOutSlitKind] == kDrivenSlit;

    if (!VeloShutSlits(device, false)) USBError(device, "Failed unsetting shutter mode on slits.");
    if (!VeloShutGrating(device, false)) USBError(device, "Failed unsetting shutter mode on grating.");
    if (!VeloPollReadyTimeout(device, kReadyWaitMs))
        USBError(device, "The Velospec monochromator hardware ready flag was not set.");
    // Compared as exact text; another version is reported but still accepted.
    if (firmware != "1.4" && firmware != "1.2")
        USBError(device, "This library is designed for USB Velospec firmware V1.4, yours reports V" + firmware);

    // Set only after the start-up steps, since KeepAliveTick skips records that are not open and
    // so sends no ping into a first start-up.
    r->Open = 1;
    sat().firmware[r->Handle] = firmware;
    VeloPing(device);
    // Starts the idle time that KeepAliveTick measures.
    r->LastActivityTick = now();
    return vs_No_Error;
}

// Closes the selected record, so callers that mean another one must set sat().current first. It
// returns vs_No_Error even with nothing selected, and the record stays selected afterwards.
std::uint32_t Close() {
    log(VS_LOG_CALL, "Close()");
    VSInterface* r = sat().current;
    if (!r) {
        USBError(nullptr, "No interface selected.");
        return vs_No_Error;
    }
    if (log_on()) DebugLog(VS_LOG_INFO, "Closing interface " + name_of(r));
    // A record that was never opened has no device and only gets its fields reset. The result of
    // the power down is not looked at, so the device is closed either way.
    if (Device device = device_of(r)) {
        log(VS_LOG_VERB, "USB I/O driver calling for power down on device handle.");
        VeloPowerDown(device);
        r->LastActivityTick = now();
        log(VS_LOG_VERB, "USB I/O driver calling for close on device handle.");
        VeloCloseController(device);
    }
    r->DeviceHandle = nullptr;
    r->Open = 0;
    sat().firmware.erase(r->Handle);
    return vs_No_Error;
}

// The current record with a device, or null after logging why not.
VSInterface* device_record(const char* operation) {
    VSInterface* r = sat().current;
    if (!r) {
        if (log_on()) DebugLog(VS_LOG_WARN, std::string(operation) + " has no selected interface");
        return nullptr;
    }
    // A selected but closed record also gives null, in this case without a log line.
    return r->DeviceHandle ? r : nullptr;
}

std::uint32_t Set_Params(double in_slit, double grating, double out_slit) {
    log(VS_LOG_CALL, "Set_Params()");
    VSInterface* r = device_record("Set_Params");
    if (!r) return vs_Err_IO_Not_Initiated;
    if (!VeloSetVoltages(device_of(r), in_slit, grating, out_slit)) return vs_Err_Analogue_Write;
    // Reached only when the voltages were written; Get_Ready and shut restart the idle time
    // whether or not their command succeeded.
    r->LastActivityTick = now();
    return vs_No_Error;
}

// The order of the outputs is grating, in slit, out slit, unlike Set_Params and VeloPollReady,
// which put the in slit first. Each pointer may be null, and none is written when the poll fails.
std::uint32_t Get_Ready(std::uint32_t* grating, std::uint32_t* in_slit, std::uint32_t* out_slit) {
    log(VS_LOG_CALL, "Get_Ready()");
    VSInterface* r = device_record("Get_Ready");
    if (!r) return vs_Err_IO_Not_Initiated;
    bool in = false, g = false, out = false;
    const bool polled = VeloPollReady(device_of(r), in, g, out);
    r->LastActivityTick = now();
    if (!polled) return vs_Err_IO_Not_Initiated;
    if (grating) *grating = g ? 1 : 0;
    if (in_slit) *in_slit = in ? 1 : 0;
    if (out_slit) *out_slit = out ? 1 : 0;
    return vs_No_Error;
}

// Shared body of the four Shut_ operations: `send` is the protocol call to make, `operation` its
// name in the log. Any flag other than 0 counts as true.
std::uint32_t shut(const char* operation, bool (*send)(Device, bool), std::uint32_t flag) {
    if (log_on()) DebugLog(VS_LOG_CALL, std::string(operation) + "()");
    VSInterface* r = device_record(operation);
    if (!r) return vs_Err_IO_Not_Initiated;
    const bool sent = send(device_of(r), flag != 0);
    r->LastActivityTick = now();
    return sent ? vs_No_Error : vs_Err_IO_Not_Initiated;
}

std::uint32_t Shut_In_Slit(std::uint32_t flag) { return shut("Shut_In_Slit", VeloShutInSlit, flag); }
std::uint32_t Shut_Grating(std::uint32_t flag) { return shut("Shut_Grating", VeloShutGrating, flag); }
std::uint32_t Shut_Out_Slit(std::uint32_t flag) { return shut("Shut_Out_Slit", VeloShutOutSlit, flag); }
std::uint32_t Shut_Both_Slits(std::uint32_t flag) { return shut("Shut_Both_Slits", VeloShutSlits, flag); }

// The controller has no switchable control: nothing is ever sent.
std::uint32_t Switch_Control(std::uint32_t flag) {
    log(VS_LOG_CALL, flag == 1 ? "Switch_Control(True)" : "Switch_Control(False)");
    VSInterface* r = device_record("Switch_Control");
    // An open controller gets an error too, only a different one from a record without a device.
    return r ? vs_Err_IO_Start_Failed : vs_Err_IO_Not_Initiated;
}

std::uint32_t Num_Driver_Errors() { return sat().errors.count(); }

const char* Last_Driver_Error() { return sat().errors.pop(); }

// An unknown handle clears the selection, so later operations answer vs_Err_IO_Not_Initiated until
// another handle is selected.
std::uint32_t Select_Handle(std::uint32_t handle) {
    sat().current = FindInterfaceFromHandle(handle);
    return sat().current ? vs_No_Error : vs_Err_IO_Init_Failed;
}

std::uint32_t Setting(const char*, const char*, char**) { return vs_No_Error; }

// --- Discovery ------------------------------------------------------------------------

void DeviceFound(const char* description, const char* serial, std::uint32_t, std::uint32_t, void*) {
    log(VS_LOG_CALL, "DeviceFound()");
    if (log_on()) DebugLog(VS_LOG_INFO, std::string("Adding device ") + description + ", serial number " + serial);
    // With 256 records, indexes 0 to 255 are used up, so the 257th device is dropped.
    if (sat().records.count() >= kMaxInterfaces) {
        log(VS_LOG_WARN, "Too many USB Velospec devices; this one is left out.");
        return;
    }
    VSInterface* r = AppendNewInterface(kSatelliteId);
    if (!r) return;
    SetInterfaceName(r, (std::string(description) + kSerialMark + serial).c_str());
    r->Open = 0;
    r->Calibration.Lines = kDefaultLines;
    if (log_on()) DebugLog(VS_LOG_INFO, "Setting up " + name_of(r));
    core_Calc_Default_Velospec_Params_From_Lines(r->Calibration);
    log(VS_LOG_VERB, "Populating calls in new interface structure.");
    r->ShutGrateWithBothSlits = 0;
    // The same functions go into every record. Apart from Init and Select_Handle, which take a
    // handle, they do not know which record they were called through, so the host must select the
    // record first.
    r->IInit = Init;
    r->IClose = Close;
    r->ISwitch_Control = Switch_Control;
    r->IGet_Ready = Get_Ready;
    r->IShut_In_Slit = Shut_In_Slit;
    r->IShut_Grating = Shut_Grating;
    r->IShut_Out_Slit = Shut_Out_Slit;
    r->IShut_Both_Slits = Shut_Both_Slits;
    r->INum_Driver_Errors = Num_Driver_Errors;
    r->ILast_Driver_Error = Last_Driver_Error;
    r->ISelect_Handle = Select_Handle;
    r->ISet_Params = Set_Params;
    r->ISetting = Setting;
    r->ParamsReported = 1;
}

void TermInterfaces() {
    log(VS_LOG_CALL, "TermInterfaces()");
    for (std::int32_t i = 0; i < sat().records.count(); ++i) {
        // Close has no parameter for the record, so each one is selected in turn. This must come
        // before the list is cleared, which would lose the device handles.
        sat().current = at(i);
        Close();
    }
    ZeroInterfaceCount();
    // Comes last so that errors reported while closing are dropped too.
    clear_errors();
}

// --- Keep-alive ------------------------------------------------------------------------

// Pings every open controller idle for more than a second; one that does not
// take the ping is closed.
void KeepAliveTick(std::uintptr_t) {
    // QueryInterfaces sets this flag while it clears and rebuilds the list walked below.
    if (keepalive_busy()) return;
    const std::uint64_t tick = vsp::tick_ms();
    for (VSInterface* r = sat().records.first(); r; r = r->Next) {
        if (!r->Open) continue;
        // With the last activity at 5000, a tick at 6000 is exactly 1000 ms later and still
        // skipped; one at 6200 sends the ping.
        if (tick - static_cast<std::uint64_t>(r->LastActivityTick) <= kIdleBeforePingMs) continue;
        if (!VeloPing(device_of(r))) {
            // Close works on the selected record, so r is selected for the call and the host's own
            // selection is put back. Close leaves r in the list, so r->Next can still be followed.
            VSInterface* remembered = sat().current;
            sat().current = r;
            Close();
            sat().current = remembered;
        }
        r->LastActivityTick = static_cast<std::int64_t>(tick);
    }
}

}  // namespace

// --- Exports' work ---------------------------------------------------------------------

void Initiate() {
    set_log_prefix("vsDACUSB  ");
    log(VS_LOG_CALL, "vsInitiate()");
    // Begins from an empty list, before the timer can call KeepAliveTick.
    TermInterfaces();
    sat().timer = vsp::set_timer(kKeepAlivePeriodMs, KeepAliveTick);
}

void Terminate() {
    log(VS_LOG_CALL, "vsTerminate()");
    // The timer goes first, because its tick walks the records that TermInterfaces drops.
    if (sat().timer) vsp::kill_timer(sat().timer);
    sat().timer = 0;
    TermInterfaces();
}

std::uint32_t QueryInterfaces() {
    // Holds off the keep-alive until the scan is over; every way out of this function must clear
    // it again.
    set_keepalive_busy(true);
    log(VS_LOG_CALL, "QueryInterfaces()");
    log(VS_LOG_INFO, "Pinging open interfaces and entering ping pause mode.");
    for (std::int32_t i = 0; i < sat().records.count(); ++i) {
        VSInterface* r = at(i);
        if (!r) {
            if (log_on()) DebugLog(VS_LOG_ERRO, "Interface " + std::to_string(i) + " can't be retrieved");
        } else if (r->Open) {
            if (log_on()) DebugLog(VS_LOG_VERB, "Pinging " + name_of(r));
            // Gives open controllers a fresh ping, since none comes from the timer during the
            // scan.
            VeloPing(device_of(r));
            r->LastActivityTick = now();
        } else if (log_on()) {
            DebugLog(VS_LOG_VERB, "Interface " + name_of(r) + " is closed");
        }
    }
    log(VS_LOG_VERB, "Resetting interface setup ready for rescan.");
    // Records from the previous scan end here, so a host must fetch its interfaces again with
    // GetInterface and not keep old pointers.
    ZeroInterfaceCount();
    log(VS_LOG_VERB, "Clean up error handling ready for rescan.");
    clear_errors();
    // Installed after the clearing and before the scan, so that errors reported during the scan
    // reach the fresh stack.
    set_error_hook(push_error);
    log(VS_LOG_INFO, "Scanning for USB Velospec devices.");
    const bool listed = VeloListControllers(DeviceFound, nullptr);
    set_keepalive_busy(false);
    return listed ? vs_No_Error : vs_Err_Driver_Not_Initiated;
}

std::int32_t CountInterfaces() {
    log(VS_LOG_CALL, "InterfaceCount()");
    return sat().records.count();
}

VSInterface* GetInterface(std::int32_t index) {
    if (log_on()) DebugLog(VS_LOG_VERB, "GetInterface(Index:" + std::to_string(index) + ")");
    VSInterface* r = at(index);
    if (r && log_on()) DebugLog(VS_LOG_VERB, "Interface structure retrieved:" + name_of(r));
    return r;
}

const char* FirmwareVersion(std::uint32_t handle) {
    const auto found = sat().firmware.find(handle);
    // Copied out of the map, so the returned text survives a Close that erases the entry. An
    // unknown or closed handle gives an empty string, not null.
    sat().firmware_reply = found == sat().firmware.end() ? std::string() : found->second;
    return sat().firmware_reply.c_str();
}

void SetDebug(DebugSink sink) {
    // Goes to the sink in use so far, before it is replaced.
    if (log_on()) DebugLog(VS_LOG_CALL, "SetDebug(Callback:" + hex_address(reinterpret_cast<const void*>(sink)) + ")");
    if (!sink) {
        set_log_sink(nullptr);
        return;
    }
    if (log_on()) {
        try {
            // Calls the new sink directly, before it is installed; if it throws, the earlier sink
            // stays in place. With logging off, the sink is installed without this trial.
            sink(VS_LOG_INFO, (log_prefix() + "  - Setting satellite debug callback.").c_str());
        } catch (...) {
            return;  // a sink that fails its first line is not installed
        }
    }
    set_log_sink(sink);
}

void prepare_state() {
    // The first call builds the static state. Unload calls this from its constructor, and statics
    // are destroyed in reverse order of completion, so the state still exists when
    // release_at_unload runs.
    sat();
    log_on();
    keepalive_busy();
}

void release_at_unload() {
    // The timer must stop before the records go, as in Terminate. Unlike Terminate, this does not
    // call Close for each record.
    if (sat().timer) vsp::kill_timer(sat().timer);
    sat().timer = 0;
    set_log_sink(nullptr);  // the library's sink may be gone already
    set_error_hook(nullptr);
    sat().current = nullptr;
    // Logs its own call, which is why the sink is removed above.
    ZeroInterfaceCount();
    clear_errors();
    VeloReleaseDriver();
}

}  // namespace vs::usb
