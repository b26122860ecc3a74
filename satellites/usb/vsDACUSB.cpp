// vsDACUSB: one interface per Velospec USB controller, driven through the
// FTDI D2XX driver library or, on Linux where built with it, libftdi1
// (vsUsbTransport.h says which is loaded).
#include "vsSatellite.h"
#include "vsUsbInterfaces.h"

namespace vs::usb {
namespace {

// Unloading the satellite stops its keep-alive, frees its records and
// releases the driver library. The library unloads a satellite whose query
// failed without vsTerminate, so the timer must not wait for it.
struct Unload {
    Unload() { prepare_state(); }  // built first, so the state outlives this object
    ~Unload() { release_at_unload(); }
    Unload(const Unload&) = delete;
    Unload& operator=(const Unload&) = delete;
} unload;

}  // namespace
}  // namespace vs::usb

extern "C" {

VS_SATELLITE_EXPORT void vsInitiate(void) { vs::usb::Initiate(); }
VS_SATELLITE_EXPORT void vsTerminate(void) { vs::usb::Terminate(); }
VS_SATELLITE_EXPORT uint32_t vsQueryInterfaces(void) { return vs::usb::QueryInterfaces(); }
VS_SATELLITE_EXPORT int32_t vsCountInterfaces(void) { return vs::usb::CountInterfaces(); }
VS_SATELLITE_EXPORT VSInterface* vsGetInterface(int32_t index) { return vs::usb::GetInterface(index); }
VS_SATELLITE_EXPORT void vsSetDebug(DebugSink sink) { vs::usb::SetDebug(sink); }
VS_SATELLITE_EXPORT const char* vsGetFirmwareVersion(uint32_t handle) { return vs::usb::FirmwareVersion(handle); }

}
