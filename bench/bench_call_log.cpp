// The test program under load, in its Qt windows offscreen on the dummy's
// "1200 Line Dummy Velospec":
// - Scan All with the call log closed (the baseline); with the library's
//   logging at level 4 with call tracing into a callback that does nothing
//   (what the library's own log costs); then with the call log open at level
//   4 with call tracing until a million lines have arrived. Counters: moves
//   per second and their ratio to the baseline, process memory after the
//   first thousand and after a million lines, and how late the GUI handles
//   an event posted from another thread every 10 ms (p50, p99, max).
// - The soak: a program cycle of two 2 ms steps, for VS_SOAK_SECONDS
//   (default 60; 600 for the ten-minute soak), started again whenever the
//   overrun limit stops it, with the memory growth from its tenth second to
//   its end, the net overruns and the runs the limit stopped.
// Run it from a folder of its own: the library's log file at level 4 goes
// beside the executable and is removed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vsCallLogWindow.h"
#include "vsChooserWindow.h"
#include "vsClock.h"
#include "vsControlWindow.h"
#include "vsDialogs.h"
#include "vsLibrary.h"
#include "vsPlatform.h"
#include "vsTimingWindow.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kDummy = "1200 Line Dummy Velospec";

// Resident memory of this process (Linux).
double rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

class CountingDialogs final : public vst::Dialogs {
public:
    std::vector<std::string> shown;
    void error(const std::string& text, const std::string&) override { shown.push_back(text); }
    void information(const std::string& text) override { shown.push_back(text); }
    void message(const std::string& text, const std::string&) override { shown.push_back(text); }
    bool ask_yes_no(const std::string&) override { return false; }
};

// Events posted from another thread every 10 ms; how late the GUI handles them.
class Latency final : public QObject {
public:
    static constexpr QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 17);
    struct Probe final : QEvent {
        Probe() : QEvent(kProbe), posted(Clock::now()) {}
        Clock::time_point posted;
    };

    void start() {
        stop_ = false;
        poster_ = std::thread([this] {
            while (!stop_) {
                QCoreApplication::postEvent(this, new Probe);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stop() {
        stop_ = true;
        poster_.join();
        QCoreApplication::removePostedEvents(this, kProbe);
    }
    void report(benchmark::State& state) {
        std::sort(ms_.begin(), ms_.end());
        const std::size_t n = ms_.size();
        if (n == 0) return;
        state.counters["gui_p50_ms"] = ms_[n / 2];
        state.counters["gui_p99_ms"] = ms_[std::min(n - 1, n * 99 / 100)];
        state.counters["gui_max_ms"] = ms_.back();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != kProbe) return QObject::event(event);
        ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Probe*>(event)->posted).count());
        return true;
    }

private:
    std::vector<double> ms_;
    std::thread poster_;
    std::atomic<bool> stop_{false};
};

struct Program {
    CountingDialogs dialogs;
    vst::qt::ChooserWindow chooser{dialogs, vst::system_clock()};
    vst::qt::ControlWindow* control = nullptr;

    Program() {
        chooser.logic().form_create();
        chooser.logic().open_interface(kDummy);
        const auto windows = chooser.control_windows();
        if (!windows.isEmpty()) control = windows.back();
        if (control) control->findChild<QCheckBox*>(QStringLiteral("cbReadyWait"))->setChecked(false);
    }
    ~Program() {
        vs_Set_Debug_Level(0, 0);
        chooser.close();
    }

    void open_call_log() {
        chooser.logic().count_label_double_clicked();
        vst::qt::CallLogWindow* log = chooser.call_log();
        log->findChild<QComboBox*>(QStringLiteral("cbLevel"))->setCurrentIndex(4);
        log->findChild<QCheckBox*>(QStringLiteral("cbCallLog"))->setChecked(true);
        chooser.logic().apply_debug_level();
    }

    QLabel* time_label() const {
        if (!control || control->run_windows().empty()) return nullptr;
        return control->run_windows().back()->findChild<QLabel*>(QStringLiteral("lTime"));
    }
};

// Moves of Scan All, counted from the wavelengths its label shows: at most
// one wrap from the maximum to the minimum between two looks.
class MoveCounter {
public:
    MoveCounter(double low, double high) : low_(low), high_(high) {}
    void look(const QString& text) {
        if (!text.startsWith(QStringLiteral("Step: "))) return;
        const double wl = text.mid(6).toDouble();
        if (last_ > 0) moves_ += wl >= last_ ? wl - last_ : (high_ + 1.0 - last_) + (wl - low_) + 1.0;
        last_ = wl;
    }
    double moves() const { return moves_; }

private:
    double low_, high_;
    double last_ = 0;
    double moves_ = 0;
};

double g_baseline_moves_per_s = 0;

enum class Logging { None, LibraryOnly, CallLog };

void ignore_line(std::uint32_t, const char*) {}

