// Which one of a set is chosen, as a screen reader is told it: the dashboard's tab that shows, the
// settings section that shows, the theme in use and the performance mode in force, each through
// its accessible interface (a selected page tab, a checked radio button, a selected item of the
// mode list), and each change of it as a state-change event.
#include "ViewsRig.h"

#include "support/AccessibleRig.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/Sidebar.h"
#include "ui/dashboard/SidebarButton.h"
#include "ui/settings/SettingsView.h"
#include "ui/theme/PaletteTheme.h"
#include "ui/theme/TavrilonModePicker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>

using namespace settings_rig;

namespace {

class ChosenState : public AccessibleViewsTest {};

// The names of the interfaces among `widgets` that read as chosen: selected when `selected`,
// checked otherwise.
template <typename W>
QStringList chosenAmong(const QList<W*>& widgets, bool selected)
{
    QStringList out;
    for (W* w : widgets) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface && (selected ? iface->state().selected : iface->state().checked)) out << iface->text(QAccessible::Name);
    }
    return out;
}

// The state-change events a reader is sent, by the name of the object they are about.
struct StateEvents {
    QStringList names;
    StateEvents()
    {
        Accessibility::setAnnouncementListener([this](QAccessibleEvent& e) {
            if (e.type() != QAccessible::StateChanged) return;
            if (QAccessibleInterface* iface = e.accessibleInterface()) names << iface->text(QAccessible::Name);
        });
    }
    ~StateEvents() { Accessibility::setAnnouncementListener({}); }
};

}  // namespace

TEST_F(ChosenState, TheDashboardSaysWhichTabShowsAndTheInsightCount)
{
    Views v;
    DetailedView dashboard(v.dashboardEnv);
    dashboard.resize(DetailedView::defaultWindowSize);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    const QList<SidebarButton*> buttons = dashboard.sidebar()->buttons();
    ASSERT_EQ(buttons.size(), 10);
    for (SidebarButton* b : buttons) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
        EXPECT_EQ(iface->role(), QAccessible::PageTab) << b->label().toStdString();
        EXPECT_TRUE(iface->state().selectable) << b->label().toStdString();
        EXPECT_EQ(iface->parent()->role(), QAccessible::PageTabList);
        EXPECT_EQ(iface->parent()->text(QAccessible::Name), QStringLiteral("Dashboard tabs"));
    }
    EXPECT_EQ(chosenAmong(buttons, true), QStringList{QStringLiteral("Overview")});

    StateEvents events;
    QTest::mouseClick(dashboard.sidebar()->button(DashboardTab::history), Qt::LeftButton);
    dashboard_rig::settle();
    EXPECT_EQ(chosenAmong(buttons, true), QStringList{QStringLiteral("History")});
    EXPECT_TRUE(events.names.contains(QStringLiteral("Overview")) && events.names.contains(QStringLiteral("History")))
        << events.names.join(QStringLiteral(", ")).toStdString();

    // The count in the AI Insights pill is said with its title.
    QAccessibleInterface* insights = QAccessible::queryAccessibleInterface(dashboard.sidebar()->button(DashboardTab::aiInsights));
    EXPECT_EQ(insights->text(QAccessible::Name), QStringLiteral("AI Insights"));
    v.rig.base.ai.setInsights(QList<AIInsight>(3));
    EXPECT_EQ(insights->text(QAccessible::Name), QStringLiteral("AI Insights, 3"));
    // A reader presses a tab as a click.
    ASSERT_TRUE(insights->actionInterface());
    insights->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    dashboard_rig::settle();
    EXPECT_EQ(dashboard.selectedTab(), DashboardTab::aiInsights);
    EXPECT_TRUE(insights->state().selected);
}

TEST_F(ChosenState, TheSettingsSayWhichSectionShowsAndWhichThemeIsInUse)
{
    Rig rig;
    Window w(rig);
    QList<SettingsSidebarRow*> rows;
    for (SettingsSection s : SettingsSections::all) rows << w.view->sidebarRow(s);
    for (SettingsSidebarRow* r : rows) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(r);
        EXPECT_EQ(iface->role(), QAccessible::PageTab) << r->text().toStdString();
        EXPECT_EQ(iface->parent()->text(QAccessible::Name), QStringLiteral("Settings sections"));
    }
    EXPECT_EQ(chosenAmong(rows, true), QStringList{QStringLiteral("Profiles")});
    StateEvents events;
    w.open(SettingsSection::appearance);
    EXPECT_EQ(chosenAmong(rows, true), QStringList{QStringLiteral("Appearance")});
    EXPECT_TRUE(events.names.contains(QStringLiteral("Appearance"))) << events.names.join(QStringLiteral(", ")).toStdString();

    // The 22 theme cards: radio buttons, the one in use checked.
    const QList<QAbstractButton*> cards = w.view->page()->findChildren<QAbstractButton*>(QStringLiteral("themeCard"));
    ASSERT_EQ(cards.size(), PaletteTheme::all().size());
    for (QAbstractButton* c : cards) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << c->text().toStdString();
        EXPECT_TRUE(iface->state().checkable);
        // Its tagline, as plain text.
        EXPECT_FALSE(Qt::mightBeRichText(iface->text(QAccessible::Description))) << iface->text(QAccessible::Description).toStdString();
    }
    EXPECT_EQ(chosenAmong(cards, false), QStringList{rig.base.themes.current().name});
    QAbstractButton* other = cards.first()->text() == rig.base.themes.current().name ? cards.last() : cards.first();
    events.names.clear();
    QTest::mouseClick(other, Qt::LeftButton);
    dashboard_rig::settle();
    EXPECT_EQ(chosenAmong(cards, false), QStringList{other->text()});
    EXPECT_TRUE(events.names.contains(other->text())) << events.names.join(QStringLiteral(", ")).toStdString();
}

TEST_F(ChosenState, ThePopoverSaysTheModeInForce)
{
    dashboard_rig::Rig rig;
    MenuReadoutParts parts(rig);
    PopoverWindow popover(parts);
    popover.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover.window));
    TavrilonModePicker* picker = popover.readout->modePicker();
    ASSERT_NE(picker, nullptr);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Performance mode"));
    ASSERT_EQ(list->childCount(), int(picker->modes().size()));
    const auto selectedModes = [&] {
        QStringList out;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->parent(), list);
            EXPECT_EQ(list->indexOfChild(item), i);
            if (item->state().selected) out << item->text(QAccessible::Name);
        }
        return out;
    };
    EXPECT_EQ(selectedModes(), QStringList{PerformanceModes::rawValue(rig.profiles.activeProfile())});

    // Another mode comes into force (from the popover or elsewhere): the reader is told.
    const PerformanceMode next = picker->modes().first() == rig.profiles.activeProfile() ? picker->modes().last()
                                                                                          : picker->modes().first();
    StateEvents events;
    rig.profiles.switchProfile(next);
    dashboard_rig::settle();
    EXPECT_EQ(selectedModes(), QStringList{PerformanceModes::rawValue(next)});
    EXPECT_TRUE(events.names.contains(PerformanceModes::rawValue(next))) << events.names.join(QStringLiteral(", ")).toStdString();
}
