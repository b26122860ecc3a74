// The exports as a client sees them, through the shared library.
#include <gtest/gtest.h>

#include <string>

#include "vsLibrary.h"
#include "vsPlatform.h"

namespace {

TEST(Exports, VersionNumberAndText) {
    EXPECT_EQ(vs_Library_Version(), 1.33);
    EXPECT_STREQ(vs_Library_Version_Str(), "1.33");
}

TEST(Exports, PathNamesTheProgramNotTheLibraryAndIsStable) {
    const char* first = vs_Library_Path_Str();
    EXPECT_EQ(first, vs_Library_Path_Str());
    EXPECT_EQ(std::string(first), vsp::executable_path());
    EXPECT_NE(std::string(first).find("vs_test_exports"), std::string::npos);
}

TEST(Exports, ErrorStringsAnswerAnyCode) {
    EXPECT_STREQ(vs_Char_Error_String(0), "No error condition occured.");
    EXPECT_STREQ(vs_Char_Error_String(521), "An error with no associated text information has occured.");
    EXPECT_EQ(vs_Wide_Error_String(vs_Err_Unhandled)[0], 'A');
}

}  // namespace
