// The Processes tab's throttle on programs of several threads, by pointer and by keyboard: the
// priority of every thread as /proc shows it, and of threads the program starts afterwards.
#include "ProcessesTabRig.h"
#include "support/ChildProcess.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/ProcessListModel.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessesTab.h"
#include "ui/dashboard/TextView.h"

#include "platform/linux/LinuxProcessControl.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace dashboard_rig;
using Button = ProcessRow::Button;

namespace {

// A program whose main thread rests while its last thread burns the CPU; its first worker starts
// another thread at each SIGUSR1 (at its own priority) and SIGUSR2 (at the program's first one).
struct Threaded {
    explicit Threaded(const QString& name)
        : child({QStringLiteral(VELTRANMOOR_THREAD_PROBE), QStringLiteral("3"), QStringLiteral("spin"),
                 QStringLiteral("spawn")}),
          name(name)
    {
    }
    bool ready() const { return child.started() && waitForThreads(3).size() == 3; }
    std::map<pid_t, int> waitForThreads(size_t count) const
    {
        return ChildProcess::waitForThreads(child.pid(), [count](const auto& nices) { return nices.size() == count; });
    }
    // The threads not at nice 19, as "TID at NICE".
    QStringList aboveLowest() const { return aboveLowest(ChildProcess::threadNicesOf(child.pid())); }
    static QStringList aboveLowest(const std::map<pid_t, int>& nices)
    {
        QStringList out;
        for (const auto& [tid, nice] : nices) {
            if (nice != 19) out << QStringLiteral("%1 at %2").arg(tid).arg(nice);
        }
        return out;
    }
    ProcessInfoItem at(double cpu) const
    {
        ProcessInfoItem p;
        p.pid = child.pid();
        p.startTime = LinuxProcessControl::identityOf(child.pid()).value_or(ProcessIdentity{}).startTime;
        p.name = name;
        p.cpuUsage = cpu;
        p.memoryMB = 30;
        p.isRunaway = cpu > 80;
        return p;
    }
    ChildProcess child;
    QString name;
};

class ProcessesTabThreadsTest : public ProcessesTabRig {};

}  // namespace

// One program throttled by a click on its row's button, another by T on its selected row: every
// thread of each is at 19, so is a thread a worker starts afterwards, and one the program sets
// back to its first priority (it may: it runs as root here) is lowered at the next sample.
TEST_F(ProcessesTabThreadsTest, AThrottleFromTheTabLowersEveryThreadByPointerAndByKeyboard)
{
    const std::optional<int> start = ChildProcess::startingNice();
    ASSERT_TRUE(start && *start < 19) << "the suite runs at the lowest priority already";
    ASSERT_EQ(::getuid(), 0u) << "the tests run as root";
    Threaded clicked(QStringLiteral("renderer")), keyed(QStringLiteral("compiler"));
    ASSERT_TRUE(clicked.ready() && keyed.ready());
    publish({clicked.at(95), keyed.at(90)});

    QTest::mouseMove(tab->list()->viewport(), buttonCentre(0, Button::throttle));
    settle();
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, buttonCentre(0, Button::throttle));
    settle();
    EXPECT_EQ(tab->noticeText()->text(), QStringLiteral("Throttled renderer (pid %1).").arg(clicked.child.pid()));
    EXPECT_EQ(clicked.aboveLowest(), QStringList());
    EXPECT_EQ(keyed.aboveLowest().size(), 3) << "the other row's program was lowered";

    ASSERT_TRUE(tabToList());
    QTest::keyClick(tab->list(), Qt::Key_Down);
    ASSERT_EQ(tab->list()->currentIndex().row(), 1);
    QTest::keyClick(tab->list(), Qt::Key_T);
    EXPECT_EQ(tab->noticeText()->text(), QStringLiteral("Throttled compiler (pid %1).").arg(keyed.child.pid()));
    EXPECT_EQ(keyed.aboveLowest(), QStringList());

    for (const Threaded* program : {&clicked, &keyed}) {
        ASSERT_EQ(::kill(program->child.pid(), SIGUSR1), 0);
        const std::map<pid_t, int> later = program->waitForThreads(4);
        EXPECT_EQ(later.size(), 4u) << program->name.toStdString();
        EXPECT_EQ(Threaded::aboveLowest(later), QStringList()) << program->name.toStdString();
    }

    const int old = *start;
    ASSERT_EQ(::kill(clicked.child.pid(), SIGUSR2), 0);
    const std::map<pid_t, int> raised = ChildProcess::waitForThreads(clicked.child.pid(), [old](const auto& nices) {
        return nices.size() == 5 && std::any_of(nices.begin(), nices.end(), [old](const auto& t) { return t.second == old; });
    });
    ASSERT_EQ(Threaded::aboveLowest(raised).size(), 1);
    // The next sample: its look at the kept throttles (its table, a fixture here, does not list
    // the program, so its own stat is read), then the rows.
    rig.processControl.keepLowered({});
    publish({clicked.at(60), keyed.at(50)});
    EXPECT_EQ(clicked.aboveLowest(), QStringList());
}
