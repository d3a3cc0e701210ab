#include "WestonSession.h"

#include "WaylandClient.h"

#include "support/Xvfb.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString socketName = QStringLiteral("wayland-veltranmoor-test");

// Generous: the suite runs beside a CPU load.
constexpr int startTimeoutMs = 90000;

}  // namespace

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(100);
    }
    return true;
}

QString WestonSession::missing()
{
    for (const char* program : {"weston", "weston-debug"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps test installs it)").arg(QLatin1String(program));
    return {};
}

WestonSession::WestonSession()
{
    if (!missing().isEmpty()) {
        m_why = missing();
        return;
    }
    m_xvfb = std::make_unique<Xvfb>("1600x900x24", startTimeoutMs);
    if (!m_xvfb->isValid()) {
        m_why = QStringLiteral("Xvfb did not start");
        return;
    }
    m_display = m_xvfb->display();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    // --debug opens the scene graph to weston-debug.
    m_weston.start(QStringLiteral("weston"),
                   {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                    QStringLiteral("--width=%1").arg(outputSize.width()),
                    QStringLiteral("--height=%1").arg(outputSize.height()), QStringLiteral("--socket=") + socketName,
                    QStringLiteral("--idle-time=0"), QStringLiteral("--no-config"), QStringLiteral("--debug")});
    if (!m_weston.waitForStarted(startTimeoutMs)) {
        m_why = QStringLiteral("weston did not start: ") + m_weston.errorString();
        return;
    }
    m_ready = waitUntil([this] { return m_weston.state() == QProcess::Running && panel().has_value(); }, startTimeoutMs);
    if (!m_ready) m_why = QStringLiteral("weston's shell did not come up: ") + QString::fromLocal8Bit(log());
}

WestonSession::~WestonSession()
{
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(10000)) {
            m_weston.kill();
            m_weston.waitForFinished(5000);
        }
    }
}

QByteArray WestonSession::log()
{
    m_log += m_weston.readAll();
    return m_log;
}

QString WestonSession::sceneGraph() const
{
    QProcess debug;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
    debug.setProcessEnvironment(env);
    debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
    if (!debug.waitForFinished(30000)) {
        debug.kill();
        debug.waitForFinished();
        return {};
    }
    return QString::fromUtf8(debug.readAllStandardOutput());
}

QList<WestonSession::View> WestonSession::views() const
{
    static const QRegularExpression layerLine(QStringLiteral(R"(^Layer \d+ \(pos (0x[0-9a-f]+)\):)"));
    static const QRegularExpression viewLine(QStringLiteral(R"(^\tView (\d+) \(role ([^,]+), (.*)\):$)"));
    static const QRegularExpression titlePart(QStringLiteral(R"(top-level window '(.*)')"));
    static const QRegularExpression positionLine(QStringLiteral(R"(^\t\tposition: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
    QList<View> views;
    QString layer;
    for (const QString& line : sceneGraph().split(QLatin1Char('\n'))) {
        if (const auto m = layerLine.match(line); m.hasMatch()) {
            layer = m.captured(1);
        } else if (const auto v = viewLine.match(line); v.hasMatch()) {
            View view;
            view.layer = layer;
            view.order = v.captured(1).toInt();
            view.role = v.captured(2);
            // The title runs up to the last "' of " (the application's id follows) or the quote.
            const QString rest = v.captured(3);
            if (const auto t = titlePart.match(rest); t.hasMatch()) {
                QString title = t.captured(1);
                const qsizetype of = title.lastIndexOf(QStringLiteral("' of "));
                view.title = of >= 0 ? title.left(of) : title;
            } else {
                view.title = rest;
            }
            views << view;
        } else if (const auto p = positionLine.match(line); p.hasMatch() && !views.isEmpty()) {
            const QPoint from(p.captured(1).toInt(), p.captured(2).toInt());
            const QPoint to(p.captured(3).toInt(), p.captured(4).toInt());
            views.last().rect = QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
        }
    }
    return views;
}

std::optional<WestonSession::View> WestonSession::window(const QString& titlePart) const
{
    for (const View& v : views())
        if (v.role == QLatin1String("xdg_toplevel") && v.title.contains(titlePart)) return v;
    return std::nullopt;
}

std::optional<QSize> WestonSession::output() const
{
    static const QRegularExpression mode(QStringLiteral(R"(^Output 0 .*\n\tposition: .*\n\tmode: (\d+)x(\d+)@)"),
                                         QRegularExpression::MultilineOption);
    const auto m = mode.match(sceneGraph());
    if (!m.hasMatch()) return std::nullopt;
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}

bool WestonSession::resizeOutput(QSize size, QString* why) const
{
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    xdotool.setProcessEnvironment(env);
    // No window manager runs on the X server: the window (its instance named weston-N) takes the
    // size it is given.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--classname"),
                                              QStringLiteral("^weston-"), QStringLiteral("windowsize"),
                                              QString::number(size.width()), QString::number(size.height())});
    if (!xdotool.waitForFinished(30000) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return fail(QStringLiteral("xdotool could not resize the compositor's window: ") +
                    QString::fromLocal8Bit(xdotool.readAllStandardError()));
    std::optional<QSize> now;
    if (!waitUntil([&] { return (now = output()) == size; }, startTimeoutMs))
        return fail(QStringLiteral("the output stayed %1x%2").arg(now ? now->width() : -1).arg(now ? now->height() : -1));
    return true;
}

std::optional<QRect> WestonSession::panel() const
{
    for (const View& v : views())
        if (v.title.contains(QLatin1String("panel for output"))) return v.rect;
    return std::nullopt;
}

QProcessEnvironment WestonSession::clientEnvironment(const QTemporaryDir& home) const
{
    return waylandClientEnvironment(home, m_runtime.path(), socketName);
}

std::optional<QRect> WestonSession::pointer() const
{
    for (const View& v : views())
        if (v.role == QLatin1String("wl_pointer-cursor")) return v.rect;
    return std::nullopt;
}

bool WestonSession::click(QPoint at, QString* why) const
{
    // The compositor's output is an X window at the top-left of the X screen: pointer events
    // there reach it as a seat's. The x11 backend turns each X motion into a relative one from the
    // last position it was told of, and when the compositor starts on a busy machine it can miss
    // where the X pointer already was: its pointer then stays put however the X pointer moves.
    // Pushing the pointer into two opposite corners of the output first clamps the compositor's
    // pointer to the X pointer, whatever the offset between them; the click waits until the
    // compositor draws the pointer at `at`.
    const auto xdotool = [this](const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xdotool"), args);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    QStringList moves;
    for (const QPoint p : {QPoint(0, 0), QPoint(outputSize.width() - 1, outputSize.height() - 1), at})
        moves << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(p.x())
              << QString::number(p.y()) << QStringLiteral("sleep") << QStringLiteral("0.2");
    if (!xdotool(moves)) return fail(QStringLiteral("xdotool could not move the pointer"));
    std::optional<QRect> shown;
    if (!waitUntil([&] { return (shown = pointer()) && shown->contains(at); }, startTimeoutMs)) {
        QString drawn = QStringLiteral("no place");
        if (shown) {
            drawn.clear();
            QDebug(&drawn).nospace() << *shown;
        }
        return fail(QStringLiteral("the compositor drew the pointer at %1 rather than at %2,%3")
                        .arg(drawn)
                        .arg(at.x())
                        .arg(at.y()));
    }
    if (!xdotool({QStringLiteral("click"), QStringLiteral("1")})) return fail(QStringLiteral("xdotool could not click"));
    return true;
}
