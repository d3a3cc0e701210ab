// The keyboard alone: from each window's first focus, Tab reaches every control that shows, and
// Space or Enter acts on it as a click does.
#include "SettingsRig.h"

#include "../ui/ChatTestRig.h"
#include "../ui/HUDRig.h"
#include "actions/ActionGate.h"
#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "core/Paths.h"
#include "support/FixtureTree.h"
#include "support/AccessibleRig.h"
#include "ui/QuitShortcut.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/DiskCleanerModel.h"
#include "ui/dashboard/DiskCleanerView.h"
#include "ui/shell/DesktopHUDController.h"
#include "ui/theme/FocusRing.h"
#include "ui/theme/TavrilonModePicker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace settings_rig;

namespace {

// The controls a user acts on below `top` that show now.
QList<QWidget*> controls(QWidget* top)
{
    QList<QWidget*> out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
        // Only what the window shows: a scroll area's rows count, a hidden page's do not.
        if (w->window() != top) continue;
        const bool acts = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                          qobject_cast<QSlider*>(w) || qobject_cast<QComboBox*>(w) ||
                          qobject_cast<TavrilonModePicker*>(w) ||
                          (qobject_cast<CleanupTargetRow*>(w) &&
                           DiskCleanerModel::isSelectable(static_cast<CleanupTargetRow*>(w)->target()));
        if (acts) out << w;
    }
    return out;
}

QString describe(const QWidget* w)
{
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (text.isEmpty()) text = w->accessibleName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() +
           QStringLiteral(" \u201C") + text + QStringLiteral("\u201D");
}

// The controls of `top` that Tab never reaches.
QStringList unreached(QWidget* top, const QString& surface)
{
    const QList<QWidget*> reached = tabRound(top);
    QStringList out;
    for (QWidget* c : controls(top)) {
        // A control of a composite (a spin box's field) is reached through its owner.
        bool got = false;
        for (QWidget* r : reached) got = got || r == c || c->isAncestorOf(r) || r->focusProxy() == c;
        // A row of exclusive choices is one stop for Tab; the arrows move along it.
        auto* choice = qobject_cast<QAbstractButton*>(c);
        const auto exclusive = [](const QAbstractButton* b) {
            return b->isCheckable() && (b->autoExclusive() || (b->group() && b->group()->exclusive()));
        };
        if (choice && exclusive(choice))
            for (QWidget* r : reached)
                if (auto* b = qobject_cast<QAbstractButton*>(r);
                    b && exclusive(b) && b->parentWidget() == choice->parentWidget())
                    got = true;
        if (!got) out << surface + QStringLiteral(" \u203A ") + describe(c);
    }
    return out;
}

// Moves the focus with Tab until `target` has it.
bool tabTo(QWidget* top, QWidget* target)
{
    top->activateWindow();
    if (!QTest::qWaitForWindowActive(top)) return false;
    for (int i = 0; i < 600 && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

void makeFile(const QString& path, qint64 bytes) { writeFixtureFile(path, QByteArray(int(bytes), 'x')); }

constexpr qint64 MiB = 1024 * 1024;

// Three caches the Disk tab finds: npm's (6 MiB), yarn's (4 MiB) and pip's (3 MiB).
void makeThreeCaches()
{
    makeFile(Paths::home() + QStringLiteral("/.npm/_cacache/a.bin"), 6 * MiB);
    makeFile(Paths::home() + QStringLiteral("/.cache/yarn/b.bin"), 4 * MiB);
    makeFile(Paths::cacheHome() + QStringLiteral("/pip/c.bin"), 3 * MiB);
}

class KeyboardWalk : public RoomyWatchdogTest {};

}  // namespace

// On the Disk tab the keyboard ticks one cache, and the Clean button offers that cache alone.
TEST_F(KeyboardWalk, ACacheRowIsTickedWithTheKeyboardAndCleanTakesOnlyIt)
{
    dashboard_rig::Rig rig;
    DiskCleaner cleaner;
    EpitopeLibrary epitopes(rig.clock, rig.dir.path());
    makeThreeCaches();
    DiskCleanerView view(cleaner, rig.monitor, &epitopes, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.startScan(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned() && !cleaner.isScanning(); }, 10000));
    dashboard_rig::settle();
    ASSERT_EQ(view.rows().size(), 3);
    // Scanning selects every cache; the keyboard starts from none.
    for (CleanupTargetRow* row : view.rows())
        if (row->isSelected()) view.toggleSelection(row->target());
    ASSERT_TRUE(view.selectedTargets().isEmpty());

    const QStringList missed = unreached(&view, QStringLiteral("Disk"));
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QLatin1Char('\n')).toStdString();

    CleanupTargetRow* yarn = nullptr;
    for (CleanupTargetRow* row : view.rows())
        if (row->target().path.endsWith(QStringLiteral("/.cache/yarn"))) yarn = row;
    ASSERT_NE(yarn, nullptr);
    ASSERT_TRUE(tabTo(&view, yarn));
    QTest::keyClick(yarn, Qt::Key_Space);
    dashboard_rig::settle();
    EXPECT_TRUE(yarn->isSelected());
    EXPECT_EQ(view.selectedTargets(), (QSet<QUuid>{yarn->target().id}));
    // Enter unticks it, Enter ticks it again.
    QTest::keyClick(yarn, Qt::Key_Return);
    dashboard_rig::settle();
    EXPECT_TRUE(view.selectedTargets().isEmpty());
    QTest::keyClick(yarn, Qt::Key_Enter);
    dashboard_rig::settle();
    ASSERT_EQ(view.selectedTargets(), (QSet<QUuid>{yarn->target().id}));

    ASSERT_TRUE(view.cleanButton()->isEnabled());
    EXPECT_EQ(view.cleanButton()->text(), DiskCleanerModel::cleanButtonText(yarn->target().sizeBytes, rig.settings));
    ASSERT_TRUE(tabTo(&view, view.cleanButton()));
    QTest::keyClick(view.cleanButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.confirmation() != nullptr; }));
    EXPECT_EQ(view.confirmation()->text(), DiskCleanerModel::confirmMessage(yarn->target().sizeBytes, rig.settings));
    view.confirmation()->button(QMessageBox::Cancel)->click();
}

