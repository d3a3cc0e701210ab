// The Processes tab as users reach it: the pointer resting on a row while samples re-rank the
// processes, the keyboard alone, and a screen reader's view of the rows. The buttons, keys and
// actions act for real on children the tests start.
#include "ProcessesTabRig.h"
#include "monitoring/SampleCollector.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "support/ChildProcess.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/ProcessListModel.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessesTab.h"
#include "ui/dashboard/TextView.h"

#include "platform/linux/LinuxProcessControl.h"
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace dashboard_rig;
using Button = ProcessRow::Button;

namespace {

// A sleeping child as the sampler lists it, with the figures a test gives it.
struct Sleeper {
    explicit Sleeper(const QString& name) : child({QStringLiteral("/bin/sleep"), QStringLiteral("60")}), name(name) {}
    ProcessInfoItem at(double cpu, double memoryMB = 20) const
    {
        ProcessInfoItem p;
        p.pid = child.pid();
        p.startTime = LinuxProcessControl::identityOf(child.pid()).value_or(ProcessIdentity{}).startTime;
        p.name = name;
        p.cpuUsage = cpu;
        p.memoryMB = memoryMB;
        p.isRunaway = cpu > 80;
        return p;
    }
    ChildProcess child;
    QString name;
};

// This test process as the sampler lists it: the application's own row.
ProcessInfoItem self(double cpu)
{
    ProcessInfoItem p;
    p.pid = int32_t(QCoreApplication::applicationPid());
    p.startTime = LinuxProcessControl::identityOf(p.pid).value_or(ProcessIdentity{}).startTime;
    p.name = QStringLiteral("veltranmoor");
    p.cpuUsage = cpu;
    return p;
}

// The real process table, cut down to the processes a test started: samples rank them by the CPU
// time the kernel gives them, and the rest of the machine cannot crowd them out.
struct ChildrenTable final : ProcessTable {
    ProcfsProcessTable real{QStringLiteral("/proc")};
    QSet<int32_t> allowed;
    bool readProcesses(std::vector<ProcessEntry>& out) override
    {
        if (!real.readProcesses(out)) return false;
        std::erase_if(out, [&](const ProcessEntry& e) { return !allowed.contains(e.pid); });
        return true;
    }
    QString displayName(const ProcessEntry& e) override { return real.displayName(e); }
    void refreshDetails(ProcessEntry& e) override { real.refreshDetails(e); }
};

// User plus system CPU time of `pid` in clock ticks (fields 14 and 15 of its stat).
long long cpuTicksOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

class ProcessesTabTest : public ProcessesTabRig {
protected:
    void TearDown() override { Accessibility::setAnnouncementListener({}); }

    // What a screen reader speaks of its own accord, wherever its focus is: a notification, by
    // its name, as it comes to show. (It speaks a changed name of the focused object only, so a
    // line of the tab that changes its text is not heard.)
    QStringList spoken;
    void listenAsAReader()
    {
        spoken.clear();
        Accessibility::setAnnouncementListener([this](QAccessibleEvent& e) {
            QAccessibleInterface* said = e.accessibleInterface();
            if (e.type() == QAccessible::ObjectShow && said && said->role() == QAccessible::Notification)
                spoken << said->text(QAccessible::Name);
        });
    }

    QStringList shownNames() const
    {
        QStringList out;
        for (const ProcessInfoItem& p : tab->items().items()) out << p.name;
        return out;
    }
    QString notice() const { return tab->noticeText()->text(); }
    // The pointer off the list, onto the tab's title: the rows take each sample's order.
    void pointerOff()
    {
        QTest::mouseMove(tab, tab->titleText()->geometry().center());
        settle();
    }
    int rowOf(const ChildProcess& child) const
    {
        for (int i = 0; i < tab->items().rowCount(); ++i)
            if (tab->items().item(i).pid == child.pid()) return i;
        return -1;
    }
    // The question a kill asks: it names `who`; `kill` answers it with Kill, else Cancel.
    void answerKill(const QString& who, bool kill)
    {
        QMessageBox* question = tab->killQuestion();
        ASSERT_NE(question, nullptr) << "the kill was not asked first";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
        EXPECT_TRUE(question->text().startsWith(QStringLiteral("Kill %1?").arg(who))) << question->text().toStdString();
        QAbstractButton* answer = question->button(QMessageBox::Cancel);
        if (kill)
            for (QAbstractButton* b : question->buttons())
                if (b->text() == u"Kill"_qs) answer = b;
        ASSERT_NE(answer, nullptr);
        answer->click();
        settle();
        EXPECT_EQ(tab->killQuestion(), nullptr);
    }
    // Tab to the list and select `row` by keys.
    bool selectByKeys(int row)
    {
        if (!tabToList()) return false;
        QTest::keyClick(tab->list(), Qt::Key_Home);
        for (int i = 0; i < row; ++i) QTest::keyClick(tab->list(), Qt::Key_Down);
        return tab->list()->currentIndex().row() == row;
    }
};

}  // namespace

