// Program cycle files: the line syntax, its messages, line numbers, limits
// and line ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vsFreshProgram.h"
#include "vsPlatform.h"
#include "vsProgramFile.h"

namespace {

using vst::LoadFault;
using vst::load_program_text;

// Accepts wavelengths up to 800 nm, as an interface's limits would.
std::uint32_t up_to_800(double wavelength, double, double) { return wavelength > 800 ? 4360u : 0u; }

// Loads with the 800 nm limit above, where a result other than 0 refuses the step. The decimal
// separator is a point unless a test passes another.
vst::LoadResult load(const std::string& text, char decimal = '.') { return load_program_text(text, decimal, up_to_800); }

struct LineCase {
    const char* line;
    // When set, the exact text of the expected message, without the line number and the line
    // itself.
    const char* error;  // null: a step of 500, 5, 5, 100
};

TEST(ProgramFile, EachLineGivesItsStepOrItsMessage) {
    // Spaces are dropped even inside a number, so " 5 00 " reads as 500, but a tab stays and
    // spoils the field. The first three commas end the wavelength and the slits, and the rest is
    // the time: a fifth field makes it "100,2", which is no whole number. Times must fit a signed
    // 32-bit integer.
    const LineCase cases[] = {
        {"500,5,5,100", nullptr},
        {" 5 00 , 5 , 5 , 1 0 0", nullptr},
        {"+500,5.0,5.,+100", nullptr},
        {"5e2,5,5,100", nullptr},
        {"500 5 5 100", "Wavelength comma seperator not found"},
        {"500,5 5 100", "Input slit comma seperator not found"},
        {"500,5,5", "Exit slit comma seperator not found"},
        {"500,5,5,", "No time figure found"},
        {"500,5,5,1.5", "1.5 is not a whole number of milliseconds"},
        {"500,5,5,100,2", "100,2 is not a whole number of milliseconds"},
        {"500,5,5,99999999999", "99999999999 is not a time from -2147483648 to 2147483647 ms"},
        {"500,5,5,-2147483649", "-2147483649 is not a time from -2147483648 to 2147483647 ms"},
        {"abc,5,5,100", "abc is not a valid floating point number"},
        {"/500,5,5,100", "/500 is not a valid floating point number"},
        {",5,5,100", " is not a valid floating point number"},
        {"500,\t5,5,100", "\t5 is not a valid floating point number"},
        {"500,5,1e999,100", "1e999 is not a valid floating point number"},
        {"inf,5,5,100", "inf is not a valid floating point number"},
        {"500,5,5,0x10", "0x10 is not a whole number of milliseconds"},
        {"open shutter", "Wavelength comma seperator not found"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const vst::LoadResult result = load(c.line);
        if (!c.error) {
            // Stops here on failure, because the lines below read `ring[0]`, which an empty ring
            // does not have.
            ASSERT_TRUE(result.ok()) << result.error->text;
            ASSERT_EQ(result.ring.size(), 1u);
            const vst::ProgramStep& step = result.ring[0];
            EXPECT_EQ(step.wavelength, 500.0);
            EXPECT_EQ(step.in_slit, 5.0);
            EXPECT_EQ(step.exit_slit, 5.0);
            EXPECT_EQ(step.time_ms, 100);
            EXPECT_FALSE(step.closed);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.ring.empty());
        EXPECT_EQ(result.error->kind, LoadFault::Syntax);
        EXPECT_EQ(result.error->line, 1);
        EXPECT_EQ(result.error->text, c.error);
        // The line is reported as written, with its spaces and tabs, although the fields are read
        // without spaces.
        EXPECT_EQ(result.error->line_text, c.line);
        EXPECT_EQ(vst::load_error_message(*result.error),
                  std::string("Syntax Error On Line 1\r") + c.error + "\r" + c.line);
    }
}

TEST(ProgramFile, KeywordsSetTheShutterOfLaterStepsAndTimesMayBeZeroOrNegative) {
    // Keywords are matched without regard to case or spaces, so "CLOSE _SHUT TER" closes too. The
    // shutter state holds for the steps that follow until the next keyword, and it starts open.
    const vst::LoadResult result = load(
        "// wavelength, input slit, exit slit, time in ms\n"
        "500, 5, 5, 100\n"
        "close_shutter\n"
        "550.5, 2, 2, 250\n"
        "\n"
        "   \n"
        "Open_Shutter\n"
        "600,1,1,0\n"
        "CLOSE _SHUT TER\n"
        "610,1,1,-5\n");
    ASSERT_TRUE(result.ok()) << result.error->text;
    ASSERT_EQ(result.ring.size(), 4u);
    EXPECT_FALSE(result.ring[0].closed);
    EXPECT_TRUE(result.ring[1].closed);
    EXPECT_EQ(result.ring[1].wavelength, 550.5);
    EXPECT_EQ(result.ring[1].time_ms, 250);
    EXPECT_FALSE(result.ring[2].closed);
    EXPECT_EQ(result.ring[2].time_ms, 0);
    EXPECT_TRUE(result.ring[3].closed);
    EXPECT_EQ(result.ring[3].time_ms, -5);
    EXPECT_EQ(result.ring[3].line, 10);
}

TEST(ProgramFile, ByteOrderMarkAtTheStartIsSkipped) {
    // As Notepad saves UTF-8: a mark, then CR LF lines.
    const vst::LoadResult marked = load("\xEF\xBB\xBF" "450, 5, 5, 20\r\n500,5,5,20\r\n");
    ASSERT_TRUE(marked.ok()) << marked.error->text;
    ASSERT_EQ(marked.ring.size(), 2u);
    EXPECT_EQ(marked.ring[0].wavelength, 450.0);
    EXPECT_EQ(marked.ring[0].line, 1);

    const vst::LoadResult later = load("500,5,5,20\n\xEF\xBB\xBF" "450,5,5,20\n");
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error->line, 2);
}

// The steps keep the order of the file, `next` moves one forward, and after the last it wraps to
// the first. A run begins at `last()`, so three steps go 2, 0, 1, 2. A single step is its own
// successor.
TEST(ProgramFile, RingGoesFromTheLastStepBackToTheFirst) {
    const vst::LoadResult three = load("500,5,5,1\n510,5,5,2\n520,5,5,3\n");
    ASSERT_EQ(three.ring.size(), 3u);
    EXPECT_EQ(three.ring.last(), 2u);
    EXPECT_EQ(three.ring.next(0), 1u);
    EXPECT_EQ(three.ring.next(1), 2u);
    EXPECT_EQ(three.ring.next(2), 0u);

    const vst::LoadResult one = load("500,5,5,1");
    ASSERT_EQ(one.ring.size(), 1u);
    EXPECT_EQ(one.ring.last(), 0u);
    EXPECT_EQ(one.ring.next(0), 0u);
}

TEST(ProgramFile, LinesAreCountedFromOneIncludingSkippedOnes) {
    // With semicolons in place of commas the first comma is already missing. The comment, the
    // blank line and the keyword before it bring the number to 4.
    const vst::LoadResult result = load("// steps\n\nOPEN_SHUTTER\n500;5;5;100\n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->line, 4);
    EXPECT_EQ(vst::load_error_message(*result.error),
              "Syntax Error On Line 4\rWavelength comma seperator not found\r500;5;5;100");
}

TEST(ProgramFile, CrLfAndLfLineEndsAndALastLineWithoutEnd) {
    for (const char* text : {"// x\r\n500,5,5,1\r\n900, 5,5,2", "// x\n500,5,5,1\n900, 5,5,2",
                             "// x\r\n500,5,5,1\n900, 5,5,2\r\n"}) {
        SCOPED_TRACE(text);
        const vst::LoadResult result = load(text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->kind, LoadFault::InvalidParams);
        EXPECT_EQ(result.error->line, 3);
        // The CR belongs to the line end and must not show up in the reported text. The third
        // sample mixes both kinds of line end in one text.
        EXPECT_EQ(result.error->line_text, "900, 5,5,2");
    }
    // The last step has no line end and must still be loaded.
    const vst::LoadResult good = load("500,5,5,1\r\n510,5,5,2");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.ring.size(), 2u);
    EXPECT_EQ(good.ring[1].time_ms, 2);
}

TEST(ProgramFile, StepOutsideTheLimitsEndsTheLoadAndDropsEarlierSteps) {
    std::vector<double> checked;
    // The limit check runs as each line is read, with wavelength, input slit and exit slit in that
    // order. The wrapper records its arguments before it passes them on.
    const vst::LoadResult result = load_program_text("500,5,5,100\n600,2,3,100\n850, 5, 5, 100\n700,5,5,100\n", '.',
                                                     [&checked](double wl, double in, double out) {
                                                         checked.push_back(wl);
                                                         checked.push_back(in);
                                                         checked.push_back(out);
                                                         return up_to_800(wl, in, out);
                                                     });
    ASSERT_FALSE(result.ok());
    // The two good steps before the fault are dropped as well, so no part of a program can be run.
    EXPECT_TRUE(result.ring.empty());
    EXPECT_EQ(result.error->kind, LoadFault::InvalidParams);
    EXPECT_EQ(vst::load_error_message(*result.error), "Invalid parameters on line 3\r850, 5, 5, 100");
    // Three values for each of three steps. The 700 nm line is absent because the load ended at
    // 850.
    EXPECT_EQ(checked, (std::vector<double>{500, 5, 5, 600, 2, 3, 850, 5, 5}));
}

TEST(ProgramFile, DecimalsFollowTheGivenSeparator) {
    // Fields are split at commas whatever the separator is. The wavelength field is therefore
    // "550.5", and its point is no decimal sign here.
    const vst::LoadResult comma = load("550.5,2,2,250", ',');
    ASSERT_FALSE(comma.ok());
    EXPECT_EQ(comma.error->text, "550.5 is not a valid floating point number");

    const vst::LoadResult semicolon_locale = load("550;5,2;25,2,250", ';');
    ASSERT_TRUE(semicolon_locale.ok()) << semicolon_locale.error->text;
    EXPECT_EQ(semicolon_locale.ring[0].wavelength, 550.5);
    // 2.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(semicolon_locale.ring[0].in_slit, 2.25);
}

TEST(ProgramFile, FileWithoutStepsLoadsAsAnEmptyRing) {
    // No text at all, a blank line, or only comments and keywords: none of these is an error.
    // Callers have to check for an empty ring themselves, as `ok()` is true.
    for (const char* text : {"", "\r\n", "// only a comment\nCLOSE_SHUTTER\n\n"}) {
        const vst::LoadResult result = load(text);
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.ring.empty());
    }
}

