#pragma once

// A real web proxy of the kind users put in front of a model server (squid or tinyproxy), run by
// the test as an ordinary process with a configuration of its own, listening on 127.0.0.1 only,
// and stopped with the test. It may ask for a user name and password of its own.
#include "ScriptedServer.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

class RealProxy {
public:
    enum class Kind { squid, tinyproxy };
    static constexpr const char* user = "courier";
    static constexpr const char* password = "right-horse";

    explicit RealProxy(Kind kind, bool passworded = false) : m_kind(kind)
    {
        // squid reads its configuration as root and runs its password helper as its own user.
        m_dir.setAutoRemove(true);
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
        // The port is chosen free and then given to the proxy: another process may take it in
        // between, which the proxy shows by ending at once, and another port is tried.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) start(ScriptedServer::closedPort(), passworded);
    }

    ~RealProxy() { stop(); }
    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    // Empty when the proxy listens; otherwise why not, with what it said.
    const QString& failure() const { return m_failure; }
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT", with `userInfo` ("user:password") before the host when given.
    std::string address(const std::string& userInfo = {}) const
    {
        return "http://" + (userInfo.empty() ? std::string() : userInfo + "@") + "127.0.0.1:" + std::to_string(m_port);
    }
    const char* name() const { return m_kind == Kind::squid ? "squid" : "tinyproxy"; }

private:
    static bool accepts(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return taken;
    }

    bool write(const QString& name, const QByteArray& text, bool executable = false)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) return false;
        file.close();
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther;
        if (executable) mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        return QFile::setPermissions(file.fileName(), mode);
    }

    void start(int port, bool passworded)
    {
        QStringList arguments;
        QString program;
        const QByteArray portText = QByteArray::number(port);
        if (m_kind == Kind::squid) {
            QByteArray config = "http_port 127.0.0.1:" + portText + "\n"
                                "visible_hostname veltranmoor-test-proxy\n"
                                "cache deny all\n"
                                "cache_mem 8 MB\n"
                                "access_log none\n"
                                "cache_log /dev/null\n"
                                "pid_filename none\n"
                                // Names are looked up nowhere but here: the tests use addresses.
                                "dns_nameservers 127.0.0.1\n"
                                "pinger_enable off\n"
                                "digest_generation off\n"
                                "shutdown_lifetime 0 seconds\n";
            if (passworded) {
                // squid's helper protocol: one "user password" line in, "OK" or "ERR" out.
                const QByteArray helper = QByteArray("#!/bin/sh\nwhile read -r user password; do\n  if [ \"$user\" = ") + user +
                                          " ] && [ \"$password\" = " + password +
                                          " ]; then echo OK; else echo ERR; fi\ndone\n";
                if (!write(QStringLiteral("password-helper"), helper, true)) {
                    m_failure = QStringLiteral("could not write squid's password helper");
                    return;
                }
                config += "auth_param basic program " + QFile::encodeName(m_dir.filePath(QStringLiteral("password-helper"))) +
                          "\nauth_param basic children 1 startup=1 idle=1\nauth_param basic realm veltranmoor-test\n"
                          "acl passworded proxy_auth REQUIRED\nhttp_access allow passworded\nhttp_access deny all\n";
            } else {
                config += "http_access allow all\n";
            }
            if (!write(QStringLiteral("squid.conf"), config)) {
                m_failure = QStringLiteral("could not write squid.conf");
                return;
            }
            program = QStringLiteral("/usr/sbin/squid");
            // -N: in the foreground, one process; -n: a service name of its own, so proxies of
            // tests running side by side share nothing.
            arguments = {QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("vmtest%1").arg(port), QStringLiteral("-f"),
                         m_dir.filePath(QStringLiteral("squid.conf"))};
            // squid keeps shared memory in /dev/shm as its own user, which a root made with /dev
            // bound without its /dev/shm does not allow; as root it gets a /dev/shm of its own,
            // in a mount namespace that goes with it, and the machine's is left as it is.
            if (::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/unshare"))) {
                arguments.prepend(program);
                arguments = QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                        QStringLiteral("mount -t tmpfs -o mode=1777 veltranmoor-shm /dev/shm && exec \"$0\" \"$@\"")} +
                            arguments;
                program = QStringLiteral("/usr/bin/unshare");
            }
        } else {
            QByteArray config = "Port " + portText + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Error\n";
            if (passworded) config += QByteArray("BasicAuth ") + user + " " + password + "\n";
            if (!write(QStringLiteral("tinyproxy.conf"), config)) {
                m_failure = QStringLiteral("could not write tinyproxy.conf");
                return;
            }
            program = QStringLiteral("/usr/bin/tinyproxy");
            arguments = {QStringLiteral("-d"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("tinyproxy.conf"))};
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10000)) {
            m_failure = program + QStringLiteral(" did not start: ") + m_process->errorString();
            m_process.reset();
            return;
        }
        const bool listening = QTest::qWaitFor(
            [&] { return m_process->state() != QProcess::Running || accepts(port); }, 30000);
        if (listening && m_process->state() == QProcess::Running) {
            m_port = port;
            m_failure.clear();
            return;
        }
        m_failure = QStringLiteral("%1 did not listen on 127.0.0.1:%2: %3")
                        .arg(program)
                        .arg(port)
                        .arg(QString::fromLocal8Bit(m_process->readAll()).right(2000));
        stop();
    }

    void stop()
    {
        if (!m_process) return;
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        m_process.reset();
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_failure = QStringLiteral("not started");
};
