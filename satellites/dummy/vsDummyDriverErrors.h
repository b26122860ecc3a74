// The driver error stack behind INum_Driver_Errors and ILast_Driver_Error.
// The dummy never pushes a text, but keeps the same shape as real drivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vs::dummy {

class DriverErrors {
public:
    void push(std::string text) { stack_.push_back(std::move(text)); }
    std::uint32_t count() const { return static_cast<std::uint32_t>(stack_.size()); }
    // The most recent text, which leaves the stack; valid until the next pop.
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

}  // namespace vs::dummy
