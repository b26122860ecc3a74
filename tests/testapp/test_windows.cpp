// The test program's chooser and control windows, driven offscreen against
// the dummy and the recording satellites. The logic behind them is tested on
// its own through fake views; these cases prove the wiring.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QClipboard>
#include <QSlider>
#include <QEventLoop>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <map>

#include "vsFreshProgram.h"
#include "vsGuiFixture.h"
#include "vsLibrary.h"
#include "vsQtPlatform.h"
#include "vsRecorder.h"

using namespace vs::test;
namespace form = vst::form;
using Shown = std::vector<std::string>;

namespace {

void click(QWidget* parent, const char* name) { QTest::mouseClick(child<QAbstractButton>(parent, name), Qt::LeftButton); }

// setText alone fires no returnPressed signal, so the text only counts as entered once the Return
// key follows it.
void type_into(QWidget* parent, const char* name, const QString& text) {
    auto* edit = child<QLineEdit>(parent, name);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Keys as the user types them into the chooser: to whichever control has the focus.
void type_keys(Gui& gui, const QString& keys) {
    // With no focus widget, which can happen offscreen, the keys go to the chooser window itself.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &gui.chooser;
    QTest::keyClicks(target, keys);
}

// activateWindow is only a request to the window system, so the active window is also set inside
// the application. Pending events are then processed, so handlers that react to the activation
// have run before the caller goes on.
void activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
}

// Selects the row, clicks bInit and compares the number of control windows before and after.
// Returns nullptr when no window was added, so callers assert on the result before using it.
// Otherwise it returns the last one in the list, which relies on new windows being appended.
vst::qt::ControlWindow* open_selected(Gui& gui, int row) {
    child<QListWidget>(&gui.chooser, "lbInterfaces")->setCurrentRow(row);
    const auto before = gui.chooser.control_windows().size();
    click(&gui.chooser, "bInit");
    const auto windows = gui.chooser.control_windows();
    return windows.size() > before ? windows.back() : nullptr;
}

// Two interfaces, A on row 0 and B on row 1. The line count of 1200 is what the eLines box shows
// after opening.
const std::string kRecorderAB = "names=A,B\nlines=1200\n";

}  // namespace

TEST(Chooser, ListsTheFreeInterfacesWithTheirCountAndRefreshes) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    auto* list = child<QListWidget>(&gui.chooser, "lbInterfaces");
    ASSERT_EQ(list->count(), 8);
    EXPECT_EQ(list->item(0)->text(), "1200 Line Dummy Velospec");
    EXPECT_EQ(child<QLabel>(&gui.chooser, "lICnt")->text(), "Found 8 free.");
    EXPECT_EQ(gui.chooser.windowTitle(), QString("vsLibrary v") + vs_Library_Version_Str());
    // isVisibleTo tells whether the button would show if the chooser were shown, so the check does
    // not depend on the chooser being on screen.
    EXPECT_FALSE(child<QPushButton>(&gui.chooser, "bWhy")->isVisibleTo(&gui.chooser));
    // Without a selection beforehand, the selected first row below can only come from the refresh.
    list->clearSelection();
    click(&gui.chooser, "bRefresh");
    EXPECT_EQ(list->count(), 8);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first(), list->item(0));
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Chooser, WithNothingListedWhyOpensTheDiagnosisAndCopyCopiesIt) {
    VS_IN_FRESH_PROGRAM({});
    Gui gui;
    auto* why = child<QPushButton>(&gui.chooser, "bWhy");
    ASSERT_TRUE(why->isVisibleTo(&gui.chooser));
    click(&gui.chooser, "bWhy");
    QWidget* window = gui.chooser.diagnosis_window();
    ASSERT_TRUE(window);
    const QString report = child<QPlainTextEdit>(window, "mReport")->toPlainText();
    EXPECT_TRUE(report.contains("FAIL  satellites")) << report.toStdString();
    // An empty clipboard beforehand proves that the text found afterwards was put there by the
    // click.
    QGuiApplication::clipboard()->clear();
    click(window, "bCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), report);
    gui.dialogs.take();
}

TEST(Chooser, InitWithNothingSelectedAsksForASelection) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    child<QListWidget>(&gui.chooser, "lbInterfaces")->clearSelection();
    click(&gui.chooser, "bInit");
    // A recorded dialog reads kind|title|text. This one has an empty title, hence the two bars
    // together.
    EXPECT_EQ(gui.dialogs.take(), Shown{"message||You need to select an interface."});
    EXPECT_TRUE(gui.chooser.control_windows().isEmpty());
}

