#pragma once

#include "ui/dashboard/DashboardEnvironment.h"
#include "ui/dashboard/ProcessRow.h"

#include <QWidget>

#include <optional>

class ProcessActions;
class QListView;
class QMenu;
class QMessageBox;
class TextView;

// The Processes tab: the heaviest processes of the latest sample with their throttle and kill
// buttons. Each published list updates the rows in place, keyed by process; the buttons never
// change the list themselves. While the pointer is over the list, a button is held, or a row's
// menu or a kill's question is open, the rows keep their order and their processes (a sample updates their figures
// only), so what the user aimed at stays where it was: a process that joins the busiest meanwhile
// is added below them, marked new, and one that ended is shown ended with nothing to offer; the
// header says the order is held. The list takes the newest order when that ends. The list takes
// the keyboard: the arrows select a row, whose keys, menu and accessible actions throttle or kill
// its process. The selection is that process, not a place in the list: it stays listed while it
// runs, below the busiest when it is no longer among them; when it ends nothing else is selected
// in its stead, and its keys do nothing but say so. Every menu a key asks for is the selected
// process's, named at its head, or none. A kill asks first, by every hand. This application's own
// row is protected like the session's processes.
class ProcessesTab : public QWidget {
    Q_OBJECT
public:
    explicit ProcessesTab(const DashboardEnvironment& env, QWidget* parent = nullptr);
    ~ProcessesTab() override;

    void refresh();

    TextView* titleText() const { return m_title; }
    TextView* countText() const { return m_count; }
    QWidget* columnHeaders() const { return m_columns; }
    QListView* list() const { return m_list; }
    const ProcessItems& items() const { return *m_items; }
    // What the last action did, or why it did nothing.
    TextView* noticeText() const { return m_notice; }
    // The selected row's menu of actions, once it has been opened.
    QMenu* actionMenu() const { return m_menu; }
    // Says that the rows keep their order, while they do.
    TextView* heldText() const { return m_held; }
    // The question a kill asks, while it is open.
    QMessageBox* killQuestion() const { return m_confirm; }
    // The rows keep their order now.
    bool holdsOrder() const;

    // Throttles `process` as its row showed it (its pid and start time: a process that is no
    // longer that one is left alone), or asks whether to kill it and kills it on a yes; says what
    // happened.
    void act(const ProcessInfoItem& process, ProcessRow::Button button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void openActionMenu(int row, const QPoint& globalPos, bool fromKeyboard = false);
    // A menu asked for by a key: the selected process's, or none and why.
    void keyboardMenu();
    // The selected process, followed by the monitor wherever it ranks; none.
    void choose(const std::optional<ProcessInfoItem>& process);
    // The selected process's row when the sample does not rank it among the busiest: its
    // figures as the sample read it, marked; none once it has ended.
    std::optional<ShownProcess> keptChosen() const;
    // What is said of the selected process that left the list.
    QString lostText() const;
    // Called when the pointer, a press or the menu let go: the held sample is shown.
    void releaseOrder();
    // Shows or hides the header's word on the held order.
    void showHold();
    void run(const ProcessInfoItem& process, ProcessRow::Button button);
    void say(const QString& text);
    // The process still runs (a row that left the sample may have only dropped out of it).
    bool hasEnded(const ProcessInfoItem& process) const;

    DashboardEnvironment m_env;
    ProcessActions* m_actions;
    bool m_refreshQueued = false;
    // A sample came while the order was held.
    bool m_sampleHeld = false;
    QMenu* m_menu = nullptr;
    QMessageBox* m_confirm = nullptr;
    // The process the user selected in the list, while it is listed; the one that left the list
    // while selected, until another is selected.
    std::optional<ProcessInfoItem> m_chosen;
    std::optional<ProcessInfoItem> m_lost;
    // The rows are being replaced: a selection that moves meanwhile is the model's doing.
    bool m_syncing = false;
    // A keyboard context-menu event was answered; the press of the Menu key it came with is
    // still to come (or went to the menu it opened).
    bool m_menuKeyAnswered = false;
    TextView* m_notice;
    TextView* m_held;
    TextView* m_title;
    TextView* m_count;
    QWidget* m_columns;
    QListView* m_list;
    ProcessItems* m_items;
};
