#pragma once

// The dashboard on its Processes tab, shown, for the tab's tests: samples published by the
// test, the rows' buttons where they are drawn, and the keyboard brought to the list.
#include "DashboardRig.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessesTab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QTest>

#include <memory>

class ProcessesTabRig : public ::testing::Test {
protected:
    dashboard_rig::Rig rig;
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
        dashboard_rig::settle();
        tab = qobject_cast<ProcessesTab*>(view->tabView());
        ASSERT_NE(tab, nullptr);
    }

    void publish(const QList<ProcessInfoItem>& list)
    {
        Sample s;
        s.snapshot = rig.monitor.currentSnapshot();
        s.snapshot.topProcesses = list;
        s.health = rig.monitor.currentHealth();
        rig.monitor.applySample(s);
        dashboard_rig::settle();
    }
    QPoint buttonCentre(int row, ProcessRow::Button button) const
    {
        const ProcessRow::Layout l =
            ProcessRow::layout(tab->items().item(row), tab->list()->visualRect(tab->items().index(row)));
        return (button == ProcessRow::Button::throttle ? l.throttle : l.kill).center();
    }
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
