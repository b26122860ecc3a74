// The test program's Win32 windows, driven in-process through their messages
// against the dummy and the recording satellites. The logic behind them is
// tested on its own; these cases prove the wiring.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cmath>
#include <functional>

#include "vsCallLogWindow.h"
#include "vsChooserWindow.h"
#include "vsControlWindow.h"
#include "vsWindowTesting.h"
#include "vsFreshProgram.h"
#include "vsLibrary.h"
#include "vsProgramFile.h"
#include "vsRecorder.h"
#include "vsTimingWindow.h"
#include "vsWin32Dialogs.h"
#include "vsWin32Loop.h"

using namespace vs::test;
namespace form = vst::form;
using vst::win32::ChooserWindow;
using vst::win32::ControlWindow;
using vst::win32::TimingWindow;
using vst::win32::window_text;
using Shown = std::vector<std::string>;

namespace {

// Registers the window classes of the track bars, spin buttons and progress bar, so one must be
// constructed before any window that uses them.
struct CommonControls {
    CommonControls() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
    }
};

// The member order matters: the classes are registered first, and the dialogs and clock exist
// before the chooser that receives them and are destroyed after it.
struct Gui {
    CommonControls controls;
    FakeDialogs dialogs;
    FakeClock clock;
    ChooserWindow chooser{dialogs, clock};

    Gui() {
        chooser.logic().form_create();
        chooser.show();
        // Handles the messages that creating and showing the window left in the queue, so that
        // tests start from a settled window.
        vst::win32::process_messages();
    }
};

// SendMessage returns only when the click has been handled. A button that opens a modal dialog or
// starts a run therefore holds the caller here until that ends, and anything meant to act
// meanwhile must be set up with when() first.
void click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

// Setting the text alone does not enter it; the Return key sent to the same box does.
void type_into(HWND edit, const std::string& text) {
    SetWindowTextA(edit, text.c_str());
    SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
}

