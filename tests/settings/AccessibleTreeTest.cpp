// What a screen reader finds in every window: the accessible tree is walked in-process, the way
// the desktop's accessibility bus asks for it, and every object that shows must say something.
#include "AnnouncementRecorder.h"
#include "ViewsRig.h"

#include "../ui/ChatTestRig.h"
#include "../ui/HUDRig.h"
#include "../ui/snooze/SnoozeRig.h"
#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "core/Paths.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/DiskCleanerView.h"
#include "ui/dashboard/HealthRing.h"
#include "ui/dashboard/HistoryChartCard.h"
#include "ui/dashboard/OverviewTab.h"
#include "ui/dashboard/ScoreBar.h"
#include "ui/dashboard/LinearGauge.h"
#include "ui/dashboard/StatusCards.h"
#include "ui/recovery/RecoveryView.h"
#include "support/FixtureTree.h"
#include "support/AccessibleRig.h"
#include "support/RoomyDisk.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/TavrilonModePicker.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <typeinfo>

using namespace settings_rig;

namespace {

QString roleName(QAccessible::Role role)
{
    const QMetaEnum e = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = e.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

bool isMeasure(QAccessible::Role role)
{
    return role == QAccessible::ProgressBar || role == QAccessible::Slider || role == QAccessible::Dial ||
           role == QAccessible::SpinBox;
}

// What a reader would stop on and find nothing to say about, below `iface`.
void walk(QAccessibleInterface* iface, const QString& path, QStringList& out, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 80) return;
    if (iface->state().invisible) return;
    const QString name = iface->text(QAccessible::Name).trimmed();
    QString cls = iface->object() ? QString::fromLatin1(iface->object()->metaObject()->className()) : QString();
    // A class of its own without the meta-object macro shows as QWidget: say which it is.
    if (cls == QLatin1String("QWidget") && typeid(*iface->object()) != typeid(QWidget))
        cls += QLatin1Char(' ') + QString::fromLatin1(typeid(*iface->object()).name());
    const QString here = path + QStringLiteral(" \u203A ") + roleName(iface->role()) + QLatin1Char('(') + cls +
                         QLatin1Char(')') + (name.isEmpty() ? QString() : QStringLiteral(" \u201C") + name.left(40) + QStringLiteral("\u201D"));
    const QRect r = iface->rect();
    QAccessibleValueInterface* value = iface->valueInterface();
    if (iface->childCount() == 0 && r.width() > 0 && r.height() > 0) {
        const bool says = !name.isEmpty() || !iface->text(QAccessible::Value).trimmed().isEmpty() || value;
        if (!says && (iface->role() == QAccessible::Client || iface->role() == QAccessible::Whitespace))
            out << here + QStringLiteral(": unnamed filler");
        else if (!says && r.width() >= 16 && r.height() >= 16)
            out << here + QStringLiteral(": no name, text or value");
    }
    if (isMeasure(iface->role()) || (value && iface->role() == QAccessible::StaticText)) {
        if (!value) out << here + QStringLiteral(": a measure without a value");
        else if (!(value->maximumValue().toDouble() > value->minimumValue().toDouble()))
            out << here + QStringLiteral(": a measure without a range");
    }
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), here, out, depth + 1);
}

QStringList unread(QWidget* top, const QString& surface)
{
    dashboard_rig::settle();
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(top), surface, out);
    return out;
}

QAccessibleInterface* find(QWidget* top, const std::function<bool(QAccessibleInterface*)>& match)
{
    for (QAccessibleInterface* i : showingInterfaces(top))
        if (match(i)) return i;
    return nullptr;
}

// A machine at work, an hour into monitoring: history in both charts, a named top process, a
// warm processor, an action in the history.
void publishBusyMachine(dashboard_rig::Rig& rig)
{
    for (int i = 0; i < 12; ++i) rig.publishSample(20 + 3 * i, 50 + i, 70);
    Sample sample;
    sample.snapshot = rig.monitor.currentSnapshot();
    sample.snapshot.cpuUsage = 37;
    sample.snapshot.memoryUsed = 11.2;
    sample.snapshot.memoryTotal = 16;
    sample.snapshot.memoryPressure = 64;
    sample.snapshot.diskTotal = 512ULL << 30;
    sample.snapshot.diskUsed = 300ULL << 30;
    sample.snapshot.cpuTempC = 71;
    sample.snapshot.thermalState = ThermalLevel::fair;
    ProcessInfoItem p;
    p.pid = 4242;
    p.name = QStringLiteral("firefox");
    p.cpuUsage = 55;
    p.memoryMB = 2400;
    sample.snapshot.topProcesses = {p};
    sample.health = rig.monitor.currentHealth();
    sample.health.score = 70;
    sample.cpu = 37;
    sample.memoryPressure = 64;
    rig.monitor.applySample(sample);
    rig.monitor.logAction(ActionRecord::make(ActionRecord::ActionType::cacheCleared, QStringLiteral("npm cache"),
                                             QStringLiteral("Freed 12 MB"), rig.clock.now(), false));
}

