#include "ui/shell/StatusItemController.h"

#include "ui/QuitShortcut.h"

#include "ui/accessibility/Accessibility.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "guards/AIShieldStatus.h"
#include "guards/SnoozeGuardService.h"
#include "guards/SnoozeGuardStatus.h"
#include "guards/WorkGuardStatus.h"
#include "monitoring/BatteryMonitor.h"
#include "monitoring/PerformanceMonitor.h"
#include "optimisation/PerformanceProfileManager.h"
#include "ui/WaylandFit.h"
#include "ui/WindowFit.h"
#include "ui/WindowReturn.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/shell/MenuReadoutView.h"
#include "ui/theme/ThemeManager.h"

#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The tray's icon, drawn only in the sizes the tray asks for, when it asks: without a tray
// (or while it shows one size) a new score costs no drawing at all.
class StatusIconEngine final : public QIconEngine {
public:
    StatusIconEngine(const StatusIconState& state, const PaletteTheme& palette) : m_state(state), m_palette(palette) {}

    // The mark is square: a tray slot of another shape (44 x 26) gets it centred at the slot's
    // height, never stretched; on a scaled screen it is drawn at the device's pixels.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn = scaledPixmap((QSizeF(rect.size()) * scale).toSize(), mode, state, scale);
        painter->drawPixmap(rect.topLeft(), drawn);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // A pixmap of the size asked for (in device pixels, as QIcon asks), transparent around the
    // square mark, so that whoever draws it into that size neither stretches nor boxes it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        if (!(scale > 0)) scale = 1.0;
        const QSize device = size.expandedTo(QSize(1, 1));
        const int side = std::min(device.width(), device.height());
        auto it = m_drawn.find(side);
        if (it == m_drawn.end()) it = m_drawn.insert(side, renderStatusIcon(m_state, m_palette, side));
        QImage out(device, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.drawImage(QPoint((device.width() - side) / 2, (device.height() - side) / 2), *it);
        }
        out.setDevicePixelRatio(scale);
        return QPixmap::fromImage(std::move(out));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : StatusItemController::iconSides) sizes.append(QSize(side, side));
        return sizes;
    }
    QIconEngine* clone() const override { return new StatusIconEngine(*this); }
    QString key() const override { return QStringLiteral("veltranmoor-status"); }
    bool isNull() override { return false; }

private:
    StatusIconState m_state;
    PaletteTheme m_palette;
    QHash<int, QImage> m_drawn;
};

// Closes a popover that is a window of its own once another window takes the focus, as a popup
// closes on a click elsewhere.
class HideWhenLeft final : public QObject {
public:
    explicit HideWhenLeft(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowDeactivate && watched == parent()) static_cast<QWidget*>(watched)->hide();
        return false;
    }
};

// The popover: a frameless popup that closes on a click elsewhere, like any popup. Its content
// scrolls when the screen is shorter than the readout.
//
// A Wayland popup is a surface attached to a window of the application and opened by an input
// event that window received. A click on a StatusNotifierItem icon is neither (the tray is
// another program): the popup would either be mapped as an ordinary window, tiled and as tall
// as the output, or refused and closed at once. There the popover is a window of its own, of one
// fixed size that a tiling compositor floats, closed when it loses the focus.
}  // namespace

QWidget* StatusItemController::makePopover(QWidget* content)
{
    const bool ownWindow = WaylandFit::applies();
    auto* popover = new QWidget(nullptr, (ownWindow ? Qt::Window : Qt::Popup) | Qt::FramelessWindowHint);
    popover->setObjectName(QStringLiteral("StatusPopover"));
    popover->setWindowTitle(QStringLiteral("Veltranmoor"));
    if (ownWindow)
        new HideWhenLeft(*popover);
    else
        Accessibility::exposePopup(popover);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popover);
    scroll->setObjectName(QStringLiteral("StatusPopoverScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No Tab stop of its own, which a reader would find silent: Tab scrolls to what it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return popover;
}

namespace {

QString reasonText(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: return QStringLiteral("trigger");
    case QSystemTrayIcon::Context: return QStringLiteral("context");
    case QSystemTrayIcon::DoubleClick: return QStringLiteral("doubleClick");
    case QSystemTrayIcon::MiddleClick: return QStringLiteral("middleClick");
    case QSystemTrayIcon::Unknown: break;
    }
    return QStringLiteral("unknown");
}

}  // namespace

StatusItemController::StatusItemController(StatusItemDeps deps, QObject* parent) : QObject(parent), m_d(std::move(deps))
{
}

StatusItemController::~StatusItemController()
{
    delete m_popover;
    delete m_recoveryWindow;
}

