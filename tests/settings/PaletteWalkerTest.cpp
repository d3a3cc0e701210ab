// Every text of every view reads in every palette: the widget tree of each view is walked and
// every visible label, button and drawn text is read back from the pixels of the shown window,
// its ink measured against what lies behind it (4.5:1 under 18 px, 3:1 from 18 px up).
#include "SettingsRig.h"

#include "../ui/HUDRig.h"
#include "core/MainLoopWatchdog.h"
#include "guards/TavrilonWatcher.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/TextView.h"
#include "ui/settings/TavrilonWatcherSettingsPanel.h"
#include "ui/shell/HUDWidgetView.h"
#include "support/InkContrast.h"
#include "ui/theme/Contrast.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace settings_rig;

namespace {

QString textOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->pixmap().isNull() ? label->text() : QString();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* view = qobject_cast<const TextView*>(w)) return view->text();
    return {};
}

// Every text below `top` that shows now: its words, and how far its ink stands out.
struct Reading {
    QString where;
    double ratio;
    double needed;
};

QList<Reading> readTexts(QWidget* top, const QString& surface)
{
    dashboard_rig::settle();
    const QImage shot = top->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    QList<Reading> out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        const QString text = textOf(w).trimmed();
        if (text.isEmpty() || !w->isVisible() || !w->isEnabled()) continue;
        // Only the part a scroll area or a parent lets show.
        const QRect shown = w->visibleRegion().boundingRect();
        if (shown.width() < 4 || shown.height() < 4) continue;
        const QRect inTop(w->mapTo(top, shown.topLeft()), shown.size());
        const QRect r(QPoint(qRound(inTop.x() * dpr), qRound(inTop.y() * dpr)),
                      QSize(qRound(inTop.width() * dpr), qRound(inTop.height() * dpr)));
        const double needed = QFontInfo(w->font()).pixelSize() >= 18 ? 3.0 : 4.5;
        out << Reading{surface + QStringLiteral(" \u203A ") + QString::fromLatin1(w->metaObject()->className()) +
                           QStringLiteral(" \u201C") + text.left(40) + QStringLiteral("\u201D"),
                       // A text outside the grab (scrolled away) is not measured here.
                       inkContrast(shot, r).value_or(21), needed};
    }
    return out;
}

// The failures among `readings`, one line each, for a palette.
QStringList unreadable(const QList<Reading>& readings)
{
    QStringList out;
    for (const Reading& r : readings)
        if (r.ratio < r.needed)
            out << r.where + QStringLiteral(" %1:1 < %2:1").arg(r.ratio, 0, 'f', 2).arg(r.needed, 0, 'f', 1);
    return out;
}

struct Views {
    Rig rig;
    TavrilonWatcher watcher{{.settings = rig.base.settings,
                             .scheduler = rig.base.scheduler,
                             .clock = rig.base.clock,
                             .askModel = [](const QString&, std::function<void(std::optional<QString>)> done) {
                                 done(std::nullopt);
                             }}};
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
};

}  // namespace

// One palette per test: every view in it.
// Each view's first picture in a palette (its glows blurred, every page built) under the
// sanitizers takes longer than the main-loop watchdog allows a user's event; walking every page
// of every view at once is no user's path, and the views' speed is watched elsewhere.
class PaletteWalker : public testing::TestWithParam<QString> {
protected:
    void SetUp() override { MainLoopWatchdog::instance().setBoundMs(std::max(m_bound, 2000)); }
    void TearDown() override { MainLoopWatchdog::instance().setBoundMs(m_bound); }
    const PaletteTheme& palette() const { return *PaletteTheme::find(GetParam()); }

private:
    int m_bound = MainLoopWatchdog::instance().boundMs();
};

// Every settings section in the settings window and in the dashboard's Settings tab.
TEST_P(PaletteWalker, EverySettingsSectionReads)
{
    Views v;
    v.rig.base.themes.setCurrent(palette());
    SettingsView window(v.settingsEnv);
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DetailedView dashboard(v.dashboardEnv);
    dashboard.resize(DetailedView::defaultWindowSize.width(), 1400);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    dashboard.selectTab(DashboardTab::settings);
    auto* tab = qobject_cast<SettingsView*>(dashboard.tabView());
    ASSERT_NE(tab, nullptr);

    QStringList failures;
    int measured = 0;
    for (SettingsSection section : SettingsSections::all) {
        const QString name = palette().id + QStringLiteral(" \u203A ") + SettingsSections::rawValue(section);
        window.selectSection(section);
        tab->selectSection(section);
        for (const auto& [top, where] : {std::pair<QWidget*, QString>{&window, name + QStringLiteral(" (window)")},
                                         std::pair<QWidget*, QString>{&dashboard, name + QStringLiteral(" (tab)")}}) {
            const QList<Reading> readings = readTexts(top, where);
            measured += int(readings.size());
            failures << unreadable(readings);
        }
    }
    EXPECT_GT(measured, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " unreadable:\n" << failures.join(QLatin1Char('\n')).toStdString();
}

// Every dashboard tab.
TEST_P(PaletteWalker, EveryDashboardTabReads)
{
    Views v;
    Sample sample;
    sample.snapshot.cpuUsage = 37;
    sample.snapshot.memoryUsed = 11.2;
    sample.snapshot.memoryTotal = 16;
    sample.snapshot.memoryPressure = 64;
    sample.snapshot.diskTotal = 512ULL << 30;
    sample.snapshot.diskUsed = 300ULL << 30;
    sample.snapshot.cpuTempC = 71;
    ProcessInfoItem p;
    p.pid = 4242;
    p.name = QStringLiteral("firefox");
    p.cpuUsage = 55;
    p.memoryMB = 2400;
    sample.snapshot.topProcesses = {p};
    sample.health.score = 62;  // "Fair", the word once drawn in a fixed yellow
    v.rig.base.monitor.applySample(sample);
    DetailedView dashboard(v.dashboardEnv);
    dashboard.resize(DetailedView::defaultWindowSize.width(), 1200);
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    // Chosen while the window shows, as a user does.
    v.rig.base.themes.setCurrent(palette());

    QStringList failures;
    int measured = 0;
    for (DashboardTab tab : DashboardTabs::all) {
        dashboard.selectTab(tab);
        const QList<Reading> readings =
            readTexts(&dashboard, palette().id + QStringLiteral(" \u203A ") + DashboardTabs::rawValue(tab));
        measured += int(readings.size());
        failures << unreadable(readings);
    }
    EXPECT_GT(measured, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " unreadable:\n" << failures.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(AllPalettes, PaletteWalker, testing::ValuesIn([] {
                             std::vector<QString> ids;
                             for (const PaletteTheme& t : PaletteTheme::all()) ids.push_back(t.id);
                             return ids;
                         }()),
                         [](const testing::TestParamInfo<QString>& info) {
                             return QString(info.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// The walker itself: a label turned white on a light palette is found.
TEST(PaletteWalkerCheck, AWhiteLabelOnALightPaletteIsFound)
{
    Views v;
    v.rig.base.themes.setCurrent(PaletteTheme::daylight());
    SettingsView window(v.settingsEnv);
    window.resize(900, 1400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.selectSection(SettingsSection::permissions);
    ASSERT_TRUE(unreadable(readTexts(&window, QStringLiteral("before"))).isEmpty());
    QLabel* title = nullptr;
    for (QLabel* l : window.page()->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Permissions") && l->isVisible()) title = l;
    ASSERT_NE(title, nullptr);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    const QStringList found = unreadable(readTexts(&window, QStringLiteral("after")));
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("\u201CPermissions\u201D"))) << found[0].toStdString();
}