constexpr qint64 MiB = 1024 * 1024;

void makeFile(const QString& path, qint64 bytes) { writeFixtureFile(path, QByteArray(int(bytes), 'x')); }

// Three caches in the private home, scanned by the real cleaner.
void scanCaches(DiskCleanerView& view, DiskCleaner& cleaner)
{
    makeFile(Paths::home() + QStringLiteral("/.npm/_cacache/a.bin"), 6 * MiB);
    makeFile(Paths::home() + QStringLiteral("/.cache/yarn/b.bin"), 4 * MiB);
    makeFile(Paths::cacheHome() + QStringLiteral("/pip/c.bin"), 3 * MiB);
    view.startScan(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned() && !cleaner.isScanning(); }, 10000));
    dashboard_rig::settle();
    ASSERT_GE(view.rows().size(), 3);
}

class AccessibleTree : public AccessibleViewsTest {};

}  // namespace

TEST(AccessibleText, SaysTheFiguresInWords)
{
    EXPECT_EQ(AccessibleText::healthName(70), QStringLiteral("Health 70 of 100, Fair"));
    EXPECT_EQ(AccessibleText::percentName(QStringLiteral("CPU"), 12.4), QStringLiteral("CPU 12 percent"));
    // A part score is a score, not a usage: a processor flat out scores low.
    EXPECT_EQ(AccessibleText::scoreName(QStringLiteral("CPU"), 3), QStringLiteral("CPU score 3 of 100"));
    struct Case {
        QList<QPointF> points;
        QString want;
    };
    for (const Case& c : {
             Case{{}, QStringLiteral("Collecting data")},
             Case{{{0, 40}}, QStringLiteral("Collecting data")},
             Case{{{0, 40}, {10'000, 5}, {20'000, 12}},
                  QStringLiteral("Latest 12 percent, lowest 5 percent, highest 40 percent over the last 20 seconds")},
             Case{{{0, 30}, {300'000, 31}, {600'000, 30.6}},
                  QStringLiteral("Latest 31 percent, lowest 30 percent, highest 31 percent over the last 10 minutes")},
         })
        EXPECT_EQ(AccessibleText::chartDescription(c.points), c.want);
}

// Every window and view, with data in it: no showing object a reader would stop on in silence.
TEST_F(AccessibleTree, EveryShowingObjectSaysSomething)
{
    Views v;
    publishBusyMachine(v.rig.base);
    QStringList failures;

    DetailedView dashboard(v.withDiskTab());
    dashboard.resize(DetailedView::defaultWindowSize);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    for (DashboardTab tab : DashboardTabs::all) {
        dashboard.selectTab(tab);
        if (tab == DashboardTab::disk) {
            auto* disk = qobject_cast<DiskCleanerView*>(dashboard.tabView());
            ASSERT_NE(disk, nullptr);
            scanCaches(*disk, v.cleaner);
        }
        failures << unread(&dashboard, DashboardTabs::rawValue(tab));
    }

    SettingsView settings(v.settingsEnv);
    settings.resize(900, 1400);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    for (SettingsSection section : SettingsSections::all) {
        settings.selectSection(section);
        failures << unread(&settings, QStringLiteral("Settings \u203A ") + SettingsSections::rawValue(section));
    }

    HUDRig hud;
    publishBusyMachine(hud.rig);
    failures << unread(&hud.show(), QStringLiteral("HUD"));

    MenuReadoutParts readoutParts{v.rig.base};
    PopoverWindow shownPopover{readoutParts};
    QWidget& popover = shownPopover.window;
    Accessibility::exposePopup(&popover);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    failures << unread(&popover, QStringLiteral("popover"));
    // Qt leaves popups out of the application's children; this one is listed while it shows.
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    QAccessibleInterface* popoverIface = QAccessible::queryAccessibleInterface(&popover);
    const auto listed = [&] {
        for (int i = 0; i < app->childCount(); ++i)
            if (app->child(i) == popoverIface) return app->indexOfChild(popoverIface) == i;
        return false;
    };
    EXPECT_TRUE(listed()) << "the open popover is not among the application's accessible children";
    popover.hide();
    EXPECT_FALSE(listed()) << "the closed popover is still listed";

    ManualClock clock{QDateTime::currentDateTimeUtc()};
    WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
    WorkRecovery recovery{store.snapshotsRoot(), clock};
    const QString file = Paths::home() + QStringLiteral("/Documents/notes.txt");
    for (int revision = 0; revision < 2; ++revision) {
        clock.advance(std::chrono::seconds(31));
        makeFile(file, 10 + revision);
        ASSERT_TRUE(store.snapshotFile(file, 3, 1 << 30, 30));
    }
    RecoveryView recoveryView(
        RecoveryView::Deps{.recovery = recovery, .clock = clock, .themes = v.rig.base.themes, .settings = v.rig.base.settings, .revealFile = {}});
    recoveryView.resize(900, 600);
    recoveryView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recoveryView));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recoveryView.isBusy() && !recoveryView.revisions().isEmpty(); }, 10000));
    failures << unread(&recoveryView, QStringLiteral("recovery"));

    ChatRig chat;
    chat.type(QStringLiteral("status"));
    failures << unread(chat.view.get(), QStringLiteral("chat"));

    ScriptedCoach coach;
    AlertRig alert(coach);
    alert.window->show(QStringLiteral("Drowsiness detected \u2014 Eyes closed"), 3);
    ASSERT_TRUE(alert.window->window() && alert.window->window()->isVisible());
    failures << unread(alert.window->window(), QStringLiteral("alert"));

    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " silent:\n" << failures.join(QLatin1Char('\n')).toStdString();
}

