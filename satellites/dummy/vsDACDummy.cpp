// vsDACDummy: eight simulated monochromators of 1200 to 2600 lines/mm.
#include <string>

#include "vsCalibration.h"
#include "vsCoreLog.h"
#include "vsDummyMechanism.h"
#include "vsHandles.h"
#include "vsPlatform.h"
#include "vsRecords.h"
#include "vsSatellite.h"

namespace vs::core {

// The dummy writes no log.
bool module_log_on() { return false; }
void module_log(std::uint32_t, const std::string&) {}

}  // namespace vs::core

namespace vs::dummy {
namespace {

constexpr std::uint16_t kSatelliteId = VS_SATELLITE_ID_DUMMY;
constexpr int kInterfaceCount = 8;
constexpr std::uint16_t kFirstLines = 1200;
// The eighth interface gets 1200 + 200 * 7 = 2600 lines/mm.
constexpr std::uint16_t kLinesStep = 200;

// One selection and one mechanism serve all the records, so voltages set under one handle still
// stand after another is selected.
struct Satellite {
    core::RecordList records;
    // Points into records without owning; null means nothing is selected. It has to be reset
    // whenever the records are cleared.
    VSInterface* selected = nullptr;
    Mechanism mechanism;
    core::ErrorStack errors;  // the dummy never pushes a text
};

Satellite& sat() {
    static Satellite s;
    return s;
}

// Shared by the control switch and the shutter entries: refused without a selection, otherwise a
// zero-length sleep and success.
std::uint32_t yield_if_selected() {
    if (!sat().selected) return vs_Err_IO_Not_Initiated;
    vsp::sleep_ms(0);
    return vs_No_Error;
}

// A failed lookup also drops the previous selection, so later calls return vs_Err_IO_Not_Initiated
// until a handle is found.
uint32_t Init(uint32_t handle) {
    sat().selected = sat().records.find(handle);
    if (!sat().selected) return vs_Err_IO_Init_Failed;
    sat().selected->Open = 1;
    return vs_No_Error;
}

// Clears Open but keeps the selection, so Get_Ready and Set_Params still answer afterwards.
// Succeeds with nothing selected too.
uint32_t Close() {
    if (sat().selected) sat().selected->Open = 0;
    return vs_No_Error;
}

uint32_t Flag(uint32_t) { return yield_if_selected(); }

uint32_t Get_Ready(uint32_t* grating, uint32_t* in_slit, uint32_t* out_slit) {
    if (!sat().selected) return vs_Err_IO_Not_Initiated;
    // ready() writes through references, while a caller may pass null for a flag it does not want.
    std::uint32_t g, i, o;
    sat().mechanism.ready(g, i, o);
    if (grating) *grating = g;
    if (in_slit) *in_slit = i;
    if (out_slit) *out_slit = o;
    return vs_No_Error;
}

uint32_t Num_Driver_Errors() { return sat().errors.count(); }
const char* Last_Driver_Error() { return sat().errors.pop(); }

uint32_t Select_Handle(uint32_t handle) {
    sat().selected = sat().records.find(handle);
    return sat().selected ? vs_No_Error : vs_Err_IO_Init_Failed;
}

uint32_t Set_Params(double in_slit, double grating, double out_slit) {
    if (!sat().selected) return vs_Err_IO_Not_Initiated;
    sat().mechanism.set_voltages(in_slit, grating, out_slit);
    vsp::sleep_ms(0);
    return vs_No_Error;
}

uint32_t Setting(const char*, const char*, char**) { return vs_No_Error; }

void release_all() {
    Satellite& s = sat();
    for (VSInterface* r = s.records.first(); r; r = r->Next) {
        // Close acts on the selection, so each record is selected in turn.
        s.selected = r;
        Close();
    }
    s.records.clear();
    s.errors.clear();
    // The loop left this on the last record, which the list has just given up.
    s.selected = nullptr;
}

void fill(VSInterface& r, int i) {
    // Set first, because the name and the default calibration both derive from it: i = 3 gives
    // 1800 and "1800 Line Dummy Velospec".
    r.Calibration.Lines = static_cast<std::uint16_t>(kFirstLines + kLinesStep * i);
    SetInterfaceName(&r, (std::to_string(r.Calibration.Lines) + " Line Dummy Velospec").c_str());
    r.Open = 0;
    core_Calc_Default_Velospec_Params_From_Lines(r.Calibration);
    r.IInit = Init;
    r.IClose = Close;
    r.ISwitch_Control = Flag;
    r.IGet_Ready = Get_Ready;
    r.IShut_In_Slit = Flag;
    r.IShut_Grating = Flag;
    r.IShut_Out_Slit = Flag;
    r.IShut_Both_Slits = Flag;
    r.INum_Driver_Errors = Num_Driver_Errors;
    r.ILast_Driver_Error = Last_Driver_Error;
    r.ISelect_Handle = Select_Handle;
    r.ISet_Params = Set_Params;
    r.ISetting = Setting;
    r.ParamsReported = 1;
}

// Unloading the satellite releases its records as vsTerminate does.
struct Unload {
    Unload() { sat(); }  // built first, so the state outlives this object
    ~Unload() { release_all(); }
    Unload(const Unload&) = delete;
    Unload& operator=(const Unload&) = delete;
} unload;

}  // namespace
}  // namespace vs::dummy

using namespace vs::dummy;

extern "C" {

VS_SATELLITE_EXPORT void vsInitiate(void) {
    vs::core::seed_random(static_cast<std::uint32_t>(vsp::tick_ms()));
    release_all();
}

VS_SATELLITE_EXPORT void vsTerminate(void) { release_all(); }

VS_SATELLITE_EXPORT uint32_t vsQueryInterfaces(void) {
    // Starting from an empty list keeps a repeated query from appending a second set.
    release_all();
    for (int i = 0; i < kInterfaceCount; ++i) {
        VSInterface* r = sat().records.append(kSatelliteId);
        // A failed append ends the list early and the query still reports success;
        // vsCountInterfaces tells how many records exist.
        if (!r) break;
        fill(*r, i);
    }
    return vs_No_Error;
}

VS_SATELLITE_EXPORT int32_t vsCountInterfaces(void) { return sat().records.count(); }

VS_SATELLITE_EXPORT VSInterface* vsGetInterface(int32_t index) { return sat().records.at(index); }

}
