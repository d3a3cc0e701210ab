#pragma once

#include "../ui/DashboardRig.h"
#include "ui/shell/MenuReadoutView.h"
#include "ui/shell/QuickOptimizer.h"

#include <QStringList>

// What the popover readout runs on over a dashboard rig's managers: the quick optimiser its
// button drives and the view's dependencies. The optimiser's cache clean and memory relief and
// the view's dashboard and settings links write what they were asked for into `calls`, so a test
// sees which control acted.
struct MenuReadoutParts {
    explicit MenuReadoutParts(dashboard_rig::Rig& managers) : MenuReadoutParts(managers, managers.gate) {}
    // With a gate other than the rig's (one that refuses, say).
    MenuReadoutParts(dashboard_rig::Rig& managers, ActionGate& gate) : rig(managers), gate(gate) {}
    MenuReadoutParts(const MenuReadoutParts&) = delete;
    MenuReadoutParts& operator=(const MenuReadoutParts&) = delete;

    MenuReadoutDeps deps()
    {
        return MenuReadoutDeps{.perf = rig.monitor,
                               .net = rig.network,
                               .gpu = nullptr,
                               .themes = rig.themes,
                               .profiles = rig.profiles,
                               .settings = rig.settings,
                               .optimizer = optimizer,
                               .openDashboard = [this] { calls << QStringLiteral("dashboard"); },
                               .openSettings = [this] { calls << QStringLiteral("settings"); }};
    }

    dashboard_rig::Rig& rig;
    ActionGate& gate;
    QStringList calls;
    QuickOptimizer optimizer{{.gate = gate,
                              .history = rig.monitor,
                              .scheduler = rig.scheduler,
                              .worker = rig.executor,
                              .cleanCaches =
                                  [this] {
                                      calls << QStringLiteral("clean");
                                      return QStringLiteral("Nothing safe to clean right now.");
                                  },
                              .relieveMemory =
                                  [this] {
                                      calls << QStringLiteral("relief");
                                      return QStringLiteral("Requested memory relief \u2014 inactive pages compressed.");
                                  }}};
};

// A popover readout over `managers`.
struct MenuReadoutRig {
    explicit MenuReadoutRig(dashboard_rig::Rig& managers) : parts(managers) {}

    MenuReadoutParts parts;
    MenuReadoutView view{parts.deps()};
};
