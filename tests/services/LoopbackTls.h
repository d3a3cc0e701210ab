#pragma once

// An https peer on 127.0.0.1 with a certificate for that address (valid 2000-2100), signed by
// itself: trusted only where a test points SSL_CERT_FILE at it (trustedFile()). It answers every
// request with `reply` and keeps what it received. A named one's certificate is also valid for
// feed.veltranmoor.test, a name no resolver knows: only a proxy reaches it (on 127.0.0.1).
#include <QByteArray>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

inline QByteArray tlsFixture(const char* name)
{
    QFile f(QStringLiteral(VELTRANMOOR_FIXTURES "/tls/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TlsServer {
    QSslServer server;
    QSslCertificate certificate;
    QList<QByteArray> requests;

    bool named;

    explicit TlsServer(const QByteArray& body = R"({"ok":true})", bool named = false)
        : certificate(tlsFixture(named ? "named-cert.pem" : "loopback-cert.pem")), named(named),
          reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(QSslKey(tlsFixture(named ? "named-key.pem" : "loopback-key.pem"), QSsl::Rsa));
        server.setSslConfiguration(config);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] {
            auto* socket = static_cast<QSslSocket*>(server.nextPendingConnection());
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                requests << socket->readAll();
                socket->write(reply);
                socket->disconnectFromHost();
            });
        });
        server.listen(QHostAddress::LocalHost);
    }
    QByteArray reply;

    QString host() const { return named ? QStringLiteral("feed.veltranmoor.test") : QStringLiteral("127.0.0.1"); }
    QString base() const { return QStringLiteral("https://%1:%2").arg(host()).arg(server.serverPort()); }
    static const char* trustedFile(bool named = false)
    {
        return named ? VELTRANMOOR_FIXTURES "/tls/named-cert.pem" : VELTRANMOOR_FIXTURES "/tls/loopback-cert.pem";
    }
};