// The pointer comes to rest on the throttle button of the top row, which shows `aimed`; three
// samples then put another process on top each time. The rows keep their processes (their
// figures follow), the click throttles the process the row showed when the pointer arrived, and
// the list takes the newest order once the pointer leaves.
TEST_F(ProcessesTabTest, TheRowUnderThePointerKeepsItsProcessAcrossSamples)
{
    Sleeper aimed(QStringLiteral("victim")), other(QStringLiteral("chromium")), third(QStringLiteral("victim2"));
    ASSERT_TRUE(aimed.child.started() && other.child.started() && third.child.started());
    publish({aimed.at(90), other.at(40), third.at(10)});
    ASSERT_EQ(shownNames(), (QStringList{u"victim"_qs, u"chromium"_qs, u"victim2"_qs}));

    QTest::mouseMove(tab->list()->viewport(), buttonCentre(0, Button::throttle));
    settle();
    ASSERT_TRUE(tab->holdsOrder()) << "the pointer is over the list";
    const struct {
        QList<ProcessInfoItem> published;
        double aimedCpu;
    } samples[] = {
        {{other.at(95), third.at(70), aimed.at(5)}, 5},
        {{third.at(99), aimed.at(12), other.at(3)}, 12},
        {{other.at(88), third.at(60), aimed.at(1)}, 1},
    };
    for (const auto& s : samples) {
        publish(s.published);
        EXPECT_EQ(shownNames(), (QStringList{u"victim"_qs, u"chromium"_qs, u"victim2"_qs})) << "a row changed its process";
        EXPECT_EQ(tab->items().item(0).cpuUsage, s.aimedCpu) << "the row's figures follow the samples";
    }

    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, buttonCentre(0, Button::throttle));
    settle();
    EXPECT_EQ(ChildProcess::niceOf(aimed.child.pid()), 19);
    EXPECT_EQ(ChildProcess::niceOf(other.child.pid()), ChildProcess::startingNice()) << "the process now on top was throttled";
    EXPECT_EQ(ChildProcess::niceOf(third.child.pid()), ChildProcess::startingNice());
    EXPECT_EQ(notice(), QStringLiteral("Throttled victim (pid %1).").arg(aimed.child.pid()));
    ASSERT_EQ(rig.monitor.actionHistory().size(), 1);
    EXPECT_EQ(rig.monitor.actionHistory()[0].target, u"victim"_qs);

    // Off the list, onto the tab's header: the newest sample's order.
    QTest::mouseMove(tab, tab->noticeText()->geometry().center());
    settle();
    EXPECT_FALSE(tab->holdsOrder());
    EXPECT_EQ(shownNames(), (QStringList{u"chromium"_qs, u"victim2"_qs, u"victim"_qs}));
}

// The pointer rests on a row whose process ends before the click: the row stays where it was,
// shown ended with its buttons gone, and the click does nothing to anyone.
TEST_F(ProcessesTabTest, AClickOnARowWhoseProcessEndedDoesNothing)
{
    Sleeper gone(QStringLiteral("victim")), stays(QStringLiteral("chromium"));
    ASSERT_TRUE(gone.child.started() && stays.child.started());
    const ProcessInfoItem seen = gone.at(90);
    publish({seen, stays.at(40)});
    QTest::mouseMove(tab->list()->viewport(), buttonCentre(0, Button::kill));
    settle();
    ::kill(gone.child.pid(), SIGKILL);
    ASSERT_TRUE(gone.child.waitForExit(std::chrono::seconds(5)));
    publish({stays.at(60)});
    ASSERT_EQ(shownNames(), (QStringList{u"victim"_qs, u"chromium"_qs})) << "the row under the pointer went";
    EXPECT_EQ(ProcessListModel::row(tab->items().item(0)).statusText, u"Ended"_qs);
    const ProcessRow::Layout ended = ProcessRow::layout(tab->items().item(0), tab->list()->visualRect(tab->items().index(0)));
    EXPECT_TRUE(ended.kill.isEmpty() && ended.throttle.isEmpty()) << "the ended row still offers its buttons";

    const QRect row = tab->list()->visualRect(tab->items().index(0));
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 40, row.center().y()));
    settle();
    EXPECT_EQ(tab->killQuestion(), nullptr);
    EXPECT_EQ(::kill(stays.child.pid(), 0), 0) << "the process on the next row was signalled";
    EXPECT_TRUE(rig.monitor.actionHistory().isEmpty());
}

