#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

// The words a failed HTTP exchange is told in: which host, and a cause the user can act on (the
// clock, the proxy's password, the name a certificate was issued for). The transport's own
// texts never reach the user: they name its internals, not what to do.
namespace TransferFailure {

// What the transport knew when the exchange failed.
struct Facts {
    int code = 0;           // libcurl's result (a CURLcode)
    long verifyResult = 0;  // the certificate check's result (an X509 verify code), 0 when it passed or did not run
    // The proxy's own answer: to the request for a tunnel, or to a plain http request that it
    // answered itself instead of passing the server's reply on; 0 when it gave none.
    long proxyStatus = 0;
    long osError = 0;       // the errno of the connection's last socket call
    QString host;           // hostText() of the address asked for
    QString hostName;       // its host name alone, for a name that was not found
    QString proxy;          // hostText() of the proxy in use; empty when none
    QString proxyName;      // the proxy's host name alone, for a name that was not found
    bool atProxy = false;   // the connection that failed was the one to the proxy
    bool proxyCredentials = false;  // the proxy's address carried a user name (and password) to send it
    long proxyError = 0;    // the SOCKS proxy's fault (a CURLproxycode), 0 when none
    // The variable that named the certificate store in use ("SSL_CERT_FILE", "SSL_CERT_DIR");
    // empty for the system's own store.
    QString certificateStore;
};

// One short line: what could not be reached, and why.
QString describe(const Facts& facts);

// "api.example.com", "127.0.0.1:8080", "[::1]:3128": an IPv6 address in brackets, as in an
// address bar, so its port is not read as one more group of the address.
QString hostText(const QUrl& url);

// "Timed out after 12 s waiting for api.example.com".
QString timedOut(std::chrono::milliseconds timeout, const QString& who);
// "The exchange with 127.0.0.1:8080 stopped: too many redirects".
QString tooManyRedirects(const QString& host);
// "Stopped a redirect to a file:// address from 127.0.0.1:8080" (any scheme but http and https).
QString redirectToScheme(const QString& scheme, const QString& host);

}  // namespace TransferFailure
