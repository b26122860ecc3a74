// What every satellite keeps: its interface records and the driver error
// stack behind INum_Driver_Errors and ILast_Driver_Error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vsSatellite.h"

namespace vs::core {

// Records linked through Next in the order they were added. The list frees
// them only in clear(): a satellite frees them while it is still loaded.
class RecordList {
public:
    // A zeroed record at the end, its Handle and Index set from its
    // position; null when no memory is left.
    VSInterface* append(std::uint16_t satellite_id);
    VSInterface* at(std::int32_t index) const;  // null outside 0..count()-1
    VSInterface* find(std::uint32_t handle) const;
    VSInterface* first() const { return first_; }
    std::int32_t count() const { return count_; }
    void clear();

private:
    VSInterface* first_ = nullptr;
    std::int32_t count_ = 0;
};

// Last in, first out; empty texts are not kept.
class ErrorStack {
public:
    void push(const char* text) {
        if (text && *text) stack_.emplace_back(text);
    }
    std::uint32_t count() const { return static_cast<std::uint32_t>(stack_.size()); }
    // The most recent text, which leaves the stack; valid until the next pop.
    // Null when empty.
    const char* pop() {
        if (stack_.empty()) return nullptr;
        last_ = std::move(stack_.back());
        stack_.pop_back();
        return last_.c_str();
    }
    void clear() { stack_.clear(); }

private:
    std::vector<std::string> stack_;
    std::string last_;
};

}  // namespace vs::core