// Paths are UTF-8 inside the programs, whatever the system's code page: the
// file dialog's choice reaches the loader so.
TEST(ProgramFile, ReadsAFileWhoseNameIsOutsideTheCodePage) {
    vs::test::TempFolder folder;
    const std::string name = folder.path.string() + "/Łukasz 测试.txt";
    // Opened in binary mode so that the CR LF is written unchanged on each platform.
    std::FILE* file = vsp::open_file(name, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("500,5,5,100\r\n", file);
    std::fclose(file);
    const vst::LoadResult result = vst::load_program_file(name, '.', up_to_800);
    ASSERT_TRUE(result.ok()) << result.error->text;
    EXPECT_EQ(result.ring.size(), 1u);
    // Removing the file by the same UTF-8 name shows that this call takes such names too.
    EXPECT_TRUE(vsp::remove_file(name));
}

TEST(ProgramFile, ReadsFilesAndReportsOnesThatDoNotOpen) {
    vs::test::TempFolder folder;
    const std::string name = (folder.path / "cycle.txt").string();
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the loader opens the file.
    std::ofstream(name, std::ios::binary) << "// cycle\r\n500,5,5,100\r\nCLOSE_SHUTTER\r\n550,2,2,250";
    const vst::LoadResult result = vst::load_program_file(name, '.', up_to_800);
    ASSERT_TRUE(result.ok()) << result.error->text;
    ASSERT_EQ(result.ring.size(), 2u);
    EXPECT_TRUE(result.ring[1].closed);

    // The second path is the folder itself. Some systems let a directory be opened for reading and
    // fail only at the first read, yet the result must be `CannotOpen` there too.
    for (const std::string& missing : {(folder.path / "none.txt").string(), folder.path.string()}) {
        const vst::LoadResult failed = vst::load_program_file(missing, '.', up_to_800);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error->kind, LoadFault::CannotOpen);
        // Only the presence of the path is checked, so the wording around it may change.
        EXPECT_NE(vst::load_error_message(*failed.error).find(missing), std::string::npos);
    }
}

}  // namespace
