#include "app/TestStates.h"

#include "actions/AutoPilot.h"
#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "app/AppContext.h"
#include "core/Log.h"
#include "core/Models.h"
#include "core/Paths.h"
#include "core/SerialQueue.h"
#include "guards/AIShield.h"
#include "guards/SnoozeGuard.h"
#include "guards/WorkGuard.h"
#include "monitoring/PerformanceMonitor.h"
#include "monitoring/ProcessManager.h"
#include "optimisation/ProactiveOptimizer.h"
#include "services/UserDataCenter.h"
#include "optimisation/iCloudManager.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/ProcessesTab.h"
#include "platform/linux/LinuxProcessControl.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/StatusItemController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QListView>
#include <QWidget>
#include <QWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>

#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace TestStates {

namespace {

// Runs `then` on the event loop's turn after each of `windows` was first exposed (a widget draws
// and hands over its first frame while it handles that).
void whenExposed(const QList<QWidget*>& windows, std::function<void()> then)
{
    class FirstFrames : public QObject {
    public:
        FirstFrames(const QList<QWidget*>& windows, std::function<void()> then)
            : QObject(windows.first()), m_then(std::move(then)), m_waiting(int(windows.size()))
        {
            for (QWidget* w : windows) w->windowHandle()->installEventFilter(this);
        }

    private:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() &&
                !m_exposed.contains(watched)) {
                m_exposed << watched;
                watched->removeEventFilter(this);
                if (m_exposed.size() == m_waiting)
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            m_then();
                            deleteLater();
                        },
                        Qt::QueuedConnection);
            }
            return false;
        }

        std::function<void()> m_then;
        int m_waiting;
        QList<QObject*> m_exposed;
    };
    new FirstFrames(windows, std::move(then));
}

// Runs `then` once, when `window` first becomes the active window.
void whenActivated(QWidget& window, std::function<void()> then)
{
    class FirstActivation : public QObject {
    public:
        FirstActivation(QWidget& window, std::function<void()> then) : QObject(&window), m_then(std::move(then))
        {
            window.installEventFilter(this);
        }

    private:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowActivate && watched == parent()) {
                watched->removeEventFilter(this);
                m_then();
                deleteLater();
            }
            return false;
        }

        std::function<void()> m_then;
    };
    new FirstActivation(window, std::move(then));
}

// Runs `command` with each line the test writes to standard input, on the main thread.
void onCommands(QObject* owner, std::function<void(const QString&)> command)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, owner);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pending, command = std::move(command)] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            // The test closed its end: no more commands.
            notifier->setEnabled(false);
            return;
        }
        pending->append(chunk, n);
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            if (!line.isEmpty()) command(line);
        }
    });
}

// Runs `then` once `view` shows (a widget added to a shown layout is shown on a later turn),
// on the turn after.
void whenShown(QPointer<QWidget> view, std::function<void()> then, int turns = 100)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view, then = std::move(then), turns]() mutable {
            if (view && !view->isVisible() && turns > 0) {
                whenShown(view, std::move(then), turns - 1);
                return;
            }
            then();
        },
        Qt::QueuedConnection);
}

// A machine the test owns, in two loads; every figure the windows show differs between them.
// The process ids are past the highest the kernel hands out, so nothing real is ever named.
Sample fixtureSample(bool busy)
{
    Sample s;
    PerformanceSnapshot& snap = s.snapshot;
    snap.timestamp = QDateTime::currentDateTime();
    snap.cpuUsage = busy ? 93 : 21;
    snap.memoryTotal = 16;
    snap.memoryUsed = busy ? 13.6 : 6.4;
    snap.memoryPressure = snap.memoryUsed / snap.memoryTotal * 100;
    snap.diskTotal = 512ULL << 30;
    snap.diskUsed = (busy ? 400ULL : 300ULL) << 30;
    snap.cpuTempC = busy ? 81 : 52;
    snap.thermalState = busy ? ThermalLevel::serious : ThermalLevel::nominal;
    ProcessInfoItem top;
    top.pid = busy ? 4194401 : 4194400;
    top.startTime = 1;
    top.name = busy ? QStringLiteral("ffmpeg") : QStringLiteral("firefox");
    top.cpuUsage = busy ? 88 : 12;
    top.memoryMB = busy ? 3400 : 1800;
    snap.topProcesses = {top};
    s.health.timestamp = snap.timestamp;
    s.health.score = busy ? 57 : 88;
    s.health.cpuScore = busy ? 12 : 91;
    s.health.memoryScore = busy ? 30 : 84;
    s.health.diskScore = busy ? 40 : 70;
    s.health.thermalScore = busy ? 60 : 95;
    s.cpu = snap.cpuUsage;
    s.memoryPressure = snap.memoryPressure;
    return s;
}

}  // namespace

