// The program runner: plays a ring of steps against absolute deadlines on
// the high-resolution counter, counts overruns and stops at the timing mode's
// limit. It knows no window: the control window is its RunHost and the timing
// window its TimingSink.
#pragma once

#include <cstdint>

namespace vst {

class Clock;
class Dialogs;
struct ProgramRing;

enum class TimingMode { Slack = 0, Forgiving = 1, Strict = 2 };  // items of rgTiming

struct StepReport {
    double elapsed_ms = 0;         // the step's library calls and ready wait
    std::int32_t time_ms = 0;      // the step's time_ms
    std::int32_t loops = 0;        // wait turns before the step; 0: it started late
    std::int32_t overruns = 0;     // net count after this step
    std::uint32_t colour = 0;      // of the next step's wavelength, red in the low byte
    std::int64_t start_delay = 0;  // counter ticks from the deadline to the step's start
};

class TimingSink {
public:
    virtual ~TimingSink() = default;
    virtual void start() = 0;  // a new run
    virtual void show_step(const StepReport& step) = 0;
};

class RunHost {
public:
    virtual ~RunHost() = default;
    // Cleared by Stop or by closing the timing window.
    virtual bool running() const = 0;
    virtual void set_running(bool running) = 0;
    // Library calls of a step; results are not checked.
    virtual void shut_both_slits(bool shut) = 0;
    virtual void set_params(double wavelength, double in_slit, double exit_slit) = 0;
    virtual std::uint32_t colour(double wavelength) = 0;  // black when refused
    virtual bool ready_wait() const = 0;                  // cbReadyWait checked
    virtual bool wait_ready() = 0;                        // shows its own dialogs
    // Windows.
    virtual TimingMode timing_mode() const = 0;
    virtual void process_messages() = 0;
    virtual void hide_control() = 0;
    virtual TimingSink& open_timing_window() = 0;  // a new one, shown
    virtual void close_timing_window() = 0;
    virtual void show_control() = 0;
    virtual void bring_control_to_front() = 0;
    // Through the platform layer unless overridden.
    virtual void set_time_critical(bool on);
};

enum class RunEnd { NoProgram, Stopped, ReadyFailed, Overruns, Fault };

class ProgramRunner {
public:
    ProgramRunner(RunHost& host, Dialogs& dialogs, Clock& clock);

    // Runs from the ring's last step until running() is false. A fault (an
    // exception) inside the run ends it like Stop and is shown as an error.
    RunEnd run(const ProgramRing& ring);

private:
    RunEnd loop(const ProgramRing& ring);

    RunHost& host_;
    Dialogs& dialogs_;
    Clock& clock_;
};

}  // namespace vst
