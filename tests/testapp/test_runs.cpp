// The test program's runs, offscreen against the recording satellite: program
// cycle files, Scan All, the stress test, and the call log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>

#include "vsCallLogWindow.h"
#include "vsFreshProgram.h"
#include "vsGuiFixture.h"
#include "vsLibrary.h"
#include "vsProgramFile.h"
#include "vsRecorder.h"
#include "vsText.h"
#include "vsTimingWindow.h"

using namespace vs::test;
using Calls = std::vector<std::string>;
using Shown = std::vector<std::string>;

namespace {

// The name A here comes back in every recorded line these tests compare, such as "ISet_Params A
// ..." and "IShut_Both_Slits A 1", so changing it means changing those texts too.
const std::string kRecorderA = "names=A\nlines=1200\n";

// Selects the first listed interface and presses the button that opens it, as a user would. The
// tests check the result for null before they use it.
vst::qt::ControlWindow* open_first(Gui& gui) {
    child<QListWidget>(&gui.chooser, "lbInterfaces")->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(&gui.chooser, "bInit"), Qt::LeftButton);
    return gui.window(0);
}

// Filters the whole call list again on each call, so the result also holds moves made before the
// step under test. Callers note its size first and index from there.
Calls moves() {
    Calls kept;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    for (const auto& call : recorder_calls())
        if (call.rfind("ISet_Params", 0) == 0) kept.push_back(call);
    return kept;
}

// The recorder's line for a move to this wavelength with these bandwidths.
std::string move_line(double wl, double in_bw, double out_bw) {
    // The library converts in place through pointers, so the arguments are copied first. wl itself
    // must stay in nanometres, because both slit conversions below still need it after grating has
    // become a voltage.
    double grating = wl, in = in_bw, out = out_bw;
    vs_Wavelength_To_Voltage(&grating);
    // Each slit takes two conversions in this order, bandwidth to width and then width to voltage;
    // only the first depends on the wavelength.
    vs_In_Slit_Bandwidth_To_Width(wl, &in);
    vs_In_Slit_Width_To_Voltage(&in);
    vs_Out_Slit_Bandwidth_To_Width(wl, &out);
    vs_Out_Slit_Width_To_Voltage(&out);
    char text[128];
    // The order is input slit, grating, output slit, each with six decimals. Tests compare whole
    // lines as text, so order and precision must match the recorder's.
    std::snprintf(text, sizeof text, "ISet_Params A %.6f %.6f %.6f", in, grating, out);
    return text;
}

