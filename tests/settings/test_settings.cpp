// The settings file applied to the library and to the satellites' records,
// run in-process. Cases that look beside the program or read the log file run
// in a program folder of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vsCalibration.h"
#include "vsFreshProgram.h"
#include "vsIniFile.h"
#include "vsLibrary.h"
#include "vsLoader.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsSetup.h"
#include "vsSimControl.h"
#include "vsState.h"

namespace fs = std::filesystem;
using namespace vs::lib;

using vs::test::read_file;
using vs::test::TempFolder;

namespace {

// Keep these digits as they stand. 180/pi is nearer 57.2957795131, and with that value TwoCosD for
// D=10 would move by about 7e-11, far beyond the four ULPs that EXPECT_DOUBLE_EQ allows in
// expect_block.
constexpr double kDegreesPerRadian = 57.295779579;

// Only terminated lines count: "a\nb" split at "\n" gives just "a", and "a\n\n" gives "a" and an
// empty line. The terminator must not be empty, because the search would then never advance.
std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t stop; (stop = text.find(end, start)) != std::string::npos; start = stop + end.size())
        lines.push_back(text.substr(start, stop - start));
    return lines;
}

// Replaces every dot in the text, so it suits whole INI texts only while they hold no dots other
// than decimal points, such as those in file names.
std::string decimal(std::string text) {
    for (char& c : text)
        if (c == '.') c = vsp::decimal_separator();
    return text;
}

// Builds the log line expected while time stamps are off, when eight x's stand where the digits
// would be. The spaces after vsLibrary belong to the format, since whole lines are compared.
std::string library_line(const char* tag, const std::string& text) {
    return std::string("xxxxxxxx - ") + tag + ": vsLibrary   - " + text;
}

// The block a calibration for `lines` gets from its defaults.
CalibrationParams default_block(std::uint16_t lines) {
    // The block starts zeroed and gets its line count first, because the calculation receives
    // nothing but the block and takes Lines from it.
    CalibrationParams c{};
    c.Lines = lines;
    core_Calc_Default_Velospec_Params_From_Lines(c);
    return c;
}

// Non-fatal checks let one run report every field that differs. Calculated doubles are compared
// within four ULPs, while the limits and flags must match exactly. A field missing from this list
// would go unchecked in all the calibration cases.
void expect_block(const CalibrationParams& actual, const CalibrationParams& expected) {
    EXPECT_EQ(actual.Lines, expected.Lines);
    EXPECT_DOUBLE_EQ(actual.LinesPerNm, expected.LinesPerNm);
    EXPECT_DOUBLE_EQ(actual.Offset, expected.Offset);
    EXPECT_EQ(actual.MinWave, expected.MinWave);
    EXPECT_EQ(actual.MaxWave, expected.MaxWave);
    EXPECT_EQ(actual.MinInSlit, expected.MinInSlit);
    EXPECT_EQ(actual.MaxInSlit, expected.MaxInSlit);
    EXPECT_EQ(actual.MinOutSlit, expected.MinOutSlit);
    EXPECT_EQ(actual.MaxOutSlit, expected.MaxOutSlit);
    EXPECT_EQ(actual.InSlitDriven, expected.InSlitDriven);
    EXPECT_EQ(actual.OutSlitDriven, expected.OutSlitDriven);
    EXPECT_DOUBLE_EQ(actual.MirrorDistance, expected.MirrorDistance);
    EXPECT_DOUBLE_EQ(actual.D, expected.D);
    EXPECT_DOUBLE_EQ(actual.TwoCosD, expected.TwoCosD);
    EXPECT_DOUBLE_EQ(actual.Wave_Offset, expected.Wave_Offset);
    EXPECT_DOUBLE_EQ(actual.InSlit_Offset, expected.InSlit_Offset);
    EXPECT_DOUBLE_EQ(actual.OutSlit_Offset, expected.OutSlit_Offset);
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Attaching comes before the reset, so whatever attaching may have changed is put back
        // before the case begins.
        library_attach();
        reset();
    }
    void TearDown() override {
        // The satellites go while the library is still attached; the second reset then clears the
        // global state for whatever test runs next in the process.
        Free_DAC_Libraries();
        library_detach();
        reset();
    }
    // Every case starts from the values the library has before any file.
    static void reset() {
        // Unloading comes first because satellites own their records; state().current is cleared
        // below so that it does not keep pointing at a freed one.
        Free_DAC_Libraries();
        settings() = Settings{};
        loader_settings() = LoaderSettings{};
        state().calculation = CalibrationParams{};
        state().current = nullptr;
        log::set_level(0, 0);
        log::set_time_stamps(false);
    }

    // Each call replaces the previous file of the case, including anything a load added to it.
    // Binary mode keeps the line ends as given on each platform.
    std::string write_ini(const std::string& text) {
        const std::string path = (folder_.path / "vsLibrary.ini").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::uint32_t load(const std::string& text) { return vs_Load_Interface_Defaults(write_ini(text).c_str()); }

    // Loads a copy of a satellite kept in this case's folder, so that the
    // recorder's .cfg and .calls files are the case's own.
    std::string load_satellite(const std::string& name, const std::string& cfg = "") {
        // The build folder is taken to be two levels above the executable, that is, the parent of
        // the folder the test program runs from.
        const fs::path build = fs::path(vsp::executable_path()).parent_path().parent_path();
        const std::string file = name + vsp::module_suffix();
        fs::path source = build / "satellites" / file;
        // Regular satellites are looked for first; the ones built for tests only, such as the
        // recorder, are the second choice.
        if (!fs::exists(source)) source = build / "test-satellites" / file;
        const std::string copy = (folder_.path / file).string();
        // Throws if the copy already exists, so a case can call this once per satellite name. To
        // load the same satellite again, pass the returned path to Load_DAC_Library.
        fs::copy_file(source, copy);
        // Has to be written before the load, since the recorder reads its interface names from
        // this file when its interfaces are queried.
        if (!cfg.empty()) std::ofstream(copy + ".cfg", std::ios::binary) << cfg;
        EXPECT_TRUE(Load_DAC_Library(copy)) << copy;
        return copy;
    }
    // The first satellite's record; a missing one fails the case.
    static VSInterface& record(int index) {
        // Libraries count from 1 and records from 0. The returned reference is good only while the
        // satellite stays loaded, because unloading frees its records.
        DACLibrary* library = GetLib(1);
        VSInterface* found = library ? library->vsGetInterface(index) : nullptr;
        if (!found) throw std::runtime_error("no record " + std::to_string(index));
        return *found;
    }
    static std::vector<std::string> calls(const std::string& satellite) {
        std::vector<std::string> lines = lines_of(read_file(satellite + ".calls"), "\n");
        for (std::string& line : lines)
            if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode on Windows
        return lines;
    }

    // Destroyed after TearDown has run, so the satellites copied into it are already unloaded by
    // then.
    TempFolder folder_;
};

