// The call log on its own, through a view that keeps its lines as a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsCallLog.h"

namespace {

using Lines = std::vector<std::string>;

// Shows a copy of the log's rows as they stand at each refresh.
class FakeLogView final : public vst::CallLogView {
public:
    explicit FakeLogView(const vst::CallLog& log) : log_(log) {}
    int level_index() const override { return 2; }
    bool call_tracing() const override { return false; }
    void select_level(int) override {}
    // Rows come from the log one by one, row 0 first, so `lines` is rebuilt from scratch and holds
    // the newest line at the front. `added` keeps the count from the last call only.
    void show_rows(std::size_t rows, std::size_t added_on_top) override {
        added = added_on_top;
        lines.clear();
        for (std::size_t row = 0; row < rows; ++row) lines.push_back(log_.line(row));
        ++shown;
    }
    // Counts the request without refreshing, so each test decides with its own call of `refresh()`
    // when queued lines arrive.
    void schedule_refresh() override { ++scheduled; }

    Lines lines;
    std::size_t added = 0;
    int shown = 0;
    int scheduled = 0;

private:
    // Held by reference: the log has to outlive the view, which is why the tests declare it first.
    const vst::CallLog& log_;
};

void append_numbered(vst::CallLog& log, int from, int to) {
    for (int i = from; i < to; ++i) log.append("line " + std::to_string(i));
}

}  // namespace

TEST(CallLog, LinesWaitForTheRefreshAndArriveNewestFirst) {
    vst::CallLog log;
    FakeLogView view(log);
    log.open(view);
    log.append("a");
    // CR and LF each turn into a space, hence the two spaces in "b  c". One append stays one row.
    log.append("b\r\nc");
    log.append("d");
    EXPECT_EQ(view.scheduled, 1) << "one refresh asked for per batch";
    EXPECT_TRUE(view.lines.empty());
    log.refresh();
    EXPECT_EQ(view.lines, (Lines{"d", "b  c", "a"}));
    EXPECT_EQ(view.added, 3u);

    log.refresh();
    EXPECT_EQ(view.shown, 1) << "nothing new, nothing to show";
    log.append("e");
    EXPECT_EQ(view.scheduled, 2);
    log.refresh();
    EXPECT_EQ(view.lines, (Lines{"e", "d", "b  c", "a"}));
    EXPECT_EQ(log.received(), 4u);
    EXPECT_EQ(log.dropped(), 0u);
}

TEST(CallLog, KeepsTheNewestLinesAndCountsTheDroppedOnesInTheLastLine) {
    struct Case {
        const char* name;
        std::vector<int> batches;  // lines per refresh
        int newest_shown;
        // With drops, one row goes to the count line. 600 + 401 = 1001 lines leave 999 shown and 2
        // dropped, not 1.
        std::uint64_t dropped;
    };
    // Limit 1000: the window holds 1000 lines, or 999 and the count line.
    const Case cases[] = {
        {"exactly the limit", {1000}, 999, 0},
        {"one over in two batches", {600, 401}, 1000, 2},
        {"a burst far over the limit", {100'000}, 99'999, 99'001},
        {"after the first drop", {1001, 5}, 1005, 7},
    };
    for (const Case& c : cases) {
        vst::CallLog log;
        FakeLogView view(log);
        log.set_limit(1000);
        log.open(view);
        int next = 0;
        for (int batch : c.batches) {
            append_numbered(log, next, next + batch);
            next += batch;
            log.refresh();
        }
        ASSERT_EQ(view.lines.size(), 1000u) << c.name;
        EXPECT_EQ(view.lines.front(), "line " + std::to_string(c.newest_shown)) << c.name;
        EXPECT_EQ(log.dropped(), c.dropped) << c.name;
        if (c.dropped > 0)
            EXPECT_EQ(view.lines.back(), "... " + std::to_string(c.dropped) + " older lines dropped") << c.name;
        else
            EXPECT_EQ(view.lines.back(), "line 0") << c.name;
        EXPECT_EQ(view.lines[998], "line " + std::to_string(c.newest_shown - 998)) << c.name << ": no gap";
    }
}

TEST(CallLog, ALowerLimitCutsTheWindowAtOnce) {
    vst::CallLog log;
    FakeLogView view(log);
    log.open(view);
    EXPECT_EQ(log.limit(), 10'000u);
    append_numbered(log, 0, 5000);
    // Shows the queued lines without a `refresh()`, then cuts: 5000 - 999 = 4001 dropped.
    log.set_limit(1000);
    ASSERT_EQ(view.lines.size(), 1000u) << "queued lines shown, then cut";
    EXPECT_EQ(view.lines.front(), "line 4999");
    EXPECT_EQ(view.lines.back(), "... 4001 older lines dropped");
    log.set_limit(1234);
    EXPECT_EQ(log.limit(), 1000u) << "only the offered limits";
    log.set_limit(100'000);
    append_numbered(log, 5000, 7000);
    log.refresh();
    // The 999 lines kept, 2000 new ones and the count line. Raising the limit brings no dropped
    // line back, so the count line stays.
    EXPECT_EQ(view.lines.size(), 3000u);
    EXPECT_EQ(view.lines.back(), "... 4001 older lines dropped");
}

TEST(CallLog, LinesArrivingWhileClosedAreDropped) {
    vst::CallLog log;
    FakeLogView view(log);
    log.open(view);
    log.append("queued when the window closed");
    // Closing discards the queue, so the later `refresh()` has nothing to show, and an append
    // while closed asks for no refresh.
    log.close();
    log.append("while closed");
    log.refresh();
    EXPECT_FALSE(log.is_open());
    EXPECT_TRUE(view.lines.empty());
    EXPECT_EQ(view.scheduled, 1);

    FakeLogView reopened(log);
    log.open(reopened);
    // The count starts again at zero with the new window; the two earlier lines are not in it.
    EXPECT_EQ(log.received(), 0u);
    log.append("after");
    log.refresh();
    EXPECT_EQ(reopened.lines, Lines{"after"});
}
