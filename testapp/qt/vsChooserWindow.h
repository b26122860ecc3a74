// The interface chooser's widgets; its behaviour is vst::Chooser.
#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "vsCallLogWindow.h"
#include "vsChooser.h"

// Forward declarations keep the Qt widget headers out of this file, since the class holds only
// pointers to them.
class QLabel;
class QListWidget;
class QPushButton;

namespace vst {
class Clock;
}

namespace vst::qt {

class ControlWindow;

// The window is a ChooserView and holds the Chooser itself, so the logic and the widgets share one
// lifetime.
class ChooserWindow final : public QWidget, public ChooserView {
    Q_OBJECT
public:
    ChooserWindow(Dialogs& dialogs, Clock& clock);

    Chooser& logic() { return logic_; }
    // Control windows opened so far that are still alive, in opening order.
    QList<ControlWindow*> control_windows() const;

    // ChooserView
    void set_caption(const std::string& text) override;
    void set_count_text(const std::string& text) override;
    void set_list(const std::vector<std::string>& lines) override;
    void select_line(int index) override;
    std::optional<std::string> selected_line() const override;
    void set_busy(bool busy) override;
    Control& create_control_window() override;
    void set_idle_active(bool active) override;
    CallLogView& open_call_log() override;
    void close_call_log() override;
    void set_diagnosis_offered(bool offered) override;
    void show_diagnosis(const std::string& text) override;
    CallLogWindow* call_log() const { return call_log_; }
    QWidget* diagnosis_window() const { return diagnosis_; }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Chooser logic_;
    // The dialogs and the clock are held by reference and must outlive this window.
    Dialogs& dialogs_;
    Clock& clock_;
    bool closed_ = false;
    QLabel* lCount_;
    QLabel* lICnt_;
    QListWidget* lbInterfaces_;
    QPushButton* bWhy_;
    QTimer idle_;
    // A ControlWindow deletes itself when closed, which turns its entry here null, so entries must
    // be tested before use.
    QList<QPointer<ControlWindow>> windows_;
    // Null before the log is opened and again once its window is deleted, so callers of call_log()
    // must expect null; diagnosis_ behaves the same way.
    QPointer<CallLogWindow> call_log_;
    QPointer<QWidget> diagnosis_;
};

}  // namespace vst::qt