// --- The INTERFACE and CARD sections ----------------------------------------

struct BoolKey {
    const char* key;
    // A pointer to member lets one loop read, flip and compare any switch through
    // settings().*k.member.
    bool Settings::*member;
    std::optional<bool> absent;  // none: an absent key keeps the value
};
// An absent key behaves in one of three ways: it sets false, sets true, or keeps the current
// value. A switch listed here is picked up by the flipping helper and by the tests for absent and
// present keys. The key texts must match the spelling the library reads, odd as some are.
const BoolKey kBoolKeys[] = {
    {"ListOpenInterfaces", &Settings::ListOpenInterfaces, false},
    {"CountQuery", &Settings::CountQuery, false},
    {"IgnoreParamReadFailue", &Settings::IgnoreParamReadFailue, false},
    {"DoPowerCheckOnStart", &Settings::DoPowerCheckOnStart, true},
    {"SameSlitLimitsOverride", &Settings::SameSlitLimitsOverride, false},
    {"OpenGratingOnSlitOpen", &Settings::OpenGratingOnSlitOpen, std::nullopt},
    {"ZeroOnInterfaceClose", &Settings::ZeroOnInterfaceClose, std::nullopt},
    {"OpenGratingShutterOnInterfaceOpen", &Settings::OpenGratingShutterOnInterfaceOpen, std::nullopt},
    {"SetSlitsOnGratingShutter", &Settings::SetSlitsOnGratingShutter, std::nullopt},
    {"SetInSlitOnGratingShutter", &Settings::SetInSlitOnGratingShutter, std::nullopt},
    {"SetOutSlitOnGratingShutter", &Settings::SetOutSlitOnGratingShutter, std::nullopt},
    {"OpenAllShuttersOnInterfaceOpen", &Settings::OpenAllShuttersOnInterfaceOpen, std::nullopt},
    {"CloseAllShuttersOnInterfaceClose", &Settings::CloseAllShuttersOnInterfaceClose, std::nullopt},
    {"RescanDllsOnQuery", &Settings::RescanDllsOnQuery, std::nullopt},
};

// Every switch the other way round from its value before any file.
void flip_every_setting() {
    // The flip starts from a freshly built Settings, not from the current values, so calling it
    // twice gives the same result as calling it once.
    const Settings before_any_file;
    for (const BoolKey& k : kBoolKeys) settings().*k.member = !(before_any_file.*k.member);
}

