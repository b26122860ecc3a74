// The chooser's and the control window's behaviour, through fake views,
// against the dummy and the recording satellites.
#include <gtest/gtest.h>

#include <cmath>

#include "vsFakeViews.h"
#include "vsFreshProgram.h"
#include "vsLibrary.h"
#include "vsRecorder.h"

using namespace vs::test;
using vst::Edit;
using vst::Group;
using vst::ShutBox;
using vst::Slider;
using Shown = std::vector<std::string>;

namespace {

// Two interfaces, A and B, each with a 1200-line grating. Tests append further settings straight
// to this text, such as "errors=first,second\n", so it has to end with a newline.
const std::string kRecorderAB = "names=A,B\nlines=1200\n";

// The program as it starts: the chooser, created and listing.
struct Program {
    FakeDialogs dialogs;
    SteppingClock clock;
    FakeLocale locale;
    // The chooser is built from the three fakes above, so it must be declared after them. Members
    // are constructed in declaration order and destroyed in reverse, which lets the fakes outlive
    // it.
    FakeChooserView chooser{locale, dialogs, clock};

    // Listing happens here, in the constructor, so the satellites and their settings must be in
    // place before a Program exists. That is why the tests begin with VS_IN_FRESH_PROGRAM.
    Program() { chooser.logic.form_create(); }

    // Selects a line and clicks Init; the new window, or null.
    FakeControlView* open(int row) {
        chooser.select_line(row);
        // A click may open nothing, so the window count before and after decides the result. The
        // returned pointer is borrowed: the chooser view's window list owns the window, so it must
        // not be used after the Program is gone.
        const auto before = chooser.windows.size();
        chooser.logic.init_clicked();
        return chooser.windows.size() > before ? chooser.windows.back().get() : nullptr;
    }
};

// Shown dialogs are recorded as kind|title|text. The title is empty here, which gives the two bars
// in a row.
std::string error_of(vs_Result code) { return std::string("error||Error: ") + vs_Char_Error_String(code); }

}  // namespace

TEST(ChooserLogic, ListsTheFreeInterfacesWithTheirCountAndSelectsTheFirst) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Program program;
    const FakeChooserView& chooser = program.chooser;
    // This stops the test on a wrong count, because front() and back() below are undefined on an
    // empty list.
    ASSERT_EQ(chooser.list.size(), 8u);
    EXPECT_EQ(chooser.list.front(), "1200 Line Dummy Velospec");
    EXPECT_EQ(chooser.list.back(), "2600 Line Dummy Velospec");
    EXPECT_EQ(chooser.selected, 0);
    EXPECT_FALSE(chooser.diagnosis_offered);
    EXPECT_EQ(chooser.count, "Found 8 free.");
    EXPECT_EQ(chooser.caption, std::string("vsLibrary v") + vs_Library_Version_Str());
    EXPECT_EQ(program.dialogs.take(), Shown{});
}

TEST(ChooserLogic, WithNothingListedItOffersTheDiagnosisWhichNamesTheMissingSatellites) {
    VS_IN_FRESH_PROGRAM({});
    Program program;
    EXPECT_TRUE(program.chooser.list.empty());
    // The diagnosis is filled in by the click, so it is asserted before the lines below
    // dereference it.
    ASSERT_TRUE(program.chooser.diagnosis_offered);
    program.chooser.logic.diagnosis_clicked();
    ASSERT_TRUE(program.chooser.diagnosis);
    EXPECT_NE(program.chooser.diagnosis->find("FAIL  satellites"), std::string::npos) << *program.chooser.diagnosis;
    EXPECT_NE(program.chooser.diagnosis->find("FAIL  interfaces"), std::string::npos) << *program.chooser.diagnosis;
    // Drops whatever dialogs were shown; their text is not part of this test.
    program.dialogs.take();
}

TEST(ChooserLogic, InitWithNothingSelectedAsksForASelectionAndCallsNothing) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    EXPECT_EQ(program.chooser.count, "Found 2 free.");
    // Listing has already selected the first row, so the selection has to be cleared here.
    // Otherwise the click would open A instead of asking.
    program.chooser.selected.reset();
    EXPECT_EQ(calls_during([&] { program.chooser.logic.init_clicked(); }), Calls{});
    EXPECT_EQ(program.dialogs.take(), Shown{"message||You need to select an interface."});
    EXPECT_TRUE(program.chooser.windows.empty());
}