// Runs `check` from the event loop until it returns true; a run processes
// messages between its steps.
void when(std::function<bool()> check) {
    // The timer has no parent and deletes itself once the check succeeds. The checks capture test
    // locals by reference, so the run that pumps the events must end before those locals go out of
    // scope.
    auto* timer = new QTimer;
    timer->setInterval(0);
    // The handler runs inside the timer's own signal, so the timer is stopped at once but deleted
    // later, from the event loop.
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        if (check()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Presses Stop on the newest run window. The list must not be empty, so callers wait for a sign
// that the run has begun.
void click_stop(vst::qt::ControlWindow* window) {
    QTest::mouseClick(child<QPushButton>(window->run_windows().back().get(), "bStop"), Qt::LeftButton);
}

// On the box itself: a full-width check box takes clicks only on its box and text.
void click_box(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// The range is read from the library at run time, so the expected sweeps below follow it instead
// of fixed numbers.
void limits(double& low, double& high) {
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
}

}  // namespace

// Follows one file from the dialog to a stopped run. The five lines of cycle.txt give two steps, A
// at 500 and B at 550.5; the shutter lines set a state for the step after them and add no step.
TEST(ProgramCycle, LoadsThroughTheDialogAndRunsFromTheLastStepUntilStopped) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}},
                        {recorder_cfg(kRecorderA),
                         {"cycle.txt", "// wavelength, slits, ms\nOPEN_SHUTTER\n500, 5, 5, 5\nCLOSE_SHUTTER\n550.5, 2, 2, 5\n"}});
    Gui gui;
    auto* window = open_first(gui);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();

    QString title, filter, folder;
    // Queued before the click, because the click does not return while the modal dialog is open.
    // The dialog's own event loop then runs this function.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failure here leaves only this function, not the test around it.
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filter = dialog->nameFilters().join(";");
        folder = dialog->directory().absolutePath();
        dialog->selectFile(QString::fromStdString(program_folder() + "cycle.txt"));
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(child<QPushButton>(window, "bLoadProg"), Qt::LeftButton);
    EXPECT_EQ(title, "Open Program File");
    EXPECT_EQ(filter, "vsDAC program list file (*.txt)");
    // absolutePath has no slash at its end and program_folder has one, so it is added before
    // comparing.
    EXPECT_EQ((folder + "/").toStdString(), program_folder());
    EXPECT_EQ(child<QLineEdit>(window, "eProg")->text().toStdString(), program_folder() + "cycle.txt");
    EXPECT_EQ(window->logic().program_steps().size(), 2u);

    const std::size_t before = moves().size();
    // Armed before the run starts, since the click on bRunProg returns only after the run has
    // ended. Three moves show B, A, B and so prove the wrap to the first step.
    when([&] {
        if (moves().size() < before + 3) return false;
        click_stop(window);
        return true;
    });
    // Taken just before the run, so its size marks where the run's own calls begin in the full
    // list.
    const Calls all_before = recorder_calls();
    QTest::mouseClick(child<QPushButton>(window, "bRunProg"), Qt::LeftButton);
    const Calls run = moves();
    // Three moves of the run and one of the window shown again make four; more are allowed because
    // a step may slip in before Stop takes effect.
    ASSERT_GE(run.size(), before + 4);
    // B, A, B, then the window shown again moves back to its sliders.
    EXPECT_EQ(run[before], move_line(550.5, 2, 2));
    EXPECT_EQ(run[before + 1], move_line(500, 5, 5));
    EXPECT_EQ(run[before + 2], move_line(550.5, 2, 2));
    EXPECT_FALSE(window->logic().running());
    EXPECT_TRUE(window->isVisible());
    // A finished run hides its window but keeps it in the list until another run starts.
    ASSERT_EQ(window->run_windows().size(), 1u);
    EXPECT_FALSE(window->run_windows().back()->isVisible());
    EXPECT_EQ(gui.dialogs.take(), Shown{});
    const Calls all = recorder_calls();
    const Calls during(all.begin() + static_cast<std::ptrdiff_t>(all_before.size()), all.end());
    EXPECT_EQ(during[0], "IShut_Both_Slits A 1") << "the file's last step has the slits shut";

    // Another run: the finished run's window goes.
    const std::size_t again = moves().size();
    // One move is enough to show that the second run is under way, and it is then stopped.
    when([&] {
        if (moves().size() < again + 1) return false;
        click_stop(window);
        return true;
    });
    QTest::mouseClick(child<QPushButton>(window, "bRunProg"), Qt::LeftButton);
    // Still one and not two, so the first run's window was dropped.
    EXPECT_EQ(window->run_windows().size(), 1u);
}

// A path that names no file gets the same message from both buttons. In bad.txt the comment and
// the empty line count too, which makes the line without commas number 4.
TEST(ProgramCycle, EditAndRunNeedAnExistingFileAndAFaultyFileIsReported) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderA), {"bad.txt", "// steps\n\n500,5,5,100\n500 5 5 100\n"}});
    Gui gui;
    auto* window = open_first(gui);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();
    child<QLineEdit>(window, "eProg")->setText(QString::fromStdString(program_folder() + "missing.txt"));
    QTest::mouseClick(child<QPushButton>(window, "bEditProg"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(window, "bRunProg"), Qt::LeftButton);
    EXPECT_EQ(gui.dialogs.take(),
              (Shown{"information||No program has been loaded yet.", "information||No program has been loaded yet."}));

    child<QLineEdit>(window, "eProg")->setText(QString::fromStdString(program_folder() + "bad.txt"));
    const std::size_t before = moves().size();
    QTest::mouseClick(child<QPushButton>(window, "bRunProg"), Qt::LeftButton);
    // The message is compared character by character, with \r between its three parts and the
    // offending line quoted last.
    EXPECT_EQ(gui.dialogs.take(),
              Shown{"error||Syntax Error On Line 4\rWavelength comma seperator not found\r500 5 5 100"});
    EXPECT_EQ(moves().size(), before);
    EXPECT_TRUE(window->run_windows().empty());
}

