// The control window's form: each control's object name, caption, hint, place
// and design range, in tab order. The toolkit views build the window from it
// and the window tests check the windows against it. What the logic sets
// later (slider ranges from the library, the call-time bar's scale) is not here.
#pragma once

namespace vst::form {

struct Box {
    int left, top, width, height;  // in the window's client area
};

enum class Kind { Group, Label, Edit, CheckBox, Button, TrackBar, SpinEdit, Image, Circle, ProgressBar };

// A track bar's or spin edit's design range, position and tick spacing.
struct Range {
    int minimum, maximum, position, tick;
};

// Where a label puts its text, and a check box its text beside the box.
enum class Align { Left, Right };

enum Id : int {
    kWindow = -1,  // the window itself, as the place of a control
    tbWavelength, eWave, lWaveNm, cbWaveShut, iColour, sColour,
    tbInSlit, eInSlit, lInNm, cbInSlit, tbOutSlit, eOutSlit, lOutNm, cbOutSlit, cbShutBoth,
    lLines, eLines, cbReadyWait, seWait, lSec,
    eProg, bLoadProg, bEditProg, bRunProg,
    Lmin, bScanAll, bClose, Lmax, eStatus, pbReady,
    gbWave, gbInput, gbExit, gbSlits, gbProg,
    kCount
};

struct Item {
    Id id;
    Kind kind;
    const char* name;
    Box box;
    Id in;  // the group box it sits in
    const char* text = "";
    const char* hint = "";
    Range range = {};  // a spin edit's maximum of 0: the toolkit's own
    Align align = Align::Left;
};

struct Window {
    const char* name;
    const char* caption;
    int width, height;  // of the client area
};

inline constexpr Window kControlWindow{"fvsDACTest", "vsLibrary DAC Test", 367, 420};

// Group boxes come after the controls they frame.
inline constexpr Item kControls[] = {
    {tbWavelength, Kind::TrackBar, "tbWavelength", {10, 20, 200, 30}, gbWave, "", "Center wavelength changing slider",
     {3000, 8000, 5800, 1000}},
    {eWave, Kind::Edit, "eWave", {218, 22, 70, 22}, gbWave, "", "Current center wavelength in nm"},
    {lWaveNm, Kind::Label, "lWaveNm", {292, 22, 22, 22}, gbWave, "nm"},
    {cbWaveShut, Kind::CheckBox, "cbWaveShut", {218, 58, 80, 22}, gbWave, "Shut",
     "Swing the grating to less that 280nm"},
    {iColour, Kind::Image, "iColour", {21, 52, 178, 13}, gbWave},
    {sColour, Kind::Circle, "sColour", {320, 18, 32, 32}, gbWave},

    {tbInSlit, Kind::TrackBar, "tbInSlit", {16, 132, 190, 30}, gbInput, "", "Input slit width changing slider",
     {0, 300, 0, 10}},
    {eInSlit, Kind::Edit, "eInSlit", {214, 134, 60, 22}, gbInput, "",
     "Current input slit bandwith in nm at the current wavelength"},
    {lInNm, Kind::Label, "lInNm", {278, 134, 22, 22}, gbInput, "nm"},
    {cbInSlit, Kind::CheckBox, "cbInSlit", {300, 134, 52, 22}, gbInput, "Shut", "Over close the input slit mechanism"},
    {tbOutSlit, Kind::TrackBar, "tbOutSlit", {16, 192, 190, 30}, gbExit, "", "Exit slit width changing slider",
     {0, 300, 0, 10}},
    {eOutSlit, Kind::Edit, "eOutSlit", {214, 194, 60, 22}, gbExit, "",
     "Current exit slit bandwith in nm at the current wavelength"},
    {lOutNm, Kind::Label, "lOutNm", {278, 194, 22, 22}, gbExit, "nm"},
    {cbOutSlit, Kind::CheckBox, "cbOutSlit", {300, 194, 52, 22}, gbExit, "Shut", "Over close the exit slit mechanism"},
    {cbShutBoth, Kind::CheckBox, "cbShutBoth", {16, 236, 160, 22}, gbSlits, "Shut Both Slits",
     "Over close both the slit mechanisms"},

    {lLines, Kind::Label, "lLines", {8, 272, 82, 22}, kWindow, "Grating Lines"},
    {eLines, Kind::Edit, "eLines", {92, 272, 56, 22}, kWindow},
    {cbReadyWait, Kind::CheckBox, "cbReadyWait", {160, 272, 92, 22}, kWindow, "Ready Wait", "", {}, Align::Right},
    {seWait, Kind::SpinEdit, "seWait", {262, 272, 52, 22}, kWindow, "", "", {1, 0, 2, 1}},
    {lSec, Kind::Label, "lSec", {318, 272, 40, 22}, kWindow, "Sec"},

    {eProg, Kind::Edit, "eProg", {10, 318, 160, 24}, gbProg, "", "Current program cycle file (double click to change)"},
    {bLoadProg, Kind::Button, "bLoadProg", {174, 318, 58, 24}, gbProg, "&Load"},
    {bEditProg, Kind::Button, "bEditProg", {236, 318, 58, 24}, gbProg, "&Edit", "Edit the current program cycle file"},
    {bRunProg, Kind::Button, "bRunProg", {298, 318, 58, 24}, gbProg, "&Run", "Run the current program cycle file"},

    {Lmin, Kind::Label, "Lmin", {6, 352, 70, 22}, kWindow, "0 mSec"},
    {bScanAll, Kind::Button, "bScanAll", {96, 351, 84, 24}, kWindow, "&Scan All"},
    {bClose, Kind::Button, "bClose", {188, 351, 84, 24}, kWindow, "&Close", "Pretty obvious"},
    // Its text is the call-time bar's scale, which the logic holds.
    {Lmax, Kind::Label, "Lmax", {280, 352, 81, 22}, kWindow, "", "", {}, Align::Right},
    {eStatus, Kind::Edit, "eStatus", {4, 377, 359, 22}, kWindow},
    {pbReady, Kind::ProgressBar, "pbReady", {4, 401, 359, 17}, kWindow},

    {gbWave, Kind::Group, "gbWave", {4, 2, 359, 90}, kWindow, "Center Wavelength"},
    {gbInput, Kind::Group, "gbInput", {10, 112, 347, 58}, gbSlits, "Input"},
    {gbExit, Kind::Group, "gbExit", {10, 172, 347, 58}, gbSlits, "Exit"},
    {gbSlits, Kind::Group, "gbSlits", {4, 96, 359, 170}, kWindow, "Slits"},
    {gbProg, Kind::Group, "gbProg", {4, 298, 359, 50}, kWindow, "Software Timer Program Cycle"},
};

constexpr const Item& item(Id id) { return kControls[id]; }

namespace detail {
constexpr bool in_id_order() {
    int i = 0;
    for (const Item& item : kControls)
        if (item.id != i++) return false;
    return i == kCount;
}
}  // namespace detail
static_assert(detail::in_id_order(), "one item per id, in the order of the ids");

}  // namespace vst::form
