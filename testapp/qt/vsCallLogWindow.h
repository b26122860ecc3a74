// The call log window: the library's debug lines, newest at the top.
#pragma once

#include <QWidget>

#include "vsChooser.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace vst::qt {

class CallLogWindow final : public QWidget, public CallLogView {
    Q_OBJECT
public:
    explicit CallLogWindow(Chooser& chooser);

    int level_index() const override;
    bool call_tracing() const override;
    void select_level(int index) override;
    void insert_first_line(const std::string& text) override;

    QString lines() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Chooser& chooser_;
    QComboBox* levels_;
    QCheckBox* calls_;
    QPlainTextEdit* text_;
};

}  // namespace vst::qt
