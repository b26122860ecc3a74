/*
 * Turns result codes into messages through a table searched by code, and keeps the last message in
 * a wide and a narrow form for the two exports. Both exports refill the same shared strings, so a
 * returned pointer shows the latest lookup, not its own.
 */
#include "vsErrors.h"

#include <algorithm>
#include <string>

#include "vsLibrary.h"
#include "vsPlatform.h"

namespace vs::lib {

// The # operator turns the code's identifier into the name text, so names cannot drift from the
// codes.
#define VS_ERROR_ENTRY(name, message) {name, #name, message},
const ErrorEntry kErrorTable[] = {VS_RESULT_CODE_LIST(VS_ERROR_ENTRY)};
#undef VS_ERROR_ENTRY
const std::size_t kErrorTableSize = sizeof(kErrorTable) / sizeof(kErrorTable[0]);

namespace {

// Both exports share these: each lookup replaces both texts.
struct ErrorStrings {
    std::basic_string<vs_WideChar> wide;
    std::string narrow;
};

ErrorStrings& strings() {
    static ErrorStrings s;
    return s;
}

void store(vs_Result code) {
    const std::u16string text = vsp::widen(error_message(code));
    ErrorStrings& s = strings();
    // Room for the longest message, so a pointer handed out earlier keeps
    // pointing at the current text instead of freed memory.
    s.wide.reserve(256);
    s.narrow.reserve(256);
    s.wide.assign(text.begin(), text.end());
    const std::string converted = vsp::to_caller(vsp::narrow(text));
    // Copied, not moved: a move could swap in another buffer and strand earlier pointers.
    s.narrow.assign(converted.data(), converted.size());
}

}  // namespace

const char* error_message(vs_Result code) {
    const ErrorEntry* end = kErrorTable + kErrorTableSize;
    // The binary search needs the table in ascending code order.
    const ErrorEntry* it = std::lower_bound(kErrorTable, end, code,
                                            [](const ErrorEntry& e, vs_Result c) { return e.code < c; });
    if (it != end && it->code == code) return it->message;
    return "An error with no associated text information has occured.";
}

void release_error_strings() {
    ErrorStrings& s = strings();
    // Swapping with an empty string gives the memory back, which clear() need not do; pointers
    // returned earlier become invalid.
    std::basic_string<vs_WideChar>().swap(s.wide);
    std::string().swap(s.narrow);
}

}  // namespace vs::lib

extern "C" {

VS_API const vs_WideChar* vs_Wide_Error_String(vs_Result code) {
    vs::lib::store(code);
    return vs::lib::strings().wide.c_str();
}

VS_API const char* vs_Char_Error_String(vs_Result code) {
    vs::lib::store(code);
    return vs::lib::strings().narrow.c_str();
}

}
