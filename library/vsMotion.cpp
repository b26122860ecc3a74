/*
 * Moves the current interface's grating and slits and works their shutters, for the exports and
 * for the steps after opening and before closing an interface. set_params converts the values to
 * voltages and sends them in one driver call. Flag 0 opens a shutter and any other value shuts it.
 * Shutter steps can set off one another, depending on the settings, so each outer call makes a
 * fresh Request and hands it down; its marks record what has been opened and end the chain.
 * Failures come back as result codes.
 */
#include "vsMotion.h"

#include <initializer_list>
#include <string>

#include "vsConvert.h"
#include "vsFrame.h"
#include "vsLibrary.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsRegistry.h"
#include "vsSetup.h"
#include "vsState.h"

namespace vs::lib::motion {
namespace {


std::string flag_text(std::uint32_t flag) { return frame::format(frame::Flag{flag}); }

// The three conversions every move needs; the first failure is the result.
std::uint32_t voltages(double wavelength, double in_bandwidth, double out_bandwidth, double& grating, double& in,
                       double& out) {
    // The converters change their last argument in place, so the outputs start as copies. The slit
    // conversions get `wavelength` itself, because `grating` holds a voltage by then.
    grating = wavelength;
    in = in_bandwidth;
    out = out_bandwidth;
    if (std::uint32_t r = convert::wavelength_to_voltage(grating)) return r;
    if (std::uint32_t r = convert::in_bandwidth_to_width(wavelength, in)) return r;
    return convert::out_bandwidth_to_width(wavelength, out);
}

// One slit step: shutter operation, its field, and the grating when opening.
std::uint32_t slit_step(std::uint32_t flag, Request& request, bool& opened, VS_IFlag VSInterface::*operation,
                        std::uint32_t VSInterface::*field) {
    // One body serves both slits: the member pointers select the driver call and the state field,
    // and `opened` must be the mark in `request` for the same slit.
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    // A second opening within one request has nothing left to do and must not start the chain
    // again. Shutting is not cut short.
    if (flag == 0 && opened) return vs_No_Error;
    if (std::uint32_t r = (current->*operation)(flag)) return r;
    current->*field = flag;
    // Marked before the grating step, which may lead back to this slit; the second visit then
    // returns at once instead of looping.
    if (flag == 0) opened = true;
    if (settings().OpenGratingOnSlitOpen && flag == 0) return grating_step(0, request);
    return vs_No_Error;
}

}  // namespace

std::uint32_t set_params(double wavelength, double in_bandwidth, double out_bandwidth) {
    frame::call("vs_Set_Params", wavelength, in_bandwidth, out_bandwidth);
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    double grating, in, out;
    if (std::uint32_t r = voltages(wavelength, in_bandwidth, out_bandwidth, grating, in, out)) return r;
    // voltages leaves the two slits as widths, so they need one more conversion before the driver
    // call.
    if (std::uint32_t r = convert::in_width_to_voltage(in)) return r;
    if (std::uint32_t r = convert::out_width_to_voltage(out)) return r;
    // The driver takes the in slit first, then the grating, then the out slit, unlike the
    // wavelength-first order of the parameters here.
    if (std::uint32_t r = current->ISet_Params(in, grating, out)) return r;
    // Stored only once the driver has accepted the move, and in the caller's units rather than as
    // voltages.
    current->LastWavelength = wavelength;
    current->LastInBandwidth = in_bandwidth;
    current->LastOutBandwidth = out_bandwidth;
    VS_LOG(VS_LOG_VERB, "Parameter setting successful, Grate:" + frame::format(wavelength) +
                              " In:" + frame::format(in_bandwidth) + " Out:" + frame::format(out_bandwidth));
    return vs_No_Error;
}

std::uint32_t grating_step(std::uint32_t flag, Request& request) {
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    if (flag == 0 && request.grating_opened) return vs_No_Error;
    if (std::uint32_t r = current->IShut_Grating(flag)) return r;
    current->GratingShut = flag;
    if (flag == 0) request.grating_opened = true;
    const Settings& s = settings();
    // This setting outranks the two single-slit settings, which are looked at only when it is off.
    if (s.SetSlitsOnGratingShutter) return both_slits_step(flag, request);
    std::uint32_t result = vs_No_Error;
    if (s.SetInSlitOnGratingShutter) result = in_slit_step(flag, request);
    if (s.SetOutSlitOnGratingShutter) result = out_slit_step(flag, request);
    return result;
}

std::uint32_t in_slit_step(std::uint32_t flag, Request& request) {
    return slit_step(flag, request, request.in_opened, &VSInterface::IShut_In_Slit, &VSInterface::InSlitShut);
}

std::uint32_t out_slit_step(std::uint32_t flag, Request& request) {
    return slit_step(flag, request, request.out_opened, &VSInterface::IShut_Out_Slit, &VSInterface::OutSlitShut);
}

std::uint32_t both_slits_step(std::uint32_t flag, Request& request) {
    frame::call("vs_Shut_Both_Slits", frame::Flag{flag});
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    // For example, opening the in slit may open the grating, which may then ask for both slits.
    // in_opened is set by that time and out_opened is not, so only the out slit is moved, through
    // its own driver call.
    if (flag == 0 && (request.in_opened || request.out_opened)) {
        // Reached again inside an opening cascade: open only what is still shut.
        if (!request.in_opened) return in_slit_step(0, request);
        if (!request.out_opened) return out_slit_step(0, request);
        return vs_No_Error;
    }
    std::uint32_t result = current->IShut_Both_Slits(flag);
    if (result) return result;
    current->InSlitShut = flag;
    current->OutSlitShut = flag;
    if (flag == 0) request.in_opened = request.out_opened = true;
    if (settings().OpenGratingOnSlitOpen && flag == 0) result = grating_step(0, request);
    // A grating already opened in this request is left alone, while a shut always goes out. The
    // driver is called directly because grating_step could lead back here, and no mark would stop
    // that circle when shutting.
    if (current->ShutGrateWithBothSlits && !(flag == 0 && request.grating_opened)) {
        result = current->IShut_Grating(flag);
        current->GratingShut = flag;
        if (flag == 0) request.grating_opened = true;
        VS_LOG(VS_LOG_VERB, "vs_Shut_Both_Slits shutting grating as requested.");
    }
    return result;
}

}  // namespace vs::lib::motion

