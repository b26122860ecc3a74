// vsDACUSB: one interface per Velospec USB controller, driven through the
// D2XX driver library.
#include "vsSatellite.h"
#include "vsUsbInterfaces.h"

namespace vs::usb {
namespace {

// Unloading the satellite frees its records and releases the driver library.
// The keep-alive timer is vsTerminate's to stop: at process exit the
// platform's timer queue may already be gone.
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

}