TEST(ChooserLogic, TheConnectionCycleOpensExercisesAndClosesTheSelectedInterfaceUntilStopped) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    vst::Chooser& chooser = program.chooser.logic;
    // The cycle starts once the letters of "connect" have arrived one key at a time; the view then
    // reports idle work as active.
    for (char key : std::string("connect")) chooser.key_press(key);
    ASSERT_TRUE(program.chooser.idle_active);
    Calls calls = calls_during([&] {
        // Each idle call runs one complete turn: open, exercise, close. False means there is more
        // to do, so three calls give three IInit and three IClose for A, the selected row.
        for (int turn = 0; turn < 3; ++turn) EXPECT_FALSE(chooser.idle());
    });
    EXPECT_EQ(chooser.connect_count(), 3);
    EXPECT_EQ(program.chooser.caption, "Connection 3 Lines=1200");
    EXPECT_EQ(only(calls, "IInit"), (Calls{"IInit A", "IInit A", "IInit A"}));
    EXPECT_EQ(only(calls, "IClose"), (Calls{"IClose A", "IClose A", "IClose A"}));
    // Three turns with two pauses each make six sleeps.
    EXPECT_EQ(program.clock.sleeps, 6) << "two pauses a turn, on the clock handed in";

    // Backspace ends the cycle. A later idle call then returns true, reaches no satellite and
    // leaves the count at 3.
    chooser.key_press('\b');
    EXPECT_FALSE(program.chooser.idle_active);
    calls = calls_during([&] { EXPECT_TRUE(chooser.idle()); });
    EXPECT_EQ(calls, Calls{});
    EXPECT_EQ(chooser.connect_count(), 3);
    EXPECT_EQ(program.dialogs.take(), Shown{});
}

TEST(ChooserLogic, ClosingClosesEveryWindowAndItsInterface) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    ASSERT_NE(program.open(0), nullptr);
    ASSERT_NE(program.open(1), nullptr);
    ASSERT_EQ(program.chooser.logic.clients().size(), 2u);
    const Calls calls = calls_during([&] { program.chooser.logic.form_close(); });
    // The interfaces are closed in the order in which their windows were opened.
    EXPECT_EQ(only(calls, "IClose"), (Calls{"IClose A", "IClose B"}));
    // The fake view keeps closed windows in its list, so they can still be inspected here, while
    // the logic's own client list is emptied.
    EXPECT_TRUE(program.chooser.windows[0]->closed);
    EXPECT_TRUE(program.chooser.windows[1]->closed);
    EXPECT_TRUE(program.chooser.logic.clients().empty());
}

TEST(ChooserLogic, ReportsLeftPendingAreShownWhenItCloses) {
    // The satellite starts with two reports queued. No window is opened, so no move picks them up
    // before the chooser closes.
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB + "errors=first,second\n")});
    Program program;
    program.chooser.logic.form_close();
    // The reports come out newest first: queued as first, second, they are shown as second, first.
    EXPECT_EQ(program.dialogs.take(),
              Shown{"information||Unhandled driver reports:\r\nDriver Error:second\r\nDriver Error:first"});
}

TEST(ControlLogic, OpensIntoItsOwnWindowAtTheInterfacesMinimum) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* window = nullptr;
    // The whole opening runs inside the capture, so both the IInit and the move made while showing
    // are recorded. The pointer is declared outside so that the lambda can hand it out.
    const Calls calls = calls_during([&] { window = program.open(0); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->caption, "A");
    EXPECT_TRUE(window->shown);
    EXPECT_EQ(window->placed, (std::pair{0, 0}));
    EXPECT_EQ(only(calls, "IInit"), Calls{"IInit A"});

    // The expected range is read from the library for the interface just opened. The wavelength
    // slider counts in tenths, so each limit is multiplied by 10 and rounded to a whole position.
    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    const FakeRange wave = window->sliders[Slider::Wavelength];
    EXPECT_EQ(wave.minimum, std::lround(low * 10));
    EXPECT_EQ(wave.maximum, std::lround(high * 10));
    EXPECT_EQ(wave.position, wave.minimum);
    EXPECT_EQ(window->lines, "1200");
    // Showing moves the hardware to the sliders: one move, at the minimum.
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
    // The text is parsed back to a number, so the check does not depend on how many decimals the
    // box shows.
    EXPECT_EQ(std::stod(window->edits[Edit::Wave]), wave.minimum / 10.0);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // voltage open.
    EXPECT_EQ(window->groups[Group::Wave].rfind("Center Wavelength (", 0), 0u);
    EXPECT_EQ(window->colour_bar.size(), 16u);
    EXPECT_EQ(program.dialogs.take(), Shown{});
}

