#pragma once

// What the tests of the accessible tree, the announcements and the keyboard walk share: a
// watchdog bound that lets whole pages be built, the popover as the status item opens it, the
// showing part of the accessible tree, and one round of Tab.
#include "support/MenuReadoutRig.h"

#include "core/MainLoopWatchdog.h"
#include "ui/accessibility/Accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

// Building every page under the sanitizers takes longer than the watchdog allows one event; no
// user walks every page at once, and the views' speed is watched elsewhere.
class RoomyWatchdogTest : public testing::Test {
protected:
    void SetUp() override { MainLoopWatchdog::instance().setBoundMs(std::max(m_bound, 2000)); }
    void TearDown() override { MainLoopWatchdog::instance().setBoundMs(m_bound); }

private:
    int m_bound = MainLoopWatchdog::instance().boundMs();
};

// The same, with the views' accessible interfaces installed before the first window is built.
class AccessibleViewsTest : public RoomyWatchdogTest {
protected:
    void SetUp() override
    {
        Accessibility::install();
        RoomyWatchdogTest::SetUp();
    }
};

// The status item's popover: a popup window holding the readout over `parts`. Not shown yet.
struct PopoverWindow {
    explicit PopoverWindow(MenuReadoutParts& parts) : readout(new MenuReadoutView(parts.deps()))
    {
        (new QVBoxLayout(&window))->addWidget(readout);
    }

    QWidget window{nullptr, Qt::Popup | Qt::FramelessWindowHint};
    MenuReadoutView* readout;
};

// Every interface at and below `iface` that shows, parents before their children.
inline void collectShowing(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out)
{
    if (!iface || iface->state().invisible) return;
    out << iface;
    for (int i = 0; i < iface->childCount(); ++i) collectShowing(iface->child(i), out);
}

inline QList<QAccessibleInterface*> showingInterfaces(QWidget* top)
{
    QList<QAccessibleInterface*> out;
    collectShowing(QAccessible::queryAccessibleInterface(top), out);
    return out;
}

// Everything Tab reaches, once round from the window's first focus.
inline QList<QWidget*> tabRound(QWidget* top)
{
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
    QList<QWidget*> reached;
    QWidget* start = nullptr;
    for (int i = 0; i < 600; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        if (!start) start = now;
        else if (now == start) break;
        reached << now;
    }
    return reached;
}
