#include "vsUsbLog.h"

#include "vsCoreLog.h"
#include "vsHandles.h"
#include "vsPlatform.h"

namespace vs::usb {
namespace {

// The helper program (Windows only, where one runs) owns a window of this
// title; it is told to pause while controllers are listed or opened, and to
// resume after. Without it the messages go nowhere.
constexpr const char* kHelperWindow = "ziVIZUvavuv";
constexpr std::uint32_t kHelperPause = 0x484;
constexpr std::uint32_t kHelperResume = 0x485;

struct LogState {
    std::string prefix = "??????????";
    DebugSink sink = nullptr;
    ErrorHook error_hook = nullptr;
};

LogState& state() {
    static LogState s;
    return s;
}

}  // namespace

void set_log_prefix(const char* prefix) { state().prefix = prefix ? prefix : ""; }
const std::string& log_prefix() { return state().prefix; }

bool log_on() { return state().sink != nullptr; }
DebugSink log_sink() { return state().sink; }
void set_log_sink(DebugSink sink) { state().sink = sink; }

void DebugLog(std::uint32_t level, const std::string& text) {
    if (DebugSink sink = state().sink) sink(level, (state().prefix + "  - " + text).c_str());
}

std::string hex_address(const void* address) { return vs::core::format_address(address); }

void set_error_hook(ErrorHook hook) { state().error_hook = hook; }

void USBError(const void* device, const std::string& message) {
    HelperResume();
    if (log_on()) DebugLog(VS_LOG_ERRO, "USB (Handle:" + hex_address(device) + ") error: " + message);
    if (state().error_hook) state().error_hook(message.c_str());
}

void HelperPause() { vsp::notify_window(kHelperWindow, kHelperPause, 0, 0); }
void HelperResume() { vsp::notify_window(kHelperWindow, kHelperResume, 0, 0); }

}  // namespace vs::usb

// The shared core's record helpers log through this satellite's entry.
namespace vs::core {

bool module_log_on() { return vs::usb::log_on(); }
void module_log(std::uint32_t level, const std::string& text) { vs::usb::DebugLog(level, text); }

}  // namespace vs::core
