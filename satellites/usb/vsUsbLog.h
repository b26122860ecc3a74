// The satellite's one log entry and its error report, used by every layer.
// Lines go to the library's DebugSink, each carrying the 10-character prefix
// and "  - "; without a sink nothing is written, so callers test log_on()
// before building a text.
#pragma once

#include <cstdint>
#include <string>

#include "vsSatellite.h"

namespace vs::usb {

// "??????????" until vsInitiate sets "vsDACUSB  ".
void set_log_prefix(const char* prefix);
const std::string& log_prefix();

// The debug flag: set exactly while a sink is installed.
bool log_on();
DebugSink log_sink();
void set_log_sink(DebugSink sink);

void DebugLog(std::uint32_t level, const std::string& text);

// "0x" and 16 upper-case hexadecimal digits.
std::string hex_address(const void* address);

// Receives every reported message, without the log line's decoration.
using ErrorHook = void (*)(const char* message);
void set_error_hook(ErrorHook hook);
// The error report: logs the message with the device handle (null: none)
// and passes it to the hook.
void USBError(const void* device, const std::string& message);

// Messages to the helper program's window, when it exists.
void HelperPause();
void HelperResume();

}  // namespace vs::usb