TEST(ControlLogic, ASliderMoveSendsAllThreeValues) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    // Both slits are set before the capture starts, so the moves they cause are not counted with
    // the wavelength move below.
    window->set_slider_position(Slider::InSlit, 20);
    window->set_slider_position(Slider::OutSlit, 20);
    const Calls calls = calls_during([&] { window->set_slider_position(Slider::Wavelength, 5000); });
    // The middle value belongs to the wavelength: 1.933946 here appears as 1.9339 Volts in the
    // caption. The outer two belong to the slits, which are sent again although only the
    // wavelength changed.
    EXPECT_EQ(only(calls, "ISet_Params"), Calls{"ISet_Params A 0.209714 1.933946 0.234781"});
    // Slider positions are tenths of the shown value: 5000 reads as 500, and 20 as 2.
    EXPECT_EQ(window->edits[Edit::Wave], "500");
    EXPECT_EQ(window->edits[Edit::InSlit], "2");
    EXPECT_EQ(window->edits[Edit::OutSlit], "2");
    EXPECT_EQ(window->groups[Group::Wave], "Center Wavelength (1.9339 Volts)");
    EXPECT_EQ(window->groups[Group::Input].rfind("Input Slit at ", 0), 0u);
    EXPECT_EQ(window->status.rfind("Velospec control call took ", 0), 0u);
}

TEST(ControlLogic, TypedNumbersTakeTheUsersDecimalSeparatorAndNoThousandsSeparator) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    struct Case {
        char decimal;
        const char* thousands;
        Edit edit;
        const char* typed;
        int slider;  // 0: refused, nothing sent
    };
    // The same text changes meaning with the locale. "1.200" is 1.2, slider 12, when the point is
    // the decimal separator, but is refused when the point separates thousands; it is not read as
    // 1200. Trailing letters and empty text are refused too.
    const Case cases[] = {
        {',', ".", Edit::Wave, "550,5", 5505},
        {',', ".", Edit::InSlit, "1,5", 15},
        {',', ".", Edit::InSlit, "1.200", 0},
        {'.', ",", Edit::InSlit, "1.200", 12},
        {'.', ",", Edit::InSlit, "1,5", 0},
        {'.', ",", Edit::Wave, "abc", 0},
        {'.', ",", Edit::Wave, "550.5x", 0},
        {'.', ",", Edit::Wave, "", 0},
    };
    // Indexed by the numeric value of Edit, so the order here must follow that enumeration.
    const Slider slider_of[] = {Slider::Wavelength, Slider::InSlit, Slider::OutSlit};
    for (const Case& c : cases) {
        program.locale.decimal = c.decimal;
        program.locale.thousands = c.thousands;
        // One move sends all three values, so the other boxes need text that is readable under the
        // current separator. Without this reset, a decimal comma left from an earlier case could
        // cause a refusal that has nothing to do with the text under test.
        window->edits = {{Edit::Wave, std::string("550") + c.decimal + "5"}, {Edit::InSlit, "2"}, {Edit::OutSlit, "2"}};
        window->selected.reset();
        const Slider slider = slider_of[static_cast<int>(c.edit)];
        // The window is shared by the cases, so a refused text is compared with the position left
        // by earlier ones. After "1,5" puts the input slit at 15, the refused "1.200" must leave
        // it at 15.
        const int before = window->sliders[slider].position;
        const Calls calls = calls_during([&] { window->type(c.edit, c.typed); });
        const std::string name = std::string(1, c.decimal) + " " + c.typed;
        // An accepted number also repositions its slider. That must not start a second move, hence
        // exactly one call.
        EXPECT_EQ(only(calls, "ISet_Params").size(), c.slider ? 1u : 0u) << name << ": one move, the sliders send nothing";
        EXPECT_EQ(window->sliders[slider].position, c.slider ? c.slider : before) << name;
        // Accepted text ends up selected in its box; refused text leaves the selection alone.
        EXPECT_EQ(window->selected, c.slider ? std::optional(c.edit) : std::nullopt) << name;
    }
    // Refusals are silent: none of the unreadable texts raises a dialog.
    EXPECT_EQ(program.dialogs.take(), Shown{});
}

