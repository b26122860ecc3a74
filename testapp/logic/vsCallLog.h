// The call log: the library's debug lines, newest first, kept to a limit.
//
// Lines arrive one at a time from the library's debug callback and are only
// queued. The view shows what the log held at its last refresh, reading the
// lines it paints with line(). The first line after a refresh asks the view
// to schedule the next one, which it runs about 50 ms later; a refresh moves
// the queued lines in without copying them and tells the view how many rows
// there are, so it costs little however many lines arrived. Once lines have
// been dropped, the last row counts them, and the rows stay within the limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vst {

class CallLogView {
public:
    virtual ~CallLogView() = default;
    virtual int level_index() const = 0;  // -1 when none is selected
    virtual bool call_tracing() const = 0;  // "Call Log" checked
    virtual void select_level(int index) = 0;  // runs no handler
    // The log now has `rows` rows (CallLog::rows): `added` new ones on top,
    // as many of the oldest gone as that leaves too many, and its last row
    // possibly changed.
    virtual void show_rows(std::size_t rows, std::size_t added) = 0;
    // Runs CallLog::refresh about 50 ms from now.
    virtual void schedule_refresh() = 0;
};

// Strings kept in a ring, the newest at index 0; assigning over an old slot
// reuses its memory.
class LineRing {
public:
    void set_capacity(std::size_t capacity);  // empties the ring
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // The slot for a new line; the oldest goes when the ring is full.
    std::string& push();
    const std::string& operator[](std::size_t newest_first) const;
    std::string& operator[](std::size_t newest_first);
    void drop_oldest(std::size_t count);

private:
    std::vector<std::string> slots_;
    std::size_t newest_ = 0;
    std::size_t size_ = 0;
};

class CallLog {
public:
    // The limits the window offers; the second is the default.
    static constexpr std::array<std::size_t, 4> kLimits{1'000, 10'000, 100'000, 1'000'000};

    CallLog();

    void open(CallLogView& view);  // an empty window
    void close();                  // later lines are dropped
    bool is_open() const { return view_ != nullptr; }

    void append(std::string_view line);
    void refresh();
    // One of kLimits; the window is cut down to it at once.
    void set_limit(std::size_t limit);
    std::size_t limit() const { return limit_; }

    // As of the last refresh, the newest first.
    std::size_t rows() const { return shown_.size() + (dropped_ > 0 ? 1 : 0); }
    const std::string& line(std::size_t row) const;

    std::uint64_t received() const { return received_; }  // since opening
    std::uint64_t dropped() const { return dropped_; }

private:
    void keep_within_limit();

    CallLogView* view_ = nullptr;
    std::size_t limit_ = kLimits[1];
    LineRing queued_;  // since the last refresh
    LineRing shown_;
    std::uint64_t queued_lost_ = 0;  // queued lines pushed out before a refresh
    std::uint64_t dropped_ = 0;
    std::uint64_t received_ = 0;
    std::string dropped_text_;
    bool scheduled_ = false;
};

// The last row once lines have been dropped.
std::string dropped_lines_text(std::uint64_t count);

}  // namespace vst