namespace vs::lib::motion {

void after_open() {
    const Settings& s = settings();
    Request request;
    if (s.OpenAllShuttersOnInterfaceOpen) {
        // Both steps share one request, so when opening the slits has already opened the grating,
        // the second step returns without another driver call.
        both_slits_step(0, request);
        grating_step(0, request);
    } else if (s.OpenGratingShutterOnInterfaceOpen) {
        grating_step(0, request);
    }
}

void before_close(const VSInterface* record) {
    const Settings& s = settings();
    // The limits come from `record`, but set_params and the shutter steps act on the current
    // interface, so `record` must still be the current one here.
    if (s.ZeroOnInterfaceClose)
        set_params(record->Calibration.MinWave, record->Calibration.MinInSlit, record->Calibration.MinOutSlit);
    if (s.CloseAllShuttersOnInterfaceClose) {
        Request request;
        // Shutting neither sets nor tests the request's marks, so the grating step below reaches
        // the driver even if this one has shut the grating.
        both_slits_step(1, request);
        grating_step(1, request);
    }
}

}  // namespace vs::lib::motion

using namespace vs::lib;
using namespace vs::lib::motion;

namespace {

// Null out-pointers are refused before anything else.
bool missing(const char* name, std::initializer_list<const void*> pointers) {
    for (const void* p : pointers) {
        // Stops at the first null pointer, so one line is logged however many are null.
        if (!p) {
            VS_LOG(VS_LOG_ERRO, std::string(name) + " has no return pointer.");
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

VS_API vs_Result vs_Valid_Params(double wavelength, double in_bandwidth, double out_bandwidth) {
    frame::call("vs_Valid_Params", wavelength, in_bandwidth, out_bandwidth);
    if (!frame::require_current()) return vs_Err_IO_Not_Initiated;
    // The converted values are dropped; the result code alone is the answer, and ISet_Params is
    // not called.
    double grating, in, out;
    return voltages(wavelength, in_bandwidth, out_bandwidth, grating, in, out);
}

VS_API vs_Result vs_Set_Params(double wavelength, double in_bandwidth, double out_bandwidth) {
    // set_params makes the frame::call under this export's name itself, so it is not repeated
    // here.
    if (log::on()) log::write(VS_LOG_CALL, "  ");
    return set_params(wavelength, in_bandwidth, out_bandwidth);
}

VS_API vs_Result vs_Get_Ready(uint32_t* grating, uint32_t* in_slit, uint32_t* out_slit) {
    frame::call("vs_Get_Ready", static_cast<const void*>(grating), static_cast<const void*>(in_slit),
                static_cast<const void*>(out_slit));
    if (missing("vs_Get_Ready", {grating, in_slit, out_slit})) return vs_Err_Nil_Return_Pointer;
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    std::uint32_t g = 0, i = 0, o = 0;
    // Read into locals, so a failed driver call leaves the caller's values untouched. Any nonzero
    // answer then becomes 1.
    if (std::uint32_t r = current->IGet_Ready(&g, &i, &o)) return r;
    *grating = g != 0;
    *in_slit = i != 0;
    *out_slit = o != 0;
    VS_LOG(VS_LOG_VERB, "vs_Get_Ready found - Grat:" + flag_text(g) + ",In:" + flag_text(i) + ",Out:" + flag_text(o) + ",)");
    return vs_No_Error;
}

VS_API vs_Result vs_Shut_Grating(uint32_t flag) {
    frame::call("vs_Shut_Grating", frame::Flag{flag});
    Request request;
    return grating_step(flag, request);
}

VS_API vs_Result vs_Shut_In_Slit(uint32_t flag) {
    frame::call("vs_Shut_In_Slit", frame::Flag{flag});
    Request request;
    return in_slit_step(flag, request);
}

VS_API vs_Result vs_Shut_Out_Slit(uint32_t flag) {
    frame::call("vs_Shut_Out_Slit", frame::Flag{flag});
    Request request;
    return out_slit_step(flag, request);
}

VS_API vs_Result vs_Shut_Both_Slits(uint32_t flag) {
    if (log::on()) log::write(VS_LOG_CALL, "  ");
    Request request;
    return both_slits_step(flag, request);
}

VS_API vs_Result vs_Switch_Control(uint32_t flag) {
    frame::call("vs_Switch_Control", frame::Flag{flag});
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    return current->ISwitch_Control(flag);
}

VS_API vs_Result vs_Slits_Driven(uint32_t* in_slit, uint32_t* out_slit) {
    frame::call("vs_Slits_Driven", static_cast<const void*>(in_slit), static_cast<const void*>(out_slit));
    if (missing("vs_Slits_Driven", {in_slit, out_slit})) return vs_Err_Nil_Return_Pointer;
    VSInterface* current = frame::require_current();
    if (!current) return vs_Err_IO_Not_Initiated;
    *in_slit = current->Calibration.InSlitDriven != 0;
    *out_slit = current->Calibration.OutSlitDriven != 0;
    VS_LOG(VS_LOG_VERB, "In slit driven: " + flag_text(*in_slit) + ", Out slit driven: " + flag_text(*out_slit));
    return vs_No_Error;
}

VS_API uint32_t vs_Num_Driver_Errors(void) {
    frame::call("vs_Num_Driver_Errors");
    std::uint32_t sum = 0;
    // The function returns false for each record, so no record counts as found and the search
    // serves as a loop that sums over them.
    registry::find_record([&](VSInterface* r) {
        sum += r->INum_Driver_Errors();
        return false;
    });
    if (sum > 0) VS_LOG(VS_LOG_VERB, "Reporting driver error count: " + std::to_string(sum));
    return sum;
}

VS_API const char* vs_Last_Driver_Error(void) {
    frame::call("vs_Last_Driver_Error");
    // Looks through the registered records rather than the current interface alone, and settles on
    // one that reports errors.
    VSInterface* record = registry::find_record([](VSInterface* r) { return r->INum_Driver_Errors() != 0; });
    // Null tells the caller that no record reports an error or, further down, that the driver has
    // no text for it.
    if (!record) return nullptr;
    const char* text = record->ILast_Driver_Error();
    if (!text) return nullptr;
    if (log::on()) log::write(VS_LOG_VERB, std::string("Reporting driver error: ") + text);
    // In the caller's code page, held until the next call.
    static std::string converted;
    converted = vsp::to_caller(text);
    return converted.c_str();
}

}