void StatusItemController::install()
{
    if (m_tray) return;
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (!m_trayAvailable)
        Log::line(QStringLiteral("[StatusItem] No system tray on this desktop; the dashboard stays the way in"));

    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("StatusMenu"));
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::rebuildMenu);
    // A panel reads the menu's rows once when the icon registers; after that it announces each
    // opening, which fills them anew. Without a tray nobody reads them until the menu opens.
    if (m_trayAvailable) rebuildMenu();

    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        handleClick(reason, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    });

    if (m_d.makeReadout) {
        m_readout = m_d.makeReadout();
        m_popover = makePopover(m_readout);
        // A window opened from the popover comes up in front, not under the popover.
        if (auto* readout = qobject_cast<MenuReadoutView*>(m_readout.data()))
            connect(readout, &MenuReadoutView::openingWindow, this, [this] {
                if (m_popover) m_popover->hide();
            });
    }

    refresh();
    m_tray->show();

    connect(&m_d.perf, &PerformanceMonitor::healthChanged, this, &StatusItemController::refresh);
    connect(&m_d.profiles, &PerformanceProfileManager::activeProfileChanged, this, &StatusItemController::refresh);
    connect(&m_d.battery, &BatteryMonitor::changed, this, &StatusItemController::refresh);
}

StatusIconState StatusItemController::iconState() const
{
    StatusIconState s;
    s.score = m_d.perf.currentHealth().score;
    if (m_d.battery.isAvailable()) {
        const BatteryInfo& info = m_d.battery.batteryInfo();
        s.battery = StatusIconState::Battery{int(info.level), info.isCharging};
    }
    // As the status menu says it: armed only while both watches run.
    const bool camera = m_d.snooze.cameraWatchRunning(), keys = m_d.snooze.keyWatchRunning();
    s.snooze = snoozeDot(m_d.settings.snoozeGuardEnabled(), m_d.snooze.isRunning() && (camera || keys), !camera, !keys);
    return s;
}

void StatusItemController::refresh()
{
    if (!m_tray) return;
    // The menu is not filled here: samples arrive every second or so, and its rows are filled
    // from live state whenever it is about to show.
    const StatusIconState state = iconState();
    const PaletteTheme& palette = m_d.themes.current();
    // Samples arrive every few seconds and mostly change nothing the icon shows.
    if (m_drawn && m_drawn->first == state && m_drawn->second == palette.id) return;
    m_drawn = {state, palette.id};
    m_tray->setIcon(QIcon(new StatusIconEngine(state, palette)));
    m_tray->setToolTip(QStringLiteral("Veltranmoor AI \u2014") + statusTitle(state));
}

StatusMenuState StatusItemController::menuState() const
{
    StatusMenuState s;
    s.snoozeGuardEnabled = m_d.settings.snoozeGuardEnabled();
    s.snoozeRunning = m_d.snooze.isRunning();
    s.cameraDenied = m_d.snooze.cameraPermissionDenied();
    s.accessibilityDenied = m_d.snooze.accessibilityPermissionDenied();
    s.cameraRunning = m_d.snooze.cameraWatchRunning();
    s.keyWatchRunning = m_d.snooze.keyWatchRunning();
    s.cameraFailure = m_d.snooze.cameraFailure();
    for (const auto& p : m_d.aiShield.processes()) s.aiProcesses.append({p.id, p.name});
    s.lastSuspiciousEvent = m_d.aiShield.lastSuspiciousEvent();
    s.totalSnapshots = m_d.workGuardState.totalSnapshots();
    s.lastSweepAt = m_d.workGuardState.lastSweepAt();
    s.lastTrigger = m_d.workGuardState.lastTrigger();
    s.workGuardNotice = m_d.workGuardState.storeNotice();
    s.workGuardRemedy = m_d.workGuardState.storeRemedy();
    for (const auto& f : m_d.workGuardState.lastRanked()) s.lastRanked.append({f.id, f.score});
    s.hudVisible = m_d.hud.isPanelVisible();
    s.now = m_d.clock.now();
    s.use24HourTime = m_d.settings.use24HourTime();
    return s;
}

void StatusItemController::rebuildMenu()
{
    if (!m_menu) return;
    ++m_menuBuilds;
    QPointer<StatusItemController> self(this);
    fillStatusMenu(*m_menu, statusMenuLayout(menuState()), [self](StatusMenuRow::Action action) {
        // Queued: an action may close windows or quit, which must not happen inside the menu's
        // own signal.
        if (self) QMetaObject::invokeMethod(self, [self, action] { if (self) self->trigger(action); }, Qt::QueuedConnection);
    });
}

bool StatusItemController::isPopoverShown() const { return m_popover && m_popover->isVisible(); }

void StatusItemController::handleClick(QSystemTrayIcon::ActivationReason reason, bool control)
{
    const bool isRight = reason == QSystemTrayIcon::Context || (reason == QSystemTrayIcon::Trigger && control);
    Log::line(QStringLiteral("[StatusItem] click eventType=") + reasonText(reason) + QStringLiteral(" isRight=") +
              (isRight ? QStringLiteral("true") : QStringLiteral("false")));
    if (reason == QSystemTrayIcon::Context) return;  // the tray opens the context menu itself
    if (isRight) {
        m_menu->popup(QCursor::pos());
        return;
    }
    if (reason == QSystemTrayIcon::Trigger) togglePopover();
}

