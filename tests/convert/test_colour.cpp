// Wavelength to display colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vsLibrary.h"
#include "vsPlatform.h"

namespace {

// Boxes collect here in the order they are raised. The presenter is a plain function without a
// context argument, so the fixture and the tests share this list; SetUp empties it, and the table
// test empties it again for each row.
std::vector<std::pair<std::string, std::string>> g_boxes;  // text, caption
void record_box(const char* text, const char* caption) { g_boxes.emplace_back(text, caption); }

class ColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        // The setter hands back the presenter it replaces, which TearDown installs again. Without
        // that, boxes from later tests in the same process would still land in g_boxes.
        previous_ = vsp::set_message_box_presenter(record_box);
    }
    void TearDown() override { vsp::set_message_box_presenter(previous_); }
    vsp::MessageBoxPresenter previous_ = nullptr;
};

TEST_F(ColourTest, BandsIntensityRoundingAndFaults) {
    // Lies outside 0 to 255, so it cannot be mistaken for a channel value.
    constexpr int kUntouched = -1;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // A negative wavelength gives an error code, no box and untouched channels, whereas NaN,
    // positive infinity and values from 2^63 up give code 0, black and one box. -0.0 falls in
    // neither group: it counts as zero and gives black without a box.
    struct Case {
        double wavelength;
        vs_Result code;
        int red, green, blue;
        const char* box;  // text of the fault box, if one is shown
    } cases[] = {
        {300, 0, 0, 0, 0, nullptr},
        {339.9, 0, 0, 0, 0, nullptr},
        {340, 0, 0, 0, 0, nullptr},
        {350, 0, 19, 0, 19, nullptr},
        {379.5, 0, 74, 0, 74, nullptr},  // intensity band moves half a nanometre early
        {380, 0, 76, 0, 76, nullptr},    // 76.5 rounds to even
        {390, 0, 101, 0, 121, nullptr},
        {420, 0, 85, 0, 255, nullptr},
        {440, 0, 0, 0, 255, nullptr},
        {465, 0, 0, 128, 255, nullptr},  // 127.5 rounds to even
        {505, 0, 0, 255, 64, nullptr},
        {550, 0, 146, 255, 0, nullptr},
        {580, 0, 255, 255, 0, nullptr},
        {620, 0, 255, 98, 0, nullptr},
        {644.9, 0, 255, 0, 0, nullptr},
        {700, 0, 255, 0, 0, nullptr},
        {700.5, 0, 254, 0, 0, nullptr},
        {760, 0, 121, 0, 0, nullptr},
        {780.5, 0, 75, 0, 0, nullptr},
        {800, 0, 0, 0, 0, nullptr},
        {800.4, 0, 0, 0, 0, nullptr},  // a negative intensity counts as 0
        {801, 0, 0, 0, 0, nullptr},
        {1e6, 0, 0, 0, 0, nullptr},
        {9223372036854774784.0, 0, 0, 0, 0, nullptr},  // the largest below 2^63
        {-1, vs_Err_Invalid_Wavelength, kUntouched, kUntouched, kUntouched, nullptr},
        {-kInf, vs_Err_Invalid_Wavelength, kUntouched, kUntouched, kUntouched, nullptr},
        {-0.0, 0, 0, 0, 0, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, "Wavelength to RGB calculation fail - NANnm."},
        {kInf, 0, 0, 0, 0, "Wavelength to RGB calculation fail - INFnm."},
        {9223372036854775808.0, 0, 0, 0, 0, "Wavelength to RGB calculation fail - 9223372000000000000.0000nm."},
        {1e19, 0, 0, 0, 0, "Wavelength to RGB calculation fail - 10000000000000000000.0000nm."},
        {1.23456789012e25, 0, 0, 0, 0,
         "Wavelength to RGB calculation fail - 12345679000000000000000000.0000nm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wavelength);
        g_boxes.clear();
        // No row expects a 7, so a channel written as 0 can be told from one that was left alone.
        std::uint8_t red = 7, green = 7, blue = 7;
        EXPECT_EQ(vs_Wavelength_To_RGB(c.wavelength, &red, &green, &blue), c.code);
        const auto expect = [](int wanted) { return wanted == kUntouched ? 7 : wanted; };
        EXPECT_EQ(red, expect(c.red));
        EXPECT_EQ(green, expect(c.green));
        EXPECT_EQ(blue, expect(c.blue));
        if (c.box) {
            // This one is an assertion because g_boxes[0] must not be read from an empty list. A
            // failure ends the whole table, not only this row.
            ASSERT_EQ(g_boxes.size(), 1u);
            EXPECT_EQ(g_boxes[0].first, c.box);
            EXPECT_EQ(g_boxes[0].second, "Error caught.");
        } else {
            EXPECT_TRUE(g_boxes.empty());
        }
    }
}

TEST_F(ColourTest, NullPointersGive523AndWriteNothing) {
    std::uint8_t red = 7, green = 7, blue = 7;
    EXPECT_EQ(vs_Wavelength_To_RGB(550, nullptr, &green, &blue), vs_Err_Nil_Return_Pointer);
    EXPECT_EQ(vs_Wavelength_To_RGB(550, &red, nullptr, &blue), vs_Err_Nil_Return_Pointer);
    EXPECT_EQ(vs_Wavelength_To_RGB(550, &red, &green, nullptr), vs_Err_Nil_Return_Pointer);
    // The pointer code wins over the wavelength error, so the pointers are checked ahead of the
    // wavelength.
    EXPECT_EQ(vs_Wavelength_To_RGB(-1, nullptr, nullptr, nullptr), vs_Err_Nil_Return_Pointer);
    // NaN raises a box in the table above. None appears here, since the null pointer ends the call
    // first.
    EXPECT_EQ(vs_Wavelength_To_RGB(std::numeric_limits<double>::quiet_NaN(), &red, &green, nullptr),
              vs_Err_Nil_Return_Pointer);
    // Checked once after all five calls: a valid pointer that stands beside a null one is not
    // written either.
    EXPECT_EQ(red, 7);
    EXPECT_EQ(green, 7);
    EXPECT_EQ(blue, 7);
    EXPECT_TRUE(g_boxes.empty());
}

}  // namespace
