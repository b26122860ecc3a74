// The test program's chooser and control windows, driven offscreen against
// the dummy and the recording satellites.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QEventLoop>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include "vsFreshProgram.h"
#include "vsGuiFixture.h"
#include "vsLibrary.h"
#include "vsQtPlatform.h"
#include "vsRecorder.h"

using namespace vs::test;
using Shown = std::vector<std::string>;

namespace {

void click(QWidget* parent, const char* name) { QTest::mouseClick(child<QAbstractButton>(parent, name), Qt::LeftButton); }

void type_into(QWidget* parent, const char* name, const QString& text) {
    auto* edit = child<QLineEdit>(parent, name);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Keys as the user types them into the chooser: to whichever control has the focus.
void type_keys(Gui& gui, const QString& keys) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &gui.chooser;
    QTest::keyClicks(target, keys);
}

void activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
}

vst::qt::ControlWindow* open_selected(Gui& gui, int row) {
    child<QListWidget>(&gui.chooser, "lbInterfaces")->setCurrentRow(row);
    const auto before = gui.chooser.control_windows().size();
    click(&gui.chooser, "bInit");
    const auto windows = gui.chooser.control_windows();
    return windows.size() > before ? windows.back() : nullptr;
}

const std::string kRecorderAB = "names=A,B\nlines=1200\n";

}  // namespace

TEST(Chooser, ListsTheFreeInterfacesWithTheirCountAndSelectsTheFirst) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    auto* list = child<QListWidget>(&gui.chooser, "lbInterfaces");
    ASSERT_EQ(list->count(), 8);
    EXPECT_EQ(list->item(0)->text(), "1200 Line Dummy Velospec");
    EXPECT_EQ(list->item(7)->text(), "2600 Line Dummy Velospec");
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first(), list->item(0));
    EXPECT_EQ(child<QLabel>(&gui.chooser, "lICnt")->text(), "Found 8 free.");
    EXPECT_EQ(gui.chooser.windowTitle(), QString("vsLibrary v") + vs_Library_Version_Str());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Chooser, InitWithNothingSelectedAsksForASelectionAndCallsNothing) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    EXPECT_EQ(child<QLabel>(&gui.chooser, "lICnt")->text(), "Found 2 free.");
    child<QListWidget>(&gui.chooser, "lbInterfaces")->clearSelection();
    EXPECT_EQ(calls_during([&] { click(&gui.chooser, "bInit"); }), Calls{});
    EXPECT_EQ(gui.dialogs.take(), Shown{"message||You need to select an interface."});
    EXPECT_TRUE(gui.chooser.control_windows().isEmpty());
}

TEST(ControlWindow, OpensIntoItsOwnWindowAtTheInterfacesMinimum) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    Calls calls;
    vst::qt::ControlWindow* window = nullptr;
    calls = calls_during([&] { window = open_selected(gui, 0); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "A");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_EQ(only(calls, "IInit"), Calls{"IInit A"});

    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    auto* wave = child<QSlider>(window, "tbWavelength");
    EXPECT_EQ(wave->minimum(), std::lround(low * 10));
    EXPECT_EQ(wave->maximum(), std::lround(high * 10));
    EXPECT_EQ(wave->value(), wave->minimum());
    EXPECT_EQ(child<QLineEdit>(window, "eLines")->text(), "1200");
    // Showing moves the hardware to the sliders: one move, at the minimum.
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->text().toDouble(), wave->minimum() / 10.0);
    EXPECT_TRUE(child<QGroupBox>(window, "gbWave")->title().startsWith("Center Wavelength ("));
    EXPECT_FALSE(child<QLabel>(window, "iColour")->pixmap().isNull());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, ASliderMoveSendsAllThreeValues) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    child<QSlider>(window, "tbInSlit")->setValue(20);
    child<QSlider>(window, "tbOutSlit")->setValue(20);
    const Calls calls = calls_during([&] { child<QSlider>(window, "tbWavelength")->setValue(5000); });
    EXPECT_EQ(only(calls, "ISet_Params"), Calls{"ISet_Params A 0.209714 1.933946 0.234781"});
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->text(), "500");
    EXPECT_EQ(child<QLineEdit>(window, "eInSlit")->text(), "2");
    EXPECT_EQ(child<QLineEdit>(window, "eOutSlit")->text(), "2");
    EXPECT_EQ(child<QGroupBox>(window, "gbWave")->title(), "Center Wavelength (1.9339 Volts)");
    EXPECT_TRUE(child<QGroupBox>(window, "gbInput")->title().startsWith("Input Slit at "));
    EXPECT_TRUE(child<QLineEdit>(window, "eStatus")->text().startsWith("Velospec control call took "));
}

