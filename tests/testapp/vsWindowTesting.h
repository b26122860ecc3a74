// What the window tests of every toolkit share: the test program's seams as
// they hand them in (dialogs that tests read and answer, a clock whose counter
// they set), and the recording satellite's calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vsClock.h"
#include "vsDialogs.h"
#include "vsPlatform.h"
#include "vsRecorder.h"

namespace vs::test {

class FakeDialogs final : public vst::Dialogs {
public:
    void error(const std::string& text, const std::string& title = {}) override {
        shown.push_back("error|" + title + "|" + text);
    }
    void information(const std::string& text) override { shown.push_back("information||" + text); }
    void message(const std::string& text, const std::string& title = {}) override {
        shown.push_back("message|" + title + "|" + text);
    }
    bool ask_yes_no(const std::string& text) override {
        shown.push_back("ask||" + text);
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) answers.pop_front();
        return yes;
    }
    std::vector<std::string> take() {
        std::vector<std::string> all;
        all.swap(shown);
        return all;
    }

    std::vector<std::string> shown;
    std::deque<bool> answers;
};

// Counter reads advance by `step` ticks of a 1 MHz counter; ticks are real,
// sleeps only counted.
class FakeClock final : public vst::Clock {
public:
    std::int64_t counter() override { return now += step; }
    std::int64_t frequency() override { return 1'000'000; }
    std::uint64_t tick_ms() override { return vsp::tick_ms(); }
    void sleep_ms(std::uint32_t) override { ++sleeps; }

    std::int64_t now = 0;
    int sleeps = 0;
    std::int64_t step = 100;  // 0.1 ms between two reads
};

using Calls = std::vector<std::string>;

// The calls the recorder receives while `action` runs.
template <typename Action>
Calls calls_during(Action action) {
    const std::size_t before = recorder_calls().size();
    action();
    const auto all = recorder_calls();
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
}

// The calls whose text starts with `prefix`.
inline Calls only(const Calls& calls, const std::string& prefix) {
    Calls kept;
    for (const auto& call : calls)
        if (call.rfind(prefix, 0) == 0) kept.push_back(call);
    return kept;
}

}  // namespace vs::test
