#pragma once

// An https peer on 127.0.0.1 with a certificate for that address (valid 2000-2100), signed by
// itself: trusted only where a test points SSL_CERT_FILE at it (trustedFile()). It answers every
// request with `reply` and keeps what it received. A named one's certificate is also valid for
// feed.veltranmoor.test, a name no resolver knows: only a proxy reaches it (on 127.0.0.1).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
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
        : TlsServer(tlsFixture(named ? "named-cert.pem" : "loopback-cert.pem"),
                    tlsFixture(named ? "named-key.pem" : "loopback-key.pem"), body, named)
    {
    }
    // One that shows the given certificate (PEM) and key.
    TlsServer(const QByteArray& certificatePem, const QByteArray& keyPem, const QByteArray& body, bool named = false)
        : certificate(certificatePem), named(named),
          reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(QSslKey(keyPem, QSsl::Rsa));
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

// A certificate signed by itself and its key, made now with the openssl tool in `dir`, for
// `name` (a DNS name or an IP address) and valid from `notBefore` to `notAfter`
// ("20200101000000Z"): an expired one, one not valid yet, one for another name. Empty PEMs when
// the tool failed (its output in `error`).
struct MadeCertificate {
    QByteArray certificatePem;
    QByteArray keyPem;
    QString certificateFile;
    QString error;
};

inline MadeCertificate makeCertificate(const QString& dir, const QString& file, const QString& name, const char* notBefore,
                                       const char* notAfter)
{
    MadeCertificate made;
    const QString base = QDir(dir).filePath(file);
    const bool ip = QHostAddress(name).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol;
    QFile config(base + QStringLiteral(".cnf"));
    QFile index(base + QStringLiteral(".index"));  // the tool's list of what it signed: empty
    if (!index.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly)) return made;
    index.close();
    // `openssl ca`, not `req -x509`: only it takes both ends of the validity as dates.
    config.write(QStringLiteral("[ca]\ndefault_ca = own\n[own]\ndatabase = %1.index\nnew_certs_dir = %2\nrand_serial = yes\n"
                                "default_md = sha256\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
                                "[any]\ncommonName = supplied\n")
                     .arg(base, dir)
                     .toUtf8());
    config.close();
    const auto run = [&made](const QStringList& arguments) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        const bool ran = openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
        if (!ran) made.error = QString::fromUtf8(openssl.readAll()) + openssl.errorString();
        return ran;
    };
    const QString san = (ip ? QStringLiteral("subjectAltName=IP:") : QStringLiteral("subjectAltName=DNS:")) + name;
    if (!run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
              "/CN=" + name, "-addext", san}) ||
        !run({"ca", "-config", base + ".cnf", "-selfsign", "-keyfile", base + ".key", "-in", base + ".csr", "-out",
              base + ".pem", "-startdate", notBefore, "-enddate", notAfter, "-batch", "-notext"}))
        return made;
    made.certificateFile = base + QStringLiteral(".pem");
    QFile certificate(made.certificateFile);
    QFile key(base + QStringLiteral(".key"));
    if (certificate.open(QIODevice::ReadOnly)) made.certificatePem = certificate.readAll();
    if (key.open(QIODevice::ReadOnly)) made.keyPem = key.readAll();
    return made;
}
