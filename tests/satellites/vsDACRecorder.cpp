// A satellite for tests: its interfaces and failures come from a file beside
// it (<module>.cfg), and every call it receives is appended to <module>.calls.
// Both outlive a reload of the module, so a test can steer and observe it
// across satellite rescans.
//
// <module>.cfg holds key=value lines:
//   names=A,B          interface names (default: "Recorder A,Recorder B")
//   lines=1200         grating lines of every interface
//   params_reported=1
//   query_result=0     result of vsQueryInterfaces
//   init_result=0      result of IInit
//   init_opens=1       whether IInit sets Open
//   errors=x,y         driver error texts, one queue shared by every interface
//   firmware=2.        vsGetFirmwareVersion's text for an open record: this
//                      with the record's index appended ("2.0", "2.1")
//   throw_in=...       vsSetDebug, vsInitiate, vsQueryInterfaces, IInit, ISetting,
//                      IClose or vsGetFirmwareVersion throws
//   set_params_ms=5    ISet_Params takes this long
//   show_device=1      operations write " @<device>" (and " (closed)" for a
//                      device that is not open) and fail with 4354 on one
//
// IInit opens a device for the record it opens: a number no earlier load of
// the module gave out (kept in <module>.devices), set as its DeviceHandle.
// IClose, vsTerminate and vsInitiate close devices.
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vsCalibration.h"
#include "vsCoreLog.h"
#include "vsHandles.h"
#include "vsPlatform.h"
#include "vsSatellite.h"

namespace vs::core {
bool module_log_on() { return false; }
void module_log(std::uint32_t, const std::string&) {}
}  // namespace vs::core

