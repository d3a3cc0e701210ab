#pragma once

#include "SettingsRig.h"

#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "guards/TavrilonWatcher.h"
#include "ui/dashboard/DashboardEnvironment.h"
#include "ui/settings/TavrilonWatcherSettingsPanel.h"

#include <functional>
#include <optional>

namespace settings_rig {

// The settings window and the dashboard over one rig's managers, wired as the application wires
// them: the dashboard's Settings tab is the settings view and its Watcher panel is real. The
// watcher's model never answers. A real disk cleaner and epitope library stand by for a test
// that gives them to the dashboard (withDiskTab).
struct Views {
    Rig rig;
    TavrilonWatcher watcher{{.settings = rig.base.settings,
                             .scheduler = rig.base.scheduler,
                             .clock = rig.base.clock,
                             .askModel = [](const QString&, std::function<void(std::optional<QString>)> done) {
                                 done(std::nullopt);
                             }}};
    DiskCleaner cleaner;
    EpitopeLibrary epitopes{rig.base.clock, rig.base.dir.filePath(QStringLiteral("AI"))};
    SettingsEnvironment settingsEnv = [this] {
        SettingsEnvironment env = rig.env();
        env.makeWatcherPanel = [this]() -> QWidget* { return new TavrilonWatcherSettingsPanel(rig.base.settings, watcher); };
        return env;
    }();
    DashboardEnvironment dashboardEnv = [this] {
        DashboardEnvironment env = rig.base.env();
        env.settingsView = &settingsEnv;
        env.watcher = &watcher;
        return env;
    }();

    DashboardEnvironment& withDiskTab()
    {
        dashboardEnv.diskCleaner = &cleaner;
        dashboardEnv.epitopes = &epitopes;
        return dashboardEnv;
    }
};

}  // namespace settings_rig