// On the Disk tab inside a window with a sidebar before it: Scan Now pressed with the keyboard
// leaves the focus in the tab when the scan is done (not on the sidebar), Tab meets the selection
// button, the cache rows in the order they show, Rescan and Clean, and a Rescan keeps it there too.
TEST_F(KeyboardWalk, TheDiskTabKeepsTheFocusThroughAScanAndTabsThroughItsRowsInOrder)
{
    dashboard_rig::Rig rig;
    DiskCleaner cleaner;
    EpitopeLibrary epitopes(rig.clock, rig.dir.path());
    makeThreeCaches();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* sidebar = new QPushButton(QStringLiteral("Overview"), &window);
    layout->addWidget(sidebar);
    auto* view = new DiskCleanerView(cleaner, rig.monitor, &epitopes, rig.themes, rig.settings, &window);
    layout->addWidget(view, 1);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Rows are told apart by their folder.
    const auto name = [](const QWidget* w) {
        if (!w) return QStringLiteral("nothing");
        if (auto* row = qobject_cast<const CleanupTargetRow*>(w)) return QStringLiteral("row ") + row->target().path;
        return describe(w);
    };
    const auto focusName = [&] { return name(QApplication::focusWidget()).toStdString(); };

    ASSERT_TRUE(tabTo(&window, view->scanButton()));
    QTest::keyClick(view->scanButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasScanned() && !cleaner.isScanning(); }, 10000));
    dashboard_rig::settle();
    ASSERT_EQ(view->currentContent(), view->selectionButton()->parentWidget());
    EXPECT_EQ(QApplication::focusWidget(), view->selectionButton()) << "the focus went to " << focusName();

    // Every cache ticked from the keyboard, so that Clean takes the focus too.
    QTest::keyClick(view->selectionButton(), Qt::Key_Space);
    dashboard_rig::settle();
    ASSERT_TRUE(view->cleanButton()->isEnabled());
    // One round of Tab from the selection button, in the order the user meets the controls: the
    // rows as they show (the list scrolls to the one with the focus; its scroll area is no
    // nameless stop of its own), then the footer.
    QStringList expected{name(view->selectionButton())};
    for (CleanupTargetRow* row : view->rows())
        if (DiskCleanerModel::isSelectable(row->target())) expected << name(row);
    ASSERT_EQ(expected.size(), 4);
    expected << name(view->rescanButton()) << name(view->cleanButton());
    QStringList met{name(QApplication::focusWidget())};
    for (int i = 0; i < 10 && QApplication::focusWidget() != sidebar; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() != sidebar) met << name(QApplication::focusWidget());
    }
    EXPECT_EQ(met, expected) << "met:\n" << met.join(QLatin1Char('\n')).toStdString() << "\nexpected:\n"
                             << expected.join(QLatin1Char('\n')).toStdString();

    // A Rescan from the keyboard: the focus stays in the tab through the scan (on Re-scan if the
    // scan was over before the tab showed it, else on the first control of the list again).
    ASSERT_TRUE(tabTo(&window, view->rescanButton()));
    QSignalSpy scanned(&cleaner, &DiskCleaner::lastScanResultsChanged);
    QTest::keyClick(view->rescanButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanned.count() > 0 && !cleaner.isScanning(); }, 10000));
    dashboard_rig::settle();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == view->selectionButton() || focus == view->rescanButton()) << "the focus went to " << focusName();
}