namespace {

const std::string& module_file() {
    static const std::string path = vsp::module_path(reinterpret_cast<const void*>(&module_file));
    return path;
}

std::map<std::string, std::string> config() {
    std::map<std::string, std::string> values{{"names", "Recorder A,Recorder B"},
                                              {"lines", "1200"},
                                              {"params_reported", "1"},
                                              {"query_result", "0"},
                                              {"init_result", "0"},
                                              {"init_opens", "1"}};
    std::ifstream in(module_file() + ".cfg");
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

void record(const std::string& call) {
    std::ofstream(module_file() + ".calls", std::ios::app | std::ios::binary) << call << "\n";
}

void maybe_throw(const char* where) {
    if (config()["throw_in"] == where) throw std::runtime_error(where);
}

std::vector<VSInterface*> g_records;
VSInterface* g_selected = nullptr;
std::vector<std::string> g_errors;
std::string g_last_error;

std::set<void*> g_devices;  // open ones

std::string selected_name() { return g_selected && g_selected->Name ? g_selected->Name : "(none)"; }

void* open_device() {
    const std::string file = module_file() + ".devices";
    std::uintptr_t last = 0;
    std::ifstream(file) >> last;
    std::ofstream(file, std::ios::trunc) << last + 1;
    void* device = reinterpret_cast<void*>(last + 1);
    g_devices.insert(device);
    return device;
}

bool device_open() { return g_selected && g_devices.count(g_selected->DeviceHandle) != 0; }

// Records an operation on the selected interface; its result.
uint32_t operation(std::string line) {
    const bool show_device = config()["show_device"] == "1";
    if (show_device && g_selected) {
        line += " @" + std::to_string(reinterpret_cast<std::uintptr_t>(g_selected->DeviceHandle));
        if (!device_open()) line += " (closed)";
    }
    record(line);
    if (!g_selected || (show_device && !device_open())) return vs_Err_IO_Not_Initiated;
    return vs_No_Error;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

uint32_t op_flag(const char* name, uint32_t flag) {
    return operation(std::string(name) + " " + selected_name() + " " + std::to_string(flag));
}

uint32_t Init(uint32_t handle) {
    g_selected = nullptr;
    for (VSInterface* r : g_records)
        if (r->Handle == handle) g_selected = r;
    record("IInit " + selected_name());
    maybe_throw("IInit");
    if (!g_selected) return vs_Err_IO_Init_Failed;
    const auto values = config();
    const auto result = static_cast<uint32_t>(std::stoul(values.at("init_result")));
    if (result == 0 && values.at("init_opens") == "1") {
        if (!device_open()) g_selected->DeviceHandle = open_device();
        g_selected->Open = 1;
    }
    return result;
}
uint32_t Close() {
    record("IClose " + selected_name());
    maybe_throw("IClose");
    if (g_selected) {
        g_devices.erase(g_selected->DeviceHandle);
        g_selected->DeviceHandle = nullptr;
        g_selected->Open = 0;
    }
    return vs_No_Error;
}
uint32_t Switch_Control(uint32_t f) { return op_flag("ISwitch_Control", f); }
uint32_t Shut_In_Slit(uint32_t f) { return op_flag("IShut_In_Slit", f); }
uint32_t Shut_Grating(uint32_t f) { return op_flag("IShut_Grating", f); }
uint32_t Shut_Out_Slit(uint32_t f) { return op_flag("IShut_Out_Slit", f); }
uint32_t Shut_Both_Slits(uint32_t f) { return op_flag("IShut_Both_Slits", f); }
uint32_t Get_Ready(uint32_t* g, uint32_t* i, uint32_t* o) {
    if (const uint32_t result = operation("IGet_Ready " + selected_name())) return result;
    *g = 7;  // any nonzero value means ready
    *i = 1;
    *o = 0;
    return vs_No_Error;
}
uint32_t Num_Driver_Errors() { return static_cast<uint32_t>(g_errors.size()); }
const char* Last_Driver_Error() {
    if (g_errors.empty()) return nullptr;
    g_last_error = g_errors.back();
    g_errors.pop_back();
    return g_last_error.c_str();
}
uint32_t Select_Handle(uint32_t handle) {
    record("ISelect_Handle " + std::to_string(handle));
    for (VSInterface* r : g_records)
        if (r->Handle == handle) {
            g_selected = r;
            return vs_No_Error;
        }
    return vs_Err_IO_Init_Failed;
}
uint32_t Set_Params(double in, double grating, double out) {
    if (const std::string ms = config()["set_params_ms"]; !ms.empty()) vsp::sleep_ms(static_cast<std::uint32_t>(std::stoul(ms)));
    return operation("ISet_Params " + selected_name() + " " + number(in) + " " + number(grating) + " " + number(out));
}
uint32_t Setting(const char* key, const char* command, char** value) {
    record("ISetting " + selected_name() + " " + key + " " + command + " " + (value && *value ? *value : "(null)"));
    maybe_throw("ISetting");
    return vs_No_Error;
}

// Frees the records; their devices are closed with them.
void release() {
    for (VSInterface* r : g_records) FreeVSInterface(r);
    g_records.clear();
    g_devices.clear();
    g_selected = nullptr;
}

// Unloading releases the records, as a real satellite's unload does.
struct Unload {
    Unload() { module_file(); }
    ~Unload() { release(); }
    Unload(const Unload&) = delete;
    Unload& operator=(const Unload&) = delete;
} unload;

}  // namespace

extern "C" {

// Without the optional exports, as a satellite built before they were added.
#ifndef VS_RECORDER_NO_SETDEBUG
VS_SATELLITE_EXPORT void vsSetDebug(DebugSink sink) {
    record(sink ? "vsSetDebug(sink)" : "vsSetDebug(null)");
    maybe_throw("vsSetDebug");
    if (sink) sink(VS_LOG_INFO, "vsDACRecorder - debug on");
}

VS_SATELLITE_EXPORT const char* vsGetFirmwareVersion(uint32_t handle) {
    maybe_throw("vsGetFirmwareVersion");
    static std::string text;
    text.clear();
    for (const VSInterface* r : g_records)
        if (r->Handle == handle && r->Open) text = config()["firmware"] + std::to_string(r->Index);
    return text.c_str();
}
#endif

VS_SATELLITE_EXPORT void vsInitiate(void) {
    record("vsInitiate");
    maybe_throw("vsInitiate");
    release();
}

VS_SATELLITE_EXPORT void vsTerminate(void) {
    record("vsTerminate");
    release();
}

VS_SATELLITE_EXPORT uint32_t vsQueryInterfaces(void) {
    record("vsQueryInterfaces");
    maybe_throw("vsQueryInterfaces");
    release();
    auto values = config();
    std::stringstream errors(values["errors"]);
    g_errors.clear();
    for (std::string text; std::getline(errors, text, ',');) g_errors.push_back(text);
    std::stringstream names(values["names"]);
    std::int16_t index = 0;
    for (std::string name; std::getline(names, name, ',');) {
        VSInterface* r = NewVSInterface(nullptr);
        mod_vs_hnd_generate(7, r, static_cast<std::uint32_t>(index));
        r->Index = index++;
        SetInterfaceName(r, name.c_str());
        r->Calibration.Lines = static_cast<std::uint16_t>(std::stoul(values["lines"]));
        core_Calc_Default_Velospec_Params_From_Lines(r->Calibration);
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
        r->ParamsReported = values["params_reported"] == "1";
        if (!g_records.empty()) g_records.back()->Next = r;
        g_records.push_back(r);
    }
    return static_cast<uint32_t>(std::stoul(values["query_result"]));
}

VS_SATELLITE_EXPORT int32_t vsCountInterfaces(void) { return static_cast<int32_t>(g_records.size()); }

#ifndef VS_RECORDER_NO_GETINTERFACE
VS_SATELLITE_EXPORT VSInterface* vsGetInterface(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(g_records.size())) return nullptr;
    return g_records[static_cast<std::size_t>(index)];
}
#endif

}
