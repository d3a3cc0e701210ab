// A second start's activation token, on a compositor that offers xdg-activation (sway): the
// running instance must send it, once, with the activation of the dashboard it brings back, and
// only once that surface shows a frame (a compositor ignores activating a surface it has not
// mapped). What the application sends is read from its own protocol log (WAYLAND_DEBUG=client).
#include "SwaySession.h"
#include "WaylandClient.h"
#include "WestonSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>

namespace {

constexpr int appTimeoutMs = 120000;
const QString dashboardTitle = QStringLiteral("Dashboard");

// What a client asked of the compositor, read from its WAYLAND_DEBUG lines.
struct ProtocolLog {
    struct Activation {
        QString token;
        QString title;     // of the surface's window when it was asked
        bool mapped;       // the surface had shown a frame by then
    };
    QList<Activation> activations;
    int dashboardFrames = 0;  // dashboard surfaces that showed a first frame
    int configuresTaken = 0;  // xdg_surface.ack_configure of any window

    static ProtocolLog read(const QByteArray& output)
    {
        static const QRegularExpression request(QStringLiteral(R"(-> (\w+)@(\d+)\.(\w+)\((.*)\)$)"));
        static const QRegularExpression object(QStringLiteral(R"((?:new id )?(\w+)@(\d+))"));
        static const QRegularExpression quoted(QStringLiteral(R"re(^"(.*)")re"));
        ProtocolLog log;
        QHash<int, int> surfaceOfXdgSurface, surfaceOfToplevel;
        QHash<int, QString> title;
        QHash<int, bool> attached, mapped;
        for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
            const auto m = request.match(line);
            if (!m.hasMatch()) continue;
            const QString interface = m.captured(1), method = m.captured(3), arguments = m.captured(4);
            const int id = m.captured(2).toInt();
            QList<int> ids;
            for (auto it = object.globalMatch(arguments); it.hasNext();) ids << it.next().captured(2).toInt();
            if (interface == QLatin1String("wl_compositor") && method == QLatin1String("create_surface") && !ids.isEmpty()) {
                title.remove(ids[0]);
                attached.remove(ids[0]);
                mapped.remove(ids[0]);
            } else if (method == QLatin1String("get_xdg_surface") && ids.size() == 2) {
                surfaceOfXdgSurface[ids[0]] = ids[1];
            } else if (interface == QLatin1String("xdg_surface") && method == QLatin1String("get_toplevel") && !ids.isEmpty()) {
                surfaceOfToplevel[ids[0]] = surfaceOfXdgSurface.value(id);
            } else if (interface == QLatin1String("xdg_toplevel") && method == QLatin1String("set_title")) {
                title[surfaceOfToplevel.value(id)] = quoted.match(arguments).captured(1);
            } else if (interface == QLatin1String("wl_surface") && method == QLatin1String("attach")) {
                attached[id] = !arguments.startsWith(QLatin1String("nil"));
            } else if (interface == QLatin1String("wl_surface") && method == QLatin1String("commit")) {
                if (attached.value(id) && !mapped.value(id)) {
                    mapped[id] = true;
                    if (title.value(id).startsWith(dashboardTitle)) ++log.dashboardFrames;
                }
            } else if (interface == QLatin1String("xdg_surface") && method == QLatin1String("ack_configure")) {
                ++log.configuresTaken;
            } else if (interface == QLatin1String("xdg_activation_v1") && method == QLatin1String("activate") &&
                       !ids.isEmpty()) {
                const int surface = ids.last();
                log.activations << Activation{quoted.match(arguments).captured(1), title.value(surface),
                                              mapped.value(surface)};
            }
        }
        return log;
    }

    int uses(const QString& token) const
    {
        return int(std::count_if(activations.begin(), activations.end(),
                                 [&](const Activation& a) { return a.token == token; }));
    }
};