// The keyboard alone: Tab to the list, the arrows select a row, T throttles it, Delete kills it,
// the Menu key offers both by name; the application's own row offers nothing and its keys do
// nothing.
TEST_F(ProcessesTabTest, TheKeyboardAloneSelectsThrottlesAndKills)
{
    Sleeper slow(QStringLiteral("slow")), doomed(QStringLiteral("doomed")), chosen(QStringLiteral("chosen"));
    ASSERT_TRUE(slow.child.started() && doomed.child.started() && chosen.child.started());
    const std::optional<int> ourNice = ChildProcess::niceOf(::getpid());
    publish({slow.at(90), doomed.at(50), chosen.at(30), self(20)});
    ASSERT_TRUE(tabToList()) << "focus policy " << tab->list()->focusPolicy();
    ASSERT_EQ(tab->list()->currentIndex().row(), 0) << "the first row is selected as the list takes the keyboard";
    {
        // The row's tooltip names its keys.
        const ProcessRow::Layout l = ProcessRow::layout(tab->items().item(0), tab->list()->visualRect(tab->items().index(0)));
        QHelpEvent help(QEvent::ToolTip, l.name.center(), tab->list()->viewport()->mapToGlobal(l.name.center()));
        QApplication::sendEvent(tab->list()->viewport(), &help);
        EXPECT_TRUE(QToolTip::text().contains(u"T throttles, Delete kills"_qs)) << QToolTip::text().toStdString();
        QToolTip::hideText();
    }

    listenAsAReader();
    QTest::keyClick(tab->list(), Qt::Key_T);
    EXPECT_EQ(ChildProcess::niceOf(slow.child.pid()), 19);
    EXPECT_EQ(notice(), QStringLiteral("Throttled slow (pid %1).").arg(slow.child.pid()));
    // Heard wherever the reader's focus is: it stays on the row, which reads as before.
    EXPECT_EQ(spoken, QStringList{notice()});

    QTest::keyClick(tab->list(), Qt::Key_Down);
    ASSERT_EQ(tab->list()->currentIndex().row(), 1);
    QTest::keyClick(tab->list(), Qt::Key_Delete);
    answerKill(QStringLiteral("doomed (pid %1)").arg(doomed.child.pid()), true);
    ASSERT_TRUE(doomed.child.waitForExit(std::chrono::seconds(5)));
    EXPECT_EQ(doomed.child.terminatingSignal(), SIGTERM);
    EXPECT_EQ(::kill(slow.child.pid(), 0), 0);

    // The menu of the selected row names both actions with their keys; its kill is chosen by keys.
    QTest::keyClick(tab->list(), Qt::Key_Down);
    QTest::keyClick(tab->list(), Qt::Key_Menu);
    QMenu* menu = tab->actionMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QStringList offered;
    for (QAction* a : menu->actions()) offered << a->text() + QLatin1Char('/') + a->shortcut().toString();
    // Named at its head, for whom its actions are.
    const QString chosenLabel = QStringLiteral("chosen (pid %1)").arg(chosen.child.pid());
    EXPECT_EQ(offered, (QStringList{chosenLabel + u"/"_qs, u"Throttle process/T"_qs, u"Kill process/Del"_qs}));
    EXPECT_EQ(menu->title(), chosenLabel);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name), chosenLabel);
    QTest::keyClick(menu, Qt::Key_Down);  // from Throttle, where the key opened it, to Kill
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    answerKill(QStringLiteral("chosen (pid %1)").arg(chosen.child.pid()), true);
    ASSERT_TRUE(chosen.child.waitForExit(std::chrono::seconds(5)));
    EXPECT_EQ(chosen.child.terminatingSignal(), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));

    // The application's own row: shielded, its keys and menu change nothing.
    ASSERT_TRUE(tabToList());
    QTest::keyClick(tab->list(), Qt::Key_Down);
    ASSERT_EQ(tab->list()->currentIndex().row(), 3);
    const ProcessRow::Layout own = ProcessRow::layout(tab->items().item(3), tab->list()->visualRect(tab->items().index(3)));
    EXPECT_TRUE(own.throttle.isEmpty() && own.kill.isEmpty()) << "its row offers buttons";
    EXPECT_FALSE(own.lock.isEmpty());
    QTest::keyClick(tab->list(), Qt::Key_T);
    QTest::keyClick(tab->list(), Qt::Key_Delete);
    EXPECT_EQ(tab->killQuestion(), nullptr) << "a protected process was offered to be killed";
    EXPECT_EQ(notice(), QStringLiteral("veltranmoor (pid %1) was not killed: it is protected.").arg(::getpid()));
    EXPECT_EQ(spoken.mid(spoken.size() - 2),
              (QStringList{QStringLiteral("veltranmoor (pid %1) was not throttled: it is protected.").arg(::getpid()), notice()}));
    // The order held by the menus and questions is not said over them.
    EXPECT_FALSE(spoken.contains(ProcessListModel::heldText));
    QTest::keyClick(tab->list(), Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    menu->hide();
    settle();
    EXPECT_EQ(ChildProcess::niceOf(::getpid()), ourNice);
    QStringList logged;
    for (const ActionRecord& r : rig.monitor.actionHistory()) logged << r.target + QLatin1Char(' ') + r.detail;
    EXPECT_EQ(logged, (QStringList{u"chosen Manual kill"_qs, u"doomed Manual kill"_qs, u"slow Manual throttle"_qs}));
}

// What a reader finds: each row named by its process, pid, CPU, memory, status and protection
// (two processes of one name read apart), the selected one focused, its two actions by name (with their keys), none on a protected row or
// the application's own; an action run by the reader acts on the row's process; a row followed
// to its new place when the list re-orders, and told when its figures change.
TEST_F(ProcessesTabTest, AReaderHearsEachRowAndItsActionsByName)
{
    Sleeper busy(QStringLiteral("python3")), calm(QStringLiteral("python3"));
    ASSERT_TRUE(busy.child.started() && calm.child.started());
    const QString busyPid = QString::number(busy.child.pid()), calmPid = QString::number(calm.child.pid());
    ProcessInfoItem guarded;
    guarded.pid = 1;
    guarded.name = QStringLiteral("systemd");
    guarded.cpuUsage = 2;
    guarded.memoryMB = 12;
    guarded.isProtected = true;
    publish({busy.at(91.6, 812.6), calm.at(30, 40), self(10), guarded});

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tab->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), u"Running processes"_qs);
    ASSERT_EQ(list->childCount(), 4);
    const QStringList throttleAndKill{u"Throttle process"_qs, u"Kill process"_qs};
    const struct {
        QString name;
        QStringList actions;
    } rows[] = {
        {u"python3, pid "_qs + busyPid + u", CPU 92 percent, memory 813 MB, status High"_qs, throttleAndKill},
        {u"python3, pid "_qs + calmPid + u", CPU 30 percent, memory 40 MB, status Normal"_qs, throttleAndKill},
        {u"veltranmoor, pid %1, CPU 10 percent, memory 0 MB, status Normal, protected"_qs.arg(::getpid()), {}},
        {u"systemd, pid 1, CPU 2 percent, memory 12 MB, status Normal, protected"_qs, {}},
    };
    for (int i = 0; i < list->childCount(); ++i) {
        SCOPED_TRACE(rows[i].name.toStdString());
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), rows[i].name);
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), list);
        QAccessibleActionInterface* actions = row->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames(), rows[i].actions);
        EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        if (!rows[i].actions.isEmpty()) {
            EXPECT_EQ(actions->keyBindingsForAction(u"Throttle process"_qs), QStringList{u"T"_qs});
            EXPECT_EQ(actions->keyBindingsForAction(u"Kill process"_qs), QStringList{u"Delete"_qs});
        } else {
            EXPECT_TRUE(row->text(QAccessible::Description).startsWith(u"Protected"_qs));
        }
        EXPECT_FALSE(row->state().invisible);
    }

    // Coming to the list, a reader ends on the row its keys act on, not on the list: the row is
    // told after the list has taken the focus. So it is again when the focus comes back to the
    // list from another window (a question, a menu).
    QList<QAccessibleInterface*> focused;
    Accessibility::setAnnouncementListener([&](QAccessibleEvent& e) {
        if (e.type() == QAccessible::Focus) focused << e.accessibleInterface();
    });
    ASSERT_TRUE(tabToList());
    settle();
    EXPECT_EQ(focused, QList<QAccessibleInterface*>{list->child(0)});
    {
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    }
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settle();
    EXPECT_EQ(focused, (QList<QAccessibleInterface*>{list->child(0), list->child(0)}));
    Accessibility::setAnnouncementListener({});
    QTest::keyClick(tab->list(), Qt::Key_Down);
    EXPECT_EQ(list->focusChild(), list->child(1));
    EXPECT_TRUE(list->child(1)->state().focused && list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().focused || list->child(0)->state().selected);

    list->child(1)->actionInterface()->doAction(u"Throttle process"_qs);
    EXPECT_EQ(ChildProcess::niceOf(calm.child.pid()), 19);
    list->child(2)->actionInterface()->doAction(u"Kill process"_qs);
    list->child(0)->actionInterface()->doAction(u"Kill process"_qs);
    answerKill(u"python3 (pid "_qs + busyPid + u")"_qs, true);
    ASSERT_TRUE(busy.child.waitForExit(std::chrono::seconds(5)));
    EXPECT_EQ(busy.child.terminatingSignal(), SIGTERM);

    // The next sample puts calm on top with a new figure: the object a reader read as calm
    // follows it to its new place, and it alone is told.
    QAccessibleInterface* calmRow = list->child(1);
    QList<QAccessibleInterface*> renamed;
    Accessibility::setAnnouncementListener([&](QAccessibleEvent& e) {
        // The list's rows; the rest of the window tells its own figures.
        if (e.type() == QAccessible::NameChanged && e.accessibleInterface()->parent() == list)
            renamed << e.accessibleInterface();
    });
    publish({calm.at(95, 40), busy.at(91.6, 812.6), self(10), guarded});
    settle();
    ASSERT_EQ(tab->items().item(0).pid, calm.child.pid());
    EXPECT_EQ(renamed, QList<QAccessibleInterface*>{calmRow});
    EXPECT_EQ(calmRow->text(QAccessible::Name), u"python3, pid "_qs + calmPid + u", CPU 95 percent, memory 40 MB, status High"_qs);
    EXPECT_EQ(list->indexOfChild(calmRow), 0);
    EXPECT_EQ(list->child(0), calmRow);
}