// A user's step with the keyboard, from one position below `position`.
void slide_to(HWND track_bar, int position) {
    // TBM_SETPOS does not notify the parent window, so the control moves silently to 4999 for a
    // target of 5000, and the arrow key makes the last step, which does notify. The position below
    // the target must lie within the range, so the minimum cannot be reached this way.
    SendMessageA(track_bar, TBM_SETPOS, TRUE, position - 1);
    SendMessageA(track_bar, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageA(track_bar, WM_KEYUP, VK_RIGHT, 0);
}

int position(HWND track_bar) { return static_cast<int>(SendMessageA(track_bar, TBM_GETPOS, 0, 0)); }

// A client rectangle starts at 0,0, so its right and bottom edges are its width and height.
SIZE client_size(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// Returns the new control window, or null if pressing the button added none. Comparing the counts
// keeps an older window from being taken for the new one.
ControlWindow* open_selected(Gui& gui, int row) {
    SendMessageA(gui.chooser.item(ChooserWindow::lbInterfaces), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    const auto before = gui.chooser.control_windows().size();
    click(gui.chooser.item(ChooserWindow::bInit));
    const auto windows = gui.chooser.control_windows();
    return windows.size() > before ? windows.back() : nullptr;
}

// Runs `check` on a timer of this thread until it returns true; modal loops
// and the runner's message processing dispatch it too.
std::function<bool()> g_check;

// The timer callback is a plain function pointer and can capture nothing, so the check waits in a
// global. There is room for one check at a time: arm the next only after the last one has returned
// true.
void when(std::function<bool()> check) {
    g_check = std::move(check);
    // Without a window, the timer's messages go to this thread's queue, and whichever loop is
    // running there dispatches them.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR timer, DWORD) {
        // A tick that finds no check set does nothing.
        if (g_check && g_check()) {
            KillTimer(nullptr, timer);
            g_check = nullptr;
        }
    });
}

// The visible dialog of this thread with this caption.
HWND dialog_box(const char* caption) {
    // Carries the caption in and the window out, since the callback gets a single LPARAM.
    struct Search {
        const char* caption;
        HWND found;
    } search{caption, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            char name[32] = {};
            GetClassNameA(window, name, sizeof name);
            // #32770 is the system's window class for dialogs, which message boxes and the file
            // dialog share; the caption tells them apart.
            if (std::string(name) == "#32770" && IsWindowVisible(window) && window_text(window) == s->caption) {
                s->found = window;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // Null while the dialog is not yet up, which lets a check simply try again at the next tick.
    return search.found;
}

// The text of a message box: its one static control that has any.
std::string box_text(HWND box) {
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) {
            char name[32] = {};
            GetClassNameA(child, name, sizeof name);
            // The icon of a message box is a static control as well, but has no text, so the
            // length test passes it over.
            if (lstrcmpiA(name, "Static") == 0 && GetWindowTextLengthA(child) > 0)
                *reinterpret_cast<std::string*>(data) = window_text(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// Two interfaces fill rows 0 and 1 of the chooser's list, so a test can open two control windows
// side by side.
const std::string kRecorderAB = "names=A,B\nlines=1200\n";

// Takes the expected colour from the library itself, packed as the COLORREF that the pixel
// comparisons use.
std::uint32_t colour_at(double wavelength) {
    std::uint8_t r = 0, g = 0, b = 0;
    vs_Wavelength_To_RGB(wavelength, &r, &g, &b);
    return RGB(r, g, b);
}

}  // namespace

TEST(Win32Chooser, ListsTheFreeInterfacesWithTheirCount) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    Gui gui;
    const HWND list = gui.chooser.item(ChooserWindow::lbInterfaces);
    // An ASSERT, because the texts of rows 0 and 7 are read next.
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 8);
    // LB_GETTEXT takes no buffer size, so the buffer has to be larger than the longest row.
    char line[64] = {};
    SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_STREQ(line, "1200 Line Dummy Velospec");
    SendMessageA(list, LB_GETTEXT, 7, reinterpret_cast<LPARAM>(line));
    EXPECT_STREQ(line, "2600 Line Dummy Velospec");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(window_text(gui.chooser.item(ChooserWindow::lICnt)), "Found 8 free.");
    EXPECT_EQ(window_text(gui.chooser.hwnd()), std::string("vsLibrary v") + vs_Library_Version_Str());
    EXPECT_EQ(client_size(gui.chooser.hwnd()).cx, 332);
    EXPECT_EQ(client_size(gui.chooser.hwnd()).cy, 295);
    // The button shows only when nothing is listed; the test with an empty program checks the
    // opposite case.
    EXPECT_FALSE(IsWindowVisible(gui.chooser.item(ChooserWindow::bWhy)));
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

// Before the logic runs, each control is as the form describes it.
TEST(Win32ControlWindow, IsBuiltAsTheFormDescribesIt) {
    VS_IN_FRESH_PROGRAM({{"vsDACDummy", ""}});
    // There is no Gui here to register the control classes, so the test does it before it creates
    // the window.
    CommonControls common;
    FakeDialogs dialogs;
    FakeClock clock;
    // The control window writes to this while it is constructed, which the timeout check below
    // relies on, so it comes first.
    vst::ControlShared shared;
    ControlWindow window(dialogs, clock, shared, nullptr);
    const form::Window& frame = form::kControlWindow;
    EXPECT_EQ(window_text(window.hwnd()), frame.caption);
    char name[64] = {};
    GetClassNameA(window.hwnd(), name, sizeof name);
    EXPECT_EQ(name, std::string("T") + frame.name);
    EXPECT_EQ(client_size(window.hwnd()).cx, frame.width);
    EXPECT_EQ(client_size(window.hwnd()).cy, frame.height);
    // The form holds the wait in seconds and the logic in milliseconds, so a position of 5 would
    // give 5000.
    EXPECT_EQ(shared.ready_timeout_ms, form::item(form::seWait).range.position * 1000);

    for (const form::Item& control : form::kControls) {
        // Adds the control's name to each failure message, as the same checks run for all of the
        // controls.
        SCOPED_TRACE(control.name);
        const HWND made = window.item(control.id);
        ASSERT_NE(made, nullptr);
        RECT box;
        GetWindowRect(made, &box);
        // The spin box is made of two windows, an edit box and its arrows. The arrows' right edge
        // is checked against the width on the form, and then box is widened to that width so that
        // the common checks below fit this kind too.
        if (control.kind == form::Kind::SpinEdit) {
            // Its arrows take the right of its place, over the edit box's border.
            RECT arrows;
            GetWindowRect(window.item(ControlWindow::kSpinButtons), &arrows);
            // Both edges are still in screen coordinates. With a width of 60 and arrows ending 59
            // from the left edge, short_by is 1, which the two limits allow.
            const LONG short_by = control.box.width - (arrows.right - box.left);
            EXPECT_GE(short_by, 0);
            EXPECT_LE(short_by, 2);
            box.right = box.left + control.box.width;
        }
        // A rectangle is passed as two points. This turns screen coordinates into those of the
        // window's client area, in which the form gives its places.
        MapWindowPoints(nullptr, window.hwnd(), reinterpret_cast<POINT*>(&box), 2);
        EXPECT_EQ(box.left, control.box.left);
        EXPECT_EQ(box.top, control.box.top);
        EXPECT_EQ(box.right - box.left, control.box.width);
        EXPECT_EQ(box.bottom - box.top, control.box.height);
        EXPECT_EQ(window.hint_of(made), control.hint);
        const auto style = static_cast<DWORD>(GetWindowLongPtrA(made, GWL_STYLE));
        const form::Range& range = control.range;
        switch (control.kind) {
        case form::Kind::Label:
            // The logic supplies the text of Lmax, so that label is compared with the logic and
            // not with the form.
            EXPECT_EQ(window_text(made), control.id == form::Lmax ? window.logic().call_bar_scale() : control.text);
            // Static control types are numbers within a mask and not single bits, so the masked
            // value has to be compared as a whole.
            EXPECT_EQ((style & SS_TYPEMASK) == SS_RIGHT, control.align == form::Align::Right);
            break;
        case form::Kind::CheckBox:
            EXPECT_EQ((style & BS_LEFTTEXT) != 0, control.align == form::Align::Right);
            EXPECT_EQ(window_text(made), control.text);
            break;
        case form::Kind::Group:
        case form::Kind::Button: EXPECT_EQ(window_text(made), control.text); break;
        case form::Kind::TrackBar:
            EXPECT_EQ(SendMessageA(made, TBM_GETRANGEMIN, 0, 0), range.minimum);
            EXPECT_EQ(SendMessageA(made, TBM_GETRANGEMAX, 0, 0), range.maximum);
            EXPECT_EQ(position(made), range.position);
            // Both ends carry a tick: a range of 0 to 100 with a tick every 10 has 100 / 10 + 1 =
            // 11.
            EXPECT_EQ(SendMessageA(made, TBM_GETNUMTICS, 0, 0), (range.maximum - range.minimum) / range.tick + 1);
            break;
        case form::Kind::SpinEdit: {
            int low = 0, high = 0;
            // The range belongs to the arrows, while the number shown belongs to the edit box.
            SendMessageA(window.item(ControlWindow::kSpinButtons), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                         reinterpret_cast<LPARAM>(&high));
            EXPECT_EQ(low, range.minimum);
            // A maximum of 0 in the form sets no upper limit to compare with, so only the minimum
            // is checked then.
            if (range.maximum != 0) {
                EXPECT_EQ(high, range.maximum);
            }
            EXPECT_EQ(window_text(made), std::to_string(range.position));
            break;
        }
        case form::Kind::ProgressBar:
            // With FALSE, PBM_GETRANGE returns the upper limit.
            EXPECT_EQ(SendMessageA(made, PBM_GETRANGE, FALSE, 0), window.logic().call_bar_max());
            break;
        // For these kinds, the place and the hint checked above are all that is compared.
        case form::Kind::Edit:
        case form::Kind::Image:
        case form::Kind::Circle: break;
        }
    }
}

// A program folder without satellites gives an empty list, which makes the button for the
// diagnosis visible.
TEST(Win32Chooser, WithNothingListedWhyOpensTheDiagnosisAndCopyCopiesIt) {
    VS_IN_FRESH_PROGRAM({});
    Gui gui;
    ASSERT_TRUE(IsWindowVisible(gui.chooser.item(ChooserWindow::bWhy)));
    click(gui.chooser.item(ChooserWindow::bWhy));
    const auto* diagnosis = gui.chooser.diagnosis();
    ASSERT_TRUE(diagnosis);
    const std::string report = window_text(diagnosis->item(vst::win32::DiagnosisWindow::mReport));
    EXPECT_NE(report.find("FAIL  satellites"), std::string::npos) << report;
    click(diagnosis->item(vst::win32::DiagnosisWindow::bCopy));
    // The clipboard is shared by the whole system and must be closed again, so no ASSERT stands
    // between opening and closing it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    const HANDLE data = GetClipboardData(CF_TEXT);
    // The text is copied into a string before the memory is unlocked. The handle stays the
    // clipboard's property and must not be freed here.
    const std::string copied = data ? static_cast<const char*>(GlobalLock(data)) : "";
    if (data) GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(copied, report);
    gui.dialogs.take();
}

TEST(Win32ControlWindow, OpensIntoItsOwnWindowAtTheInterfacesMinimum) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ControlWindow* window = nullptr;
    // Only the calls made while the window opens are kept, so the counts below do not include what
    // the chooser did earlier.
    const Calls calls = calls_during([&] { window = open_selected(gui, 0); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_text(window->hwnd()), "A");
    EXPECT_TRUE(IsWindowVisible(window->hwnd()));
    RECT frame;
    GetWindowRect(window->hwnd(), &frame);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    // Opening A initialises A once and leaves B untouched.
    EXPECT_EQ(only(calls, "IInit"), Calls{"IInit A"});

    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    const HWND wave = window->item(form::tbWavelength);
    // The track bar counts tenths of a nanometre, so a minimum of 400 nm stands at 4000.
    EXPECT_EQ(SendMessageA(wave, TBM_GETRANGEMIN, 0, 0), std::lround(low * 10));
    EXPECT_EQ(SendMessageA(wave, TBM_GETRANGEMAX, 0, 0), std::lround(high * 10));
    EXPECT_EQ(position(wave), std::lround(low * 10));
    EXPECT_EQ(window_text(window->item(form::eLines)), "1200");
    // Showing moves the hardware to the sliders: one move, at the minimum.
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
    // Only the start of the caption is compared, since the voltage after it depends on the
    // minimum.
    EXPECT_EQ(window_text(window->item(form::gbWave)).rfind("Center Wavelength (", 0), 0u);
    // The colour bar starts at the minimum; the circle shows the colour of the move.
    EXPECT_EQ(window->colour_bar().pixel(0, 6), colour_at(std::lround(low * 10) / 10.0));
    // The colour follows the slider, which is rounded to tenths: a minimum of 399.96 would stand
    // at 4000 and show the colour of 400.0.
    EXPECT_EQ(window->colour_circle().pixel(16, 16), colour_at(std::lround(low * 10) / 10.0));
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Win32ControlWindow, ASliderMoveReachesTheLogicAndItsTextsTheWindow) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ControlWindow* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // Position 5000 is 500.0 nm, and the box then shows it without decimals.
    const Calls calls = calls_during([&] { slide_to(window->item(form::tbWavelength), 5000); });
    // Exactly one: setting the track bar by message and releasing the key must not add moves of
    // their own.
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u);
    EXPECT_EQ(window_text(window->item(form::eWave)), "500");
    EXPECT_EQ(window_text(window->item(form::gbWave)), "Center Wavelength (1.9339 Volts)");
    // The time taken differs from run to run, so only the fixed words before it are compared.
    EXPECT_EQ(window_text(window->item(form::eStatus)).rfind("Velospec control call took ", 0), 0u);
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Win32ControlWindow, EnterInABoxMovesAndSelectsTheText) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ControlWindow* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // Both slit boxes are filled without Enter. The Enter in the wavelength box below takes them
    // over as well, which the input slider at 20, for 2.0, confirms.
    SetWindowTextA(window->item(form::eInSlit), "2");
    SetWindowTextA(window->item(form::eOutSlit), "2");
    // The number is typed with the decimal separator in use on this machine, so the test does not
    // depend on regional settings.
    const std::string typed = std::string("550") + vsp::decimal_separator() + "5";
    const Calls calls = calls_during([&] { type_into(window->item(form::eWave), typed); });
    EXPECT_EQ(only(calls, "ISet_Params").size(), 1u) << "one move, the sliders send nothing";
    // 550.5 nm in tenths.
    EXPECT_EQ(position(window->item(form::tbWavelength)), 5505);
    EXPECT_EQ(position(window->item(form::tbInSlit)), 20);
    // These start at values that the checks below reject, so a message that fills in nothing fails
    // the test.
    DWORD start = 1, end = 0;
    SendMessageA(window->item(form::eWave), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, typed.size());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Win32ControlWindow, AMoveOutsideTheLimitsShowsTheErrorThroughTheSeam) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ControlWindow* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();
    // The library refuses 900 nm, and its own error text is what must reach the dialogs.
    type_into(window->item(form::eWave), "900");
    const std::string error = std::string("Error: ") + vs_Char_Error_String(vs_Err_Wavelength_Range);
    EXPECT_EQ(gui.dialogs.take(), Shown{"error||" + error});

    // The program's own seam shows the same text in a message box.
    std::string shown;
    // Set up before the real message box opens, because error() does not return until someone
    // presses OK.
    when([&] {
        const HWND box = dialog_box("Error");
        if (!box) return false;
        shown = box_text(box);
        // Posted and not sent, so the check returns before the box starts to close.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    });
    vst::win32::Win32Dialogs().error(error);
    EXPECT_EQ(shown, error);
}

TEST(Win32ControlWindow, EachShutBoxReachesItsShutter) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ControlWindow* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    // The first shutter operation of a click; the library may add others.
    auto shutters = [&](form::Id box) {
        // Keeps the calls that start with IShut during one click and returns only the first, or an
        // empty list if there were none.
        const Calls calls = only(calls_during([&] { click(window->item(box)); }), "IShut");
        return calls.empty() ? Calls{} : Calls{calls.front()};
    };
    EXPECT_EQ(shutters(form::cbInSlit), Calls{"IShut_In_Slit A 1"});
    EXPECT_EQ(shutters(form::cbOutSlit), Calls{"IShut_Out_Slit A 1"});
    // A second click on the same box clears it, so the last digit turns from 1 to 0. These lines
    // share one window and depend on their order.
    EXPECT_EQ(shutters(form::cbInSlit), Calls{"IShut_In_Slit A 0"});
    EXPECT_EQ(shutters(form::cbShutBoth), Calls{"IShut_Both_Slits A 1"});
    EXPECT_EQ(shutters(form::cbWaveShut), Calls{"IShut_Grating A 1"});
    // None of the clicks may have raised a message.
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Win32ProgramCycle, LoadsThroughTheFileDialogAndRunsUntilStopped) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg("names=A\nlines=1200\n"),
                                            {"cycle.txt", "OPEN_SHUTTER\n500, 5, 5, 5\nCLOSE_SHUTTER\n550.5, 2, 2, 5\n"}});
    Gui gui;
    ControlWindow* window = open_selected(gui, 0);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();

    std::string folder;
    // The check finds the dialog by its caption while the dialog's own loop runs, reads its
    // folder, enters the file and accepts, all in one tick.
    when([&] {
        const HWND dialog = dialog_box("Open Program File");
        if (!dialog) return false;
        // The dialog is a wide one: its messages carry UTF-16.
        wchar_t path[MAX_PATH] = {};
        // Gives the folder without a backslash at its end, so one is added for the comparison
        // below.
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
        folder = vsp::narrow(std::u16string(path, path + wcslen(path)));
        const std::u16string file = vsp::widen(program_folder() + "cycle.txt");
        // On Windows both character types have 16 bits, but they are distinct types, so the text
        // is copied over unit by unit.
        const std::wstring wide_file(file.begin(), file.end());
        // cmb13 is the dialog's file name field.
        SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(wide_file.c_str()));
        // Posted, so that this check can return before the dialog closes.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return true;
    });
    click(window->item(form::bLoadProg));
    EXPECT_EQ(folder + "\\", program_folder());
    EXPECT_EQ(window_text(window->item(form::eProg)), program_folder() + "cycle.txt");
    EXPECT_EQ(window->logic().program_steps().size(), 2u);

    // Reads the complete record each time, so positions count from the size noted before the run.
    auto moves = [] { return only(recorder_calls(), "ISet_Params"); };
    const std::size_t before = moves().size();
    when([&] {
        // The run window must be in the list before back() may be used on it.
        if (moves().size() < before + 3 || window->run_windows().empty()) return false;
        click(window->run_windows().back()->item(TimingWindow::bStop));
        return true;
    });
    const Calls during = calls_during([&] { click(window->item(form::bRunProg)); });
    // Three moves of the run, and a fourth when the control window is shown again and goes back to
    // its sliders.
    ASSERT_GE(moves().size(), before + 4);
    // The file's last step first: shut, 550.5 nm; then 500 nm released; then 550.5 nm again.
    EXPECT_EQ(during.at(0), "IShut_Both_Slits A 1");
    // The first and third moves are the same step with the other one between them, so the cycle
    // went from the last step to the first and around again.
    const Calls run = only(during, "ISet_Params");
    EXPECT_NE(run.at(0), run.at(1));
    EXPECT_EQ(run.at(0), run.at(2));
    EXPECT_FALSE(window->logic().running());
    EXPECT_TRUE(IsWindowVisible(window->hwnd()));
    ASSERT_EQ(window->run_windows().size(), 1u);
    const TimingWindow& timing = *window->run_windows().back();
    EXPECT_FALSE(IsWindowVisible(timing.hwnd()));
    // The label keeps the text of the last step after the window is hidden, and only its first
    // word is fixed.
    EXPECT_EQ(window_text(timing.item(TimingWindow::lTime)).rfind("Run ", 0), 0u);
    EXPECT_EQ(gui.dialogs.take(), Shown{});

    // Another run: the finished run's window goes.
    const std::size_t again = moves().size();
    // The list may still end with the hidden window of the finished run, so the check also waits
    // for a visible one before it presses Stop.
    when([&] {
        if (moves().size() < again + 1 || !IsWindowVisible(window->run_windows().back()->hwnd())) return false;
        click(window->run_windows().back()->item(TimingWindow::bStop));
        return true;
    });
    click(window->item(form::bRunProg));
    EXPECT_EQ(window->run_windows().size(), 1u);
}