void StatusItemController::togglePopover()
{
    if (isPopoverShown()) {
        m_popover->hide();
        return;
    }
    openPopover();
}

void StatusItemController::openPopover()
{
    if (!m_popover || m_popover->isVisible()) return;
    placePopover();
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

void StatusItemController::placePopover()
{
    // An XEmbed tray tells the icon's geometry; a StatusNotifierItem tray does not, and the
    // pointer that clicked the icon stands for it.
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    const QRect anchor = icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1));
    const QSize wanted = m_readout ? m_readout->sizeHint() : m_popover->sizeHint();
    auto* scroll = m_popover->findChild<QScrollArea*>(QStringLiteral("StatusPopoverScroll"));
    const int bar = scroll ? scroll->verticalScrollBar()->sizeHint().width() : 0;
    // The compositor alone places a Wayland window.
    if (WaylandFit::applies()) {
        WaylandFit::fixSize(*m_popover, wanted, bar);
        return;
    }
    WindowFit::placePopup(*m_popover, anchor, wanted, bar);
}

void StatusItemController::bindMenuKeys(QuitShortcut& keys)
{
    for (const StatusMenuShortcut& key : statusMenuShortcuts()) {
        if (key.action == StatusMenuRow::Action::quit) continue;
        keys.add(key.keys, [self = QPointer<StatusItemController>(this), action = key.action] {
            if (self) self->trigger(action);
        });
    }
}

void StatusItemController::trigger(StatusMenuRow::Action action)
{
    using A = StatusMenuRow::Action;
    switch (action) {
    case A::none: return;
    case A::testSnoozeAlert: m_d.snooze.showAlert(QStringLiteral("TEST \u2014 Snooze Guard is alive"), 0); return;
    case A::restartSnooze:
        m_d.snoozeControl.stopDrowsinessDetector();
        m_d.snoozeControl.stopStuckKeyWatcher();
        m_d.snoozeControl.dismissAlert();
        m_d.snoozeControl.setIsRunning(false);
        m_d.snoozeControl.start();
        refresh();
        return;
    case A::revealShieldLog:
        if (m_d.revealFile) m_d.revealFile(m_d.aiShield.logPath());
        return;
    case A::revealSnapshots:
        if (m_d.openFolder) m_d.openFolder(m_d.workGuardState.snapshotsRoot());
        return;
    case A::openRecoveryBrowser: openRecoveryBrowser(); return;
    case A::workGuardSweepNow:
        m_d.workGuardState.snapshotNow();
        return;
    case A::copyWorkGuardRemedy:
        if (const auto remedy = m_d.workGuardState.storeRemedy()) QGuiApplication::clipboard()->setText(*remedy);
        return;
    case A::toggleDesktopHUD:
        m_d.hud.toggle();
        m_d.defaults.setBool(hudShowOnLaunchKey, m_d.hud.isPanelVisible());
        return;
    case A::openDashboard:
        if (m_d.openDashboard) m_d.openDashboard();
        return;
    case A::openSettings:
        if (m_d.openSettings) m_d.openSettings();
        return;
    case A::quit:
        if (m_d.quit) m_d.quit();
        return;
    }
}

QWidget* StatusItemController::openRecoveryBrowser(const QString& activationToken)
{
    // One window for the session: closing hides it, the next opening shows it again.
    QPointer<QWidget>& window = m_recoveryWindow;
    if (!window && m_d.makeRecoveryView) {
        window = m_d.makeRecoveryView();
        WindowFit::fit(*window, window->size(), window->minimumSize());
    }
    if (!window) {
        window = new QWidget;
        window->setWindowTitle(QStringLiteral("Work Guard \u2014 Recovery"));
        WindowFit::fit(*window, QSize(900, 560), QSize());
        auto* layout = new QVBoxLayout(window);
        auto* label = new QLabel(QStringLiteral("Snapshots are kept in ") + m_d.workGuardState.snapshotsRoot(), window);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label, 0, Qt::AlignCenter);
    }
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    WindowReturn::bringBack(*window, activationToken);
    return window;
}

bool StatusItemController::isRecoveryURL(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid()) return false;
    return u.scheme().compare(QLatin1String("veltranmoor"), Qt::CaseInsensitive) == 0 &&
           u.host().compare(QLatin1String("recovery"), Qt::CaseInsensitive) == 0 &&
           (u.path().isEmpty() || u.path() == QLatin1String("/")) && !u.hasQuery() && !u.hasFragment() &&
           u.userInfo().isEmpty() && u.port() == -1;
}