// Before the logic runs, each control is as the form describes it.
TEST(ControlWindow, IsBuiltAsTheFormDescribesIt) {
    // The window is built directly instead of through bInit, so no interface is opened and no
    // readings replace the form's starting values. The shared state is declared before the window
    // so that it outlives it.
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    vst::ControlShared shared;
    vst::qt::ControlWindow window(gui.dialogs, gui.clock, shared);
    const form::Window& frame = form::kControlWindow;
    EXPECT_EQ(window.objectName(), frame.name);
    EXPECT_EQ(window.windowTitle(), frame.caption);
    EXPECT_EQ(window.size(), QSize(frame.width, frame.height));
    // Building the window already carries the spin box's starting value, in seconds, into the
    // shared timeout in milliseconds: 1 would give 1000.
    EXPECT_EQ(shared.ready_timeout_ms, form::item(form::seWait).range.position * 1000);

    // The widget class expected for each kind. The lookup uses at(), which throws for a kind
    // without a row here, so a new kind on the form needs an entry. inherits() also accepts
    // subclasses, so the QWidget given for Circle matches any widget.
    const std::map<form::Kind, const char*> classes = {
        {form::Kind::Group, "QGroupBox"},   {form::Kind::Label, "QLabel"},          {form::Kind::Edit, "QLineEdit"},
        {form::Kind::CheckBox, "QCheckBox"}, {form::Kind::Button, "QPushButton"},   {form::Kind::TrackBar, "QSlider"},
        {form::Kind::SpinEdit, "QSpinBox"},  {form::Kind::Image, "QLabel"},          {form::Kind::Circle, "QWidget"},
        {form::Kind::ProgressBar, "QProgressBar"}};
    for (const form::Item& control : form::kControls) {
        SCOPED_TRACE(control.name);
        auto* made = child<QWidget>(&window, control.name);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->inherits(classes.at(control.kind)));
        // A control sits either directly in the window or in the control that its "in" field
        // refers to, found by that item's name.
        QWidget* place = control.in == form::kWindow ? &window : child<QWidget>(&window, form::item(control.in).name);
        EXPECT_EQ(made->parentWidget(), place);
        // The form gives boxes in window coordinates even for nested controls, while Qt positions
        // a child relative to its parent; mapTo converts. A control at (10, 20) in a group at
        // (100, 50) must have a box starting at (110, 70).
        EXPECT_EQ(QRect(made->mapTo(&window, QPoint(0, 0)), made->size()),
                  QRect(control.box.left, control.box.top, control.box.width, control.box.height));
        EXPECT_EQ(made->toolTip(), control.hint);
        const bool right = control.align == form::Align::Right;
        const form::Range& range = control.range;
        if (auto* group = qobject_cast<QGroupBox*>(made)) {
            EXPECT_EQ(group->title(), control.text);
        }
        // This covers check boxes as well as push buttons. Right alignment on the form shows up
        // here as a right-to-left layout, whereas labels further down use their text alignment.
        if (auto* button = qobject_cast<QAbstractButton*>(made)) {
            EXPECT_EQ(button->text(), control.text);
            EXPECT_EQ(button->layoutDirection() == Qt::RightToLeft, right);
        }
        if (auto* slider = qobject_cast<QSlider*>(made)) {
            EXPECT_EQ(slider->minimum(), range.minimum);
            EXPECT_EQ(slider->maximum(), range.maximum);
            EXPECT_EQ(slider->value(), range.position);
            EXPECT_EQ(slider->tickInterval(), range.tick);
        }
        if (auto* spin = qobject_cast<QSpinBox*>(made)) {
            EXPECT_EQ(spin->minimum(), range.minimum);
            // The upper limit is compared only if the form gives one; a maximum of 0 leaves the
            // spin box's own limit unchecked.
            if (range.maximum != 0) {
                EXPECT_EQ(spin->maximum(), range.maximum);
            }
            EXPECT_EQ(spin->value(), range.position);
            EXPECT_EQ(spin->singleStep(), range.tick);
        }
        // The bar's full scale comes from the logic, not from the form's range. The same goes for
        // the text of Lmax, which names that scale.
        if (auto* bar = qobject_cast<QProgressBar*>(made)) {
            EXPECT_EQ(bar->maximum(), window.logic().call_bar_max());
        }
        if (control.kind == form::Kind::Label) {
            auto* label = qobject_cast<QLabel*>(made);
            EXPECT_EQ(label->text().toStdString(),
                      control.id == form::Lmax ? window.logic().call_bar_scale() : control.text);
            EXPECT_EQ((label->alignment() & Qt::AlignRight) != 0, right);
        }
    }
}