TEST(ScanAll, SweepsTheRangeInWholeNanometresAndStartsOverUntilStopped) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderA)});
    Gui gui;
    auto* window = open_first(gui);
    ASSERT_NE(window, nullptr);
    double low = 0, high = 0;
    limits(low, high);
    // Counts both ends of the range. With a range 300.5 wide, floor gives 300 and the sweep has
    // 301 moves, from low to low + 300.
    const int per_sweep = static_cast<int>(std::floor(high - low)) + 1;
    const std::size_t before = moves().size();
    QString first_label;
    when([&] {
        // Read once, at the first check that finds a run window; later checks leave the text
        // alone.
        if (first_label.isEmpty() && !window->run_windows().empty())
            first_label = child<QLabel>(window->run_windows().back().get(), "lTime")->text();
        // Waits for a full sweep and two moves of the next one, so that the restart can be
        // checked.
        if (moves().size() < before + static_cast<std::size_t>(per_sweep) + 2) return false;
        click_stop(window);
        return true;
    });
    QTest::mouseClick(child<QPushButton>(window, "bScanAll"), Qt::LeftButton);
    const Calls all = moves();
    // The third extra move comes from the control window moving back to its sliders after the run.
    ASSERT_GE(all.size(), before + per_sweep + 3);
    // An ASSERT ends the test at the first wrong step, and the streamed index tells which one it
    // was.
    for (int i = 0; i < per_sweep; ++i) ASSERT_EQ(all[before + i], move_line(low + i, 5, 5)) << i;
    EXPECT_EQ(all[before + per_sweep], move_line(low, 5, 5)) << "starts over at the minimum";
    EXPECT_EQ(all[before + per_sweep + 1], move_line(low + 1, 5, 5));
    EXPECT_EQ(first_label.toStdString(), "Step: " + vst::shortest_text(low + 1, '.'));
    EXPECT_FALSE(window->logic().running());
    EXPECT_TRUE(window->isVisible());
}

// Answers the question with no, which must cause no move, and then with yes, which must give
// exactly the expected list.
TEST(StressTest, No21PassesUnlessConfirmed) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderA)});
    Gui gui;
    auto* window = open_first(gui);
    ASSERT_NE(window, nullptr);
    gui.dialogs.take();
    auto* status = child<QLineEdit>(window, "eStatus");
    std::size_t before = moves().size();
    gui.dialogs.answers = {false};
    QTest::mouseDClick(status, Qt::LeftButton);
    EXPECT_EQ(gui.dialogs.take(), Shown{"ask||Stress Test USB Connection?"});
    EXPECT_EQ(moves().size(), before);

    double low = 0, high = 0;
    limits(low, high);
    Calls expected;
    double wl = low;
    // wl carries over from pass to pass. With low 400 and high 403.5 the first pass gives 400,
    // 401, 402, then 403, 402; the next starts at 401, so low itself is sent only once.
    for (int pass = 0; pass <= 20; ++pass) {
        for (; wl < high - 1.0; wl += 1.0) expected.push_back(move_line(wl, 20, 20));
        for (; wl > low + 1.0; wl -= 1.0) expected.push_back(move_line(wl, 20, 20));
    }
    gui.dialogs.answers = {true};
    QTest::mouseDClick(status, Qt::LeftButton);
    const Calls all = moves();
    // No timer is needed here: the whole test runs within the double-click. Comparing complete
    // lists also rules out extra moves at the end.
    EXPECT_EQ(Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
    EXPECT_EQ(gui.dialogs.take(), Shown{"ask||Stress Test USB Connection?"});
}

