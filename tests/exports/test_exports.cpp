// The exports as a client sees them, through the shared library.
#include <gtest/gtest.h>

#include <string>

#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsVersion.h"

namespace {

TEST(Exports, VersionNumberAndText) {
    EXPECT_EQ(vs_Library_Version(), VS_LIBRARY_VERSION_NUMBER);
    EXPECT_STREQ(vs_Library_Version_Str(), VS_LIBRARY_VERSION);
    // The text must be major, a dot and minor without padding, because std::to_string adds none.
    EXPECT_EQ(std::to_string(VS_LIBRARY_VERSION_MAJOR) + "." + std::to_string(VS_LIBRARY_VERSION_MINOR),
              VS_LIBRARY_VERSION);
}

TEST(Exports, PathNamesTheProgramNotTheLibraryAndIsStable) {
    const char* first = vs_Library_Path_Str();
    // Both sides are const char pointers, so this compares addresses: repeated calls must return
    // the same storage, not merely equal text.
    EXPECT_EQ(first, vs_Library_Path_Str());
    EXPECT_EQ(std::string(first), vsp::executable_path());
    EXPECT_NE(std::string(first).find("vs_test_exports"), std::string::npos);
}

TEST(Exports, LibraryFileNamesTheModuleItself) {
    const std::string file = vsx_Library_File();
    // The folder part keeps its trailing separator, so cut is the index where the file name
    // begins.
    const std::size_t cut = vsp::folder_of(file).size();
    ASSERT_GT(cut, 0u) << file;
    // On Linux the name loaded carries the major version: libvsLibrary.so.1.
    EXPECT_EQ(file.substr(cut, std::string(vsp::library_file_name()).size()), vsp::library_file_name());
    EXPECT_TRUE(vsp::file_exists(file));
    EXPECT_EQ(vsx_Library_File(), file) << "the same text on every call";
}

// A code without a table entry, here 521, still gets a readable text rather than null. The wide
// form is checked by its first letter only.
TEST(Exports, ErrorStringsAnswerAnyCode) {
    EXPECT_STREQ(vs_Char_Error_String(0), "No error condition occured.");
    EXPECT_STREQ(vs_Char_Error_String(521), "An error with no associated text information has occured.");
    EXPECT_EQ(vs_Wide_Error_String(vs_Err_Unhandled)[0], 'A');
}

}  // namespace
