// Result code messages through the exports.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vsErrors.h"
#include "vsLibrary.h"

namespace {

const std::string kNoText = "An error with no associated text information has occured.";

TEST(ErrorStrings, KnownAndUnknownCodes) {
    struct Case {
        vs_Result code;
        std::string message;
    } cases[] = {
        {vs_No_Error, "No error condition occured."},
        {vs_Err_Unhandled, "An unhandled velospec error condition has occured."},
        {vs_Err_Nil_Return_Pointer, "A nil pointer was sent to the library for data return."},
        {vs_Err_Get_Wavelength, "The library was unable to get the wavlength"},
        {vs_Err_Invalid_Handle, "The specified i/o handle was not valid."},
        {vs_Err_No_Response,
         "No response received from the Velospec.\r\nCheck all I/O port settings are compatible and \r\n"
         "try switching the Velospec off and on again."},
        {521, kNoText},
        {1, kNoText},
        {70000, kNoText},
        {0xFFFFFFFEu, kNoText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The std::string operand makes this a comparison of text. It is finished before the wide
        // call below, which may overwrite the narrow result.
        EXPECT_EQ(vs_Char_Error_String(c.code), c.message);
        const vs_WideChar* wide = vs_Wide_Error_String(c.code);
        std::string back;
        // The expected messages are plain ASCII, so cutting each wide unit down to a char loses
        // nothing.
        for (; *wide; ++wide) back += static_cast<char>(*wide);
        EXPECT_EQ(back, c.message);
    }
}

// The pointer from the first call stays valid but shows the second call's message, whichever
// export made it. A caller that needs two messages at once has to copy the first.
TEST(ErrorStrings, BothExportsShareOneStorage) {
    const char* narrow = vs_Char_Error_String(vs_Err_IO_Init_Failed);
    const vs_WideChar* wide = vs_Wide_Error_String(vs_Err_IO_Not_Initiated);
    EXPECT_STREQ(narrow, "The i/o interface has not been initiated.") << "replaced by the wide call";
    EXPECT_EQ(wide[0], u'T');
}

TEST(ErrorStrings, TableIsOrderedUniqueAndComplete) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < vs::lib::kErrorTableSize; ++i) {
        const auto& entry = vs::lib::kErrorTable[i];
        if (i > 0) {
            // Strictly rising codes rule out duplicates as well as disorder.
            EXPECT_LT(vs::lib::kErrorTable[i - 1].code, entry.code);
        }
        // insert reports false in second when the name is already in the set, which exposes a
        // repeated name.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // A listed code with the fallback text could not be told from an unknown one.
        EXPECT_STRNE(entry.message, kNoText.c_str());
    }
    // The size is fixed here on purpose of the check, so adding or removing a code means changing
    // this number too.
    EXPECT_EQ(vs::lib::kErrorTableSize, 69u);
}

// A code defined in the header but left out of its list would have no
// message and no name anywhere.
TEST(ErrorStrings, EveryCodeTheHeaderDefinesIsInItsList) {
    std::ifstream in(VS_RESULT_CODES_HEADER);
    if (!in) GTEST_SKIP() << "the source tree is not reachable from here";
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    // Lines "#define NAME ((vs_Result)VALUE)".
    std::vector<std::string> defined;
    std::stringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream words(line);
        std::string directive, name, value;
        words >> directive >> name >> value;
        // A line such as "#define NAME ((vs_Result)5)" splits into three words, and rfind with
        // position 0 tests only the start of the third. Include guards and other macros fail that
        // test, and on shorter lines value stays empty.
        if (directive == "#define" && value.rfind("((vs_Result)", 0) == 0) defined.push_back(name);
    }
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < vs::lib::kErrorTableSize; ++i) listed.emplace_back(vs::lib::kErrorTable[i].name);
    // Vectors compare element by element, so the header must define the codes in the table's
    // order, not just the same set.
    EXPECT_EQ(defined, listed);
}

}  // namespace