TEST(ControlLogic, AMoveOutsideTheLimitsShowsTheErrorAndChangesNothing) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB + "errors=stale report\n")});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    // The move made while opening has already picked up the stale report. Its dialog is dropped
    // here, so the check below shows that the range error arrives alone.
    program.dialogs.take();
    const std::string caption = window->groups[Group::Wave];
    const int position = window->sliders[Slider::Wavelength].position;
    // Both slits get valid values, which leaves 900 as the sole reason for the refusal.
    window->edits[Edit::InSlit] = window->edits[Edit::OutSlit] = "2";

    const Calls calls = calls_during([&] { window->type(Edit::Wave, "900"); });
    // The library rejects the wavelength itself, so the satellite receives no move.
    EXPECT_EQ(only(calls, "ISet_Params"), Calls{});
    EXPECT_EQ(program.dialogs.take(), Shown{error_of(vs_Err_Wavelength_Range)});
    EXPECT_EQ(window->groups[Group::Wave], caption);
    EXPECT_EQ(window->sliders[Slider::Wavelength].position, position);
    // The text set at the start of a move stays, since the call time is written only after a
    // success.
    EXPECT_EQ(window->status, "Moving...");
}

TEST(ControlLogic, PendingDriverReportsFollowTheError) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB + "errors=first,second\n")});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    // The first move, as the window shows, finds the reports pending.
    EXPECT_EQ(program.dialogs.take(), Shown{"message||Driver Errors:\rsecond\rfirst\r"});
    program.chooser.logic.refresh_list();  // the rescan queues the recorder's reports again
    window->type(Edit::Wave, "900");
    // The error comes first and the reports follow in a dialog of their own. This wording and its
    // \r\n breaks differ from the message shown above after a successful move.
    EXPECT_EQ(program.dialogs.take(),
              (Shown{error_of(vs_Err_Wavelength_Range), "information||Driver reports:\r\nsecond\r\nfirst"}));
}

TEST(ControlLogic, TheReadyWaitTimesOutWithTheLastFlags) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    program.dialogs.take();
    window->wait_for_ready = true;
    // The wait is given in seconds and kept in milliseconds: 1 becomes 1000.
    window->logic.wait_changed(1);
    EXPECT_EQ(window->logic.ready_timeout_ms(), 1000);
    const std::string wave = window->edits[Edit::Wave];
    const std::string caption = window->groups[Group::Wave];

    // The recorder's exit slit never reports ready.
    window->set_slider_position(Slider::Wavelength, 5000);
    // The dialog carries the flags as last read, so it shows which part was not ready: here the
    // output.
    EXPECT_EQ(program.dialogs.take(), Shown{"error||Ready Timeout!:  Input:True  Gtating:True  Output:False "});
    // After a timeout the box and the caption keep the values from before the move.
    EXPECT_EQ(window->edits[Edit::Wave], wave);
    EXPECT_EQ(window->groups[Group::Wave], caption);

    // A shut box whose wait fails adds its own message.
    window->click(ShutBox::Wave);
    EXPECT_EQ(program.dialogs.take(), (Shown{"error||Ready Timeout!:  Input:True  Gtating:True  Output:False ",
                                             "error||Velospec ready timout. Ensure the monochromator is connected properly."}));
}