// The keyboard's selected process ends and leaves the list with the next sample; a process of
// the same name moves up into its row, or its very pid is listed again for a process started
// later. Nothing else is selected in its stead, `t`, Delete and every way of asking for the menu
// touch no process, and the tab says so, on screen and to a reader: beside a row with its pid,
// that this row is a new process.
TEST_F(ProcessesTabTest, KeysActOnNothingOnceTheSelectedProcessEnded)
{
    for (const bool pidReused : {false, true}) {
        SCOPED_TRACE(pidReused ? "its pid listed again" : "gone");
        Sleeper top(QStringLiteral("chromium")), chosen(QStringLiteral("python3")), twin(QStringLiteral("python3"));
        ASSERT_TRUE(top.child.started() && chosen.child.started() && twin.child.started());
        const int32_t chosenPid = chosen.child.pid();
        const ProcessInfoItem seen = chosen.at(50);
        pointerOff();
        publish({top.at(90), seen, twin.at(10)});
        ASSERT_FALSE(tab->holdsOrder());
        ASSERT_TRUE(selectByKeys(1));
        ASSERT_EQ(tab->items().item(1).pid, chosenPid);

        listenAsAReader();
        ::kill(chosenPid, SIGKILL);
        ASSERT_TRUE(chosen.child.waitForExit(std::chrono::seconds(5)));
        QList<ProcessInfoItem> next{top.at(95), twin.at(60)};
        if (pidReused) {
            // Its pid, given to another python3 started later.
            ProcessInfoItem reborn = seen;
            reborn.startTime = seen.startTime + 1;
            reborn.id = QUuid::createUuid();
            next.insert(1, reborn);
        }
        publish(next);
        settle();
        const QString said =
            pidReused ? QStringLiteral("python3 (pid %1) has ended; the row with pid %1 is a new process. Nothing is selected.").arg(chosenPid)
                      : QStringLiteral("python3 (pid %1) is no longer listed; nothing is selected.").arg(chosenPid);
        EXPECT_FALSE(tab->list()->currentIndex().isValid())
            << "row " << tab->list()->currentIndex().row() << " was selected in its stead";
        EXPECT_TRUE(tab->list()->selectionModel()->selectedIndexes().isEmpty());
        EXPECT_EQ(notice(), said);
        EXPECT_TRUE(tab->noticeText()->isVisible());
        settle();
        EXPECT_GE(tab->noticeText()->width(), tab->noticeText()->sizeHint().width()) << "the message is cut or has no room";
        EXPECT_EQ(spoken, QStringList{said}) << "a reader was not told";

        QTest::keyClick(tab->list(), Qt::Key_T);
        QTest::keyClick(tab->list(), Qt::Key_Delete);
        settle();
        EXPECT_EQ(tab->killQuestion(), nullptr) << "a kill was asked for";
        EXPECT_EQ(notice(), said);
        // Each key that does nothing says why again, to a reader too.
        EXPECT_EQ(spoken, QStringList(3, said));
        for (const ChildProcess* child : {&top.child, &twin.child}) {
            EXPECT_EQ(ChildProcess::niceOf(child->pid()), ChildProcess::startingNice()) << "pid " << child->pid() << " was throttled";
            EXPECT_EQ(::kill(child->pid(), 0), 0) << "pid " << child->pid() << " was signalled";
        }
        EXPECT_TRUE(rig.monitor.actionHistory().isEmpty());
        Accessibility::setAnnouncementListener({});
    }
}