void apply(AppContext& context)
{
    const QString state = qEnvironmentVariable("VELTRANMOOR_TEST_STATE");
    if (state.isEmpty()) return;
    const auto ready = [state](const QString& detail = {}) {
        Log::line(QStringLiteral("[Test] state ready: ") + state + detail);
    };
    if (state == QLatin1String("alert") || state == QLatin1String("blackout")) {
        context.snoozeGuard().showAlert(QStringLiteral("Test alert"), state == QLatin1String("alert") ? 1 : 5);
        ready();
    } else if (state == QLatin1String("alert-over-dashboard")) {
        // The alert over an open dashboard; the line gives the dashboard's X window.
        context.dashboard().open();
        QWidget* dashboard = context.dashboard().window();
        whenExposed({dashboard}, [&context, dashboard, ready] {
            context.snoozeGuard().showAlert(QStringLiteral("Test alert"), 1);
            ready(QStringLiteral(" (dashboard window %1)").arg(dashboard->winId()));
        });
    } else if (state == QLatin1String("dashboard")) {
        context.dashboard().open();
        ready();
    } else if (state == QLatin1String("console-flood")) {
        // The dashboard open, and lines written from the main thread for as long as the
        // application runs, many more than a console nobody reads can hold.
        context.dashboard().open();
        ready();
        auto* flood = new QTimer(&context.dashboard());
        auto written = std::make_shared<quint64>(0);
        QObject::connect(flood, &QTimer::timeout, flood, [written] {
            for (int i = 0; i < 20; ++i)
                Log::line(QStringLiteral("[Test] console flood line %1 ").arg(++*written, 10, 10, QLatin1Char('0')) +
                          QString(64, QLatin1Char('.')));
        });
        flood->start(5);
    } else if (state == QLatin1String("history")) {
        // The dashboard over a history of a hand and an automatic action, for its History tab.
        const QDateTime now = QDateTime::currentDateTime();
        context.performanceMonitor().logAction(ActionRecord::make(ActionRecord::ActionType::processKilled, QStringLiteral("firefox"),
                                                                  QStringLiteral("SIGTERM"), now.addSecs(-3600), false));
        context.performanceMonitor().logAction(ActionRecord::make(ActionRecord::ActionType::memoryFreed, QStringLiteral("Caches"),
                                                                  QStringLiteral("Freed 1.2 GB"), now, true));
        context.dashboard().open();
        ready();
    } else if (state == QLatin1String("windows")) {
        // The dashboard as the launch opens it, once; the other windows after it.
        auto* once = new QObject(&context.dashboard());
        QObject::connect(&context.dashboard(), &DashboardWindowController::shown, once, [&context, ready, once] {
            once->deleteLater();
            QObject::disconnect(&context.dashboard(), nullptr, once, nullptr);
            context.settingsWindow().open();
            context.statusItem().trigger(StatusMenuRow::Action::openRecoveryBrowser);
            ready();
        });
    } else if (state == QLatin1String("minimised-dashboard")) {
        context.dashboard().open();
        DesktopHUDController& hud = context.desktopHUD();
        hud.show();
        // Once the window system has shown both windows: each was exposed and drew its first
        // frame, and the request to minimise follows that frame to the compositor. (A fixed
        // delay was a guess a loaded machine could miss, and a window asked to minimise before
        // the compositor has mapped it need not end up minimised.)
        whenExposed({context.dashboard().window(), hud.panel()}, [&context, &hud, ready] {
            QPointer<DesktopHUDPanel> panel = hud.panel();
            context.dashboard().window()->showMinimized();
            QPoint button(-1, -1);
            for (auto* b : panel ? panel->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
                if (b->text() == QLatin1String("Dashboard") && b->isVisible())
                    button = b->mapTo(panel.data(), b->rect().center());
            ready(QStringLiteral(" (HUD Dashboard button at %1,%2)").arg(button.x()).arg(button.y()));
        });
    } else if (state == QLatin1String("accessibility")) {
        // What a screen reader is tried on: the dashboard, the HUD, and the status item's popover
        // opened over them once both are on screen.
        context.dashboard().open();
        DesktopHUDController& hud = context.desktopHUD();
        hud.show();
        whenExposed({context.dashboard().window(), hud.panel()}, [&context, ready] {
            context.statusItem().openPopover();
            QWidget* popover = context.statusItem().popover();
            if (!popover || !popover->isVisible()) {
                ready(QStringLiteral(" (no popover)"));
                return;
            }
            whenExposed({popover}, [&context, ready] {
                onCommands(&context.dashboard(), [&context](const QString& line) {
                    if (!line.startsWith(QLatin1String("tab "))) return;
                    const QString title = line.mid(4);
                    DetailedView* dashboard = context.dashboard().window();
                    const std::optional<DashboardTab> tab = DashboardTabs::fromRaw(title);
                    if (!tab || !dashboard) {
                        Log::line(QStringLiteral("[Test] no such tab: ") + title);
                        return;
                    }
                    dashboard->selectTab(*tab);
                    QPointer<QWidget> view;
                    for (QWidget* w : dashboard->findChildren<QWidget*>())
                        if (w->property("dashboardTab").toString() == title) view = w;
                    whenShown(view, [title] { Log::line(QStringLiteral("[Test] tab shown: ") + title); });
                });
                ready();
            });
        });
    } else if (state == QLatin1String("reader-processes")) {
        // The Processes tab as the keyboard and a reader use it. Sampling stops once it shows: its
        // rows are the processes the test names ("sample PID ...", the busiest first), and the
        // list takes the keyboard when asked ("focus"). Each answer gives the list's centre and a
        // point beside it on the screen, for the pointer.
        PerformanceMonitor& monitor = context.performanceMonitor();
        context.dashboard().open();
        DetailedView* dashboard = context.dashboard().window();
        dashboard->selectTab(DashboardTab::processes);
        whenExposed({dashboard}, [&monitor, dashboard, ready] {
            monitor.stopMonitoring();
            const auto where = [dashboard] {
                auto* tab = qobject_cast<ProcessesTab*>(dashboard->tabView());
                if (!tab) return QStringLiteral(" (no list)");
                const QPoint centre = tab->list()->mapToGlobal(tab->list()->rect().center());
                const QPoint beside = tab->list()->mapToGlobal(QPoint(-20, tab->list()->height() / 2));
                return QStringLiteral(" (list at %1,%2; beside it %3,%4)").arg(centre.x()).arg(centre.y()).arg(beside.x()).arg(beside.y());
            };
            onCommands(dashboard, [&monitor, dashboard, where](const QString& line) {
                if (line == QLatin1String("focus")) {
                    if (auto* tab = qobject_cast<ProcessesTab*>(dashboard->tabView())) tab->list()->setFocus(Qt::TabFocusReason);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [where] { Log::line(QStringLiteral("[Test] list focused") + where()); },
                        Qt::QueuedConnection);
                    return;
                }
                if (!line.startsWith(QLatin1String("sample"))) return;
                Sample s;
                s.snapshot = monitor.currentSnapshot();
                s.snapshot.timestamp = QDateTime::currentDateTime();
                s.health = monitor.currentHealth();
                s.snapshot.topProcesses.clear();
                double cpu = 90;
                for (const QString& word : line.mid(6).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    ProcessInfoItem p;
                    p.pid = word.toInt();
                    p.startTime = LinuxProcessControl::identityOf(p.pid).value_or(ProcessIdentity{}).startTime;
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(p.pid));
                    p.name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : word;
                    p.cpuUsage = cpu;
                    cpu -= 10;
                    s.snapshot.topProcesses << p;
                }
                monitor.applySample(s);
                // The tab takes a sample on the turn after.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [where] { Log::line(QStringLiteral("[Test] sample applied") + where()); },
                    Qt::QueuedConnection);
            });
            ready();
            Log::line(QStringLiteral("[Test] dashboard window %1").arg(dashboard->winId()));
        });
    } else if (state == QLatin1String("live-figures")) {
        // The machine's own figures move by themselves: once the windows show and the first
        // sample is in, sampling stops and the fixture samples are the only ones they see.
        PerformanceMonitor& monitor = context.performanceMonitor();
        context.dashboard().open();
        DesktopHUDController& hud = context.desktopHUD();
        hud.show();
        const auto begin = [&context, &monitor, ready] {
            monitor.stopMonitoring();
            // A history for the charts to draw.
            for (int i = 0; i < 6; ++i) monitor.applySample(fixtureSample(i % 2 == 1));
            monitor.applySample(fixtureSample(false));
            auto busy = std::make_shared<bool>(false);
            onCommands(&context.dashboard(), [&monitor, busy](const QString& line) {
                if (line != QLatin1String("sample")) return;
                *busy = !*busy;
                monitor.applySample(fixtureSample(*busy));
                // The views tell what changed on the turn after the sample.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { Log::line(QStringLiteral("[Test] sample applied")); },
                    Qt::QueuedConnection);
            });
            QMetaObject::invokeMethod(QCoreApplication::instance(), [ready] { ready(); }, Qt::QueuedConnection);
        };
        whenExposed({context.dashboard().window(), hud.panel()}, [&monitor, begin] {
            if (monitor.pollCount() > 0 || !monitor.isMonitoring()) {
                begin();
                return;
            }
            auto* once = new QObject(&monitor);
            QObject::connect(&monitor, &PerformanceMonitor::sampleApplied, once, [once, begin] {
                const auto run = begin;
                delete once;
                run();
            });
        });
    } else if (state == QLatin1String("popover")) {
        // As a click on the tray icon opens it over the open dashboard (once that is shown: the
        // popover then has the focus); the line gives the size of its content.
        context.dashboard().open();
        whenExposed({context.dashboard().window()}, [&context, ready] {
            StatusItemController& item = context.statusItem();
            QWidget* popover = item.popover();
            if (popover) whenActivated(*popover, [] { Log::line(QStringLiteral("[Test] popover has the focus")); });
            item.openPopover();
            auto* scroll = popover ? popover->findChild<QScrollArea*>() : nullptr;
            if (!scroll || !scroll->widget()) {
                ready(QStringLiteral(" (no popover)"));
                return;
            }
            const QSize content = scroll->widget()->sizeHint();
            ready(QStringLiteral(" (content %1x%2, scroll bar %3)")
                      .arg(content.width())
                      .arg(content.height())
                      .arg(scroll->verticalScrollBar()->sizeHint().width()));
        });
    } else if (state == QLatin1String("recovery")) {
        // As the status menu's "Browse Recovery..." opens it.
        context.statusItem().trigger(StatusMenuRow::Action::openRecoveryBrowser);
        ready();
    } else if (state == QLatin1String("pause-sync")) {
        context.cloudManager().pause(3600);
        ready(context.cloudManager().syncState() == SyncState::paused ? QStringLiteral(" (paused)")
                                                                      : QStringLiteral(" (nothing paused)"));
    } else if (state == QLatin1String("clear-data")) {
        // As My Data's "Clear Collected Data" runs it. Once it has ended, every owner of the data
        // folder saves once more, as it would the next time it learns something.
        UserDataCenter& center = context.userDataCenter();
        // The shield's queue is busy when the clear comes, with a line stamped before the clear
        // waiting behind that work. The work ends when the clear has ended, or after 5 s when the
        // clear waits for the shield.
        auto busy = std::make_shared<std::promise<void>>();
        auto letGo = std::make_shared<std::once_flag>();
        const auto release = [busy, letGo] { std::call_once(*letGo, [&busy] { busy->set_value(); }); };
        context.shieldQueue().async([held = busy->get_future().share()] { held.wait(); });
        context.aiShield().appendShieldLog(QStringLiteral("ALERT preclear line stamped before the clear"));
        QTimer::singleShot(5000, &center, release);
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = QObject::connect(&center, &UserDataCenter::busyChanged, &center, [&context, &center, waiting, release] {
            if (center.busy()) return;
            QObject::disconnect(*waiting);
            release();
            Log::line(QStringLiteral("[Test] clear ended: ") + center.lastAction());
            context.processManager().recordIncident(QStringLiteral("after-clear"));
            context.epitopes().recordManualAction(
                QStringLiteral("after-clear"), QStringLiteral("After the clear"), OutcomeMetric::memFreedMB,
                SampleResult::value(MeasuredOutcome{OutcomeMetric::memFreedMB, QStringLiteral("after-clear"), 300, 900, 600,
                                                    QDateTime::currentDateTimeUtc()}));
            context.proactiveOptimizer().observe({});
            // A sample now: the learning engine has learned something since the clear, so it
            // saves at quit, and would write back whatever it still held from before.
            context.performanceMonitor().poll();
            AutoPilot& pilot = context.autoPilot();
            auto running = std::make_shared<QMetaObject::Connection>();
            *running = QObject::connect(&pilot, &AutoPilot::changed, &pilot, [&pilot, running] {
                if (pilot.isRunning()) return;
                QObject::disconnect(*running);
                Log::line(QStringLiteral("[Test] saves after the clear done"));
            });
            if (!pilot.runNow(MaintenanceRun::RunTrigger::manual)) {
                QObject::disconnect(*running);
                Log::line(QStringLiteral("[Test] maintenance run refused"));
            }
        });
        // The moment the user asks: everything the application writes afterwards is dated later.
        Log::line(QStringLiteral("[Test] clear starts at ") + QString::number(QDateTime::currentMSecsSinceEpoch()));
        center.clearStoredData();
        ready();
    } else if (state == QLatin1String("cleanup")) {
        CleanupTarget target;
        target.path = Paths::cacheHome() + QStringLiteral("/pip");
        target.name = QStringLiteral("pip Cache");
        target.category = CleanupCategory::pipCache;
        target.isSafe = true;
        context.diskCleaner().cleanTargetInBackground(target, [](const DiskCleaner::Removal& removal) {
            Log::line(QStringLiteral("[Test] cleanup ended: %1 moved").arg(removal.itemsMoved));
        });
        ready();
    } else if (state == QLatin1String("restore")) {
        // As the recovery window runs a restore: on the shared thread pool, the oldest revision of
        // Documents/restore-target, to the path its bucket names.
        const WorkRecovery& recovery = context.workGuard().recovery();
        const QString bucket = context.workGuard().snapshotter().bucketURL(Paths::home() +
                                                                          QStringLiteral("/Documents/restore-target"));
        (void)QtConcurrent::run([&recovery, bucket] {
            const auto revisions = recovery.listRevisions(bucket);
            const auto result = recovery.restoreSnapshot(revisions.isEmpty() ? bucket : revisions.last().id, std::nullopt, true);
            Log::line(QStringLiteral("[Test] restore ended: ") +
                      (result.kind == WorkRecovery::RestoreResult::Kind::success ? QStringLiteral("restored")
                                                                                 : result.message));
        });
        ready();
    } else if (state == QLatin1String("busy")) {
        // The main thread held for longer than the quit's deadline, as a long piece of work on
        // it would; the line comes from inside, so a signal sent on reading it finds it held.
        QTimer::singleShot(0, [ready] {
            ready(QStringLiteral(" (main thread held for 10 s)"));
            std::this_thread::sleep_for(std::chrono::seconds(10));
        });
    } else {
        Log::line(QStringLiteral("[Test] unknown state: ") + state);
    }
}

}  // namespace TestStates
