// Result codes: names and English messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vsResultCodes.h"

namespace vs::lib {

struct ErrorEntry {
    vs_Result code;
    const char* name;
    const char* message;
};

// From VS_RESULT_CODE_LIST, in code order.
extern const ErrorEntry kErrorTable[];
extern const std::size_t kErrorTableSize;

// The message of any code; codes without one share a fallback text.
const char* error_message(vs_Result code);
// Releases the texts kept for the error-string exports.
void release_error_strings();

}  // namespace vs::lib