// Every way a key asks for the row menu (the Menu key, Shift+F10, the context-menu event a
// platform sends for the key, alone or with the key as X11 sends both) goes to the selected
// process, whatever row lies at the event's point: with a selection, the menu is that process's,
// named at its head, and its Throttle slows that process alone; once the selected process has
// ended, no menu opens and the tab says why, once per request. A right-click still asks for the
// row under the pointer.
TEST_F(ProcessesTabTest, EveryKeyboardMenuGoesToTheSelectedProcessOrNowhere)
{
    enum class Way { menuKey, shiftF10, contextEvent, contextEventAndKey, otherReason, rightClick };
    const struct {
        const char* what;
        Way way;
    } ways[] = {
        {"the Menu key", Way::menuKey},
        {"Shift+F10", Way::shiftF10},
        {"a keyboard context-menu event", Way::contextEvent},
        {"the event and the key, as X11 sends them", Way::contextEventAndKey},
        {"a context-menu event of another origin", Way::otherReason},
        {"a right-click", Way::rightClick},
    };
    // Nothing was ever selected (the list is empty): no menu, and it is said.
    {
        pointerOff();
        publish({});
        ASSERT_TRUE(tabToList());
        listenAsAReader();
        QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(20, 20), tab->list()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(tab->list(), &e);
        QTest::keyClick(tab->list(), Qt::Key_Menu);
        settle();
        EXPECT_FALSE(tab->actionMenu() && tab->actionMenu()->isVisible());
        EXPECT_EQ(spoken, QStringList{ProcessListModel::nothingSelectedText});
        Accessibility::setAnnouncementListener({});
    }
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        Sleeper atPoint(QStringLiteral("vic15")), chosen(QStringLiteral("burner"));
        ASSERT_TRUE(atPoint.child.started() && chosen.child.started());
        pointerOff();
        publish({atPoint.at(90), chosen.at(50)});
        // The row at the point the platform gives (the list's top), not the selected one.
        const QPoint point = tab->list()->visualRect(tab->items().index(0)).center();
        const auto ask = [&] {
            QWidget* list = tab->list();
            const auto contextEvent = [&](QContextMenuEvent::Reason reason) {
                QContextMenuEvent e(reason, point, list->mapToGlobal(point));
                QApplication::sendEvent(list, &e);
            };
            switch (w.way) {
            case Way::menuKey: QTest::keyClick(list, Qt::Key_Menu); break;
            case Way::shiftF10: QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); break;
            case Way::contextEvent: contextEvent(QContextMenuEvent::Keyboard); break;
            case Way::contextEventAndKey:
                contextEvent(QContextMenuEvent::Keyboard);
                QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : list, Qt::Key_Menu);
                break;
            case Way::otherReason: contextEvent(QContextMenuEvent::Other); break;
            case Way::rightClick: {
                QContextMenuEvent e(QContextMenuEvent::Mouse, point, tab->list()->viewport()->mapToGlobal(point));
                QApplication::sendEvent(tab->list()->viewport(), &e);
                break;
            }
            }
            settle();
        };
        const auto openMenu = [&] { return tab->actionMenu() && tab->actionMenu()->isVisible() ? tab->actionMenu() : nullptr; };

        // Selected: the menu is the selected process's (the pointer's row's for a click).
        ASSERT_TRUE(selectByKeys(1));
        ask();
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr) << "no menu";
        const Sleeper& target = w.way == Way::rightClick ? atPoint : chosen;
        const Sleeper& spared = w.way == Way::rightClick ? chosen : atPoint;
        const QString label = QStringLiteral("%1 (pid %2)").arg(target.name).arg(target.child.pid());
        EXPECT_EQ(menu->title(), label);
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().first()->text(), label);
        QAction* throttle = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == ProcessListModel::throttleHelp) throttle = a;
        ASSERT_NE(throttle, nullptr);
        // A key opens it on its first action, where a reader hears it open; a click on none.
        EXPECT_EQ(menu->activeAction(), w.way == Way::rightClick ? nullptr : throttle);
        throttle->trigger();
        menu->hide();
        settle();
        EXPECT_EQ(ChildProcess::niceOf(target.child.pid()), 19);
        EXPECT_EQ(ChildProcess::niceOf(spared.child.pid()), ChildProcess::startingNice()) << "the other process was throttled";
        if (w.way == Way::rightClick) continue;

        // Its process ended and left the list: nothing is selected, and no menu opens for the row
        // at the point.
        ::kill(chosen.child.pid(), SIGKILL);
        ASSERT_TRUE(chosen.child.waitForExit(std::chrono::seconds(5)));
        publish({atPoint.at(95)});
        ASSERT_FALSE(tab->list()->currentIndex().isValid());
        listenAsAReader();
        ask();
        EXPECT_EQ(openMenu(), nullptr) << "a menu opened for " << (menu->title()).toStdString();
        const QString said = QStringLiteral("burner (pid %1) is no longer listed; nothing is selected.").arg(chosen.child.pid());
        EXPECT_EQ(notice(), said);
        EXPECT_EQ(spoken, QStringList{said}) << "said once per request";
        EXPECT_EQ(ChildProcess::niceOf(atPoint.child.pid()), ChildProcess::startingNice());
        EXPECT_EQ(tab->killQuestion(), nullptr);
        Accessibility::setAnnouncementListener({});
        if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
        settle();
    }
}