TEST(Win32Chooser, TypedKeywordsRunTheConnectionCycleFromTheIdleLoop) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    const HWND list = gui.chooser.item(ChooserWindow::lbInterfaces);
    SetFocus(list);
    // Posts the characters as a keyboard would and then handles them, so their effect can be
    // checked as soon as this returns.
    auto type = [&](const std::string& keys) {
        for (char key : keys) PostMessageA(list, WM_CHAR, static_cast<WPARAM>(key), 0);
        vst::win32::process_messages();
    };
    // The extra x in front keeps the word from matching, and Escape then empties the buffer so
    // that the next word starts afresh.
    type("xCONNECT");
    EXPECT_FALSE(gui.chooser.logic().connect_cycling());
    PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 0);
    vst::win32::process_messages();
    EXPECT_EQ(gui.chooser.logic().key_buffer(), "");
    // Lower case starts the cycle too.
    type("connect");
    ASSERT_TRUE(gui.chooser.logic().connect_cycling());

    const std::uint64_t start = vsp::tick_ms();
    // Ends the message loop after three connections or after 20 seconds, so a cycle that stalls
    // fails the count below instead of hanging the test.
    when([&] {
        if (gui.chooser.logic().connect_count() < 3 && vsp::tick_ms() - start < 20000) return false;
        PostQuitMessage(0);
        return true;
    });
    // The result is the code given to PostQuitMessage.
    EXPECT_EQ(vst::win32::run_message_loop(), 0);
    EXPECT_GE(gui.chooser.logic().connect_count(), 3);
    const std::string caption = window_text(gui.chooser.hwnd());
    EXPECT_EQ(caption.rfind("Connection ", 0), 0u) << caption;
    // 11 is the length of " Lines=1200", with its leading space.
    EXPECT_EQ(caption.substr(caption.size() - 11), " Lines=1200");

    // A backspace is enough to stop the cycle.
    type("\b");
    EXPECT_FALSE(gui.chooser.logic().connect_cycling());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(Win32Chooser, ClosingClosesEveryWindowAndTheCallLog) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    ControlWindow* a = open_selected(gui, 0);
    ControlWindow* b = open_selected(gui, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The handles are copied now, because closing destroys the window objects that a and b point
    // to.
    const HWND windows[] = {a->hwnd(), b->hwnd()};
    SendMessageA(gui.chooser.item(ChooserWindow::lCount), WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    ASSERT_NE(gui.chooser.call_log(), nullptr);
    // Copied for the same reason as the handles above.
    const HWND log = gui.chooser.call_log()->hwnd();
    gui.chooser.logic().call_log().refresh();
    EXPECT_NE(gui.chooser.call_log()->lines(), "") << "the library's first line";

    const Calls calls = calls_during([&] { click(gui.chooser.item(ChooserWindow::bClose)); });
    // The interfaces are closed in the order in which they were opened.
    EXPECT_EQ(only(calls, "IClose"), (Calls{"IClose A", "IClose B"}));
    // IsWindow is false only once the window is destroyed, which is more than hidden.
    for (HWND window : windows) EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(log));
    EXPECT_FALSE(IsWindow(gui.chooser.hwnd()));
    EXPECT_FALSE(gui.chooser.logic().call_log_open());
    EXPECT_TRUE(gui.chooser.logic().clients().empty());
    EXPECT_TRUE(gui.chooser.control_windows().empty());
    MSG quit;
    // Removing the quit message matters as well: left in this thread's queue, it would end the
    // message loop of a later test at once.
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the program ends";
}

