// The test program's logic without any window: the key buffer, the version
// check and the number texts.
#include <gtest/gtest.h>

#include <optional>

#include "vsChooser.h"
#include "vsClock.h"
#include "vsControl.h"
#include "vsDialogs.h"
#include "vsText.h"
#include "vsVersion.h"

namespace {

// A view that shows nothing. The two methods that must return a reference have no object to give,
// so they abort, and a test that reaches them ends the whole program.
class NoView final : public vst::ChooserView {
public:
    void set_caption(const std::string&) override {}
    void set_count_text(const std::string&) override {}
    void set_list(const std::vector<std::string>&) override {}
    void select_line(int) override {}
    std::optional<std::string> selected_line() const override { return std::nullopt; }
    void set_busy(bool) override {}
    vst::Control& create_control_window() override { std::abort(); }
    // The one call that is recorded, so that a test can compare the idle state with the chooser's
    // own.
    void set_idle_active(bool active) override { idle = active; }
    vst::CallLogView& open_call_log() override { std::abort(); }
    void close_call_log() override {}
    void set_diagnosis_offered(bool) override {}
    void show_diagnosis(const std::string&) override {}
    bool idle = false;
};

// Time stands still at zero. The frequency is not zero, so dividing by it is defined.
class NoClock final : public vst::Clock {
public:
    std::int64_t counter() override { return 0; }
    std::int64_t frequency() override { return 1000; }
    std::uint64_t tick_ms() override { return 0; }
    void sleep_ms(std::uint32_t) override {}
};

class NoDialogs final : public vst::Dialogs {
public:
    void error(const std::string&, const std::string&) override {}
    void information(const std::string&) override {}
    void message(const std::string&, const std::string&) override {}
    // Answers no to each question, so nothing that needs the user's consent goes ahead.
    bool ask_yes_no(const std::string&) override { return false; }
};

}  // namespace

TEST(KeyBuffer, KeywordsCountOnlyWhenTypedRightAfterAReset) {
    struct Case {
        const char* keys;
        bool cycling;
        const char* buffer;
    };
    // Letters are stored in upper case. Escape and backspace both empty the whole buffer and end
    // cycling, so a keyword typed after them counts, while "xCONNECT" stays as plain text. A
    // recognised keyword empties the buffer too, which lets "connect" follow "CYCLE" directly. The
    // literal is split after \x1b because the "c" would be read as another hex digit.
    const Case cases[] = {
        {"CONNECT", true, ""},
        {"connect", true, ""},
        {"xCONNECT", false, "XCONNECT"},
        {"x\x1b" "connect", true, ""},
        {"x\b" "Connect", true, ""},
        {"CYCLEconnect", true, ""},
        {"CONNECT\x1b", false, ""},
        {"CONNECT\b", false, ""},
        {"conn", false, "CONN"},
        {"1a-", false, "1A-"},
    };
    for (const Case& c : cases) {
        NoView view;
        NoDialogs dialogs;
        NoClock clock;
        vst::Chooser chooser(view, dialogs, clock);
        for (const char* key = c.keys; *key; ++key) chooser.key_press(*key);
        EXPECT_EQ(chooser.connect_cycling(), c.cycling) << c.keys;
        // The view's idle state must follow the chooser's cycling state, both when it starts and
        // when Escape or backspace ends it.
        EXPECT_EQ(view.idle, c.cycling) << c.keys;
        EXPECT_EQ(chooser.key_buffer(), c.buffer) << c.keys;
    }
}

TEST(LibraryVersion, From113On) {
    EXPECT_FALSE(vst::library_version_supported(1.12));
    EXPECT_TRUE(vst::library_version_supported(1.13));
    EXPECT_TRUE(vst::library_version_supported(VS_LIBRARY_VERSION_NUMBER));
}

TEST(NumberText, GeneralShortestAndFixedWithTheUsersSeparator) {
    // For `general_text` the number counts significant digits, so 1234.56 with 4 becomes 1235. For
    // `fixed_text` it counts digits after the separator, so 1.23456 with 4 becomes 1,2346.
    EXPECT_EQ(vst::general_text(2.5, 4, '.'), "2.5");
    EXPECT_EQ(vst::general_text(0.123456, 4, ','), "0,1235");
    EXPECT_EQ(vst::general_text(1234.56, 4, '.'), "1235");
    EXPECT_EQ(vst::shortest_text(580.5, '.'), "580.5");
    EXPECT_EQ(vst::shortest_text(12.3, ','), "12,3");
    EXPECT_EQ(vst::shortest_text(500, '.'), "500");
    EXPECT_EQ(vst::fixed_text(1.23456, 4, ','), "1,2346");
    EXPECT_EQ(vst::fixed_text(123.5, 0, '.'), "124");
}

TEST(NumberText, ReadsOnlyPlainDecimalsWithTheGivenSeparator) {
    struct Case {
        const char* text;
        char decimal;
        std::optional<double> value;
    };
    // An empty value means the text is refused. The whole text must be a number: spaces, a second
    // sign, grouping commas, hex and the names of infinity are refused, and so is 1e999, which is
    // too large for a double.
    const Case cases[] = {
        {"550.5", '.', 550.5}, {"+550.5", '.', 550.5}, {"-2", '.', -2.0},   {".5", '.', 0.5},
        {"5.", '.', 5.0},      {"1e3", '.', 1000.0},   {"1E-3", '.', 0.001}, {"2,5", ',', 2.5},
        {"2,5", '.', {}},      {"2.5", ',', {}},       {"", '.', {}},        {" 5", '.', {}},
        {"5 ", '.', {}},       {"+", '.', {}},         {"-", '.', {}},       {".", '.', {}},
        {"+-5", '.', {}},      {"--5", '.', {}},       {"1.2.3", '.', {}},   {"1e", '.', {}},
        {"e5", '.', {}},       {"1e999", '.', {}},     {"inf", '.', {}},     {"-inf", '.', {}},
        {"nan", '.', {}},      {"infinity", '.', {}},  {"0x10", '.', {}},    {"1,000", '.', {}},
    };
    // Compares whole optionals, so a refused text equals only an empty value and never 0.
    for (const Case& c : cases) EXPECT_EQ(vst::parse_decimal(c.text, c.decimal), c.value) << '"' << c.text << '"';
}