// A kill asks first, by whichever hand it is asked for, naming the process and its pid: Cancel
// leaves it running; Kill kills the process named, even when a sample re-ranked the rows while
// the question was open, and no other.
TEST_F(ProcessesTabTest, AKillAsksFirstByEveryHandNamingTheProcess)
{
    enum class Hand { button, key, menu, reader };
    int kills = 0;
    for (const Hand hand : {Hand::button, Hand::key, Hand::menu, Hand::reader}) {
        SCOPED_TRACE(int(hand));
        Sleeper aimed(QStringLiteral("python3")), other(QStringLiteral("python3"));
        ASSERT_TRUE(aimed.child.started() && other.child.started());
        pointerOff();
        publish({aimed.at(90), other.at(40)});
        // Asks for a kill of the top row.
        const auto ask = [&] {
            switch (hand) {
            case Hand::button:
                QTest::mouseMove(tab->list()->viewport(), buttonCentre(0, Button::kill));
                QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, buttonCentre(0, Button::kill));
                break;
            case Hand::key:
                ASSERT_TRUE(selectByKeys(0));
                QTest::keyClick(tab->list(), Qt::Key_Delete);
                break;
            case Hand::menu: {
                ASSERT_TRUE(selectByKeys(0));
                QTest::keyClick(tab->list(), Qt::Key_Menu);
                QMenu* menu = tab->actionMenu();
                ASSERT_NE(menu, nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
                QTest::keyClick(menu, Qt::Key_Down);  // from Throttle, where the key opened it, to Kill
                QTest::keyClick(menu, Qt::Key_Return);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
                break;
            }
            case Hand::reader:
                QAccessible::queryAccessibleInterface(tab->list())->child(0)->actionInterface()->doAction(u"Kill process"_qs);
                break;
            }
            settle();
        };
        const QString who = QStringLiteral("python3 (pid %1)").arg(aimed.child.pid());
        ask();
        EXPECT_EQ(::kill(aimed.child.pid(), 0), 0) << "killed before the answer";
        answerKill(who, false);
        EXPECT_EQ(::kill(aimed.child.pid(), 0), 0) << "killed on Cancel";
        EXPECT_EQ(rig.monitor.actionHistory().size(), kills);

        ask();
        publish({other.at(95), aimed.at(5)});
        answerKill(who, true);
        ASSERT_TRUE(aimed.child.waitForExit(std::chrono::seconds(5)));
        EXPECT_EQ(aimed.child.terminatingSignal(), SIGTERM);
        EXPECT_EQ(::kill(other.child.pid(), 0), 0) << "the process ranked first meanwhile was killed";
        EXPECT_EQ(notice(), QStringLiteral("Killing %1.").arg(who));
        EXPECT_EQ(rig.monitor.actionHistory().size(), ++kills);
    }
}

// A press on one row's button, let go over a button of another row, is no click: neither
// process is touched, whichever buttons they are.
TEST_F(ProcessesTabTest, APressLetGoOverAnotherRowsButtonActsOnNothing)
{
    Sleeper first(QStringLiteral("python3")), second(QStringLiteral("python3"));
    ASSERT_TRUE(first.child.started() && second.child.started());
    publish({first.at(60), second.at(50)});
    QWidget* viewport = tab->list()->viewport();
    for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 0}})
        for (const Button pressed : {Button::throttle, Button::kill})
            for (const Button released : {Button::throttle, Button::kill}) {
                SCOPED_TRACE(testing::Message() << "row " << from << " button " << int(pressed) << " to row " << to
                                                << " button " << int(released));
                QTest::mouseMove(viewport, buttonCentre(from, pressed));
                QTest::mousePress(viewport, Qt::LeftButton, {}, buttonCentre(from, pressed));
                QTest::mouseMove(viewport, buttonCentre(to, released));
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, buttonCentre(to, released));
                settle();
                EXPECT_EQ(tab->killQuestion(), nullptr);
                if (tab->killQuestion()) {
                    tab->killQuestion()->reject();
                    settle();
                }
            }
    for (const ChildProcess* child : {&first.child, &second.child}) {
        EXPECT_EQ(ChildProcess::niceOf(child->pid()), ChildProcess::startingNice());
        EXPECT_EQ(::kill(child->pid(), 0), 0);
    }
    EXPECT_TRUE(rig.monitor.actionHistory().isEmpty());
}

