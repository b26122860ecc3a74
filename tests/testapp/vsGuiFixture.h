// The test program's windows, offscreen, in a fresh program folder: a chooser
// with dialogs that tests read and answer, and a clock whose counter they set.
#pragma once

#include <QApplication>
#include <QTest>

#include <deque>
#include <string>
#include <vector>

#include "vsChooserWindow.h"
#include "vsClock.h"
#include "vsControlWindow.h"
#include "vsDialogs.h"
#include "vsPlatform.h"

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

struct Gui {
    int argc = 1;
    char name[8] = "vstest";
    char* argv[2] = {name, nullptr};
    QApplication app{(qputenv("QT_QPA_PLATFORM", "offscreen"), argc), argv};
    FakeDialogs dialogs;
    FakeClock clock;
    vst::qt::ChooserWindow chooser{dialogs, clock};

    Gui() {
        chooser.logic().form_create();
        chooser.show();
    }

    vst::qt::ControlWindow* window(int index) { return chooser.control_windows().value(index); }
};

template <typename W>
W* child(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QString::fromLatin1(name));
}

}  // namespace vs::test