TEST(ControlWindow, TypedValuesAreReadInTheUsersFormatAndOthersAreIgnored) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    child<QLineEdit>(window, "eInSlit")->setText("2");
    child<QLineEdit>(window, "eOutSlit")->setText("2");
    Calls calls = calls_during([&] { type_into(window, "eWave", "550,5"); });
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u) << "one move, the sliders send nothing";
    EXPECT_EQ(child<QSlider>(window, "tbWavelength")->value(), 5505);
    EXPECT_EQ(child<QSlider>(window, "tbInSlit")->value(), 20);
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->selectedText(), "550,5");

    for (const char* text : {"abc", "550.5x", ""}) {
        calls = calls_during([&] { type_into(window, "eWave", text); });
        EXPECT_EQ(calls, Calls{}) << text;
    }
    EXPECT_EQ(child<QSlider>(window, "tbWavelength")->value(), 5505);
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, TypedNumbersTakeTheLocalesDecimalSeparatorAndNoThousandsSeparator) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    struct Case {
        QLocale locale;
        const char* typed;
        int slider;  // 0: refused, nothing sent
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "1,5", 15},
        {QLocale(QLocale::German, QLocale::Germany), "1.200", 0},
        {QLocale(QLocale::English, QLocale::UnitedStates), "1.200", 12},
        {QLocale(QLocale::English, QLocale::UnitedStates), "1,5", 0},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        child<QLineEdit>(window, "eWave")->setText(c.locale.toString(550.0, 'f', 1));
        child<QLineEdit>(window, "eOutSlit")->setText("2");
        const int before = child<QSlider>(window, "tbInSlit")->value();
        const Calls calls = calls_during([&] { type_into(window, "eInSlit", c.typed); });
        const std::string name = c.locale.name().toStdString() + " " + c.typed;
        EXPECT_EQ(only(calls, "ISet_Params").size(), c.slider ? 1u : 0u) << name;
        EXPECT_EQ(child<QSlider>(window, "tbInSlit")->value(), c.slider ? c.slider : before) << name;
    }
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, AMoveOutsideTheLimitsShowsTheErrorAndChangesNothing) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB + "errors=stale report\n")});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();
    const QString caption = child<QGroupBox>(window, "gbWave")->title();
    const QString wave = child<QLineEdit>(window, "eWave")->text();
    const int position = child<QSlider>(window, "tbWavelength")->value();
    child<QLineEdit>(window, "eInSlit")->setText("2");
    child<QLineEdit>(window, "eOutSlit")->setText("2");

    const Calls calls = calls_during([&] { type_into(window, "eWave", "900"); });
    EXPECT_EQ(only(calls, "ISet_Params"), Calls{});
    EXPECT_EQ(gui.dialogs.take(), (Shown{std::string("error||Error: ") + vs_Char_Error_String(vs_Err_Wavelength_Range)}));
    EXPECT_EQ(child<QGroupBox>(window, "gbWave")->title(), caption);
    EXPECT_EQ(child<QSlider>(window, "tbWavelength")->value(), position);
    EXPECT_EQ(child<QLineEdit>(window, "eStatus")->text(), "Moving...");
    (void)wave;
}

TEST(ControlWindow, PendingDriverReportsFollowTheError) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB + "errors=first,second\n")});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // The first move, as the window shows, finds the reports pending.
    EXPECT_EQ(gui.dialogs.take(), Shown{"message||Driver Errors:\rsecond\rfirst\r"});
    click(&gui.chooser, "bRefresh");  // the rescan queues the recorder's reports again
    type_into(window, "eWave", "900");
    EXPECT_EQ(gui.dialogs.take(), (Shown{std::string("error||Error: ") + vs_Char_Error_String(vs_Err_Wavelength_Range),
                                         "information||Driver reports:\r\nsecond\r\nfirst"}));
}