// The pointer rests over the list, which keeps its order, while real samples of this test's
// children come: one more resting child than the list holds, then one that starts burning a core
// and one listed that ends. The burner is listed below the held rows, marked new, within two
// samples; the ended row says so and offers nothing; the header says the order is held, and a
// reader hears that once. When the pointer leaves, the list takes the newest order.
TEST_F(ProcessesTabTest, AHeldListShowsANewBusyProcessAndAnEndedOne)
{
    ChildrenTable table;
    std::vector<std::unique_ptr<ChildProcess>> resting;
    for (int i = 0; i < SampleCollector::topProcessCount + 1; ++i) {
        resting.push_back(std::make_unique<ChildProcess>(QStringList{QStringLiteral("/bin/sleep"), QStringLiteral("60")}));
        ASSERT_TRUE(resting.back()->started());
        table.allowed.insert(resting.back()->pid());
    }
    SampleCollector collector(SamplerPlatform{rig.cpu, rig.memory, rig.volume, rig.thermal, table});
    const auto sample = [&] {
        SampleInputs inputs;
        inputs.now = rig.clock.now();
        rig.monitor.applySample(collector.takeSample(inputs));
        rig.clock.advance(std::chrono::seconds(10));
        settle();
    };
    pointerOff();
    sample();
    ASSERT_EQ(tab->items().rowCount(), SampleCollector::topProcessCount);
    EXPECT_EQ(tab->countText()->text(), u"30 of 31 processes"_qs);
    EXPECT_FALSE(tab->heldText()->isVisible());

    listenAsAReader();
    QTest::mouseMove(tab->list()->viewport(), tab->list()->visualRect(tab->items().index(2)).center());
    settle();
    ASSERT_TRUE(tab->holdsOrder());
    EXPECT_TRUE(tab->heldText()->isVisible());
    EXPECT_EQ(tab->heldText()->text(), ProcessListModel::heldText);
    EXPECT_GE(tab->heldText()->width(), tab->heldText()->sizeHint().width()) << "the header has no room for it";
    QList<int32_t> held;
    for (const ShownProcess& p : tab->items().items()) held << p.pid;

    QTemporaryDir dir;
    ChildProcess burner({ChildProcess::writeSpinner(dir.path(), QStringLiteral("burner"))});
    ASSERT_TRUE(burner.started());
    table.allowed.insert(burner.pid());
    const int32_t endedPid = held[3];
    for (auto& child : resting)
        if (child->pid() == endedPid) {
            ::kill(endedPid, SIGKILL);
            ASSERT_TRUE(child->waitForExit(std::chrono::seconds(5)));
        }

    int samples = 0;
    while (samples < 2 && rowOf(burner) < 0) {
        // The kernel gives it some CPU time between two samples, however busy the machine is.
        const long long ticks = cpuTicksOf(burner.pid());
        ASSERT_TRUE(QTest::qWaitFor([&] { return cpuTicksOf(burner.pid()) > ticks; }, 10000));
        sample();
        ++samples;
    }
    ASSERT_GE(rowOf(burner), 0) << "not listed after two samples";
    // Below the held rows, with any resting child that took the ended one's place in the busiest.
    EXPECT_GE(rowOf(burner), held.size()) << "not below the held rows";
    for (int i = int(held.size()); i < tab->items().rowCount(); ++i)
        EXPECT_EQ(tab->items().item(i).mark, ProcessListModel::Mark::joined) << "row " << i;
    QList<int32_t> heldNow;
    for (int i = 0; i < held.size(); ++i) heldNow << tab->items().item(i).pid;
    EXPECT_EQ(heldNow, held) << "the held rows moved";
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tab->list());
    const ShownProcess& joined = tab->items().item(rowOf(burner));
    EXPECT_EQ(ProcessListModel::row(joined).statusText, u"New"_qs);
    EXPECT_EQ(list->child(rowOf(burner))->text(QAccessible::Name).section(u", "_qs, -1), u"status New"_qs);
    EXPECT_FALSE(list->child(rowOf(burner))->actionInterface()->actionNames().isEmpty());

    const ShownProcess& ended = tab->items().item(3);
    ASSERT_EQ(ended.pid, endedPid);
    EXPECT_EQ(ProcessListModel::row(ended).statusText, u"Ended"_qs);
    EXPECT_EQ(list->child(3)->text(QAccessible::Name).section(u", "_qs, -1), u"status Ended"_qs);
    EXPECT_TRUE(list->child(3)->actionInterface()->actionNames().isEmpty());
    const ProcessRow::Layout endedLayout = ProcessRow::layout(ended, tab->list()->visualRect(tab->items().index(3)));
    EXPECT_TRUE(endedLayout.throttle.isEmpty() && endedLayout.kill.isEmpty());
    for (int i = 0; i < held.size(); ++i)
        if (i != 3) EXPECT_EQ(ProcessListModel::row(tab->items().item(i)).statusText, u"Normal"_qs) << "row " << i;
    EXPECT_TRUE(tab->heldText()->isVisible());
    // The count says what is shown: the latest sample's busiest, and the rows held beyond them.
    const int rows = tab->items().rowCount();
    EXPECT_EQ(tab->countText()->text(), QStringLiteral("%1 shown: 30 of 31 processes, %2 held").arg(rows).arg(rows - 30));
    settle();
    // Once as the hold began, not at each sample held.
    EXPECT_EQ(spoken, QStringList{ProcessListModel::heldText});

    pointerOff();
    EXPECT_FALSE(tab->holdsOrder());
    EXPECT_FALSE(tab->heldText()->isVisible());
    // The newest order is the latest sample's, row for row, whatever share of a core the
    // machine gave each child (the burner may rank anywhere among resting children it ties with).
    QList<int32_t> newest, listed;
    for (const ProcessInfoItem& p : rig.monitor.topProcesses()) newest << p.pid;
    for (const ShownProcess& p : tab->items().items()) listed << p.pid;
    EXPECT_EQ(listed, newest);
    EXPECT_TRUE(newest.contains(burner.pid()));
    EXPECT_EQ(tab->countText()->text(), u"30 of 31 processes"_qs);
    EXPECT_EQ(tab->items().rowCount(), SampleCollector::topProcessCount);
    for (const ShownProcess& p : tab->items().items()) {
        EXPECT_NE(p.pid, endedPid);
        EXPECT_EQ(p.mark, ProcessListModel::Mark::listed);
    }
    Accessibility::setAnnouncementListener({});
}