// In the popover the picker takes the focus, arrows move along it without switching, and Enter
// switches the profile as a click does.
TEST_F(KeyboardWalk, ThePickerSwitchesTheProfileOnEnter)
{
    dashboard_rig::Rig rig;
    MenuReadoutRig popover{rig};
    MenuReadoutView& readout = popover.view;
    readout.resize(MenuReadoutView::width, readout.sizeHint().height());
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
    const QStringList missed = unreached(&readout, QStringLiteral("popover"));
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QLatin1Char('\n')).toStdString();

    TavrilonModePicker* picker = readout.modePicker();
    const PerformanceMode before = rig.profiles.activeProfile();
    const int from = int(picker->modes().indexOf(before));
    ASSERT_GE(from, 0);
    ASSERT_LT(from + 1, picker->modes().size());
    ASSERT_TRUE(tabTo(&readout, picker));
    EXPECT_EQ(picker->focusedIndex(), from);
    QTest::keyClick(picker, Qt::Key_Right);
    EXPECT_EQ(picker->focusedIndex(), from + 1);
    EXPECT_EQ(rig.profiles.activeProfile(), before) << "an arrow switched the profile";
    QTest::keyClick(picker, Qt::Key_Return);
    dashboard_rig::settle();
    EXPECT_EQ(rig.profiles.activeProfile(), picker->modes()[from + 1]);
    EXPECT_EQ(picker->selection(), picker->modes()[from + 1]);
}

namespace {

// A gate that refuses every change, as the real one refuses an irreversible action once it has
// warned twice.
class RefusingGate : public ActionGate {
public:
    using ActionGate::ActionGate;
    static inline const QString why = QStringLiteral("The gate is shut for this test.");
    GateDecision evaluate(const TavrilonAction&) const override { return GateDecision::blockedNeedsYolo(why); }
};

}  // namespace

// The picker's choice, by Enter or by a click, is the chat's profile action asked of the gate:
// allowed, it switches and stays in the ledger with its undo; refused, the profile stays as it
// was, the picker shows it, and the popover says why.
TEST_F(KeyboardWalk, ThePickersChoiceGoesThroughTheGate)
{
    enum class Way { enter, click };
    struct Case {
        const char* name;
        Way way;
        bool refused;
    };
    // One case's failure leaves the others to run.
    const auto check = [](const Case& c) {
        SCOPED_TRACE(c.name);
        dashboard_rig::Rig rig;
        RefusingGate refusing{rig.defaults, rig.clock};
        ActionGate& gate = c.refused ? refusing : rig.gate;
        MenuReadoutParts parts{rig, gate};
        MenuReadoutView readout{parts.deps()};
        readout.resize(MenuReadoutView::width, readout.sizeHint().height());
        readout.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
        TavrilonModePicker* picker = readout.modePicker();
        const PerformanceMode before = rig.profiles.activeProfile();
        const int from = int(picker->modes().indexOf(before));
        ASSERT_GE(from, 0);
        ASSERT_LT(from + 1, picker->modes().size());
        const PerformanceMode chosen = picker->modes()[from + 1];
        const QString title = QStringLiteral("Optimize: ") + PerformanceModes::rawValue(chosen);

        if (c.way == Way::enter) {
            ASSERT_TRUE(tabTo(&readout, picker));
            QTest::keyClick(picker, Qt::Key_Right);
            QTest::keyClick(picker, Qt::Key_Return);
        } else {
            const QRectF button = TavrilonModePicker::buttonRects(picker->buttonsArea(), picker->modes().size())[from + 1];
            QTest::mouseClick(picker, Qt::LeftButton, {}, button.center().toPoint());
        }
        dashboard_rig::settle();

        if (!c.refused) {
            EXPECT_EQ(rig.profiles.activeProfile(), chosen);
            EXPECT_EQ(picker->selection(), chosen);
            ASSERT_EQ(gate.ledger().size(), 1) << "the switch did not reach the gate";
            const GateLedgerEntry& entry = gate.ledger().first();
            EXPECT_EQ(entry.title, title);
            EXPECT_EQ(entry.outcome, QStringLiteral("Switched to ") + PerformanceModes::rawValue(chosen) +
                                         QStringLiteral(" profile."));
            ASSERT_TRUE(entry.undo) << "the switch is kept without its undo";
            entry.undo();
            EXPECT_EQ(rig.profiles.activeProfile(), before) << "the undo did not switch back";
        } else {
            EXPECT_EQ(rig.profiles.activeProfile(), before) << "a refused switch was made";
            EXPECT_EQ(picker->selection(), before) << "the picker shows a profile that is not active";
            EXPECT_TRUE(gate.ledger().isEmpty());
            EXPECT_EQ(refusing.destructiveWarnings().value(title), 1) << "the refusal was not counted";
            const QString said = readout.resultLine()->text();
            EXPECT_TRUE(said.contains(PerformanceModes::rawValue(chosen)) && said.contains(RefusingGate::why))
                << said.toStdString();
        }
    };
    for (const Case& c : {Case{"Enter, allowed", Way::enter, false}, Case{"click, allowed", Way::click, false},
                          Case{"Enter, refused", Way::enter, true}, Case{"click, refused", Way::click, true}})
        check(c);
}