TEST(ControlWindow, OpensIntoItsOwnWindowAndMovesOnceWhenShown) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    vst::qt::ControlWindow* window = nullptr;
    // The window is assigned through the captured reference, so one step yields both the new
    // window and the satellite calls made while it opened.
    const Calls calls = calls_during([&] { window = open_selected(gui, 0); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "A");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    // Filling in the sliders and boxes must not send a move for each of them: opening sends a
    // single one.
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);

    double low = 0;
    vs_Min_Wavelength(&low);
    auto* wave = child<QSlider>(window, "tbWavelength");
    // The slider counts in tenths of the wavelength's unit, so a position of 5000 stands for 500.
    // The box shows the position divided by 10.
    EXPECT_EQ(wave->minimum(), std::lround(low * 10));
    EXPECT_EQ(wave->value(), wave->minimum());
    EXPECT_EQ(child<QLineEdit>(window, "eLines")->text(), "1200");
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->text().toDouble(), wave->minimum() / 10.0);
    EXPECT_FALSE(child<QLabel>(window, "iColour")->pixmap().isNull());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, ASliderMoveReachesTheLogicAndItsTextsTheWindow) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // Set only after the window is open, so that the step applies to the move under test.
    gui.clock.step = 2500;  // 2.5 ms from the move to its end
    const Calls calls = calls_during([&] { child<QSlider>(window, "tbWavelength")->setValue(5000); });
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->text(), "500");
    EXPECT_EQ(child<QGroupBox>(window, "gbWave")->title(), "Center Wavelength (1.9339 Volts)");
    EXPECT_EQ(child<QLineEdit>(window, "eStatus")->text(), "Velospec control call took 2.5 mS");
    // The bar counts in microseconds: the 2.5 ms call fills 2500 of 3000, and Lmax names the full
    // scale as 3000 / 1000 = 3 mSec.
    EXPECT_EQ(child<QProgressBar>(window, "pbReady")->maximum(), 3000);
    EXPECT_EQ(child<QProgressBar>(window, "pbReady")->value(), 2500);
    EXPECT_EQ(child<QLabel>(window, "Lmax")->text(), "3 mSec");
}

