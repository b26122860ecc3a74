// The program runner: plays a ring of steps against absolute deadlines on
// the high-resolution counter, counts overruns and stops at the timing mode's
// limit. It knows no window and shows no dialog: its RunHost makes the
// instrument calls, hears of each step and of the reasons a run ends, and
// asks it to stop.
#pragma once

#include <cstdint>
#include <string>

namespace vst {

class Clock;
struct ProgramRing;

enum class TimingMode { Slack = 0, Forgiving = 1, Strict = 2 };  // in the order views offer them

struct StepReport {
    double elapsed_ms = 0;         // the step's library calls and ready wait
    std::int32_t time_ms = 0;      // the step's time_ms
    std::int32_t loops = 0;        // wait turns before the step; 0: it started late
    std::int32_t overruns = 0;     // net count after this step
    std::uint32_t colour = 0;      // of the next step's wavelength, red in the low byte
    std::int64_t start_delay = 0;  // counter ticks from the deadline to the step's start
};

// What the user is told when a timing mode's overrun limit ends a run.
struct OverrunMessage {
    std::string text;
    std::string title;
};
OverrunMessage overrun_message(TimingMode mode);

class RunHost {
public:
    virtual ~RunHost() = default;

    // Instrument operations of a step; results are not checked.
    virtual void shut_both_slits(bool shut) = 0;
    virtual void set_params(double wavelength, double in_slit, double exit_slit) = 0;
    virtual std::uint32_t colour(double wavelength) = 0;  // black when refused
    virtual bool ready_wait() const = 0;                  // whether each step waits for ready
    virtual bool wait_ready() = 0;                        // false: the instrument never got ready
    virtual TimingMode timing_mode() const = 0;           // read again at every step
    // Through the platform layer unless overridden.
    virtual void set_time_critical(bool on);

    // Observer. The run ends after a step whose ready wait failed or that
    // went past the mode's overrun limit.
    virtual void step(const StepReport& report) = 0;
    virtual void ready_failed() = 0;
    virtual void overrun_limit(TimingMode mode) = 0;
    // After a step that waited long enough to let the host handle its messages.
    virtual void idle() = 0;

    // Checked between steps and throughout the wait for the next one.
    virtual bool stop_requested() const = 0;
};

enum class RunEnd { NoProgram, Stopped, ReadyFailed, Overruns, Fault };

class ProgramRunner {
public:
    ProgramRunner(RunHost& host, Clock& clock);

    // Runs from the ring's last step until the host asks it to stop. A fault
    // (an exception) inside the run ends it; fault() then says what it was.
    RunEnd run(const ProgramRing& ring);
    const std::string& fault() const { return fault_; }

private:
    RunEnd loop(const ProgramRing& ring);

    RunHost& host_;
    Clock& clock_;
    std::string fault_;
};

}  // namespace vst
