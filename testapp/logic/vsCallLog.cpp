/*
 * Keeps a bounded log in two rings: append fills queued_, and refresh swaps those strings into
 * shown_, which is what the view reads. scheduled_ keeps it to one requested refresh per batch,
 * and dropped_ counts lines lost in the queue, by overflow or by a smaller limit. open must come
 * before append, since lines arriving without a view are ignored.
 */
#include "vsCallLog.h"

#include <algorithm>

namespace vst {

void LineRing::set_capacity(std::size_t capacity) {
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.resize(capacity);
    newest_ = size_ = 0;
}

std::string& LineRing::push() {
    // Needs a capacity above zero, and returns a slot that may still hold an old line, so the
    // caller must overwrite it.
    newest_ = (newest_ + 1) % slots_.size();
    if (size_ < slots_.size()) ++size_;
    return slots_[newest_];
}

const std::string& LineRing::operator[](std::size_t newest_first) const {
    // Adding the ring size first keeps the unsigned subtraction from wrapping: with 5 slots and
    // newest_ at 1, index 3 gives (1 + 5 - 3) % 5 = slot 3.
    return slots_[(newest_ + slots_.size() - newest_first) % slots_.size()];
}

std::string& LineRing::operator[](std::size_t newest_first) {
    return slots_[(newest_ + slots_.size() - newest_first) % slots_.size()];
}

void LineRing::drop_oldest(std::size_t count) { size_ -= std::min(count, size_); }

std::string dropped_lines_text(std::uint64_t count) {
    return "... " + std::to_string(count) + (count == 1 ? " older line dropped" : " older lines dropped");
}

CallLog::CallLog() {
    queued_.set_capacity(limit_);
    shown_.set_capacity(limit_);
}

void CallLog::open(CallLogView& view) {
    view_ = &view;
    queued_.clear();
    shown_.clear();
    queued_lost_ = dropped_ = received_ = 0;
    scheduled_ = false;
}

void CallLog::close() {
    view_ = nullptr;
    queued_.clear();
    queued_lost_ = 0;
}

void CallLog::append(std::string_view line) {
    if (!view_) return;
    ++received_;
    if (queued_.size() == limit_) ++queued_lost_;
    std::string& slot = queued_.push();
    slot.assign(line);
    // One line of the log is one row of the window.
    std::replace_if(slot.begin(), slot.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (!scheduled_) {
        scheduled_ = true;
        view_->schedule_refresh();
    }
}

void CallLog::keep_within_limit() {
    // The count of dropped lines takes a row of its own.
    const std::size_t room = dropped_ > 0 ? limit_ - 1 : limit_;
    if (shown_.size() <= room) return;
    // Leaves limit_ - 1 lines plus the count row. With a limit of 1,000, 1,000 lines shown and 3
    // dropped, one more goes and dropped_ becomes 4.
    const std::size_t cut = shown_.size() - (limit_ - 1);
    shown_.drop_oldest(cut);
    dropped_ += cut;
}

void CallLog::refresh() {
    // Cleared before the early return, or no later line would schedule a refresh again.
    scheduled_ = false;
    if (!view_ || queued_.size() == 0) return;
    const std::size_t overflow = shown_.size() + queued_.size() > limit_ ? shown_.size() + queued_.size() - limit_ : 0;
    dropped_ += queued_lost_ + overflow;
    shown_.drop_oldest(overflow);
    const std::size_t added = queued_.size();
    for (std::size_t i = added; i-- > 0;) shown_.push().swap(queued_[i]);
    queued_.clear();
    queued_lost_ = 0;
    keep_within_limit();
    if (dropped_ > 0) dropped_text_ = dropped_lines_text(dropped_);
    view_->show_rows(rows(), std::min(added, shown_.size()));
}

void CallLog::set_limit(std::size_t limit) {
    if (std::find(kLimits.begin(), kLimits.end(), limit) == kLimits.end() || limit == limit_) return;
    // Changing the capacity of queued_ empties it, so waiting lines are moved to shown_ first.
    refresh();
    // The newest lines move into rings of the new size.
    LineRing kept;
    kept.set_capacity(limit);
    const std::size_t keep = std::min(shown_.size(), limit);
    for (std::size_t i = keep; i-- > 0;) kept.push().swap(shown_[i]);
    dropped_ += shown_.size() - keep;
    shown_ = std::move(kept);
    queued_.set_capacity(limit);
    limit_ = limit;
    keep_within_limit();
    if (dropped_ > 0) dropped_text_ = dropped_lines_text(dropped_);
    if (view_) view_->show_rows(rows(), 0);
}

const std::string& CallLog::line(std::size_t row) const {
    return row < shown_.size() ? shown_[row] : dropped_text_;
}

}  // namespace vst
