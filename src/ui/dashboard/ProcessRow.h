#pragma once

#include "core/Models.h"
#include "ui/dashboard/ProcessListModel.h"
#include "ui/dashboard/RecordListModel.h"

#include <QStyledItemDelegate>

#include <optional>

class QAbstractItemView;
class ThemeManager;

// The Processes tab's rows: one per process of the latest sample, kept by process identity, so
// a new sample repaints a row in place and moves it when its rank changed.
using ProcessItems = RecordListModel<ShownProcess, ProcessInfoItem>;
ProcessItems* makeProcessItems(QObject* parent);

// Draws one process in the six columns of the Processes tab, with its throttle and kill buttons
// (a lock instead for a protected process), the keyboard's selected row ringed, and asks for
// what its buttons do. A press is remembered with the process it was on (its pid and start
// time), so a sample that arrives before the release neither loses the click nor turns it onto
// another process.
class ProcessRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProcessRow(ThemeManager& themes, QAbstractItemView* view);

    using Button = ProcessListModel::Action;
    struct Layout {
        QRect pid;
        QRect shield;  // empty unless protected
        QRect name;
        QRect cpu;
        QRect memory;
        QRect statusDot;
        QRect status;
        QRect throttle;  // the two buttons; both empty when protected or ended
        QRect kill;
        QRect lock;  // empty unless protected
        QRect divider;
    };
    static Layout layout(const ShownProcess& process, const QRect& rect);
    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // A button is held down.
    bool pressing() const { return m_press.has_value(); }

Q_SIGNALS:
    // A button was clicked: pressed and released on the same button of the same process.
    void requested(const ProcessInfoItem& process, ProcessRow::Button button);
    // A press began or ended.
    void pressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeManager& m_themes;
    QAbstractItemView* m_view;
    QObject* m_viewport;
    struct Press {
        ProcessInfoItem process;
        Button button;
    };
    std::optional<Press> m_press;
};