TEST(Win32Chooser, ACallLogBurstLeavesTheNewestLinesUpToTheLimit) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderAB)});
    Gui gui;
    SendMessageA(gui.chooser.item(ChooserWindow::lCount), WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    vst::win32::CallLogWindow* log = gui.chooser.call_log();
    ASSERT_NE(log, nullptr);
    const HWND keep = log->item(vst::win32::CallLogWindow::cbKeep);
    EXPECT_EQ(window_text(keep), "Keep the newest 10000 lines");
    // Switches call tracing on; the same box switches it off near the end.
    click(log->item(vst::win32::CallLogWindow::cbCallLog));

    // Two lines a call: 100,000 lines, then the newest; the window's timer shows them.
    for (int i = 0; i < 50'000; ++i) vs_Count_IO();
    // One call of another kind after the burst, so the newest line can be told from the thousands
    // before it.
    std::uint32_t handle = 0;
    vs_Get_Handle(&handle);
    // Waits up to 6000 times 10 ms, about a minute. The count stays low until messages are
    // handled, since the window's timer needs them to bring in the lines.
    for (int wait = 0; wait < 6000 && log->line_count() <= 1; ++wait) {
        Sleep(10);
        vst::win32::process_messages();
    }
    EXPECT_EQ(log->line_count(), 10'000);
    const std::string lines = log->lines();
    // The newest line is the text up to the first line break.
    EXPECT_NE(lines.substr(0, lines.find('\n')).find("vs_Get_Handle"), std::string::npos) << lines.substr(0, 200);
    // The last line starts with dots, not with a call, when older lines have been cut.
    EXPECT_EQ(lines.substr(lines.rfind('\n') + 1, 4), "... ");

    // The window answers: a smaller limit cuts it, and unchecking stops the lines.
    SendMessageA(keep, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL does not notify the parent window, so the message that a user's choice would
    // cause is sent by hand.
    SendMessageA(log->hwnd(), WM_COMMAND, MAKEWPARAM(vst::win32::CallLogWindow::cbKeep, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(keep));
    EXPECT_EQ(log->line_count(), 1000);
    click(log->item(vst::win32::CallLogWindow::cbCallLog));
    const std::string before = log->lines();
    vs_Count_IO();
    // Without this refresh the text could be unchanged merely because the timer had not yet run.
    gui.chooser.logic().call_log().refresh();
    EXPECT_EQ(log->lines(), before);
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}
