#pragma once

#include "core/Lifecycle.h"
#include "ui/shell/StatusIcon.h"
#include "ui/shell/StatusMenu.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

class AIShieldStatus;
class AppSettings;
class BatteryMonitor;
class Clock;
class DesktopHUDController;
class PerformanceMonitor;
class PerformanceProfileManager;
class QMenu;
class QuitShortcut;
class QWidget;
class SnoozeGuardService;
class SnoozeGuardStatus;
class ThemeManager;
class UserDefaults;
class WorkGuardStatus;

struct StatusItemDeps {
    PerformanceMonitor& perf;
    BatteryMonitor& battery;
    AppSettings& settings;
    UserDefaults& defaults;
    ThemeManager& themes;
    PerformanceProfileManager& profiles;
    SnoozeGuardService& snoozeControl;
    SnoozeGuardStatus& snooze;
    AIShieldStatus& aiShield;
    WorkGuardStatus& workGuardState;
    Lifecycle& workGuard;
    DesktopHUDController& hud;
    const Clock& clock;
    // The popover's content, built once at install.
    std::function<QWidget*()> makeReadout;
    std::function<void()> openDashboard;
    std::function<void()> openSettings;
    // Shows a file selected in the file manager; opens a folder.
    std::function<void(const QString&)> revealFile;
    std::function<void(const QString&)> openFolder;
    std::function<void()> quit;
    // The recovery browser's content, made at its first opening.
    std::function<QWidget*()> makeRecoveryView;
};

// The application's face in the panel: a tray icon that draws the shield, the health score in
// its band's colour, the battery level and Snooze Guard's dot, with the title text as tooltip.
// A click toggles the popover readout; the context click (or Ctrl+click) opens the status
// menu, filled from the guards' live state every time it is about to show (and at install for
// a tray's first read), never per sample.
class StatusItemController final : public QObject, public Lifecycle {
    Q_OBJECT
public:
    static inline const QString hudShowOnLaunchKey = QStringLiteral("tavrilon.hud.showOnLaunch");
    static constexpr std::array<int, 4> iconSides = {16, 22, 32, 64};

    explicit StatusItemController(StatusItemDeps deps, QObject* parent = nullptr);
    // The popover window around `content` (the readout), which it scrolls on a short screen.
    static QWidget* makePopover(QWidget* content);
    ~StatusItemController() override;

    static StatusItemController& shared();

    void start() override { install(); }
    void install();
    // Redraws the icon and the tooltip from the published state.
    void refresh();

    // Whether the desktop shows tray icons; checked once, at install.
    bool trayAvailable() const { return m_trayAvailable; }
    bool isInstalled() const { return m_tray != nullptr; }

    StatusIconState iconState() const;
    StatusMenuState menuState() const;
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    QMenu* menu() const { return m_menu.get(); }
    QWidget* popover() const { return m_popover; }
    bool isPopoverShown() const;

    // A click on the icon; `control` is whether Ctrl was held.
    void handleClick(QSystemTrayIcon::ActivationReason reason, bool control);
    void togglePopover();
    void openPopover();
    // Fills the menu anew from live state (what every opening does).
    void rebuildMenu();
    // How many times the menu's rows were filled (for tests).
    int menuBuilds() const { return m_menuBuilds; }
    void trigger(StatusMenuRow::Action action);
    // Opens the recovery browser, or brings it back in front (the one window for the session:
    // closing hides it); `activationToken` as a later start handed it over. Returns the window.
    QWidget* openRecoveryBrowser(const QString& activationToken = {});
    QWidget* recoveryWindow() const { return m_recoveryWindow; }
    // Whether `url` is the recovery browser's address, "veltranmoor://recovery" (as strict as
    // the dashboard's).
    static bool isRecoveryURL(const QString& url);
    // Gives `keys` (the application's one keyboard owner) every key the menu shows beside an
    // entry, to act as choosing the entry does, from every window. Quit is the owner's own key.
    void bindMenuKeys(QuitShortcut& keys);


private:
    void placePopover();

    StatusItemDeps m_d;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<QWidget> m_popover;
    QPointer<QWidget> m_readout;
    QPointer<QWidget> m_recoveryWindow;
    bool m_trayAvailable = false;
    int m_menuBuilds = 0;
    std::optional<std::pair<StatusIconState, QString>> m_drawn;  // what the icon shows, and in which palette
};