TEST(ControlWindow, TheReadyWaitTimesOutWithTheLastFlags) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();
    child<QCheckBox>(window, "cbReadyWait")->setChecked(true);
    child<QSpinBox>(window, "seWait")->setValue(1);
    EXPECT_EQ(vst::ready_timeout_ms(), 1000);
    const QString wave = child<QLineEdit>(window, "eWave")->text();
    const QString caption = child<QGroupBox>(window, "gbWave")->title();

    // The recorder's exit slit never reports ready.
    child<QSlider>(window, "tbWavelength")->setValue(5000);
    EXPECT_EQ(gui.dialogs.take(), Shown{"error||Ready Timeout!:  Input:True  Gtating:True  Output:False "});
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->text(), wave);
    EXPECT_EQ(child<QGroupBox>(window, "gbWave")->title(), caption);

    // A shut box whose wait fails adds its own message.
    click(window, "cbWaveShut");
    EXPECT_EQ(gui.dialogs.take(), (Shown{"error||Ready Timeout!:  Input:True  Gtating:True  Output:False ",
                                         "error||Velospec ready timout. Ensure the monochromator is connected properly."}));
}

TEST(ControlWindow, TheCallTimeBarGrowsInWholeMillisecondsAndNeverShrinks) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    auto* bar = child<QProgressBar>(window, "pbReady");
    auto* scale = child<QLabel>(window, "Lmax");
    auto* wave = child<QSlider>(window, "tbWavelength");
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(scale->text(), "1 mSec");

    gui.clock.step = 2500;  // 2.5 ms from the move to its end
    wave->setValue(wave->value() + 10);
    EXPECT_EQ(bar->maximum(), 3000);
    EXPECT_EQ(bar->value(), 2500);
    EXPECT_EQ(scale->text(), "3 mSec");
    EXPECT_EQ(child<QLineEdit>(window, "eStatus")->text(), "Velospec control call took 2.5 mS");

    gui.clock.step = 400;
    wave->setValue(wave->value() + 10);
    EXPECT_EQ(bar->maximum(), 3000);
    EXPECT_EQ(bar->value(), 400);
    EXPECT_EQ(scale->text(), "3 mSec");
    EXPECT_EQ(window->logic().call_bar_max(), 3000);
}

TEST(ControlWindow, ShutBoxesSendTheirStateOnlyWhenItChanges) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // The first shutter operation of a click; the library may add others.
    auto shutters = [&](const char* box) {
        const Calls calls = only(calls_during([&] { click(window, box); }), "IShut");
        return calls.empty() ? Calls{} : Calls{calls.front()};
    };
    EXPECT_EQ(shutters("cbInSlit"), Calls{"IShut_In_Slit A 1"});
    EXPECT_TRUE(window->logic().in_shut());
    // Both boxes' remembered states differ, so Shut Both sends although it matches one of them.
    EXPECT_EQ(shutters("cbShutBoth"), Calls{"IShut_Both_Slits A 1"});
    EXPECT_TRUE(window->logic().out_shut());
    EXPECT_FALSE(child<QCheckBox>(window, "cbOutSlit")->isChecked()) << "the single boxes stay as they are";
    // The exit box now matches nothing remembered: unchecked, and the slit is shut.
    EXPECT_EQ(shutters("cbOutSlit"), Calls{});
    EXPECT_EQ(shutters("cbOutSlit"), Calls{"IShut_Out_Slit A 0"});
    EXPECT_EQ(shutters("cbWaveShut"), Calls{"IShut_Grating A 1"});
    EXPECT_EQ(shutters("cbWaveShut"), Calls{"IShut_Grating A 0"});
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, ASlitThatIsNotDrivenIsFixed) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg(kRecorderAB), ini("[A]\nOverrideReportedParams=1\nInSlitDriven=0\n")});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(child<QGroupBox>(window, "gbInput")->title(), "Fixed or manual slit");
    EXPECT_FALSE(child<QSlider>(window, "tbInSlit")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(window, "eInSlit")->isEnabled());
    EXPECT_TRUE(child<QSlider>(window, "tbOutSlit")->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(window, "gbExit")->title().startsWith("Exit Slit at "));
    // Moves still send the fixed slit's slider value.
    const Calls calls = calls_during([&] { child<QSlider>(window, "tbOutSlit")->setValue(30); });
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
}

TEST(ControlWindow, EachWindowDrivesItsInterfaceOnceActivated) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* a = open_selected(gui, 0);
    auto* b = open_selected(gui, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->windowTitle(), "B");
    EXPECT_NE(a->logic().handle(), b->logic().handle());
    auto nudge = [](vst::qt::ControlWindow* window) {
        auto* slider = child<QSlider>(window, "tbWavelength");
        const Calls calls = calls_during([&] { slider->setValue(slider->value() + 10); });
        const Calls moves = only(calls, "ISet_Params");
        return moves.empty() ? std::string() : moves.back().substr(0, 13);
    };
    activate(a);
    EXPECT_EQ(nudge(a), "ISet_Params A");
    activate(b);
    EXPECT_EQ(nudge(b), "ISet_Params B");
    // The window activated last receives the calls of both.
    EXPECT_EQ(nudge(a), "ISet_Params B");
    activate(a);
    EXPECT_EQ(nudge(a), "ISet_Params A");
}