void BM_ScanAll(benchmark::State& state, Logging logging) {
    const bool call_log = logging == Logging::CallLog;
    Program program;
    if (!program.control) {
        state.SkipWithError("the dummy interface did not open");
        return;
    }
    double low = 0, high = 0;
    vs_Min_Wavelength(&low);
    vs_Max_Wavelength(&high);
    for (auto _ : state) {
        if (call_log) program.open_call_log();
        if (logging == Logging::LibraryOnly) {
            vs_Install_Debug_Callback(ignore_line);
            vs_Set_Debug_Level(4, 1);
        }
        vst::CallLog& log = program.chooser.logic().call_log();
        MoveCounter counter(low, high);
        Latency latency;
        double rss_1k = 0, rss_1m = 0;
        Clock::time_point started;
        double seconds = 0;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (QLabel* label = program.time_label()) counter.look(label->text());
            const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            if (call_log && rss_1k == 0 && log.received() >= 1'000) rss_1k = rss_mb();
            const bool done = call_log ? log.received() >= 1'000'000 || elapsed > 300 : elapsed > 10;
            if (done) {
                if (call_log) rss_1m = rss_mb();
                seconds = elapsed;
                program.control->logic().program_stopped();
            }
        });
        QTimer::singleShot(0, [&] {
            started = Clock::now();
            look.start();
            latency.start();
        });
        QTimer::singleShot(0, [&] { program.control->logic().scan_all_clicked(); });
        while (seconds == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        look.stop();
        latency.stop();

        const double rate = counter.moves() / seconds;
        state.counters["moves_per_s"] = rate;
        if (logging != Logging::None)
            state.counters["ratio_to_closed"] = g_baseline_moves_per_s > 0 ? rate / g_baseline_moves_per_s : 0;
        if (call_log) {
            state.counters["lines"] = static_cast<double>(log.received());
            state.counters["lines_per_move"] = static_cast<double>(log.received()) / counter.moves();
            state.counters["rss_1k_lines_MB"] = rss_1k;
            state.counters["rss_1m_lines_MB"] = rss_1m;
            state.counters["rss_growth_MB"] = rss_1m - rss_1k;
        } else if (logging == Logging::None) {
            g_baseline_moves_per_s = rate;
        }
        latency.report(state);
    }
}
BENCHMARK_CAPTURE(BM_ScanAll, call_log_closed, Logging::None)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanAll, library_log_level4_tracing, Logging::LibraryOnly)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanAll, call_log_level4_tracing, Logging::CallLog)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_Soak_ProgramCycle2ms(benchmark::State& state) {
    const char* env = std::getenv("VS_SOAK_SECONDS");
    const double soak_s = env ? std::atof(env) : 60.0;
    const fs::path file = fs::path(vsp::executable_path()).parent_path() / "vs_bench_soak.txt";
    std::ofstream(file) << "500, 2, 2, 2\n600, 2, 2, 2\n";
    Program program;
    if (!program.control) {
        state.SkipWithError("the dummy interface did not open");
        return;
    }
    program.control->set_prog_text(file.string());
    for (auto _ : state) {
        double rss_start = 0, rss_end = 0, seconds = 0;
        int overruns = 0, most_overruns = 0, runs = 0;
        const Clock::time_point started = Clock::now();
        QTimer look;  // runs while the runner lets messages through
        look.setInterval(100);
        QObject::connect(&look, &QTimer::timeout, [&] {
            const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            if (QLabel* label = program.time_label()) {
                const QString text = label->text();
                const int at = text.indexOf(QStringLiteral("Overruns:"));
                if (at >= 0) overruns = text.mid(at + 9).section(' ', 0, 0).toInt();
                most_overruns = std::max(most_overruns, overruns);
            }
            if (rss_start == 0 && elapsed >= 10) rss_start = rss_mb();
            if (elapsed >= soak_s) {
                rss_end = rss_mb();
                seconds = elapsed;
                program.control->logic().program_stopped();
            }
        });
        look.start();
        // A run the overrun limit stops starts again, as a user would.
        while (seconds == 0) {
            ++runs;
            program.control->logic().run_clicked();
        }
        look.stop();
        state.counters["seconds"] = seconds;
        state.counters["rss_growth_MB"] = rss_end > 0 && rss_start > 0 ? rss_end - rss_start : -1;
        state.counters["overruns_end"] = overruns;
        state.counters["overruns_most"] = most_overruns;
        state.counters["runs"] = runs;
        state.counters["overrun_stops"] = static_cast<double>(program.dialogs.shown.size());
        state.counters["timing_windows"] = static_cast<double>(program.control->run_windows().size());
    }
    fs::remove(file);
}
BENCHMARK(BM_Soak_ProgramCycle2ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::path(vsp::executable_path()).parent_path();
    const fs::path dummy = folder.parent_path() / "satellites" / (std::string("vsDACDummy") + vsp::module_suffix());
    vs_Set_Lib_Path(dummy.string().c_str());
    vs_Reload_Satellites();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove(folder / "vsLibrary.txt", ignored);
    return 0;
}
