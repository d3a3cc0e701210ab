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

#include <pwd.h>
#include <sys/stat.h>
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
