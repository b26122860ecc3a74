// The dialog seam as modal message boxes.
#pragma once

#include <QString>

#include "vsDialogs.h"

namespace vst::qt {

class QtDialogs final : public Dialogs {
public:
    void error(const std::string& text, const std::string& title = {}) override;
    void information(const std::string& text) override;
    void message(const std::string& text, const std::string& title = {}) override;
    bool ask_yes_no(const std::string& text) override;
};

// The texts use CR and CR LF line ends; a label wants LF.
QString display_text(const std::string& text);

}  // namespace vst::qt
