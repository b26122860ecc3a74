/*
 * Shows the chooser's call log in a list and passes the user's level, tracing and line limit
 * choices back. The view learns of changes only through show_rows(), where CallLogRows turns row
 * counts into model signals; the texts stay in the log and are fetched on demand.
 * schedule_refresh() gathers bursts of new lines into one refresh of the log per timer run.
 */
#include "vsCallLogWindow.h"

#include <QAbstractListModel>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "vsQtDialogs.h"

namespace vst::qt {

// The list's rows, read from the call log as they are painted.
class CallLogRows final : public QAbstractListModel {
public:
    // The log is held by reference and must outlive this model.
    CallLogRows(const CallLog& log, QObject* parent) : QAbstractListModel(parent), log_(log) {}

    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
        return display_text(log_.line(static_cast<std::size_t>(index.row())));
    }

    // Brings the view to the new row count in two moves: new lines go in at the top, then the
    // bottom is trimmed or extended. With 1000 rows shown, rows 1000 and added 3, rows 0 to 2 are
    // inserted and rows 1000 to 1002 removed. Inserting at the top lets the view move its
    // selection down with the lines it belongs to.
    void show(std::size_t rows, std::size_t added) {
        const int total = static_cast<int>(std::min<std::size_t>(rows, INT_MAX));
        // More lines can have arrived than the log keeps. With 1500 added and 1000 kept, 1000 are
        // inserted and the old rows all drop off the bottom.
        const int on_top = std::min(static_cast<int>(std::min<std::size_t>(added, INT_MAX)), total);
        if (on_top > 0) {
            beginInsertRows({}, 0, on_top - 1);
            rows_ += on_top;
            endInsertRows();
        }
        if (rows_ > total) {
            beginRemoveRows({}, total, rows_ - 1);
            rows_ = total;
            endRemoveRows();
        } else if (rows_ < total) {
            beginInsertRows({}, rows_, total - 1);
            rows_ = total;
            endInsertRows();
        }
        // The bottom row is announced as changed even when the count is the same, so the view
        // reads its text again.
        if (rows_ > 0) emit dataChanged(index(rows_ - 1), index(rows_ - 1));
    }

private:
    const CallLog& log_;
    int rows_ = 0;
};

CallLogWindow::CallLogWindow(Chooser& chooser) : chooser_(chooser) {
    setObjectName(QStringLiteral("fCallLog"));
    setWindowTitle(QStringLiteral("Call Log"));
    // Closing destroys the window, so the chooser has to be told in closeEvent(), while it still
    // exists.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    levels_ = new QComboBox(this);
    levels_->setObjectName(QStringLiteral("cbLevel"));
    levels_->addItems({"0", "1", "2", "3", "4"});
    // No level is shown until select_level() is called; level_index() gives -1 until then.
    levels_->setCurrentIndex(-1);
    calls_ = new QCheckBox(QStringLiteral("Call Log"), this);
    calls_->setObjectName(QStringLiteral("cbCallLog"));
    keep_ = new QComboBox(this);
    keep_->setObjectName(QStringLiteral("cbKeep"));
    for (const std::size_t limit : CallLog::kLimits) {
        keep_->addItem(QStringLiteral("Keep the newest %1 lines").arg(limit), QVariant::fromValue(limit));
        if (limit == chooser_.call_log().limit()) keep_->setCurrentIndex(keep_->count() - 1);
    }
    // A list paints only the rows in sight, however many the log keeps.
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("mLog"));
    rows_ = new CallLogRows(chooser_.call_log(), this);
    list_->setModel(rows_);
    // The view may take one row's size for all of them, which keeps layout quick in a long log.
    list_->setUniformItemSizes(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* copy = new QAction(list_);
    copy->setShortcut(QKeySequence::Copy);
    // The copy shortcut works only while the list itself has the focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    list_->addAction(copy);
    connect(copy, &QAction::triggered, this, &CallLogWindow::copy_selection);
    layout->addWidget(levels_);
    layout->addWidget(calls_);
    layout->addWidget(keep_);
    layout->addWidget(list_, 1);
    // activated and clicked fire for user actions only, so select_level() does not lead back into
    // apply_debug_level().
    connect(levels_, &QComboBox::activated, this, [this] { chooser_.apply_debug_level(); });
    connect(calls_, &QCheckBox::clicked, this, [this] { chooser_.apply_debug_level(); });
    connect(keep_, &QComboBox::activated, this,
            [this] { chooser_.call_log().set_limit(keep_->currentData().value<std::size_t>()); });
    refresh_.setSingleShot(true);
    refresh_.setInterval(50);
    connect(&refresh_, &QTimer::timeout, this, [this] { chooser_.call_log().refresh(); });
}

int CallLogWindow::level_index() const { return levels_->currentIndex(); }
bool CallLogWindow::call_tracing() const { return calls_->isChecked(); }
void CallLogWindow::select_level(int index) { levels_->setCurrentIndex(index); }

void CallLogWindow::show_rows(std::size_t rows, std::size_t added) { rows_->show(rows, added); }

void CallLogWindow::schedule_refresh() {
    // A running timer is not restarted. Otherwise lines arriving less than 50 ms apart would keep
    // putting the refresh off.
    if (!refresh_.isActive()) refresh_.start();
}

QString CallLogWindow::lines() const {
    QStringList all;
    for (int row = 0; row < rows_->rowCount({}); ++row) all << rows_->index(row).data().toString();
    return all.join('\n');
}

int CallLogWindow::line_count() const { return rows_->rowCount({}); }

void CallLogWindow::copy_selection() {
    QModelIndexList selected = list_->selectionModel()->selectedRows();
    // The selection is not guaranteed to be in row order, so sorting makes the copied text follow
    // the list from top to bottom.
    std::sort(selected.begin(), selected.end());
    QStringList text;
    for (const QModelIndex& index : selected) text << index.data().toString();
    QGuiApplication::clipboard()->setText(text.join('\n'));
}

void CallLogWindow::closeEvent(QCloseEvent* event) {
    chooser_.call_log_closed();
    event->accept();
}

}  // namespace vst::qt
