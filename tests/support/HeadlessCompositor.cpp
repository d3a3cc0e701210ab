#include "support/HeadlessCompositor.h"

#include <QFileInfo>
#include <QTest>

HeadlessCompositor::HeadlessCompositor(const QString& socketName) : m_socketName(socketName)
{
    // A session's runtime folder is its user's alone; weston refuses one that is not.
    if (!m_runtime.isValid() ||
        !QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_why = QStringLiteral("no private runtime folder");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                              QStringLiteral("--socket=") + socketName, QStringLiteral("--idle-time=0")});
    if (!m_weston.waitForStarted(10000)) {
        m_why = QStringLiteral("weston did not start: ") + m_weston.errorString();
        return;
    }
    m_ready = QTest::qWaitFor([&] { return QFileInfo(socket()).exists(); }, 20000);
    if (!m_ready) m_why = QStringLiteral("weston's socket never appeared: ") + QString::fromLocal8Bit(m_weston.readAll());
}

HeadlessCompositor::~HeadlessCompositor()
{
    if (m_weston.state() == QProcess::NotRunning) return;
    m_weston.terminate();
    if (!m_weston.waitForFinished(10000)) {
        m_weston.kill();
        m_weston.waitForFinished(10000);
    }
}
