// Every dialog of the test program goes through this seam, so that tests can
// read what a dialog says and answer it without a person.
#pragma once

#include <string>

namespace vst {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Error box with an OK button; an empty title means the program's own.
    virtual void error(const std::string& text, const std::string& title = {}) = 0;
    virtual void information(const std::string& text) = 0;  // OK button
    // Plain box with an OK button; an empty title means the program's own.
    virtual void message(const std::string& text, const std::string& title = {}) = 0;
    virtual bool ask_yes_no(const std::string& text) = 0;   // true for Yes
};

}  // namespace vst
