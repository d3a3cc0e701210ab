#include "app/TestStates.h"

#include "actions/DiskCleaner.h"
#include "app/AppContext.h"
#include "core/Log.h"
#include "core/Models.h"
#include "core/Paths.h"
#include "guards/SnoozeGuard.h"
#include "guards/WorkGuard.h"
#include "monitoring/PerformanceMonitor.h"
#include "optimisation/iCloudManager.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/StatusItemController.h"

#include <QAbstractButton>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <QtConcurrent/QtConcurrentRun>

#include <functional>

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
            whenExposed({popover}, [ready] { ready(); });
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
    } else {
        Log::line(QStringLiteral("[Test] unknown state: ") + state);
    }
}

}  // namespace TestStates