TEST(ControlWindow, EnterInABoxMovesInTheDesktopsNumberFormatAndSelectsTheText) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    // Set before the windows are built, because a changed default only affects QLocale objects
    // constructed afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // Setting the slit texts without Return moves nothing yet. Enter in eWave then takes in the
    // slit boxes too, which is why a single move is expected and tbInSlit ends at 2 * 10 = 20.
    child<QLineEdit>(window, "eInSlit")->setText("2");
    child<QLineEdit>(window, "eOutSlit")->setText("2");
    const Calls calls = calls_during([&] { type_into(window, "eWave", "550,5"); });
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u) << "one move, the sliders send nothing";
    // The German decimal comma is read as 550.5, and 550.5 * 10 = 5505.
    EXPECT_EQ(child<QSlider>(window, "tbWavelength")->value(), 5505);
    EXPECT_EQ(child<QSlider>(window, "tbInSlit")->value(), 20);
    EXPECT_EQ(child<QLineEdit>(window, "eWave")->selectedText(), "550,5");
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, TheReadyWaitBoxAndTheWaitSpinReachTheLogic) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // Drops anything recorded while opening, so the comparison at the end sees only the timeout.
    gui.dialogs.take();
    child<QCheckBox>(window, "cbReadyWait")->setChecked(true);
    child<QSpinBox>(window, "seWait")->setValue(1);
    EXPECT_EQ(window->logic().ready_timeout_ms(), 1000);
    // The recorder's exit slit never reports ready.
    child<QSlider>(window, "tbWavelength")->setValue(5000);
    // The whole text is compared, including the double spaces and the trailing one.
    EXPECT_EQ(gui.dialogs.take(), Shown{"error||Ready Timeout!:  Input:True  Gtating:True  Output:False "});
}

TEST(ControlWindow, EachShutBoxReachesItsShutter) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // The first shutter operation of a click; the library may add others.
    auto shutters = [&](const char* box) {
        // Returning an empty list when no shutter call was made turns that case into a failed
        // comparison; front() on an empty list would be undefined.
        const Calls calls = only(calls_during([&] { click(window, box); }), "IShut");
        return calls.empty() ? Calls{} : Calls{calls.front()};
    };
    EXPECT_EQ(shutters("cbInSlit"), Calls{"IShut_In_Slit A 1"});
    EXPECT_EQ(shutters("cbOutSlit"), Calls{"IShut_Out_Slit A 1"});
    // The boxes keep their state between clicks, so the order matters: the second click on
    // cbInSlit clears it and sends 0. cbOutSlit is still checked when cbShutBoth is clicked.
    EXPECT_EQ(shutters("cbInSlit"), Calls{"IShut_In_Slit A 0"});
    EXPECT_EQ(shutters("cbShutBoth"), Calls{"IShut_Both_Slits A 1"});
    EXPECT_EQ(shutters("cbWaveShut"), Calls{"IShut_Grating A 1"});
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(ControlWindow, ASlitThatIsNotDrivenDisablesItsSliderAndBox) {
    // The ini section overrides the reported parameters of A alone, and only for its input slit.
    // Row 0 is A, and its output slit must stay enabled.
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg(kRecorderAB), ini("[A]\nOverrideReportedParams=1\nInSlitDriven=0\n")});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(child<QGroupBox>(window, "gbInput")->title(), "Fixed or manual slit");
    EXPECT_FALSE(child<QSlider>(window, "tbInSlit")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(window, "eInSlit")->isEnabled());
    EXPECT_TRUE(child<QSlider>(window, "tbOutSlit")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(window, "eOutSlit")->isEnabled());
}

