// The INI reader and writer behind the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vsFreshProgram.h"
#include "vsIniFile.h"
#include "vsPlatform.h"

namespace fs = std::filesystem;
using namespace vs::lib;

using vs::test::read_file;
using vs::test::TempFolder;

namespace {

// A decimal as the user's regional settings write it.
std::string decimal(std::string text) {
    // Every dot is swapped, so only the number itself may be passed: "0.5" becomes "0,5" where the
    // regional separator is a comma.
    for (char& c : text)
        if (c == '.') c = vsp::decimal_separator();
    return text;
}

// The rows pin where the kinds differ: a bool takes any non-empty text as an answer, so "True" and
// "yes" give false even with a true fallback, while a malformed integer or decimal gives the
// fallback. "2147483648" is one past the largest 32-bit integer and therefore falls back too.
TEST(IniValues, EachTypeReadsItsTextOrFallsBack) {
    enum Kind { Bool, Int, Decimal };
    struct Case {
        Kind kind;
        const char* text;
        double fallback;
        double expected;
        // Matters to the decimal rows only; the bool and integer readers take no separator.
        char separator = '.';
    } cases[] = {
        {Bool, "1", 0, 1},
        {Bool, "1abc", 0, 1},
        {Bool, "0", 1, 0},
        {Bool, "True", 1, 0},
        {Bool, "yes", 1, 0},
        {Bool, "", 1, 1},
        {Bool, "", 0, 0},
        {Int, "42", 5, 42},
        {Int, "-7", 5, -7},
        {Int, "", 5, 5},
        {Int, "12abc", 5, 5},
        {Int, "1.5", 5, 5},
        {Int, "True", 5, 5},
        {Int, "2147483648", 5, 5},
        {Int, " 3", 5, 5},
        {Decimal, "0.65", 9, 0.65},
        {Decimal, "-1.25", 9, -1.25},
        {Decimal, "10", 9, 10},
        {Decimal, "2.5e1", 9, 25},
        {Decimal, "", 9, 9},
        {Decimal, "ten", 9, 9},
        {Decimal, "1,5", 9, 9},
        {Decimal, "1.5V", 9, 9},
        {Decimal, "inf", 9, 9},
        {Decimal, "nan", 9, 9},
        {Decimal, "1e400", 9, 9},
        {Decimal, "0,65", 9, 0.65, ','},
        {Decimal, "-1,25", 9, -1.25, ','},
        {Decimal, "0.65", 9, 9, ','},
        {Decimal, "1.000,5", 9, 9, ','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " text \"" << c.text << "\" separator " << c.separator);
        switch (c.kind) {
            case Bool: EXPECT_EQ(ini_bool(c.text, c.fallback != 0), c.expected != 0); break;
            case Int: EXPECT_EQ(ini_int(c.text, static_cast<std::int32_t>(c.fallback)), c.expected); break;
            case Decimal: EXPECT_DOUBLE_EQ(ini_decimal(c.text, c.separator, c.fallback), c.expected); break;
        }
    }
}

class IniFileTest : public ::testing::Test {
protected:
    // Binary mode keeps the line ends exactly as given, and the temporary stream closes at the end
    // of the statement, so the text is on disk before a test opens the file.
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    // Must stay declared before path_, whose initializer reads it: members are initialized in
    // declaration order.
    TempFolder folder_;
    std::string path_ = (folder_.path / "vsLibrary.ini").string();
};

TEST_F(IniFileTest, NamesIgnoreLetterCaseAndKeysKeepFileOrder) {
    write("; the lab's monochromator\n[Interface]\nZeta=1\nalpha=12\nMid=" + decimal("0.5") +
          "\nName=Mono 7\nEmpty=\n[Other]\n");
    IniFile file;
    ASSERT_TRUE(file.open(path_));
    EXPECT_EQ(file.path(), path_);
    EXPECT_TRUE(file.has_section("INTERFACE"));
    EXPECT_TRUE(file.has_section("other")) << "a section without keys exists";
    EXPECT_FALSE(file.has_section("DEFAULT"));
    EXPECT_EQ(file.keys("interface"), (std::vector<std::string>{"Zeta", "alpha", "Mid", "Name", "Empty"}));
    EXPECT_TRUE(file.keys("DEFAULT").empty());

    EXPECT_TRUE(file.read_bool("INTERFACE", "ZETA", false));
    EXPECT_EQ(file.read_int("interface", "Alpha", 0), 12);
    EXPECT_DOUBLE_EQ(file.read_decimal("Interface", "mid", 0), 0.5);
    EXPECT_EQ(file.read_text("INTERFACE", "name", "x"), "Mono 7");
    // keys() lists Empty, yet its empty text reads as the fallback, the same result as for an
    // absent key.
    EXPECT_EQ(file.read_text("INTERFACE", "Empty", "x"), "x");
    EXPECT_EQ(file.read_text("INTERFACE", "Absent", "x"), "x");
    EXPECT_EQ(file.read_int("Missing", "Alpha", 3), 3);
}

TEST_F(IniFileTest, WritingRewritesTheWholeFileAsKeyEqualsValue) {
    write("[A]\nx=1\n[B]\nY=2\n");
    IniFile file;
    ASSERT_TRUE(file.open(path_));
    // Lower-case names have to find the existing [B] and Y; the file keeps its own spelling, which
    // is why the search below is for Y=3.
    ASSERT_TRUE(file.write_text("b", "y", "3"));
    ASSERT_TRUE(file.write_text("AUTO_GENERATED", "Interfaces0", "/sat/vsDACDummy.so"));

    const std::string text = read_file(path_);
    EXPECT_NE(text.find("Y=3"), std::string::npos) << text;
    EXPECT_NE(text.find("[AUTO_GENERATED]"), std::string::npos) << text;
    EXPECT_NE(text.find("Interfaces0=/sat/vsDACDummy.so"), std::string::npos) << text;
    EXPECT_EQ(text.find(" = "), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(IniFile::temporary_path(path_)));

    IniFile again;
    ASSERT_TRUE(again.open(path_));
    EXPECT_EQ(again.read_int("A", "x", 0), 1);
    EXPECT_EQ(again.read_int("B", "Y", 0), 3);
    EXPECT_EQ(again.read_text("AUTO_GENERATED", "Interfaces0", ""), "/sat/vsDACDummy.so");
}

TEST_F(IniFileTest, WritesStayOnTheirOwnLine) {
    write("[A]\nx=1\n");
    IniFile file;
    ASSERT_TRUE(file.open(path_));
    ASSERT_TRUE(file.write_text("A\r\nB", "k\r\nx", std::string("v\r\n[A]\nx=2\t\x1f\x7f") + "\x80"));
    IniFile again;
    ASSERT_TRUE(again.open(path_));
    EXPECT_EQ(again.keys("A"), std::vector<std::string>{"x"});
    EXPECT_EQ(again.read_int("A", "x", 0), 1);
    EXPECT_FALSE(again.has_section("B"));
    EXPECT_EQ(again.keys("A??B"), std::vector<std::string>{"k??x"});
    EXPECT_EQ(again.read_text("A??B", "k??x", ""), "v??[A]?x=2???\x80") << "bytes above 0x7F are text";
    EXPECT_EQ(one_line("a\rb"), "a?b");
}

TEST_F(IniFileTest, FailedRewriteLeavesTheFileAsItWas) {
    const std::string before = "[A]\nx=1\n";
    write(before);
    IniFile file;
    ASSERT_TRUE(file.open(path_));
    // Nothing can be written where the new file is prepared.
    fs::create_directory(IniFile::temporary_path(path_));
    // The directory occupies the temporary path, so the write fails while the settings file still
    // has its old text.
    EXPECT_FALSE(file.write_text("A", "x", "2"));
    EXPECT_EQ(read_file(path_), before);
    // A failed write also leaves alone what already stood at the temporary path.
    EXPECT_TRUE(fs::is_directory(IniFile::temporary_path(path_)));
}

TEST_F(IniFileTest, MissingFileCannotBeOpened) {
    IniFile file;
    EXPECT_FALSE(file.open(path_));
    // After a failed open the object still answers queries, as an empty file would.
    EXPECT_FALSE(file.has_section("INTERFACE"));
}

}  // namespace
