// A start as root on a user's home (`sudo -E veltranmoor`) would leave what it makes there as
// root's, and every later start of the user's own would find its settings and Work Guard's store
// closed to it: it is refused, in one line, before it writes anything there. The real binary,
// run as root (as the suite runs) on a home given to another user.
#include "support/AppLaunch.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uid_t kHomeOwner = 65534;

// Every entry below `folder` and the folder itself: kind, mode, owner, size and times to the
// nanosecond, and a file's bytes.
QMap<QString, QByteArray> listing(const QString& folder)
{
    QMap<QString, QByteArray> out;
    const auto add = [&](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
        QByteArray facts = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ':' +
                           QByteArray::number(st.st_gid) + ' ' + QByteArray::number(qint64(st.st_size)) + " m" +
                           QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(st.st_mtim.tv_nsec) +
                           " c" + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(st.st_ctim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) facts += ' ' + file.readAll().toHex();
        }
        out.insert(path.mid(folder.size()), facts);
    };
    add(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) add(it.next());
    return out;
}

bool giveAway(const QString& folder, uid_t uid)
{
    if (::lchown(QFile::encodeName(folder).constData(), uid, uid) != 0) return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, uid) != 0) return false;
    return true;
}

QString nameOf(uid_t uid)
{
    const struct passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QStringLiteral("user ") + QString::number(uid);
}

// An X display number no server holds: neither its socket file nor its abstract socket is there.
QByteArray deadXDisplay()
{
    QFile table(QStringLiteral("/proc/net/unix"));
    const QByteArray sockets = table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
    for (int n = 999; n >= 900; --n) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
        if (!QFile::exists(QFile::decodeName(path)) && !sockets.contains(path + '\n') &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return ':' + QByteArray::number(n);
    }
    return {};
}

// A socket file whose listener has gone, as a compositor that died leaves it: a connect is refused.
bool leaveDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof(address.sun_path)) return ::close(fd), false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

// With the XDG folders in the home (as the desktop sets none, or sets them there), on the
// offscreen platform and with no display at all: one line naming the home's owner, exit 1, and
// the home as it was, to the nanosecond. A home the user has used already, and a fresh one.
TEST(RootStart, ARootStartOnAUsersHomeIsRefusedBeforeItWritesThere)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the start must run as root, on a home given to another user by chown";
    const struct {
        const char* name;
        AppScreen screen;
        bool used;
    } cases[] = {
        {"offscreen, a used home", AppScreen::offscreen, true},
        {"no display, a fresh home", AppScreen::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QProcessEnvironment env = privateAppEnvironment(home.path(), c.screen);
        if (c.used) writeAppSettings(home.path(), R"({"telemetryConsentDecided": true})");
        ASSERT_TRUE(giveAway(home.path(), kHomeOwner));
        const QMap<QString, QByteArray> before = listing(home.path());

        QProcess app;
        ASSERT_TRUE(startApp(app, env));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 60000)) << "it ran";
        const QByteArray output = app.readAll();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 1) << output.toStdString();
        const QByteArray line = "[Veltranmoor] Veltranmoor runs as the user whose home it is; start it as " +
                                nameOf(kHomeOwner).toUtf8() + ", not with sudo\n";
        EXPECT_EQ(output.count(line), 1) << output.toStdString();
        EXPECT_FALSE(output.contains("AppDelegate hook fired")) << output.toStdString();
        const QMap<QString, QByteArray> after = listing(home.path());
        EXPECT_EQ(after, before) << "the home was written";
        for (auto it = after.begin(); it != after.end(); ++it)
            if (before.value(it.key()) != it.value()) ADD_FAILURE() << "made or changed: " << it.key().toStdString();
    }
}

// Under sudo the display is often named but closed to root (its cookie is the user's), or gone:
// an X display no server holds, a Wayland socket whose compositor died, and the same X display
// with the user's own QT_QPA_PLATFORM naming it. The toolkit cannot open it, and still the start
// says its line on the console once, ends with status 1 (not an abort) and writes nothing in the
// home.
TEST(RootStart, ARootStartWhoseDisplayCannotBeOpenedStillSaysWhyAndLeavesTheHomeAlone)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the start must run as root, on a home given to another user by chown";
    const QByteArray deadX = deadXDisplay();
    ASSERT_FALSE(deadX.isEmpty()) << "every display number from :900 to :999 is taken";
    QTemporaryDir elsewhere;
    const QString deadWayland = elsewhere.filePath(QStringLiteral("wayland-dead"));
    ASSERT_TRUE(leaveDeadSocket(deadWayland)) << std::strerror(errno);
    const struct {
        const char* name;
        QByteArray display;
        QString waylandDisplay;
        QString platform;
        QString sessionType;
    } cases[] = {
        {"an X display no server holds", deadX, {}, {}, QStringLiteral("x11")},
        {"a Wayland socket whose compositor died", {}, deadWayland, {}, QStringLiteral("wayland")},
        {"both, in a Wayland session", deadX, deadWayland, {}, QStringLiteral("wayland")},
        {"the dead X display the user's QT_QPA_PLATFORM names", deadX, {}, QStringLiteral("xcb"), QStringLiteral("x11")},
    };
    const QByteArray line = "[Veltranmoor] Veltranmoor runs as the user whose home it is; start it as " +
                            nameOf(kHomeOwner).toUtf8() + ", not with sudo\n";
    // The starts run side by side: each is slow on a busy machine, and they share nothing.
    struct Start {
        QTemporaryDir home;
        QMap<QString, QByteArray> before;
        QProcess app;
    };
    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = *starts.emplace_back(std::make_unique<Start>());
        QProcessEnvironment env = privateAppEnvironment(s.home.path(), AppScreen::none);
        writeAppSettings(s.home.path(), R"({"telemetryConsentDecided": true})");
        if (!c.display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        if (!c.waylandDisplay.isEmpty()) env.insert(QStringLiteral("WAYLAND_DISPLAY"), c.waylandDisplay);
        if (!c.platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), c.sessionType);
        env.remove(QStringLiteral("XAUTHORITY"));
        ASSERT_TRUE(giveAway(s.home.path(), kHomeOwner));
        s.before = listing(s.home.path());
        s.app.setProcessEnvironment(env);
        s.app.start(QStringLiteral(VELTRANMOOR_BINARY), {});
        ASSERT_TRUE(s.app.waitForStarted(60000));
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Start& s = *starts[i];
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.app.state() == QProcess::NotRunning; }, 100000)) << "it ran";
        const QByteArray errors = s.app.readAllStandardError();
        const QByteArray output = s.app.readAllStandardOutput();
        EXPECT_EQ(s.app.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(s.app.exitCode(), 1) << errors.toStdString();
        EXPECT_EQ(errors.count(line), 1) << errors.toStdString();
        EXPECT_FALSE(output.contains(line)) << output.toStdString();
        EXPECT_FALSE(errors.contains("AppDelegate hook fired")) << errors.toStdString();
        const QMap<QString, QByteArray> after = listing(s.home.path());
        EXPECT_EQ(after, s.before) << "the home was written";
        for (auto it = after.begin(); it != after.end(); ++it)
            if (s.before.value(it.key()) != it.value()) ADD_FAILURE() << "made or changed: " << it.key().toStdString();
    }
}