TEST(CallLog, ShowsTheLibrarysLinesNewestFirstAndSetsItsLevel) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderA)});
    Gui gui;
    auto* count = child<QLabel>(&gui.chooser, "lCount");
    QTest::mouseDClick(count, Qt::LeftButton);
    vst::qt::CallLogWindow* log = gui.chooser.call_log();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(child<QComboBox>(log, "cbLevel")->currentText(), "2");
    // The library's first line arrives with the window's own refresh.
    QTRY_VERIFY_WITH_TIMEOUT(!log->lines().isEmpty(), 60'000);
    vst::CallLog& buffer = gui.chooser.logic().call_log();

    // Call tracing on: the next export's call line stands at the top.
    click_box(child<QCheckBox>(log, "cbCallLog"));
    ASSERT_TRUE(child<QCheckBox>(log, "cbCallLog")->isChecked());
    // Refreshing by hand brings waiting lines into the window at once, so the text saved next is
    // complete and no timer has to be awaited.
    buffer.refresh();
    const QString earlier = log->lines();
    vs_Count_IO();
    buffer.refresh();
    // New lines go on top, so the earlier text must remain as the tail, and what stands before it
    // is new.
    ASSERT_TRUE(log->lines().endsWith(earlier));
    const QString newest = log->lines().left(log->lines().size() - earlier.size());
    EXPECT_TRUE(newest.contains("vs_Count_IO")) << log->lines().toStdString();
    click_box(child<QCheckBox>(log, "cbCallLog"));
    // Brings in whatever switching the box off may have logged, before the text to compare with is
    // saved.
    buffer.refresh();
    const QString before = log->lines();
    vs_Count_IO();
    buffer.refresh();
    EXPECT_EQ(log->lines(), before) << "tracing off again";

    // Closed: lines are dropped; a second double-click opens a new log.
    log->close();
    // Lets events left by closing be handled before the state is read.
    QApplication::processEvents();
    EXPECT_FALSE(gui.chooser.logic().call_log_open());
    vs_Count_IO();
    // Calls are made before and after this level change, so neither may turn up in the log opened
    // next.
    vs_Set_Debug_Level(4, 1);
    vs_Count_IO();
    QTest::mouseDClick(count, Qt::LeftButton);
    ASSERT_NE(gui.chooser.call_log(), nullptr);
    EXPECT_TRUE(gui.chooser.call_log()->isVisible());
    buffer.refresh();
    EXPECT_FALSE(gui.chooser.call_log()->lines().contains("vs_Count_IO"));
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}

TEST(CallLog, ABurstLeavesTheNewestLinesUpToTheLimit) {
    VS_IN_FRESH_PROGRAM({{kRecorder, ""}}, {recorder_cfg(kRecorderA)});
    Gui gui;
    QTest::mouseDClick(child<QLabel>(&gui.chooser, "lCount"), Qt::LeftButton);
    vst::qt::CallLogWindow* log = gui.chooser.call_log();
    ASSERT_NE(log, nullptr);
    auto* keep = child<QComboBox>(log, "cbKeep");
    EXPECT_EQ(keep->currentText(), "Keep the newest 10000 lines");
    click_box(child<QCheckBox>(log, "cbCallLog"));

    // Two lines a call: 100,000 lines, then the newest.
    for (int i = 0; i < 50'000; ++i) vs_Count_IO();
    // A different call after the burst marks the newest line, which must survive the cut.
    std::uint32_t handle = 0;
    vs_Get_Handle(&handle);
    // The loop above handles no events, so the window can catch up only while this wait runs the
    // event loop.
    QTRY_VERIFY_WITH_TIMEOUT(log->line_count() > 1, 60'000);
    EXPECT_EQ(log->line_count(), 10'000);
    const QStringList lines = log->lines().split('\n');
    EXPECT_TRUE(lines.first().contains("vs_Get_Handle")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().startsWith("... ")) << lines.last().toStdString();

    // The window answers: a smaller limit cuts it, and unchecking stops the lines.
    keep->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand.
    emit keep->activated(0);
    EXPECT_EQ(log->line_count(), 1000);
    click_box(child<QCheckBox>(log, "cbCallLog"));
    const QString before = log->lines();
    vs_Count_IO();
    gui.chooser.logic().call_log().refresh();
    EXPECT_EQ(log->lines(), before);
    EXPECT_EQ(gui.dialogs.take(), Shown{});
}
