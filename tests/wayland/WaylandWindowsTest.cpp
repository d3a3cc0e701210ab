// The application on a Wayland desktop: weston places every window itself and draws a panel it
// tells no client about; the application's windows draw their own decorations. Each window,
// decorations included, must fit the output less the room kept for such a panel, and fit it
// again when the output shrinks; the HUD must
// open in front of the dashboard; and a minimised dashboard, which a Wayland client is never told
// about and cannot raise, must come back from the HUD's Dashboard button and from a second start.
// Under a tiling compositor with a bar (sway and swaybar) the tray's popover floats at its
// content's size, off the bar.
#include "SwaySession.h"
#include "WaylandClient.h"
#include "WestonSession.h"

#include "ui/WaylandFit.h"
#include "ui/shell/DesktopHUDController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

namespace {

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

std::string text(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()).toStdString(); }

constexpr int appTimeoutMs = 120000;

// A user who has answered the first start's sharing question (it would hold every other window
// behind it), with `extra` settings.
void prepareHome(const QTemporaryDir& home, const QString& extra = {})
{
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config/Veltranmoor")));
    QFile settings(home.path() + QStringLiteral("/.config/Veltranmoor/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("{\"telemetryConsentDecided\": true%1}").arg(extra).toUtf8());
}

// The real application, as a user on this desktop starts it.
class App {
public:
    App(const WestonSession& weston, const QTemporaryDir& home, const QString& state = {})
        : App(weston.clientEnvironment(home), state)
    {
    }

    App(QProcessEnvironment env, const QString& state)
    {
        if (!state.isEmpty()) env.insert(QStringLiteral("VELTRANMOOR_TEST_STATE"), state);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VELTRANMOOR_BINARY), {});
    }

    ~App()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        ::kill(m_process.processId(), SIGTERM);
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    bool waitFor(const QByteArray& line)
    {
        return waitUntil([&] { return output().contains(line) || m_process.state() == QProcess::NotRunning; },
                         appTimeoutMs) &&
               output().contains(line);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A second start of the application with the same user and settings: it hands its request to the
// running one and leaves. Its exit code, and what it said.
std::pair<int, std::string> secondStart(const WestonSession& weston, const QTemporaryDir& home)
{
    return runApplicationToEnd(weston.clientEnvironment(home), appTimeoutMs);
}

// The compositor's views, one a line, for failure messages.
std::string scene(const WestonSession& weston)
{
    std::string lines;
    for (const WestonSession::View& v : weston.views())
        lines += "  " + v.layer.toStdString() + " #" + std::to_string(v.order) + " " + v.role.toStdString() + " '" +
                 v.title.toStdString() + "' " + text(v.rect) + "\n";
    return lines;
}

#define START_WESTON(weston)                                                            \
    if (const QString why = WestonSession::missing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString(); \
    WestonSession weston;                                                               \
    ASSERT_TRUE(weston.isReady()) << weston.why().toStdString()

}  // namespace

TEST(WaylandWindows, EachWindowWithItsDecorationsFitsTheOutputLessThePanelRoom)
{
    START_WESTON(weston);
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(prepareHome(home));
    // The dashboard is opened once, by the launch; the state opens the settings and recovery
    // windows after it, as a user would.
    App app(weston, home, QStringLiteral("windows"));
    ASSERT_TRUE(app.waitFor("[Test] state ready: windows")) << app.output().toStdString();
    constexpr int settleMs = 1500;

    const QRect output(QPoint(0, 0), WestonSession::outputSize);
    const QSize room = WestonSession::outputSize - QSize(WaylandFit::panelReserve, WaylandFit::panelReserve);
    const std::optional<QRect> panel = weston.panel();
    ASSERT_TRUE(panel);
    // Where the shell lets windows be: below its panel.
    const QRect free(QPoint(0, panel->bottom() + 1), output.bottomRight());
    for (const char* title : {"Dashboard", "Settings", "Recovery"}) {
        std::optional<WestonSession::View> view;
        ASSERT_TRUE(waitUntil([&] { return (view = weston.window(QString::fromUtf8(title))).has_value(); }, appTimeoutMs))
            << title << " never appeared\n" << app.output().toStdString();
        // Shown, the window fits at once: a frame or two for its decorations to settle, no more.
        waitUntil([&] {
            view = weston.window(QString::fromUtf8(title));
            return view && view->rect.width() <= room.width() && view->rect.height() <= room.height();
        }, settleMs);
        ASSERT_TRUE(view);
        EXPECT_LE(view->rect.width(), room.width()) << title << " at " << text(view->rect);
        EXPECT_LE(view->rect.height(), room.height()) << title << " at " << text(view->rect);
        EXPECT_TRUE(free.contains(view->rect)) << title << " at " << text(view->rect) << " outside " << text(free);
    }
}

// The output shrinks under the shown windows (a display's resolution lowered, a nested
// compositor's window made smaller): the compositor tells only the output's new size, and each
// window, decorations included, and the HUD shown at launch are cut to fit it less the panel
// room, without waiting to be shown again.
TEST(WaylandWindows, AnOutputMadeSmallerHasEveryShownWindowCutToIt)
{
    START_WESTON(weston);
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(
        prepareHome(home, QStringLiteral(", \"%1\": true").arg(DesktopHUDController::showOnLaunchKey)));
    App app(weston, home, QStringLiteral("windows"));
    ASSERT_TRUE(app.waitFor("[Test] state ready: windows")) << app.output().toStdString();
    const char* const titles[] = {"Dashboard", "Settings", "Recovery", "Veltranmoor HUD"};
    for (const char* title : titles)
        ASSERT_TRUE(waitUntil([&] { return weston.window(QString::fromUtf8(title)).has_value(); }, appTimeoutMs))
            << title << " never appeared\n" << app.output().toStdString();

    // Narrower and shorter than each window's least size on the first output.
    const QSize smaller(900, 560);
    QString why;
    ASSERT_TRUE(weston.resizeOutput(smaller, &why)) << why.toStdString();
    const QSize room = smaller - QSize(WaylandFit::panelReserve, WaylandFit::panelReserve);
    const auto fits = [&](const char* title) {
        const std::optional<WestonSession::View> view = weston.window(QString::fromUtf8(title));
        return view && view->rect.width() <= room.width() && view->rect.height() <= room.height();
    };
    // Generous for a loaded machine: an idle one does it within a frame.
    waitUntil([&] { return std::all_of(std::begin(titles), std::end(titles), fits); }, 30000);
    for (const char* title : titles) {
        const std::optional<WestonSession::View> view = weston.window(QString::fromUtf8(title));
        ASSERT_TRUE(view) << title << " is gone\n" << scene(weston);
        EXPECT_TRUE(fits(title)) << title << " at " << text(view->rect) << " on an output of " << text(smaller)
                                 << ": larger than " << text(room) << "\n" << scene(weston);
    }
}

// The user chose to show the HUD at launch, and left it at a place of their choosing on X11; the
// dashboard opens after it. A Wayland client never learns where its window is, so that place
// stays as it was.
TEST(WaylandWindows, HUDShownAtLaunchOpensInFrontOfTheDashboardAndKeepsItsX11Place)
{
    START_WESTON(weston);
    QTemporaryDir home;
    const QString place = QStringLiteral("{500, 30}");
    ASSERT_NO_FATAL_FAILURE(prepareHome(home, QStringLiteral(", \"%1\": true, \"%2\": \"%3\"")
                                                  .arg(DesktopHUDController::showOnLaunchKey,
                                                       DesktopHUDController::frameKey, place)));
    App app(weston, home);

    std::optional<WestonSession::View> hud, dashboard;
    const bool both = waitUntil([&] {
        hud = weston.window(QStringLiteral("Veltranmoor HUD"));
        dashboard = weston.window(QStringLiteral("Dashboard"));
        return hud && dashboard && hud->layer == dashboard->layer && hud->order < dashboard->order;
    }, appTimeoutMs);
    ASSERT_TRUE(hud && dashboard) << app.output().toStdString();
    EXPECT_TRUE(both) << "the HUD (" << hud->layer.toStdString() << " #" << hud->order
                      << ") is not in front of the dashboard (" << dashboard->layer.toStdString() << " #"
                      << dashboard->order << ")";

    // What it cannot do here, said once.
    const QByteArray limits = DesktopHUDController::waylandLimits.toUtf8();
    EXPECT_EQ(app.output().count(limits), 1) << app.output().toStdString();

    QFile settings(home.path() + QStringLiteral("/.config/Veltranmoor/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(settings.readAll()).object();
    EXPECT_EQ(stored.value(DesktopHUDController::frameKey).toString(), place);
}

// Minimised, the dashboard leaves the compositor's visible layers; it must come back in front.
class MinimisedDashboard : public ::testing::Test {
protected:
    void minimise(WestonSession& weston, App& app)
    {
        ASSERT_TRUE(app.waitFor("[Test] state ready: minimised-dashboard")) << app.output().toStdString();
        static const QRegularExpression at(QStringLiteral(R"(HUD Dashboard button at (-?\d+),(-?\d+))"));
        const auto m = at.match(QString::fromUtf8(app.output()));
        ASSERT_TRUE(m.hasMatch()) << app.output().toStdString();
        button = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
        ASSERT_GE(button.x(), 0);
        ASSERT_TRUE(waitUntil([&] { return !weston.window(QStringLiteral("Dashboard")); }, appTimeoutMs))
            << "the compositor never minimised the dashboard\n" << weston.log().toStdString();
    }

    static bool dashboardShown(const WestonSession& weston)
    {
        const auto view = weston.window(QStringLiteral("Dashboard"));
        return view && view->rect.isValid() && QRect(QPoint(0, 0), WestonSession::outputSize).intersects(view->rect);
    }

    QPoint button;
};

TEST_F(MinimisedDashboard, ComesBackFromTheHUDsDashboardButton)
{
    START_WESTON(weston);
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(prepareHome(home));
    App app(weston, home, QStringLiteral("minimised-dashboard"));
    ASSERT_NO_FATAL_FAILURE(minimise(weston, app));
    const auto hud = weston.window(QStringLiteral("Veltranmoor HUD"));
    ASSERT_TRUE(hud) << app.output().toStdString();

    // Where each window was when the button was clicked, and where at the end: a failure then
    // tells a click that missed the button from a return that was lost.
    const QPoint at = hud->rect.topLeft() + button;
    const std::string before = scene(weston);
    QString why;
    ASSERT_TRUE(weston.click(at, &why)) << why.toStdString() << "\n" << scene(weston);
    EXPECT_TRUE(waitUntil([&] { return dashboardShown(weston); }, appTimeoutMs))
        << "clicked at " << at.x() << "," << at.y() << " (the button at " << button.x() << "," << button.y()
        << " in the HUD)\nbefore the click:\n" << before << "at the end:\n" << scene(weston) << app.output().toStdString();
}

TEST_F(MinimisedDashboard, ComesBackFromASecondStart)
{
    START_WESTON(weston);
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(prepareHome(home));
    App app(weston, home, QStringLiteral("minimised-dashboard"));
    ASSERT_NO_FATAL_FAILURE(minimise(weston, app));

    const auto [code, said] = secondStart(weston, home);
    EXPECT_EQ(code, 0) << said;
    EXPECT_TRUE(waitUntil([&] { return dashboardShown(weston); }, appTimeoutMs)) << app.output().toStdString();
}

// The popover the tray icon opens over the dashboard, under sway with swaybar reserving 48 px
// along the bottom: on an output where its content fits, and on one shorter than its content.
TEST(WaylandPopover, FloatsAtItsContentsSizeOffTheBar)
{
    if (const QString why = SwaySession::missing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    constexpr int bar = 48;
    for (const QSize output : {QSize(1600, 1200), QSize(1366, 768)}) {
        SCOPED_TRACE(text(QRect(QPoint(0, 0), output)));
        SwaySession sway(output, bar);
        ASSERT_TRUE(sway.isReady()) << sway.why().toStdString();
        // Once the bar has taken its strip.
        const QRect free(0, 0, output.width(), output.height() - bar);
        ASSERT_TRUE(waitUntil([&] { return sway.workArea() == free; }, appTimeoutMs))
            << "swaybar reserves no strip: the windows' area is " << text(sway.workArea()) << "\n"
            << sway.log().toStdString();
        QTemporaryDir home;
        ASSERT_NO_FATAL_FAILURE(prepareHome(home));
        App app(sway.clientEnvironment(home), QStringLiteral("popover"));
        ASSERT_TRUE(app.waitFor("[Test] state ready: popover")) << app.output().toStdString();
        static const QRegularExpression said(QStringLiteral(R"(content (\d+)x(\d+), scroll bar (\d+))"));
        const auto m = said.match(QString::fromUtf8(app.output()));
        ASSERT_TRUE(m.hasMatch()) << app.output().toStdString();
        const QSize content(m.captured(1).toInt(), m.captured(2).toInt());
        const int scrollBar = m.captured(3).toInt();

        std::optional<SwaySession::Window> popover;
        // Titled as the application; its other windows name themselves first.
        ASSERT_TRUE(waitUntil([&] { return (popover = sway.window(QStringLiteral("Veltranmoor \u2014"))).has_value(); },
                              appTimeoutMs))
            << "no popover among " << sway.titles().join(QStringLiteral(", ")).toStdString() << "\n"
            << app.output().toStdString();
        EXPECT_TRUE(popover->floating) << "tiled at " << text(popover->rect);
        EXPECT_TRUE(free.contains(popover->rect)) << text(popover->rect) << " outside " << text(free);
        // As tall as its content where that fits, else as the room below a panel; scrolling, it
        // is wider by its scroll bar.
        const int room = output.height() - WaylandFit::panelReserve;
        const QSize expected = content.height() <= room ? content : QSize(content.width() + scrollBar, room);
        EXPECT_EQ(text(popover->rect.size()), text(expected)) << "content " << text(content);

        // Like a popup, it closes once the user turns to another window (after it had the focus).
        ASSERT_TRUE(app.waitFor("[Test] popover has the focus")) << app.output().toStdString();
        ASSERT_TRUE(sway.command(QStringLiteral("[title=\"^Dashboard\"] focus")));
        EXPECT_TRUE(waitUntil([&] { return !sway.window(QStringLiteral("Veltranmoor \u2014")); }, appTimeoutMs))
            << "the popover stayed open beside the focused dashboard: " << sway.titles().join(QStringLiteral(", ")).toStdString();
    }
}