// Every settings section opens with Enter as with Space, and Tab reaches every control of each.
TEST_F(KeyboardWalk, SettingsSectionsOpenWithEnterAndEveryControlIsReached)
{
    Rig rig;
    SettingsView window(rig.env());
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList missed;
    for (SettingsSection section : SettingsSections::all) {
        SettingsSidebarRow* row = nullptr;
        for (SettingsSidebarRow* r : window.findChildren<SettingsSidebarRow*>())
            if (r->section() == section && r->isVisible()) row = r;
        ASSERT_NE(row, nullptr) << SettingsSections::rawValue(section).toStdString();
        ASSERT_TRUE(tabTo(&window, row)) << SettingsSections::rawValue(section).toStdString();
        QTest::keyClick(row, Qt::Key_Return);
        dashboard_rig::settle();
        EXPECT_EQ(window.selectedSection(), section) << SettingsSections::rawValue(section).toStdString();
        missed << unreached(&window, SettingsSections::rawValue(section));
    }
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QLatin1Char('\n')).toStdString();
}

// The History tab's list takes the keyboard and the arrows move along its rows, each spoken.
TEST_F(KeyboardWalk, TheHistoryRowsAreWalkedWithTheKeyboard)
{
    dashboard_rig::Rig rig;
    for (const QString& target : {QStringLiteral("npm cache"), QStringLiteral("pip cache")})
        rig.monitor.logAction(ActionRecord::make(ActionRecord::ActionType::cacheCleared, target,
                                                 QStringLiteral("Freed 12 MB"), rig.clock.now(), false));
    DetailedView dashboard(rig.env());
    dashboard.resize(DetailedView::defaultWindowSize);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    dashboard.selectTab(DashboardTab::history);
    dashboard_rig::settle();
    auto* list = dashboard.tabView()->findChild<QAbstractItemView*>(QStringLiteral("historyList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 2; }));
    ASSERT_TRUE(tabTo(&dashboard, list)) << "focus policy " << list->focusPolicy() << ", focus on "
                                         << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString() : "none");
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(list->currentIndex().isValid());
    const QString spoken = list->currentIndex().data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Freed 12 MB"))) << spoken.toStdString();
    EXPECT_EQ(list->currentIndex().row(), 1);
}

// Tab reaches every control of the dashboard's tabs, the HUD and the chat.
TEST_F(KeyboardWalk, EveryControlOfTheOtherWindowsIsReached)
{
    dashboard_rig::Rig rig;
    DetailedView dashboard(rig.env());
    dashboard.resize(DetailedView::defaultWindowSize);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    QStringList missed;
    for (DashboardTab tab : DashboardTabs::all) {
        dashboard.selectTab(tab);
        missed << unreached(&dashboard, DashboardTabs::rawValue(tab));
    }
    HUDRig hud;
    missed << unreached(&hud.show(), QStringLiteral("HUD"));
    ChatRig chat;
    missed << unreached(chat.view.get(), QStringLiteral("chat"));
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QLatin1Char('\n')).toStdString();
}