TEST(ControlLogic, TheCallTimeBarGrowsInWholeMillisecondsAndNeverShrinks) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    // The bar counts in microseconds, so it starts with a range of one millisecond.
    EXPECT_EQ(window->call_bar_maximum, 1000);
    EXPECT_EQ(window->call_bar_scale, "1 mSec");
    struct Case {
        std::int64_t step;  // microseconds from the move to its end
        int maximum;
        int position;
        const char* scale;
        const char* status;
    };
    // The cases run in order on one window. 2500 raises the maximum to the next whole millisecond,
    // 3000. 400 then moves the position but keeps that maximum, and 3000 fits exactly, so the bar
    // does not grow to 4000.
    const Case cases[] = {
        {2500, 3000, 2500, "3 mSec", "Velospec control call took 2.5 mS"},
        {400, 3000, 400, "3 mSec", "Velospec control call took 0.4 mS"},
        {3000, 3000, 3000, "3 mSec", "Velospec control call took 3 mS"},
    };
    for (const Case& c : cases) {
        program.clock.step = c.step;
        // Moving on from the current position makes each case a real change of the slider.
        window->set_slider_position(Slider::Wavelength, window->sliders[Slider::Wavelength].position + 10);
        EXPECT_EQ(window->call_bar_maximum, c.maximum) << c.step;
        EXPECT_EQ(window->call_bar_position, c.position) << c.step;
        EXPECT_EQ(window->call_bar_scale, c.scale) << c.step;
        EXPECT_EQ(window->status, c.status) << c.step;
        EXPECT_EQ(window->logic.call_bar_max(), c.maximum) << c.step;
    }
}

TEST(ControlLogic, ShutBoxesSendTheirStateOnlyWhenItChanges) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    // The first shutter operation of a click; the library may add others.
    auto shutters = [&](ShutBox box) {
        // "IShut" selects the input, exit, grating and both-slit calls alike, since their names
        // share that beginning.
        const Calls calls = only(calls_during([&] { window->click(box); }), "IShut");
        return calls.empty() ? Calls{} : Calls{calls.front()};
    };
    EXPECT_EQ(shutters(ShutBox::InSlit), Calls{"IShut_In_Slit A 1"});
    EXPECT_TRUE(window->logic.in_shut());
    // Both boxes' remembered states differ, so Shut Both sends although it matches one of them.
    EXPECT_EQ(shutters(ShutBox::Both), Calls{"IShut_Both_Slits A 1"});
    EXPECT_TRUE(window->logic.out_shut());
    EXPECT_FALSE(window->checked(ShutBox::OutSlit)) << "the single boxes stay as they are";
    // The exit box now matches nothing remembered: unchecked, and the slit is shut.
    EXPECT_EQ(shutters(ShutBox::OutSlit), Calls{});
    // The click before this one ticked the box while the slit was already shut, so there was
    // nothing to send. This click unticks it and opens the slit.
    EXPECT_EQ(shutters(ShutBox::OutSlit), Calls{"IShut_Out_Slit A 0"});
    EXPECT_EQ(shutters(ShutBox::Wave), Calls{"IShut_Grating A 1"});
    EXPECT_EQ(shutters(ShutBox::Wave), Calls{"IShut_Grating A 0"});
    EXPECT_EQ(program.dialogs.take(), Shown{});
}

TEST(ControlLogic, ASlitThatIsNotDrivenIsFixed) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg(kRecorderAB), ini("[A]\nOverrideReportedParams=1\nInSlitDriven=0\n")});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->groups[Group::Input], "Fixed or manual slit");
    // The override stands in section [A] and names the input slit alone, so the exit slit stays
    // enabled and keeps its usual caption.
    EXPECT_FALSE(window->slit_enabled[Slider::InSlit]);
    EXPECT_TRUE(window->slit_enabled[Slider::OutSlit]);
    EXPECT_EQ(window->groups[Group::Exit].rfind("Exit Slit at ", 0), 0u);
    // Moves still send the fixed slit's slider value.
    const Calls calls = calls_during([&] { window->set_slider_position(Slider::OutSlit, 30); });
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
}