// The Overview's figures as a reader gets them: the ring and the bars with value and range, the
// charts named and described, the cards named by their titles.
TEST_F(AccessibleTree, TheOverviewReadsItsFigures)
{
    dashboard_rig::Rig rig;
    publishBusyMachine(rig);
    OverviewTab overview(rig.env());
    overview.resize(1000, 800);
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    dashboard_rig::settle();

    QAccessibleInterface* ring = QAccessible::queryAccessibleInterface(overview.healthRing());
    EXPECT_EQ(ring->text(QAccessible::Name), QStringLiteral("Health 70 of 100, Fair"));
    ASSERT_NE(ring->valueInterface(), nullptr);
    EXPECT_EQ(ring->valueInterface()->currentValue().toInt(), 70);
    EXPECT_EQ(ring->valueInterface()->maximumValue().toInt(), 100);

    const QString cpuBar = AccessibleText::scoreName(QStringLiteral("CPU"), overview.scoreBars()[0]->score());
    EXPECT_NE(find(&overview, [&](QAccessibleInterface* i) { return i->text(QAccessible::Name) == cpuBar; }), nullptr)
        << cpuBar.toStdString();

    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(overview.cpuChart());
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(chart->text(QAccessible::Name), overview.cpuChart()->title());
    EXPECT_TRUE(chart->text(QAccessible::Description).startsWith(QStringLiteral("Latest 37 percent, lowest 20 percent")))
        << chart->text(QAccessible::Description).toStdString();

    for (const QString& title : {QStringLiteral("DISK"), QStringLiteral("THERMAL"), QStringLiteral("TOP PROCESS"),
                                 QStringLiteral("NETWORK")})
        EXPECT_NE(find(&overview,
                       [&](QAccessibleInterface* i) {
                           return i->role() == QAccessible::Grouping && i->text(QAccessible::Name) == title;
                       }),
                  nullptr)
            << title.toStdString();
    EXPECT_NE(find(&overview, [](QAccessibleInterface* i) { return i->text(QAccessible::Name) == QStringLiteral("firefox"); }),
              nullptr);
}

// A new sample moves the ring's value once, with one event; a hidden window says nothing.
TEST_F(AccessibleTree, ASampleIsAnnouncedOnce)
{
    dashboard_rig::Rig rig;
    publishBusyMachine(rig);
    OverviewTab overview(rig.env());
    overview.resize(1000, 800);
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    dashboard_rig::settle();
    AnnouncementRecorder heard;
    HealthRing* ring = overview.healthRing();

    heard.clear();
    rig.publishSample(40, 60, 55);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->score() == 55; }));
    dashboard_rig::settle();
    const auto values = heard.of(ring, QAccessible::ValueChanged);
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].value.toInt(), 55);
    // The event reaches a reader with the figure's name beside it.
    EXPECT_EQ(values[0].name, QStringLiteral("Health 55 of 100, Fair"));
    EXPECT_EQ(heard.of(ring, QAccessible::NameChanged).size(), 1);

    // The same score again says nothing new.
    heard.clear();
    rig.publishSample(41, 61, 55);
    dashboard_rig::settle();
    EXPECT_TRUE(heard.of(ring, QAccessible::ValueChanged).isEmpty());

    overview.hide();
    heard.clear();
    rig.publishSample(42, 62, 90);
    dashboard_rig::settle();
    EXPECT_TRUE(heard.of(ring, QAccessible::ValueChanged).isEmpty()) << "announced while hidden";

    // A ring given a score while its window is hidden says nothing, whoever gives it.
    heard.clear();
    ring->setScore(20);
    dashboard_rig::settle();
    EXPECT_TRUE(heard.of(ring, QAccessible::ValueChanged).isEmpty()) << "a hidden ring announced its score";
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    ring->setScore(30);
    dashboard_rig::settle();
    EXPECT_EQ(heard.of(ring, QAccessible::ValueChanged).size(), 1);
}

