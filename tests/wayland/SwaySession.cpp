#include "SwaySession.h"

#include "WaylandClient.h"

#include "WestonSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <functional>
#include <unistd.h>

namespace {

// Generous: the suite runs beside a CPU load.
constexpr int startTimeoutMs = 90000;
constexpr uid_t unprivileged = 65534;

}  // namespace

QString SwaySession::missing()
{
    QStringList programs{QStringLiteral("sway"), QStringLiteral("swaymsg")};
    if (::getuid() == 0) programs << QStringLiteral("setpriv");
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps test installs it)").arg(program);
    return {};
}

SwaySession::SwaySession(QSize output, int barHeight)
{
    if (!missing().isEmpty()) {
        m_why = missing();
        return;
    }
    const QString config = m_runtime.path() + QStringLiteral("/config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_why = QStringLiteral("cannot write sway's configuration");
        return;
    }
    file.write(QStringLiteral("output HEADLESS-1 resolution %1x%2\n").arg(output.width()).arg(output.height()).toUtf8() +
               "xwayland disable\n"
               "focus_on_window_activation focus\n");
    if (barHeight > 0)
        file.write(QStringLiteral("bar {\n position bottom\n height %1\n status_command echo bar\n}\n").arg(barHeight).toUtf8());
    file.close();

    const bool root = ::getuid() == 0;
    if (root) {
        const QByteArray folder = QFile::encodeName(m_runtime.path());
        if (::chown(folder.constData(), unprivileged, unprivileged) != 0 ||
            ::chown(QFile::encodeName(config).constData(), unprivileged, unprivileged) != 0) {
            m_why = QStringLiteral("cannot give sway's runtime folder to nobody");
            return;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    // The test's session bus is root's, which nobody may join: swaybar, half connected, would
    // stall before it draws; without a bus it runs without its tray.
    if (root) env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_sway.setProcessEnvironment(env);
    m_sway.setProcessChannelMode(QProcess::MergedChannels);
    m_sway.setWorkingDirectory(m_runtime.path());
    const QStringList sway{QStringLiteral("sway"), QStringLiteral("--debug"), QStringLiteral("--config"), config};
    if (root) {
        m_sway.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(unprivileged),
                                                            QStringLiteral("--regid=%1").arg(unprivileged),
                                                            QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                                                    sway);
    } else {
        m_sway.start(sway.first(), sway.mid(1));
    }
    if (!m_sway.waitForStarted(startTimeoutMs)) {
        m_why = QStringLiteral("sway did not start: ") + m_sway.errorString();
        return;
    }
    // Up once both sockets are there and sway answers on its IPC socket.
    m_ready = waitUntil(
        [this] {
            if (m_sway.state() != QProcess::Running) return true;
            const QDir folder(m_runtime.path());
            QStringList sockets = folder.entryList({QStringLiteral("wayland-*")}, QDir::System);
            sockets.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".lock")); });
            const QStringList ipc = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            if (sockets.isEmpty() || ipc.isEmpty()) return false;
            m_socket = folder.filePath(sockets.first());
            m_ipc = folder.filePath(ipc.first());
            return swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).contains("HEADLESS-1");
        },
        startTimeoutMs);
    m_ready = m_ready && m_sway.state() == QProcess::Running;
    if (!m_ready) m_why = QStringLiteral("sway did not come up: ") + QString::fromLocal8Bit(log());
}

SwaySession::~SwaySession()
{
    if (m_sway.state() != QProcess::NotRunning) {
        m_sway.terminate();
        if (!m_sway.waitForFinished(10000)) {
            m_sway.kill();
            m_sway.waitForFinished(5000);
        }
    }
}

QByteArray SwaySession::log()
{
    m_log += m_sway.readAll();
    return m_log;
}

QByteArray SwaySession::swaymsg(const QStringList& arguments) const
{
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("--socket"), m_ipc, QStringLiteral("--raw")} + arguments);
    if (!msg.waitForFinished(30000)) {
        msg.kill();
        msg.waitForFinished();
        return {};
    }
    return msg.readAllStandardOutput();
}

QString SwaySession::focusedTitle() const
{
    const QJsonObject tree = QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object();
    std::function<QString(const QJsonObject&)> find = [&find](const QJsonObject& node) -> QString {
        if (node.value(QStringLiteral("focused")).toBool() && node.value(QStringLiteral("type")) == QLatin1String("con"))
            return node.value(QStringLiteral("name")).toString();
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
                if (const QString title = find(child.toObject()); !title.isEmpty()) return title;
        return {};
    };
    return find(tree);
}

std::optional<SwaySession::Window> SwaySession::window(const QString& title) const
{
    const QJsonObject tree = QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object();
    std::function<std::optional<Window>(const QJsonObject&, bool)> find = [&](const QJsonObject& node,
                                                                            bool floating) -> std::optional<Window> {
        if (node.value(QStringLiteral("name")).toString().startsWith(title) && node.value(QStringLiteral("visible")).toBool()) {
            const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
            return Window{QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                                r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt()),
                          floating};
        }
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
                if (auto w = find(child.toObject(), qstrcmp(children, "floating_nodes") == 0)) return w;
        return std::nullopt;
    };
    return find(tree, false);
}

QStringList SwaySession::titles() const
{
    QStringList found;
    const QJsonObject tree = QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object();
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.contains(QStringLiteral("pid"))) found << node.value(QStringLiteral("name")).toString();
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) walk(child.toObject());
    };
    walk(tree);
    return found;
}

QRect SwaySession::workArea() const
{
    for (const QJsonValue& v : QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_workspaces")})).array()) {
        const QJsonObject w = v.toObject();
        if (!w.value(QStringLiteral("focused")).toBool()) continue;
        const QJsonObject r = w.value(QStringLiteral("rect")).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    }
    return {};
}

bool SwaySession::command(const QString& text) const
{
    const QJsonArray results = QJsonDocument::fromJson(swaymsg({text})).array();
    return !results.isEmpty() && results.first().toObject().value(QStringLiteral("success")).toBool();
}

QProcessEnvironment SwaySession::clientEnvironment(const QTemporaryDir& home) const
{
    // A path: the socket lies in sway's runtime folder, not the clients'.
    return waylandClientEnvironment(home, m_clientRuntime.path(), m_socket);
}