TEST(ControlWindow, GratingLinesAreSentAsTyped) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    const int maximum = child<QSlider>(window, "tbWavelength")->maximum();
    type_into(window, "eLines", "1800");
    std::uint32_t lines = 0;
    vs_Grating_Lines(&lines);
    EXPECT_EQ(lines, 1800u);
    EXPECT_EQ(child<QSlider>(window, "tbWavelength")->maximum(), maximum) << "ranges stay as they are";
    type_into(window, "eLines", "12x");
    vs_Grating_Lines(&lines);
    EXPECT_EQ(lines, 1800u);
    EXPECT_EQ(gui.dialogs.take(), Shown{"error||\"12x\" is an invalid integer"});
}

TEST(Chooser, KeywordsStartTheConnectionCycleOnlyAfterAReset) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    type_keys(gui, "xCONNECT");
    EXPECT_FALSE(gui.chooser.logic().connect_cycling());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &gui.chooser, Qt::Key_Escape);
    EXPECT_EQ(gui.chooser.logic().key_buffer(), "");
    type_keys(gui, "connect");
    ASSERT_TRUE(gui.chooser.logic().connect_cycling());
    for (int i = 0; i < 200 && gui.chooser.logic().connect_count() < 3; ++i) QApplication::processEvents();
    EXPECT_GE(gui.chooser.logic().connect_count(), 3);
    EXPECT_TRUE(gui.chooser.windowTitle().startsWith("Connection ")) << gui.chooser.windowTitle().toStdString();
    EXPECT_TRUE(gui.chooser.windowTitle().endsWith(" Lines=1200"));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &gui.chooser, Qt::Key_Backspace);
    EXPECT_FALSE(gui.chooser.logic().connect_cycling());
    const int count = gui.chooser.logic().connect_count();
    const Calls calls = calls_during([] { for (int i = 0; i < 20; ++i) QApplication::processEvents(); });
    EXPECT_EQ(gui.chooser.logic().connect_count(), count);
    EXPECT_EQ(only(calls, "IInit"), Calls{});
    // Each turn opens the selected interface, exercises it and closes it again.
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Chooser, ClosingClosesEveryWindowAndItsInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ASSERT_NE(open_selected(gui, 0), nullptr);
    ASSERT_NE(open_selected(gui, 1), nullptr);
    ASSERT_EQ(gui.chooser.control_windows().size(), 2);
    const Calls calls = calls_during([&] { click(&gui.chooser, "bClose"); });
    EXPECT_EQ(only(calls, "IClose"), (Calls{"IClose A", "IClose B"}));
    EXPECT_TRUE(gui.chooser.control_windows().isEmpty());
    EXPECT_TRUE(gui.chooser.logic().clients().empty());
}

TEST(Chooser, ReportsLeftPendingAreShownWhenItCloses) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB + "errors=first,second\n")});
    Gui gui;
    click(&gui.chooser, "bClose");
    EXPECT_EQ(gui.dialogs.take(),
              Shown{"information||Unhandled driver reports:\r\nDriver Error:second\r\nDriver Error:first"});
}

namespace {
int g_ticks = 0;
}  // namespace

TEST(PlatformHooks, BoxesBecomeDialogsAndTimersRunWhileTheProgramIdles) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    vst::qt::install_platform_hooks(&gui.app, gui.dialogs);
    vsp::message_box("Query Interface failed:\r\nvsDACUSB.so", "vsLibrary Error.");
    EXPECT_EQ(gui.dialogs.take(), Shown{"message|vsLibrary Error.|Query Interface failed:\r\nvsDACUSB.so"});

    const std::uintptr_t timer = vsp::set_timer(20, [](std::uintptr_t) { ++g_ticks; });
    ASSERT_NE(timer, 0u);
    QEventLoop idle;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (g_ticks >= 3) idle.quit();
    });
    check.start(10);
    QTimer::singleShot(10000, &idle, &QEventLoop::quit);
    idle.exec();
    vsp::kill_timer(timer);
    EXPECT_GE(g_ticks, 3) << "the platform's timers tick from Qt's event loop";
}
