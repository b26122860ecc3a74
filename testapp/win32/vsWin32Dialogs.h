// The dialog seam as message boxes, modal to the whole program.
#pragma once

#include "vsDialogs.h"

namespace vst::win32 {

class Win32Dialogs final : public Dialogs {
public:
    void error(const std::string& text, const std::string& title = {}) override;
    void information(const std::string& text) override;
    void message(const std::string& text, const std::string& title = {}) override;
    bool ask_yes_no(const std::string& text) override;
};

}  // namespace vst::win32