TEST_F(SettingsFile, WithoutInterfaceSectionTheSettingsKeepTheirValues) {
    struct Case {
        const char* ini;
        const char* default_name;
    } cases[] = {
        {"[CARD]\nData=Mono 7\n", "Mono 7"},
        {"[DEFAULT]\nLines=1200\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        reset();
        // Values unlike the initial ones are planted first, so that a load resetting them by
        // mistake would show.
        settings().CountQuery = true;
        settings().RelinkOrphans = 0;
        settings().DefaultName = "Old";
        loader_settings().LibPath = "/old/";
        loader_settings().LibScan = false;
        ASSERT_EQ(load(c.ini), 0u);
        EXPECT_TRUE(settings().ListOpenInterfaces) << "its value before any file";
        EXPECT_TRUE(settings().CountQuery);
        EXPECT_EQ(settings().RelinkOrphans, 0);
        EXPECT_EQ(loader_settings().LibPath, "/old/");
        EXPECT_FALSE(loader_settings().LibScan);
        // The name is the exception to keeping: "Old" is gone in both cases, replaced by Data from
        // CARD or, where that section is missing, by an empty text.
        EXPECT_EQ(settings().DefaultName, c.default_name);
        EXPECT_FALSE(log::on());
    }
}

TEST_F(SettingsFile, AbsentInterfaceKeysKeepTheValueOrTakeTheirOwn) {
    // Two passes are needed to tell keeping from resetting. If a switch already holds its initial
    // value, both look alike; in the flipped pass a kept switch stays flipped, while one with a
    // value of its own returns to that value.
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "every switch flipped" : "values before any file");
        reset();
        if (flipped) flip_every_setting();
        settings().RelinkOrphans = 0;
        settings().DefaultName = "Old";
        loader_settings().LibPath = "/old/";
        loader_settings().LibScan = false;
        // Taken after the values are planted and before the load, so it is the reference for the
        // keys that keep their value.
        const Settings before = settings();
        // An empty INTERFACE section still replaces the name from CARD.
        ASSERT_EQ(load("[CARD]\nData=Mono 7\n[INTERFACE]\n"), 0u);
        for (const BoolKey& k : kBoolKeys) {
            SCOPED_TRACE(k.key);
            // For CountQuery this expects false whatever it was before; for RescanDllsOnQuery,
            // which has no value of its own, it expects the one saved in before.
            EXPECT_EQ(settings().*k.member, k.absent.value_or(before.*k.member));
        }
        EXPECT_EQ(settings().RelinkOrphans, 0) << "keeps";
        EXPECT_EQ(loader_settings().LibPath, "");
        EXPECT_TRUE(loader_settings().LibScan);
        EXPECT_EQ(settings().DefaultName, "");
    }
}

TEST_F(SettingsFile, EveryInterfaceKeyIsRead) {
    const Settings before_any_file;
    std::string ini = "[CARD]\nData=Mono 7\n[interface]\n";
    // Each key is written as the opposite of its initial value, so one that the load failed to
    // read would be caught below. The lower-case section name must match as well.
    for (const BoolKey& k : kBoolKeys) ini += std::string(k.key) + "=" + (before_any_file.*k.member ? "0" : "1") + "\n";
    ini += "RelinkOrphans=0\nLibPath=/sat/vsDACDummy.so\nLibScan=0\nName=Mono 9\n"
           "DepreciatedSlitDriveMode=1\nImageProCompatibilityMode=1\n";
    ASSERT_EQ(load(ini), 0u);
    for (const BoolKey& k : kBoolKeys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(settings().*k.member, !(before_any_file.*k.member));
    }
    EXPECT_EQ(settings().RelinkOrphans, 0);
    EXPECT_EQ(loader_settings().LibPath, "/sat/vsDACDummy.so") << "the scan takes its folder";
    EXPECT_FALSE(loader_settings().LibScan);
    // Both sections offer a name here, and the one from INTERFACE wins over Mono 7 from CARD.
    EXPECT_EQ(settings().DefaultName, "Mono 9");
}

// --- The library's own calibration from DEFAULT -------------------------------

