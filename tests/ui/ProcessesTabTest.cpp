// The Processes tab as users reach it: the pointer resting on a row while samples re-rank the
// processes, the keyboard alone, and a screen reader's view of the rows. The buttons, keys and
// actions act for real on children the tests start.
#include "DashboardRig.h"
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
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <csignal>
#include <memory>
#include <unistd.h>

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

class ProcessesTabTest : public ::testing::Test {
protected:
    Rig rig;
    std::unique_ptr<DetailedView> view;
    ProcessesTab* tab = nullptr;

    void SetUp() override
    {
        // The rows' interfaces are handed out from the first window on.
        Accessibility::install();
        view = std::make_unique<DetailedView>(rig.env());
        view->resize(DetailedView::defaultWindowSize);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->selectTab(DashboardTab::processes);
        settle();
        tab = qobject_cast<ProcessesTab*>(view->tabView());
        ASSERT_NE(tab, nullptr);
    }
    void TearDown() override { Accessibility::setAnnouncementListener({}); }

    void publish(const QList<ProcessInfoItem>& list)
    {
        Sample s;
        s.snapshot = rig.monitor.currentSnapshot();
        s.snapshot.topProcesses = list;
        s.health = rig.monitor.currentHealth();
        rig.monitor.applySample(s);
        settle();
    }
    QStringList shownNames() const
    {
        QStringList out;
        for (const ProcessInfoItem& p : tab->items().items()) out << p.name;
        return out;
    }
    QPoint buttonCentre(int row, Button button) const
    {
        const ProcessRow::Layout l =
            ProcessRow::layout(tab->items().item(row), tab->list()->visualRect(tab->items().index(row)));
        return (button == Button::throttle ? l.throttle : l.kill).center();
    }
    QString notice() const { return tab->noticeText()->text(); }
    // Tab from the window's first focus until the process list has the keyboard.
    bool tabToList()
    {
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get())) return false;
        for (int i = 0; i < 200 && QApplication::focusWidget() != tab->list(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Tab);
        return QApplication::focusWidget() == tab->list();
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
// and the click does nothing to anyone and says so.
TEST_F(ProcessesTabTest, AClickOnARowWhoseProcessEndedDoesNothingAndSaysSo)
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

    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, buttonCentre(0, Button::kill));
    settle();
    EXPECT_EQ(notice(), QStringLiteral("victim (pid %1) has already exited; nothing was done.").arg(seen.pid));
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

    QTest::keyClick(tab->list(), Qt::Key_T);
    EXPECT_EQ(ChildProcess::niceOf(slow.child.pid()), 19);
    EXPECT_EQ(notice(), QStringLiteral("Throttled slow (pid %1).").arg(slow.child.pid()));

    QTest::keyClick(tab->list(), Qt::Key_Down);
    ASSERT_EQ(tab->list()->currentIndex().row(), 1);
    QTest::keyClick(tab->list(), Qt::Key_Delete);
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
    EXPECT_EQ(offered, (QStringList{u"Throttle process/T"_qs, u"Kill process/Del"_qs}));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(chosen.child.waitForExit(std::chrono::seconds(5)));
    EXPECT_EQ(chosen.child.terminatingSignal(), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));

    // The application's own row: shielded, its keys and menu change nothing.
    QTest::keyClick(tab->list(), Qt::Key_Down);
    ASSERT_EQ(tab->list()->currentIndex().row(), 3);
    const ProcessRow::Layout own = ProcessRow::layout(tab->items().item(3), tab->list()->visualRect(tab->items().index(3)));
    EXPECT_TRUE(own.throttle.isEmpty() && own.kill.isEmpty()) << "its row offers buttons";
    EXPECT_FALSE(own.lock.isEmpty());
    QTest::keyClick(tab->list(), Qt::Key_T);
    QTest::keyClick(tab->list(), Qt::Key_Delete);
    EXPECT_EQ(notice(), QStringLiteral("veltranmoor (pid %1) was not killed: it is protected.").arg(::getpid()));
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

// What a reader finds: each row named by its process, CPU, memory, status and protection, the
// selected one focused, its two actions by name (with their keys), none on a protected row or
// the application's own; an action run by the reader acts on the row's process; a row followed
// to its new place when the list re-orders, and told when its figures change.
TEST_F(ProcessesTabTest, AReaderHearsEachRowAndItsActionsByName)
{
    Sleeper busy(QStringLiteral("busy")), calm(QStringLiteral("calm"));
    ASSERT_TRUE(busy.child.started() && calm.child.started());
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
        const char* name;
        QStringList actions;
    } rows[] = {
        {"busy, CPU 92 percent, memory 813 MB, status High", throttleAndKill},
        {"calm, CPU 30 percent, memory 40 MB, status Normal", throttleAndKill},
        {"veltranmoor, CPU 10 percent, memory 0 MB, status Normal, protected", {}},
        {"systemd, CPU 2 percent, memory 12 MB, status Normal, protected", {}},
    };
    for (int i = 0; i < list->childCount(); ++i) {
        SCOPED_TRACE(rows[i].name);
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(rows[i].name));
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

    ASSERT_TRUE(tabToList());
    QTest::keyClick(tab->list(), Qt::Key_Down);
    EXPECT_EQ(list->focusChild(), list->child(1));
    EXPECT_TRUE(list->child(1)->state().focused && list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().focused || list->child(0)->state().selected);

    list->child(1)->actionInterface()->doAction(u"Throttle process"_qs);
    EXPECT_EQ(ChildProcess::niceOf(calm.child.pid()), 19);
    list->child(2)->actionInterface()->doAction(u"Kill process"_qs);
    list->child(0)->actionInterface()->doAction(u"Kill process"_qs);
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
    ASSERT_EQ(shownNames().first(), u"calm"_qs);
    EXPECT_EQ(renamed, QList<QAccessibleInterface*>{calmRow});
    EXPECT_EQ(calmRow->text(QAccessible::Name), u"calm, CPU 95 percent, memory 40 MB, status High"_qs);
    EXPECT_EQ(list->indexOfChild(calmRow), 0);
    EXPECT_EQ(list->child(0), calmRow);
}