// The HUD opened and activated rings no control (nor the whole panel) until the keyboard is used:
// Tab then rings its first control, inside the panel.
TEST_F(KeyboardWalk, TheHUDOpensWithNothingRingedAndTabRingsItsFirstControl)
{
    HUDRig hud;
    DesktopHUDController controller(DesktopHUDDeps{.defaults = hud.rig.defaults, .makeContent = [&](std::function<void()>) {
                                                       return static_cast<QWidget*>(new HUDWidgetView(hud.deps()));
                                                   }});
    FocusRingFollower ring(hud.rig.themes);
    controller.show();
    controller.panel()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.panel()));
    dashboard_rig::settle();
    const auto focused = [] {
        return QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString() : std::string("none");
    };
    EXPECT_EQ(ring.ringed(), nullptr) << focused();

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : controller.panel(), Qt::Key_Tab);
    dashboard_rig::settle();
    QWidget* first = ring.ringed();
    ASSERT_NE(first, nullptr) << focused();
    EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(first)) << focused();
    EXPECT_LT(first->width() * first->height(), controller.panel()->width() * controller.panel()->height() / 4) << focused();
}

// Ctrl+Shift+H from another window gives the HUD the keyboard, its field first; Esc gives it
// back. While the Snooze Guard lockout is up the shortcut does nothing.
TEST_F(KeyboardWalk, AShortcutBringsTheKeyboardToTheHUDAndEscReturnsIt)
{
    HUDRig hud;
    DesktopHUDController controller(DesktopHUDDeps{.defaults = hud.rig.defaults, .makeContent = [&](std::function<void()>) {
                                                       return static_cast<QWidget*>(new HUDWidgetView(hud.deps()));
                                                   }});
    bool locked = false;
    QuitShortcut shortcuts([] {}, [&] { return locked; });
    shortcuts.add(QuitShortcut::hudSequence, [&] { controller.takeKeyboard(); });

    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    field->setFocus();

    locked = true;
    QTest::keySequence(field, QuitShortcut::hudSequence);
    dashboard_rig::settle();
    EXPECT_FALSE(controller.isPanelVisible()) << "the shortcut acted behind the lockout";

    locked = false;
    QTest::keySequence(field, QuitShortcut::hudSequence);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isPanelVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.panel()));
    auto* hudField = controller.panel()->findChild<QLineEdit*>(QStringLiteral("hudChatField"));
    ASSERT_NE(hudField, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == hudField; }));
    // Tab moves on to the HUD's buttons.
    QTest::keyClick(hudField, Qt::Key_Tab);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
        << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString() : std::string("none"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(controller.isPanelVisible()) << "Esc gives the keyboard back; it does not close the HUD";
}

// A page that reads its state again builds its rows anew under the user: the control that had the
// keyboard is given back, as the same control of the new rows (the third row's button stays the
// third's), both when something else changed the store and when the key press removed its own row.
TEST_F(KeyboardWalk, APageBuiltAgainKeepsTheKeyboardOnTheSameControl)
{
    Rig rig;
    SettingsView window(rig.env());
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectSection(SettingsSection::processes);
    dashboard_rig::settle();
    const auto removeButtons = [&] {
        QList<QWidget*> found;
        for (QWidget* w : controls(&window))
            if (w->objectName() == QLatin1String("removeProtectedProcess")) found << w;
        return found;
    };
    QList<QWidget*> before = removeButtons();
    ASSERT_GE(before.size(), 4) << "the default list has rows to remove";
    ASSERT_TRUE(tabTo(&window, before[2]));
    const QString third = before[2]->accessibleName();
    const QPointer<QWidget> old = before[2];

    // Another setting changes: every binding of the page is read again, its rows built anew.
    rig.base.settings.setCpuThreshold(rig.base.settings.cpuThreshold() + 1);
    dashboard_rig::settle();
    EXPECT_TRUE(old.isNull() || !old->isVisible()) << "the rows were not built again: the test shows nothing";
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr) << "the keyboard went nowhere";
    EXPECT_EQ(now->accessibleName(), third) << "the keyboard moved to " << describe(now).toStdString();
    EXPECT_TRUE(window.isAncestorOf(now));

    // Space removes that row: the keyboard stays at the third row, now the next process's.
    const QList<QWidget*> shown = removeButtons();
    ASSERT_GE(shown.size(), 4);
    const QString fourth = shown[3]->accessibleName();
    QTest::keyClick(now, Qt::Key_Space);
    dashboard_rig::settle();
    now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr) << "the keyboard went nowhere";
    EXPECT_EQ(now->accessibleName(), fourth) << "the keyboard moved to " << describe(now).toStdString();
    EXPECT_EQ(removeButtons().size(), shown.size() - 1) << "the row was not removed";
}