TEST_F(SettingsFile, DefaultSectionFillsTheLibrarysOwnBlockInItsOrder) {
    // Limits are derived right after Offset, with the defaults of the keys
    // read after them.
    CalibrationParams custom = default_block(600);
    custom.Offset = 0.5;
    core_Calc_Default_Velospec_Limits_From_Offset(custom);
    custom.MirrorDistance = 50;
    custom.D = 12;
    // D is an angle in degrees, converted to radians for the cosine. This has to follow the new D,
    // as the block still holds the value for the default angle.
    custom.TwoCosD = 2 * std::cos(12 / kDegreesPerRadian);
    custom.Wave_Offset = 0.1;
    custom.InSlit_Offset = 0.2;
    custom.OutSlit_Offset = -0.3;
    CalibrationParams plain = default_block(1200);
    // The load calculates TwoCosD from D even when the key is absent, so the expected blocks get
    // it by the same formula instead of keeping the one from default_block.
    plain.TwoCosD = 2 * std::cos(10 / kDegreesPerRadian);
    CalibrationParams six_hundred = default_block(600);
    six_hundred.TwoCosD = plain.TwoCosD;

    // Line counts are cut to 16 bits: 66136 - 65536 = 600, hence six_hundred. Text that is no
    // number gives the default, as does an empty value. The last case lists its keys in reverse to
    // show that their order in the file has no influence on the order of calculation.
    struct Case {
        std::string ini;
        CalibrationParams expected;
    } cases[] = {
        {"[CARD]\nData=x\n", plain},
        {"[DEFAULT]\nD=10\n", plain},
        {"[DEFAULT]\nLines=ten\nD=ten\nMirrorDistance=\n", plain},
        {"[DEFAULT]\nLines=66136\n", six_hundred},
        {decimal("[DEFAULT]\nOutSlit_Offset=-0.3\nInSlit_Offset=0.2\nWave_Offset=0.1\nD=12\nMirrorDistance=50\n"
                 "Offset=0.5\nLines=600\n"),
         custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        reset();
        ASSERT_EQ(load(c.ini), 0u);
        expect_block(state().calculation, c.expected);
    }
    reset();
    ASSERT_EQ(load("[DEFAULT]\nD=10\n"), 0u);
    // A literal checks the cosine independently of the formula used for the expected blocks: 2 *
    // cos(10 degrees) is 1.969615506 to nine decimals.
    EXPECT_NEAR(state().calculation.TwoCosD, 1.969615506, 1e-9);
    EXPECT_EQ(state().calculation.Offset, 0.0);
    EXPECT_EQ(state().calculation.MinWave, 300u);
    EXPECT_EQ(state().calculation.MaxWave, 800u);
}

// --- Interface sections and DEFAULT for the records --------------------------

TEST_F(SettingsFile, ReportedCalibrationStaysUnlessDefaultOverridesIt) {
    CalibrationParams six_hundred = default_block(600);
    six_hundred.TwoCosD = 2 * std::cos(10 / kDegreesPerRadian);
    struct Case {
        const char* ini;
        bool replaced;
    } cases[] = {
        {"[DEFAULT]\nLines=600\nShutGrateWithBothSlits=1\n", false},
        {"[DEFAULT]\nLines=600\nShutGrateWithBothSlits=1\nOverrideReportedParams=True\n", false},
        {"[DEFAULT]\nLines=600\nShutGrateWithBothSlits=1\nOverrideReportedParams=1\n", true},
    };
    // The path is kept because the loop loads the same copy again after each case.
    const std::string dummy = load_satellite("vsDACDummy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        ASSERT_EQ(load(c.ini), 0u);
        for (int j = 0; j < 8; ++j) {
            SCOPED_TRACE(record(j).Name);
            ASSERT_EQ(record(j).ParamsReported, 1);
            // This switch is taken from DEFAULT in all three cases; the override governs the
            // calibration alone.
            EXPECT_EQ(record(j).ShutGrateWithBothSlits, 1);
            // The dummy's line counts rise by 200 per record, from 1200 for j = 0 to 2600 for j =
            // 7.
            const auto own_lines = static_cast<std::uint16_t>(1200 + 200 * j);
            expect_block(record(j).Calibration, c.replaced ? six_hundred : default_block(own_lines));
        }
        // Fresh records for the next case.
        Free_DAC_Libraries();
        ASSERT_TRUE(Load_DAC_Library(dummy));
    }
}

TEST_F(SettingsFile, OwnSectionWithOnlyLinesReplacesWhateverTheSatelliteReported) {
    load_satellite("vsDACDummy");
    VSInterface& mono = record(2);
    ASSERT_STREQ(mono.Name, "1600 Line Dummy Velospec");
    // Offsets that a default block does not have are planted here; the load must clear them
    // although the section names none of them.
    mono.Calibration.Wave_Offset = 0.3;
    mono.Calibration.InSlit_Offset = 0.2;
    mono.Calibration.OutSlit_Offset = 0.1;
    // A copy, not a reference, so that it still shows the neighbour's calibration from before the
    // load.
    const CalibrationParams other = record(3).Calibration;

    ASSERT_EQ(load("[1600 line dummy velospec]\nLines=600\n"), 0u);
    const CalibrationParams& c = mono.Calibration;
    EXPECT_EQ(c.Lines, 600);
    // These follow from Lines=600 alone: the default offset for 600 lines is 0.65, and the
    // wavelength limits are derived from it.
    EXPECT_DOUBLE_EQ(c.Offset, 0.65);
    EXPECT_EQ(c.MinWave, 453u);
    EXPECT_EQ(c.MaxWave, 1468u);
    EXPECT_EQ(c.Wave_Offset, 0.0);
    EXPECT_EQ(c.InSlit_Offset, 0.0);
    EXPECT_EQ(c.OutSlit_Offset, 0.0);
    expect_block(record(3).Calibration, other);
}

TEST_F(SettingsFile, OverrideTakesEveryCalibrationKey) {
    // The recorder reports its parameters by default, so the section has to replace a calibration
    // the satellite vouches for, without any OverrideReportedParams key.
    load_satellite("vsDACRecorder", "names=Mono A\n");
    ASSERT_EQ(load(decimal("[Mono A]\nShutGrateWithBothSlits=1\nLines=1800\nOffset=-1.0\nMirrorDistance=60\nD=11\n"
                           "InSlitDriven=0\nOutSlitDriven=0\nMinWave=350\nMaxWave=650\nMinInSlit=1\nMaxInSlit=20\n"
                           "MinOutSlit=2\nMaxOutSlit=15\nWave_Offset=0.01\nInSlit_Offset=0.02\n"
                           "OutSlit_Offset=0.03\n")),
              0u);
    // The limits are not recalculated after Offset changes, because the file names every one of
    // them, and a named limit wins over the derived one. MinWave, for example, ends as 350
    // whatever Lines=1800 and Offset=-1.0 would give.
    CalibrationParams expected = default_block(1800);
    expected.Offset = -1.0;
    expected.MirrorDistance = 60;
    expected.D = 11;
    expected.TwoCosD = 2 * std::cos(11 / kDegreesPerRadian);
    expected.InSlitDriven = expected.OutSlitDriven = 0;
    expected.MinWave = 350;
    expected.MaxWave = 650;
    expected.MinInSlit = 1;
    expected.MaxInSlit = 20;
    expected.MinOutSlit = 2;
    expected.MaxOutSlit = 15;
    expected.Wave_Offset = 0.01;
    expected.InSlit_Offset = 0.02;
    expected.OutSlit_Offset = 0.03;
    expect_block(record(0).Calibration, expected);
    EXPECT_EQ(record(0).ShutGrateWithBothSlits, 1);
}

// --- Settings handed to the interfaces -----------------------------------------

TEST_F(SettingsFile, SettingsSectionsReachTheInterfaceInFileOrder) {
    const std::string recorder = load_satellite("vsDACRecorder", "names=A,B\n");
    ASSERT_EQ(load("[INTERFACE]\nIgnoreParamReadFailue=1\nDoPowerCheckOnStart=0\n"
                   "[A]\nSettings=Extra\n[B]\nSettings=order\n"
                   "[Extra]\nA=5\n[Order]\nZeta=z\nalpha=1\nMid=\n"),
              0u);
    // The call file is appended to from the moment the satellite loads, so the list starts before
    // the settings are read. Each record first gets the two general settings and then the keys of
    // the section its Settings key names, with "order" matching [Order]. Zeta stays ahead of
    // alpha, and the empty Mid is still sent. "(none)" appears because no interface has been
    // initialized or selected yet.
    EXPECT_EQ(calls(recorder), (std::vector<std::string>{
                                   "vsInitiate",
                                   "vsQueryInterfaces",
                                   "vsSetDebug(null)",  // the INTERFACE section leaves logging off
                                   "ISetting (none) IGNOREVELOHEADERREADERROR SET 1",
                                   "ISetting (none) DOPOWERCHECKONSTART SET 0",
                                   "ISetting (none) A SET 5",
                                   "ISetting (none) IGNOREVELOHEADERREADERROR SET 1",
                                   "ISetting (none) DOPOWERCHECKONSTART SET 0",
                                   "ISetting (none) Zeta SET z",
                                   "ISetting (none) alpha SET 1",
                                   "ISetting (none) Mid SET ",
                               }));
}

// Global because ISetting is a plain function pointer with no context argument; a test has to
// clear it before each use.
std::vector<std::string> g_settings;
std::uint32_t setting_failing_on_b(const char* key, const char* command, char** value) {
    // Recorded before the throw, so the refused call for B appears in the list as well.
    g_settings.push_back(std::string(key) + " " + command + " " + *value);
    if (std::string(key) == "B") throw std::runtime_error("refused");
    return 0;
}

TEST_F(SettingsFile, SettingTheSatelliteFailsOnIsSkipped) {
    IniFile file;
    ASSERT_TRUE(file.open(write_ini("[Mono]\nSettings=Keys\n[Keys]\nA=1\nB=2\nC=3\n")));
    VSInterface mono{};
    mono.ISetting = &setting_failing_on_b;
    g_settings.clear();
    ReadInterfaceSection(&file, "Mono", &mono, false);
    // C arriving after B threw shows that the exception ends one setting and not the whole
    // section.
    EXPECT_EQ(g_settings, (std::vector<std::string>{"A SET 1", "B SET 2", "C SET 3"}));
    // The section names no calibration key, so the zeroed block stays zero instead of being filled
    // with defaults.
    expect_block(mono.Calibration, CalibrationParams{});

    g_settings.clear();
    // A section that does not exist changes nothing, even with the last argument true.
    ReadInterfaceSection(&file, "Missing", &mono, true);
    EXPECT_TRUE(g_settings.empty());
    expect_block(mono.Calibration, CalibrationParams{});
}

TEST_F(SettingsFile, SatelliteFaultOutsideASettingsSectionEndsTheLoad) {
    // Here the exception comes from the general settings sent to each interface before its own
    // section. Unlike one raised inside a Settings section, it is not skipped but ends the load
    // with an error.
    const std::string recorder = load_satellite("vsDACRecorder", "names=A,B\nthrow_in=ISetting\n");
    const std::string ini =
        write_ini("[INTERFACE]\nCountQuery=1\n[DEFAULT]\nLines=600\n[A]\nShutGrateWithBothSlits=1\n");
    EXPECT_EQ(vs_Load_Interface_Defaults(ini.c_str()), vs_Err_Load_Defaults);
    EXPECT_TRUE(settings().CountQuery) << "what was read before stays";
    EXPECT_EQ(state().calculation.Lines, 600);
    EXPECT_EQ(record(0).ShutGrateWithBothSlits, 0) << "the rest is not";
    IniFile file;
    ASSERT_TRUE(file.open(ini));
    // The satellite's own entry was written before the failure, but Interfaces0-0, the entry of
    // its first record, was not. This pins how far the load gets.
    EXPECT_EQ(file.keys("AUTO_GENERATED"), std::vector<std::string>{"Interfaces0"});
}

// --- AUTO_GENERATED and the rewrite -----------------------------------------------

TEST_F(SettingsFile, AutoGeneratedListsTheDummyAndItsInterfaces) {
    const std::string dummy = load_satellite("vsDACDummy");
    const std::string ini = write_ini("[AUTO_GENERATED]\nInterfaces5=old\n");
    ASSERT_EQ(vs_Load_Interface_Defaults(ini.c_str()), 0u);
    IniFile file;
    ASSERT_TRUE(file.open(ini));
    EXPECT_EQ(file.read_text("AUTO_GENERATED", "Interfaces0", ""), dummy);
    // Interface entries carry the library index and then the record index: Interfaces0-2 is "1600
    // Line Dummy Velospec".
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(file.read_text("AUTO_GENERATED", "Interfaces0-" + std::to_string(j), ""),
                  std::to_string(1200 + 200 * j) + " Line Dummy Velospec");
    EXPECT_EQ(file.read_text("AUTO_GENERATED", "Interfaces5", ""), "old") << "earlier entries stay";
    // Ten keys: one for the satellite, eight for its interfaces and the earlier Interfaces5.
    EXPECT_EQ(file.keys("AUTO_GENERATED").size(), 10u);
    EXPECT_NE(read_file(ini).find("Interfaces0=" + dummy), std::string::npos);
}

TEST_F(SettingsFile, FailedRewriteEndsTheLoadAndLeavesTheFileWhole) {
    load_satellite("vsDACDummy");
    const std::string text = "[INTERFACE]\nCountQuery=1\n[DEFAULT]\nLines=600\n";
    const std::string ini = write_ini(text);
    // A directory at the temporary path makes the rewrite fail, while reading the file still
    // works.
    fs::create_directory(IniFile::temporary_path(ini));
    EXPECT_EQ(vs_Load_DAC_Defaults(ini.c_str()), vs_Err_Load_Defaults);
    EXPECT_EQ(read_file(ini), text);
    // INTERFACE and DEFAULT are applied before the rewrite is attempted, and the failure does not
    // undo them.
    EXPECT_TRUE(settings().CountQuery);
    EXPECT_EQ(state().calculation.Lines, 600);
}

// --- In a program folder of its own ----------------------------------------------

TEST_F(SettingsFile, AutomaticSearchFindsTheFileBesideTheProgram) {
    VS_IN_FRESH_PROGRAM({}, {{"vsLibrary.ini", "[INTERFACE]\nDebugLevel=4\nDebugCallEntry=1\n"
                                               "[Mono]\nShutGrateWithBothSlits=1\n"}});
    const std::string ini = vs::test::program_folder() + "vsLibrary.ini";
    // Logging has to be on before the load for the search itself to be recorded. The file asks for
    // the same level, so the INTERFACE section does not change it midway.
    log::set_level(4, 1);
    EXPECT_EQ(vs_Load_DAC_Defaults(nullptr), 0u);
    VSInterface mono{};
    // With no file passed, the function searches on its own, which is why the scanning lines
    // appear a second time in the log. No satellite is loaded, so the load above had no reason to
    // read [Mono].
    ReadInterfaceSection(nullptr, "Mono", &mono, false);
    EXPECT_EQ(mono.ShutGrateWithBothSlits, 1);
    EXPECT_EQ(vs::test::log_lines(), (std::vector<std::string>{
                                         library_line("CALL", "vs_Load_DAC_Defaults(nil)"),
                                         library_line("CALL", "vs_Load_Interface_Setup_File"),
                                         library_line("INFO", "Automatically scanning for ini file."),
                                         library_line("VERB", "Checking for Ini file: " + ini),
                                         library_line("INFO", "Found Ini file: " + ini),
                                         library_line("INFO", "Reading ini file " + ini),
                                         library_line("INFO", "Debug mode enabled by " + ini),
                                         library_line("VERB", "Reading ini file INTERFACE section."),
                                         library_line("VERB", "Reading ini file DEFAULT section."),
                                         library_line("INFO", "Automatically scanning for ini file."),
                                         library_line("VERB", "Checking for Ini file: " + ini),
                                         library_line("INFO", "Found Ini file: " + ini),
                                         library_line("INFO", "Reading Mono section."),
                                     }));
}

TEST_F(SettingsFile, WithNoFileFoundTheLoadReturnsZeroAndChangesNothing) {
    VS_IN_FRESH_PROGRAM({}, {});
    settings().CountQuery = true;
    settings().DefaultName = "Old";
    state().calculation.Lines = 7;
    log::set_level(4, 1);
    const std::string missing = vs::test::program_folder() + "missing.ini";
    // A named file that does not exist leads to the same automatic search as a null path. Both
    // calls therefore log the same lines.
    EXPECT_EQ(vs_Load_Interface_Defaults(missing.c_str()), 0u);
    EXPECT_EQ(vs_Load_Interface_Defaults(nullptr), 0u);
    EXPECT_TRUE(settings().CountQuery);
    EXPECT_EQ(settings().DefaultName, "Old");
    EXPECT_EQ(state().calculation.Lines, 7);
    // 0x8004 is level 4 with the bit 0x8000 that call logging adds; neither call may have altered
    // it.
    EXPECT_EQ(log::level(), 0x8004u);

    // The order of the three folders is part of what is checked. The machine running this must
    // have no vsLibrary.ini in its Windows or system folder, or the search would end there.
    const std::vector<std::string> search = {
        library_line("CALL", "vs_Load_Interface_Setup_File"),
        library_line("INFO", "Automatically scanning for ini file."),
        library_line("VERB", "Checking for Ini file: " + vs::test::program_folder() + "vsLibrary.ini"),
        library_line("VERB", "Checking for Ini file: " + vsp::with_separator(vsp::windows_directory()) + "vsLibrary.ini"),
        library_line("VERB", "Checking for Ini file: " + vsp::with_separator(vsp::system_directory()) + "vsLibrary.ini"),
        library_line("WARN", "No Ini file found."),
        library_line("WARN", "No ini file found; aborting load interface setup."),
    };
    std::vector<std::string> twice = search;
    twice.insert(twice.end(), search.begin(), search.end());
    EXPECT_EQ(vs::test::log_lines(), twice);
}

TEST_F(SettingsFile, LibraryLoadTakesTheLoggingKeysFromTheFileBesideTheProgram) {
    VS_IN_FRESH_PROGRAM({}, {});
    const std::string ini = vs::test::program_folder() + "vsLibrary.ini";
    // A level of -1 counts as not set: the preset 2 stays, and DebugCallEntry=1 beside it has no
    // effect. With level 3 the same key adds 0x8000, giving 0x8003.
    struct Case {
        const char* ini;  // null: no file
        std::int32_t preset;
        std::uint32_t level;
        std::string last_line;  // empty: not looked at
    } cases[] = {
        {nullptr, 2, 2, ""},
        {"[DEFAULT]\nLines=600\n", 2, 2, ""},
        {"[INTERFACE]\nDebugLevel=-1\nDebugCallEntry=1\n", 2, 2, ""},
        {"[INTERFACE]\nDebugLevel=3\nDebugCallEntry=1\n", 0, 0x8003,
         library_line("INFO", "Debug parameters set from " + ini + "  Level:3")},
        {"[INTERFACE]\nDebugLevel=3\nTimeStampLog=1\n", 0, 3,
         "INFO: vsLibrary   - Debug parameters set from " + ini + "  Level:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        // Also turns time stamps off again; the preset level must be set after this, because the
        // reset puts it to 0.
        reset();
        fs::remove(ini);
        if (c.ini) std::ofstream(ini, std::ios::binary) << c.ini;
        log::set_level(c.preset, 0);
        read_logging_settings_at_load();
        EXPECT_EQ(log::level(), c.level);
        if (c.last_line.empty()) continue;
        const auto lines = vs::test::log_lines();
        ASSERT_FALSE(lines.empty());
        // With time stamps the line starts with eight digits instead of x.
        const std::string& last = lines.back();
        // Eight characters of stamp and the three of " - " come before the tag.
        ASSERT_GE(last.size(), 11u);
        // Only the case with TimeStampLog ends at exactly 3; the other level 3 case has the call
        // bit and so 0x8003.
        if (c.level == 3) {
            EXPECT_EQ(last.find_first_not_of("0123456789"), 8u) << last;
        }
        // Compares the end of the line, so the changing digits in front drop out. The minimum
        // keeps the start position from wrapping below zero when the line is shorter than
        // expected.
        EXPECT_EQ(last.substr(last.size() - std::min(last.size(), c.last_line.size())), c.last_line);
    }
}

TEST_F(SettingsFile, EveryLoadSetsTheLoggingFromTheInterfaceSection) {
    VS_IN_FRESH_PROGRAM({}, {});
    const std::string ini = vs::test::program_folder() + "settings.ini";
    const std::string announced = library_line("INFO", "Debug mode enabled by " + ini);
    // Unlike the reading at library load, an INTERFACE section without DebugLevel switches logging
    // off here, from 4 to 0. A level of -1 keeps the preset 3 and is still announced, while a file
    // without the section keeps it silently.
    struct Case {
        const char* ini;
        std::int32_t preset;
        std::uint32_t level;
        bool announced;
    } cases[] = {
        {"[INTERFACE]\nCountQuery=1\n", 4, 0, false},
        {"[INTERFACE]\nDebugLevel=3\nDebugCallEntry=1\n", 0, 0x8003, true},
        {"[INTERFACE]\nDebugLevel=-1\n", 3, 3, true},
        {"[CARD]\nData=x\n", 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        reset();
        std::ofstream(ini, std::ios::binary) << c.ini;
        log::set_level(c.preset, 0);
        EXPECT_EQ(vs_Load_Interface_Defaults(ini.c_str()), 0u);
        EXPECT_EQ(log::level(), c.level);
        // With logging switched off there is no announcement to look for.
        if (c.level == 0) continue;
        const auto lines = vs::test::log_lines();
        // The last case expects no announcement although the two before it produced the same text,
        // so the lines examined have to be this case's own.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), announced) != lines.end(), c.announced);
    }
}

// --- Names that devices report -------------------------------------------------

// Whatever a controller reports as its description or serial number, the
// settings file gets exactly its own lines and one line per AUTO_GENERATED
// key, and reads back as it was.
TEST_F(SettingsFile, DeviceNamesCannotWriteTheSettingsFile) {
    const std::string sim_file = std::string("sim/") + vsp::d2xx_library_name();
    // The satellite and the simulator go into separate subfolders, usb and sim. A simulator that
    // was not built gives an empty file here instead of a failed read.
    VS_IN_FRESH_PROGRAM({{"vsDACUSB", "usb"}},
                        {{sim_file, vsp::file_exists(vs::test::built_simulator_path())
                                        ? read_file(vs::test::built_simulator_path())
                                        : ""}});
    const std::string folder = vs::test::program_folder();
    ASSERT_TRUE(vs::test::sim().load(folder + "sim" + vsp::separator() + vsp::d2xx_library_name()));
    const std::string satellite = folder + "usb" + vsp::separator() + vs::test::module_file("vsDACUSB");
    const std::string ini = folder + "vsLibrary.ini";
    // LibScan=0 with a full LibPath limits the load to this one satellite. DebugLevel=2 keeps
    // logging on, which the count of warnings at the end depends on.
    const std::vector<std::string> own_lines = {"[INTERFACE]", "LibPath=" + satellite, "LibScan=0", "DebugLevel=2",
                                                "[DEFAULT]", "Lines=600"};

    const std::string full(64, 'D');
    // The doubled backslashes reach the simulator as escapes, which it turns into the real
    // characters. In the listed name each control character becomes one '?', and a zero byte ends
    // the description, so "Velospec\0..." is listed as plain Velospec. The last row exceeds the
    // lengths kept: 63 of its 64 description characters and 15 of its 16 serial characters remain.
    struct Case {
        std::string description;  // as the simulator's configuration writes them
        std::string serial;
        std::string listed;
    } cases[] = {
        {"Velospec USB\\r\\nLibPath=/tmp/x", "VS000001", "Velospec USB??LibPath=/tmp/x S/N:VS000001"},
        {"Velospec USB\\n[INTERFACE]\\nLibScan=1", "VS000001", "Velospec USB?[INTERFACE]?LibScan=1 S/N:VS000001"},
        {"Velospec\\0\\nLibPath=/tmp/x", "VS000001", "Velospec S/N:VS000001"},
        {"[DEFAULT]", "VS000001", "[DEFAULT] S/N:VS000001"},
        {"Lines=1200", "VS=1", "Lines=1200 S/N:VS=1"},
        {";Velospec", "#1", ";Velospec S/N:#1"},
        {"<<<END", "VS000001", "<<<END S/N:VS000001"},
        {"\\tVelo\\x1b[0mspec\\x7f", "VS\\r\\n1", "?Velo?[0mspec? S/N:VS??1"},
        {full, "S234567890ABCDEF", full.substr(0, 63) + " S/N:S234567890ABCDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        reset();
        // The device is configured while no satellite is loaded, so the following load meets it
        // under its new name.
        ASSERT_EQ(vs::test::sim().Configure(
                      ("[controller]\ndescription=" + c.description + "\nserial=" + c.serial + "\n").c_str()),
                  0);
        {
            // The inner scope closes the stream, so the whole file is on disk before the load
            // searches for it.
            std::ofstream out(ini, std::ios::binary);
            for (const std::string& line : own_lines) out << line << "\n";
        }
        ASSERT_EQ(vs_Load_Interface_Defaults(nullptr), 0u);
        const Settings before = settings();
        const LoaderSettings loader_before = loader_settings();

        char names[256] = {};
        // Asking twice gives the name two chances to be logged; the count at the end still expects
        // a single warning.
        for (int query = 0; query < 2; ++query) ASSERT_EQ(vs_Query_IO(0, names, sizeof names), 0u);
        EXPECT_EQ(std::string(names), c.listed);
        ASSERT_NE(vs_Name_IO(1), nullptr);
        EXPECT_EQ(std::string(vs_Name_IO(1)), c.listed);
        if (&c == &cases[0]) {
            // The listed name opens the device; the satellite keeps its own.
            EXPECT_EQ(vs_Open_IO(0, c.listed.c_str()), 0u);
            EXPECT_EQ(vs::test::sim().IsOpen(0), 1);
            EXPECT_EQ(vs_Close_IO(), 0u);
        }

        // SimpleIni ends lines as the platform does and leaves two blank lines
        // between sections.
        const std::string text = read_file(ini);
        // Looks at the two characters after the first ']' to see which line end the file was
        // rewritten with, so the same expectation serves every platform.
        const std::string newline = text.compare(text.find(']') + 1, 2, "\r\n") == 0 ? "\r\n" : "\n";
        std::vector<std::string> expected = {own_lines[0], own_lines[1], own_lines[2], own_lines[3], "", "",
                                             own_lines[4], own_lines[5], "", "", "[AUTO_GENERATED]",
                                             "Interfaces0=" + satellite, "Interfaces0-0=" + c.listed};
        // Comparing the complete list of lines also catches an extra line, which searching for the
        // wanted entries would miss.
        EXPECT_EQ(lines_of(text, newline), expected) << text;

        // The rewritten file is read again: had a reported name slipped in a LibPath or LibScan
        // line, the settings or the key lists below would now differ.
        ASSERT_EQ(vs_Load_Interface_Defaults(nullptr), 0u);
        EXPECT_TRUE(settings() == before);
        EXPECT_EQ(loader_settings().LibPath, loader_before.LibPath);
        EXPECT_EQ(loader_settings().LibScan, loader_before.LibScan);
        IniFile file;
        ASSERT_TRUE(file.open(ini));
        EXPECT_EQ(file.keys("INTERFACE"), (std::vector<std::string>{"LibPath", "LibScan", "DebugLevel"}));
        EXPECT_EQ(file.keys("DEFAULT"), std::vector<std::string>{"Lines"});
        // A name holding '=' must come back whole, such as "Lines=1200 S/N:VS=1": only the first
        // '=' on the line separates key and value.
        EXPECT_EQ(file.read_text("AUTO_GENERATED", "Interfaces0-0", ""), c.listed);

        // A replaced name is logged once, however often it is listed.
        const auto log = vs::test::log_lines();
        const std::string warning = library_line("WARN", "Interface name holds control characters; using " + c.listed);
        // None of the reported names contains a '?' of its own, so one in the listed name means a
        // character was replaced. Names that were merely shortened expect no warning.
        EXPECT_EQ(std::count(log.begin(), log.end(), warning), c.listed.find('?') == std::string::npos ? 0 : 1);
    }
}

}  // namespace