std::string describe(const ProtocolLog& log)
{
    std::string text = "activations asked:";
    for (const auto& a : log.activations)
        text += " [" + a.token.toStdString() + " for '" + a.title.toStdString() + (a.mapped ? "'" : "' unmapped") + "]";
    return text;
}

// A user who has answered the first start's sharing question.
void prepareHome(const QTemporaryDir& home)
{
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config/Veltranmoor")));
    QFile settings(home.path() + QStringLiteral("/.config/Veltranmoor/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("{\"telemetryConsentDecided\": true}");
}

// Its exit code, and what it said.
std::pair<int, std::string> secondStart(const SwaySession& sway, const QTemporaryDir& home, const QString& token)
{
    QProcessEnvironment env = sway.clientEnvironment(home);
    if (!token.isEmpty()) env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    return runApplicationToEnd(env, appTimeoutMs);
}

}  // namespace

TEST(SecondStartActivation, TheRunningInstanceActivatesTheDashboardWithTheSecondStartsTokenOnce)
{
    if (const QString why = SwaySession::missing(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    SwaySession sway;
    ASSERT_TRUE(sway.isReady()) << sway.why().toStdString();
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(prepareHome(home));

    QProcess app;
    QProcessEnvironment env = sway.clientEnvironment(home);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(VELTRANMOOR_BINARY), {});
    QByteArray output;
    const auto logOf = [&] {
        output += app.readAll();
        return ProtocolLog::read(output);
    };
    struct Stop {
        QProcess& app;
        ~Stop()
        {
            if (app.state() == QProcess::NotRunning) return;
            ::kill(app.processId(), SIGTERM);
            if (!app.waitForFinished(60000)) app.kill();
        }
    } stop{app};
    ASSERT_TRUE(waitUntil([&] { return logOf().dashboardFrames >= 1 || app.state() == QProcess::NotRunning; },
                          appTimeoutMs) &&
                logOf().dashboardFrames >= 1)
        << "the dashboard never showed\n" << sway.log().toStdString();
    // The user turns to another workspace: the dashboard is no longer the active window, so a
    // start brings it back on a fresh surface, once the application has taken that in.
    const int configures = logOf().configuresTaken;
    ASSERT_TRUE(sway.command(QStringLiteral("workspace elsewhere")));
    ASSERT_FALSE(sway.focusedTitle().startsWith(dashboardTitle));
    ASSERT_TRUE(waitUntil([&] { return logOf().configuresTaken > configures; }, appTimeoutMs))
        << "the dashboard was never told it lost the focus";

    const QString token = QStringLiteral("launcher-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto [code, said] = secondStart(sway, home, token);
    ASSERT_EQ(code, 0) << said;
    ASSERT_TRUE(waitUntil([&] { return logOf().uses(token) > 0; }, appTimeoutMs))
        << "the token was never sent; " << describe(logOf());
    ProtocolLog log = logOf();
    const auto used = std::find_if(log.activations.begin(), log.activations.end(),
                                   [&](const ProtocolLog::Activation& a) { return a.token == token; });
    EXPECT_TRUE(used->title.startsWith(dashboardTitle)) << describe(log);
    EXPECT_TRUE(used->mapped) << "asked before the compositor could map the surface; " << describe(log);

    // A later plain start brings the dashboard back again, without that token.
    const int frames = log.dashboardFrames;
    const int configuresNow = log.configuresTaken;
    ASSERT_TRUE(sway.command(QStringLiteral("workspace further")));
    ASSERT_TRUE(waitUntil([&] { return logOf().configuresTaken > configuresNow; }, appTimeoutMs));
    const auto [plainCode, plainSaid] = secondStart(sway, home, {});
    ASSERT_EQ(plainCode, 0) << plainSaid;
    ASSERT_TRUE(waitUntil([&] { return logOf().dashboardFrames > frames; }, appTimeoutMs))
        << "the dashboard did not come back; " << describe(logOf());
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(logOf().uses(token), 1) << describe(logOf());
}