// The keyboard selects a busy process, which then goes quiet (stopped) while thirty others
// stay listed: real samples of this test's children no longer rank it among the busiest, and
// it stays listed below them, selected and marked, with the figures of the latest sample; the
// count says so; the Menu key's menu is its own and throttles it alone. When it ends, it leaves
// the list and nothing is selected. Before that, the same holds for samples that do not report
// it (taken before it was selected): it stays as its row last showed it.
TEST_F(ProcessesTabTest, TheSelectedProcessStaysListedWhileItRuns)
{
    // Thirty resting children and the chosen one, which the table lists last: among processes of
    // equal share it ranks last, so at 0 % it is not among the thirty busiest.
    struct LastTable final : ProcessTable {
        ChildrenTable children;
        int32_t last = 0;
        bool readProcesses(std::vector<ProcessEntry>& out) override
        {
            if (!children.readProcesses(out)) return false;
            std::stable_partition(out.begin(), out.end(), [&](const ProcessEntry& e) { return e.pid != last; });
            return true;
        }
        QString displayName(const ProcessEntry& e) override { return children.displayName(e); }
        void refreshDetails(ProcessEntry& e) override { children.refreshDetails(e); }
    } table;
    std::vector<std::unique_ptr<ChildProcess>> resting;
    for (int i = 0; i < SampleCollector::topProcessCount; ++i) {
        resting.push_back(std::make_unique<ChildProcess>(QStringList{QStringLiteral("/bin/sleep"), QStringLiteral("60")}));
        ASSERT_TRUE(resting.back()->started());
        table.children.allowed.insert(resting.back()->pid());
    }
    QTemporaryDir dir;
    ChildProcess chosen({ChildProcess::writeSpinner(dir.path(), QStringLiteral("burner"))});
    ASSERT_TRUE(chosen.started());
    table.children.allowed.insert(chosen.pid());
    table.last = chosen.pid();
    SampleCollector collector(SamplerPlatform{rig.cpu, rig.memory, rig.volume, rig.thermal, table});
    // A sample as the monitor takes it: following the process the tab follows.
    const auto sample = [&] {
        SampleInputs inputs;
        inputs.now = rig.clock.now();
        inputs.followed = rig.monitor.followed();
        rig.monitor.applySample(collector.takeSample(inputs));
        rig.clock.advance(std::chrono::seconds(10));
        settle();
    };
    pointerOff();
    sample();
    ASSERT_EQ(rowOf(chosen), -1) << "listed before it had a share";
    // The kernel gives it some CPU time before the next sample, however busy the machine is.
    const long long ticks = cpuTicksOf(chosen.pid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cpuTicksOf(chosen.pid()) > ticks; }, 10000));
    sample();
    // Listed among the busiest (where, depends on what the machine gave each child).
    const int listedAt = rowOf(chosen);
    ASSERT_GE(listedAt, 0) << "not listed with a share";
    ASSERT_TRUE(selectByKeys(listedAt));

    // Stopped: once a sample has measured it at rest, it is no longer among the busiest.
    ASSERT_EQ(::kill(chosen.pid(), SIGSTOP), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(chosen.pid()));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T ");
    }, 10000));
    listenAsAReader();
    sample();
    sample();
    QList<int32_t> busiest;
    for (const ProcessInfoItem& p : rig.monitor.topProcesses()) busiest << p.pid;
    ASSERT_FALSE(busiest.contains(chosen.pid())) << "still among the busiest";
    ASSERT_EQ(tab->items().rowCount(), SampleCollector::topProcessCount + 1) << "it left the list";
    const int row = rowOf(chosen);
    ASSERT_EQ(row, SampleCollector::topProcessCount) << "not below the busiest";
    EXPECT_EQ(tab->list()->currentIndex().row(), row) << "the selection moved";
    const ShownProcess& kept = tab->items().item(row);
    EXPECT_EQ(kept.mark, ProcessListModel::Mark::kept);
    EXPECT_EQ(kept.cpuUsage, 0) << "not the latest sample's figures";
    EXPECT_EQ(ProcessListModel::row(kept).statusText, u"Selected"_qs);
    EXPECT_EQ(tab->countText()->text(), u"30 of 31 processes, and the selected one"_qs);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tab->list());
    EXPECT_EQ(list->child(row)->text(QAccessible::Name).section(u", "_qs, -1), u"status Selected"_qs);
    EXPECT_TRUE(list->child(row)->text(QAccessible::Description).startsWith(u"Not among the busiest"_qs));
    EXPECT_TRUE(spoken.isEmpty()) << "said: " << spoken.join(u" | "_qs).toStdString();

    QTest::keyClick(tab->list(), Qt::Key_Menu);
    QMenu* menu = tab->actionMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(menu->title(), QStringLiteral("burner (pid %1)").arg(chosen.pid()));
    // Opened by the key on its first action, Throttle.
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    EXPECT_EQ(ChildProcess::niceOf(chosen.pid()), 19);
    for (const auto& child : resting)
        EXPECT_EQ(ChildProcess::niceOf(child->pid()), ChildProcess::startingNice()) << "pid " << child->pid() << " was throttled";

    // Samples that do not report it (as fixture samples): it stays while it runs, as last shown.
    publish(rig.monitor.topProcesses());
    ASSERT_EQ(rowOf(chosen), row);
    EXPECT_EQ(tab->items().item(row).mark, ProcessListModel::Mark::kept);
    EXPECT_EQ(tab->list()->currentIndex().row(), row);

    // Ended: it leaves, and nothing is selected.
    ::kill(chosen.pid(), SIGKILL);
    ASSERT_TRUE(chosen.waitForExit(std::chrono::seconds(5)));
    sample();
    EXPECT_EQ(rowOf(chosen), -1);
    EXPECT_EQ(tab->items().rowCount(), SampleCollector::topProcessCount);
    EXPECT_FALSE(tab->list()->currentIndex().isValid());
    EXPECT_EQ(notice(), QStringLiteral("burner (pid %1) is no longer listed; nothing is selected.").arg(chosen.pid()));
    EXPECT_EQ(tab->countText()->text(), u"30 processes"_qs);
    Accessibility::setAnnouncementListener({});
}

// The count says how many of how many processes, grouped as the user's locale writes numbers.
TEST_F(ProcessesTabTest, TheCountSaysHowManyOfHowMany)
{
    Sleeper one(QStringLiteral("python3"));
    ASSERT_TRUE(one.child.started());
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Sample s;
    s.snapshot = rig.monitor.currentSnapshot();
    s.snapshot.topProcesses = {one.at(20)};
    s.health = rig.monitor.currentHealth();
    s.processCount = 2100;
    rig.monitor.applySample(s);
    settle();
    QLocale::setDefault(before);
    EXPECT_EQ(tab->countText()->text(), u"1 of 2,100 processes"_qs);
}
