// The call log window: the library's debug lines, newest at the top.
#pragma once

#include <QTimer>
#include <QWidget>

#include "vsChooser.h"

class QCheckBox;
class QComboBox;
class QListView;

namespace vst::qt {

class CallLogRows;

class CallLogWindow final : public QWidget, public CallLogView {
    Q_OBJECT
public:
    explicit CallLogWindow(Chooser& chooser);

    int level_index() const override;
    bool call_tracing() const override;
    void select_level(int index) override;
    void show_rows(std::size_t rows, std::size_t added) override;
    void schedule_refresh() override;

    // The rows the list shows, separated by '\n'.
    QString lines() const;
    int line_count() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void copy_selection();

    Chooser& chooser_;
    QComboBox* levels_;
    QCheckBox* calls_;
    QComboBox* keep_;
    QListView* list_;
    CallLogRows* rows_;
    QTimer refresh_;
};

}  // namespace vst::qt