// The HUD's gauges and the popover's readout, which change with every sample: a new figure is
// heard once (the readout's text is read once the snapshot and then the health have arrived),
// the same figure not at all, and nothing while the window is hidden.
TEST_F(AccessibleTree, TheHUDAndThePopoverAnnounceEachSampleOnce)
{
    HUDRig hud;
    publishBusyMachine(hud.rig);
    dashboard_rig::Rig& rig = hud.rig;
    // CPU, memory used of 16 GB, health.
    const auto publish = [&rig](double cpu, double usedGB, int64_t score) {
        Sample sample;
        sample.snapshot = rig.monitor.currentSnapshot();
        sample.snapshot.cpuUsage = cpu;
        sample.snapshot.memoryUsed = usedGB;
        sample.snapshot.memoryTotal = 16;
        sample.health = rig.monitor.currentHealth();
        sample.health.score = score;
        sample.cpu = cpu;
        rig.monitor.applySample(sample);
        rig.clock.advance(std::chrono::seconds(10));
        dashboard_rig::settle();
    };
    AnnouncementRecorder heard;
    const auto events = [&heard](QObject* view, QAccessible::Event type) {
        QList<QVariant> out;
        for (const AnnouncementRecorder::Event& e : heard.of(view, type))
            out << (type == QAccessible::NameChanged ? QVariant(e.name) : e.value);
        return out;
    };

    HUDWidgetView& panel = hud.show();
    HexGauge* cpu = nullptr;
    HexGauge* memory = nullptr;
    for (HexGauge* g : panel.findChildren<HexGauge*>())
        (g->accessibleName() == QStringLiteral("CPU") ? cpu : memory) = g;
    ASSERT_TRUE(cpu && memory);
    dashboard_rig::settle();
    heard.clear();
    publish(48, 12, 64);
    for (const auto& [gauge, want] : {std::pair{cpu, 48.0}, std::pair{memory, 75.0}}) {
        const QList<QVariant> values = events(gauge, QAccessible::ValueChanged);
        ASSERT_EQ(values.size(), 1) << gauge->accessibleName().toStdString();
        EXPECT_NEAR(values[0].toDouble(), want, 1e-9) << gauge->accessibleName().toStdString();
    }
    EXPECT_EQ(events(cpu, QAccessible::NameChanged).size(), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cpu)->text(QAccessible::Name), QStringLiteral("CPU 48 percent"));
    heard.clear();
    publish(48, 12, 64);
    EXPECT_TRUE(events(cpu, QAccessible::ValueChanged).isEmpty()) << "the same figure was announced again";
    EXPECT_TRUE(events(memory, QAccessible::ValueChanged).isEmpty()) << "the same figure was announced again";
    panel.hide();
    heard.clear();
    publish(90, 15, 30);
    cpu->setValue(0.2);
    dashboard_rig::settle();
    EXPECT_TRUE(events(cpu, QAccessible::ValueChanged).isEmpty()) << "a hidden gauge announced its figure";
    EXPECT_TRUE(events(memory, QAccessible::ValueChanged).isEmpty()) << "a hidden gauge announced its figure";

    MenuReadoutParts readoutParts{rig};
    PopoverWindow shownPopover{readoutParts};
    QWidget& popover = shownPopover.window;
    MenuReadoutView* readout = shownPopover.readout;
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    auto* figures = readout->findChild<QWidget*>(QStringLiteral("popoverReadout"));
    ASSERT_NE(figures, nullptr);
    publish(20, 8, 80);
    heard.clear();
    // Good to Poor: the snapshot and the health come in two signals.
    publish(35, 9, 40);
    QStringList readouts;
    for (const QVariant& name : events(figures, QAccessible::NameChanged)) readouts << name.toString();
    EXPECT_EQ(readouts, QStringList{readout->readoutText()});
    EXPECT_TRUE(readout->readoutText().contains(QStringLiteral("Poor"))) << readout->readoutText().toStdString();
    heard.clear();
    publish(35, 9, 40);
    EXPECT_TRUE(events(figures, QAccessible::NameChanged).isEmpty()) << "the same readout was announced again";
    popover.hide();
    heard.clear();
    publish(60, 10, 50);
    EXPECT_TRUE(events(figures, QAccessible::NameChanged).isEmpty()) << "the hidden popover announced its readout";
}