TEST(ControlLogic, EachWindowDrivesItsInterfaceOnceActivated) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Program program;
    FakeControlView* a = program.open(0);
    FakeControlView* b = program.open(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->caption, "B");
    EXPECT_NE(a->logic.handle(), b->logic.handle());
    // Moves a window's wavelength by ten positions and tells which interface received it. An empty
    // result means that no move was sent.
    auto nudge = [](FakeControlView* window) {
        const int position = window->sliders[Slider::Wavelength].position;
        const Calls moves =
            only(calls_during([&] { window->set_slider_position(Slider::Wavelength, position + 10); }), "ISet_Params");
        // The first 13 characters are "ISet_Params", a space and the one-letter interface name;
        // the values after them are cut off.
        return moves.empty() ? std::string() : moves.back().substr(0, 13);
    };
    a->logic.form_activate();
    EXPECT_EQ(nudge(a), "ISet_Params A");
    b->logic.form_activate();
    EXPECT_EQ(nudge(b), "ISet_Params B");
    // The window activated last receives the calls of both.
    EXPECT_EQ(nudge(a), "ISet_Params B");
    // Activating the first window again is enough to direct the calls back to A; nothing has to be
    // reopened.
    a->logic.form_activate();
    EXPECT_EQ(nudge(a), "ISet_Params A");
}

TEST(ControlLogic, GratingLinesAreSentAsTyped) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    const int maximum = window->sliders[Slider::Wavelength].maximum;
    struct Case {
        const char* typed;
        std::uint32_t lines;
        Shown shown;
    };
    // The cases build on each other: 1800 is accepted first, and the two refused texts must leave
    // it in force.
    const Case cases[] = {
        {"1800", 1800, {}},
        {"12x", 1800, {"error||\"12x\" is an invalid integer"}},
        {"", 1800, {"error||\"\" is an invalid integer"}},
    };
    for (const Case& c : cases) {
        window->lines = c.typed;
        window->logic.lines_enter();
        std::uint32_t lines = 0;
        // The value is read back from the library, so this checks what was really set and not just
        // the text in the box.
        vs_Grating_Lines(&lines);
        EXPECT_EQ(lines, c.lines) << c.typed;
        EXPECT_EQ(program.dialogs.take(), c.shown) << c.typed;
    }
    // The wavelength slider's maximum is still the one from opening, although the grating went to
    // 1800 lines.
    EXPECT_EQ(window->sliders[Slider::Wavelength].maximum, maximum) << "ranges stay as they are";
}

TEST(ControlLogic, EditAndRunWithoutAProgramSayNoneIsLoaded) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    program.dialogs.take();
    window->logic.edit_clicked();
    window->logic.run_clicked();
    // One dialog for each of the two clicks, and neither goes on to open anything.
    EXPECT_EQ(program.dialogs.take(),
              (Shown{"information||No program has been loaded yet.", "information||No program has been loaded yet."}));
    EXPECT_TRUE(window->opened.empty());
}

TEST(ControlLogic, ARunHidesTheWindowAndEndsAtTheOverrunLimitWithItsDialog) {
    // Steps of 0 ms all start late: Strict stops at the second.
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}}, {{"late.txt", "500,5,5,0\n600,5,5,0\n"}});
    Program program;
    FakeControlView* window = program.open(0);
    ASSERT_NE(window, nullptr);
    program.dialogs.take();
    // The program file was written by the macro's second argument under this name, in the program
    // folder.
    window->prog = program_folder() + "late.txt";
    window->run_mode = vst::TimingMode::Strict;
    window->logic.run_clicked();
    // The run is already over when run_clicked returns, so its dialog can be checked at once.
    EXPECT_EQ(program.dialogs.take(),
              (Shown{"error|Strict timing errors.|Software execution time is introducing an accumlating timing "
                     "error.\r\nYou need to lower the hardware switching frequency."}));
    // The control window was hidden once for the run and is visible again afterwards.
    EXPECT_EQ(window->hides, 1);
    EXPECT_TRUE(window->shown);
    ASSERT_EQ(window->run_windows.size(), 1u);
    // The run's window is hidden at the end but stays in the list, so the time text it wrote can
    // still be read.
    EXPECT_FALSE(window->run_windows[0]->shown);
    EXPECT_FALSE(window->run_windows[0]->view.time_text.empty());
    EXPECT_FALSE(window->logic.running());
}