TEST(ControlWindow, ActivatingAWindowSelectsItsInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    auto* a = open_selected(gui, 0);
    auto* b = open_selected(gui, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto nudge = [](vst::qt::ControlWindow* window) {
        // setValue emits valueChanged only if the value really changes, so the slider is moved on
        // from wherever it stands.
        auto* slider = child<QSlider>(window, "tbWavelength");
        const Calls moves = only(calls_during([&] { slider->setValue(slider->value() + 10); }), "ISet_Params");
        // The first 13 characters hold the call name and the interface letter, as in "ISet_Params
        // A"; the values after them are cut off.
        return moves.empty() ? std::string() : moves.back().substr(0, 13);
    };
    activate(b);
    // Moves go to the interface selected by the last activation, not to the one belonging to the
    // slider's window. With b active, a's slider therefore drives B.
    EXPECT_EQ(nudge(a), "ISet_Params B");
    activate(a);
    EXPECT_EQ(nudge(a), "ISet_Params A");
}

TEST(ControlWindow, EnterInTheLinesBoxSetsTheGratingLines) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    auto* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    type_into(window, "eLines", "1800");
    std::uint32_t lines = 0;
    // Read back through the library rather than from the box, which would show 1800 even if
    // nothing had been set.
    vs_Grating_Lines(&lines);
    EXPECT_EQ(lines, 1800u);
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Chooser, TypedKeysAndTheIdleTimerRunTheConnectionCycle) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    // Looked up again for each key, since the focus may have moved in between.
    auto focus = [&]() -> QWidget* { return QApplication::focusWidget() ? QApplication::focusWidget() : &gui.chooser; };
    // Leaves letters in the key buffer for Escape to clear, so that the word typed next starts
    // from an empty buffer.
    type_keys(gui, "xCONNECT");
    QTest::keyClick(focus(), Qt::Key_Escape);
    EXPECT_EQ(gui.chooser.logic().key_buffer(), "");
    type_keys(gui, "connect");
    ASSERT_TRUE(gui.chooser.logic().connect_cycling());
    // The cycle advances from the event loop. The limit of 200 passes makes a stalled cycle fail
    // the check below instead of hanging the test.
    for (int i = 0; i < 200 && gui.chooser.logic().connect_count() < 3; ++i) QApplication::processEvents();
    EXPECT_GE(gui.chooser.logic().connect_count(), 3);
    EXPECT_TRUE(gui.chooser.windowTitle().startsWith("Connection ")) << gui.chooser.windowTitle().toStdString();
    QTest::keyClick(focus(), Qt::Key_Backspace);
    EXPECT_FALSE(gui.chooser.logic().connect_cycling());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Chooser, CloseClosesEveryWindowAndItsInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ASSERT_NE(open_selected(gui, 0), nullptr);
    ASSERT_NE(open_selected(gui, 1), nullptr);
    const Calls calls = calls_during([&] { click(&gui.chooser, "bClose"); });
    // The interfaces close in the order they were opened. The extra parentheses keep the
    // preprocessor from splitting the macro's argument at the comma inside the braces.
    EXPECT_EQ(only(calls, "IClose"), (Calls{"IClose A", "IClose B"}));
    EXPECT_TRUE(gui.chooser.control_windows().isEmpty());
}

namespace {
// At namespace scope, so the timer callback can count without capturing anything.
int g_ticks = 0;
}  // namespace

TEST(PlatformHooks, BoxesBecomeDialogsAndTimersRunWhileTheProgramIdles) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    vst::qt::install_platform_hooks(&gui.app, gui.dialogs);
    // The text comes first and the title second, the reverse of their order in the recorded entry.
    vsp::message_box("Query Interface failed:\r\nvsDACUSB.so", "vsLibrary Error.");
    EXPECT_EQ(gui.dialogs.take(), Shown{"message|vsLibrary Error.|Query Interface failed:\r\nvsDACUSB.so"});

    const std::uintptr_t timer = vsp::set_timer(20, [](std::uintptr_t) { ++g_ticks; });
    ASSERT_NE(timer, 0u);
    QEventLoop idle;
    // Polls the counter every 10 ms and leaves the loop at three ticks, roughly 60 ms at a 20 ms
    // interval. It is declared after the loop, so it is destroyed first and its lambda never
    // outlives the loop it refers to.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (g_ticks >= 3) idle.quit();
    });
    check.start(10);
    // Ends the wait after ten seconds if the ticks never come, so the final check fails rather
    // than the test hanging.
    QTimer::singleShot(10000, &idle, &QEventLoop::quit);
    idle.exec();
    vsp::kill_timer(timer);
    EXPECT_GE(g_ticks, 3) << "the platform's timers tick from Qt's event loop";
}