// A reading is read by its name, which says what it measures with the figure: a label to a reader.
// As a progress bar a screen reader would speak its every change unasked, by the value alone
// ("28 percent."), and read a score as a percentage.
TEST_F(AccessibleTree, EveryReadingIsReadByItsNameAndFigure)
{
    HUDRig hud;
    publishBusyMachine(hud.rig);
    OverviewTab overview(hud.rig.env());
    overview.resize(1000, 800);
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    HUDWidgetView& panel = hud.show();
    dashboard_rig::settle();
    HexGauge* cpu = nullptr;
    for (HexGauge* g : panel.findChildren<HexGauge*>())
        if (g->accessibleName() == QStringLiteral("CPU")) cpu = g;
    ASSERT_NE(cpu, nullptr);

    struct Row {
        const char* what;
        QWidget* view;
        QString starts;  // what the name starts with: what is measured
    };
    const QList<Row> rows{
        {"health ring", overview.healthRing(), QStringLiteral("Health 70 of 100, Fair")},
        {"CPU part score", overview.scoreBars().value(0), QStringLiteral("CPU score ")},
        {"disk gauge", overview.diskCard()->gauge(), QStringLiteral("Disk ")},
        {"HUD CPU gauge", cpu, QStringLiteral("CPU ")},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.view, nullptr) << row.what;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row.view);
        EXPECT_EQ(iface->role(), QAccessible::StaticText) << row.what << " reads as " << roleName(iface->role()).toStdString();
        const QString name = iface->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(row.starts, Qt::CaseInsensitive)) << row.what << ": \"" << name.toStdString() << "\"";
        // The figure is in the name, the value holds it too for whoever asks.
        ASSERT_NE(iface->valueInterface(), nullptr) << row.what;
        const QString figure = QString::number(qRound(iface->valueInterface()->currentValue().toDouble()));
        EXPECT_TRUE(name.contains(figure)) << row.what << ": \"" << name.toStdString() << "\" without " << figure.toStdString();
    }
    QStringList bars;
    for (QWidget* top : {static_cast<QWidget*>(&overview), panel.window()})
        for (QAccessibleInterface* i : showingInterfaces(top))
            if (i->role() == QAccessible::ProgressBar) bars << i->text(QAccessible::Name);
    EXPECT_TRUE(bars.isEmpty()) << "read as progress bars: " << bars.join(QStringLiteral(", ")).toStdString();
}

// The walker itself: a painted view without a name, and a measure without its range, are found.
TEST(AccessibleTreeCheck, ASilentViewIsFound)
{
    Accessibility::install();
    struct Painted : QWidget {
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
    };
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* silent = new Painted;
    silent->setFixedSize(40, 40);
    layout->addWidget(silent);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QStringList found = unread(&top, QStringLiteral("top"));
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("unnamed filler"))) << found[0].toStdString();
    silent->setAccessibleName(QStringLiteral("Swatch"));
    found = unread(&top, QStringLiteral("top"));
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// Names read as they are written: a section's "&" is no mnemonic (it took Alt+Space and was
// dropped from the name), and a switch is named by its label.
TEST_F(AccessibleTree, NamesReadAsWritten)
{
    Rig rig;
    SettingsView window(rig.env());
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QList<SettingsSidebarRow*> rows = window.findChildren<SettingsSidebarRow*>();
    ASSERT_FALSE(rows.isEmpty());
    for (SettingsSidebarRow* row : rows) {
        const QString title = SettingsSections::rawValue(row->section());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), title);
        EXPECT_TRUE(row->shortcut().isEmpty()) << title.toStdString() << " takes " << row->shortcut().toString().toStdString();
    }
    window.selectSection(SettingsSection::profiles);
    dashboard_rig::settle();
    auto* autoSwitch = window.findChild<QWidget*>(QStringLiteral("veltranmoor_auto_switch"));
    ASSERT_NE(autoSwitch, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(autoSwitch)->text(QAccessible::Name), QStringLiteral("Auto-Switch Profiles"));
}
