#include "core/TransferFailure.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

namespace TransferFailure {

QString hostText(const QUrl& url)
{
    const QString host = url.host();
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return url.port() >= 0 ? shown + QLatin1Char(':') + QString::number(url.port()) : shown;
}

QString timedOut(std::chrono::milliseconds timeout, const QString& who)
{
    const qint64 ms = timeout.count();
    const QString seconds = ms % 1000 == 0 ? QString::number(ms / 1000) : QString::asprintf("%.1f", double(ms) / 1000.0);
    return QStringLiteral("Timed out after %1 s waiting for %2").arg(seconds, who);
}

QString tooManyRedirects(const QString& host)
{
    return QStringLiteral("The exchange with %1 stopped: too many redirects").arg(host);
}

QString redirectToScheme(const QString& scheme, const QString& host)
{
    const QString lower = scheme.toLower();
    // "file://" as the address reads; a scheme without a host ("data:") as it reads.
    const QString shown = lower == QLatin1String("file") ? QStringLiteral("file://") : lower + QLatin1Char(':');
    return QStringLiteral("Stopped a redirect to a %1 address from %2").arg(shown, host);
}

namespace {

// The certificate's fault in words that point at the fix: a certificate that has expired or
// is not valid yet is most often this computer's clock being wrong.
QString certificateText(const Facts& facts)
{
    const QString& host = facts.host;
    switch (facts.verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return QStringLiteral("The certificate of %1 has expired (if it should not have, check this computer's date and time)")
            .arg(host);
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        return QStringLiteral("The certificate of %1 is not valid yet (check this computer's date and time)").arg(host);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    // The chain was trusted and what failed is the name check libcurl makes after it, which
    // leaves the result at "not verified yet" (1) or at "passed".
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_OK:
        return QStringLiteral("The certificate of %1 was issued for another name").arg(host);
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return QStringLiteral("The certificate of %1 is not signed by a trusted authority").arg(host);
    case X509_V_ERR_CERT_REVOKED:
        return QStringLiteral("The certificate of %1 has been revoked").arg(host);
    default:
        return QStringLiteral("The certificate of %1 is not trusted").arg(host);
    }
}

// The proxy's own answer, and what it points at: its password, the host it could not get to (a
// 5xx: squid answers 503 and tinyproxy 500 when the host is down or its name unknown), or its own
// rules. tinyproxy answers a wrong password in a plain http request with 401, not 407.
QString proxyText(const Facts& facts)
{
    const long status = facts.proxyStatus;
    if (status == 407 || status == 401) {
        if (facts.proxyCredentials)
            return QStringLiteral("The proxy %1 did not accept the user name and password in its address (HTTP %2)")
                .arg(facts.proxy)
                .arg(status);
        return QStringLiteral("The proxy %1 asks for a user name and password").arg(facts.proxy);
    }
    if (status >= 500 && status <= 599)
        return QStringLiteral("The proxy %1 could not reach %2 (HTTP %3)").arg(facts.proxy, facts.host).arg(status);
    return QStringLiteral("The proxy %1 refused the connection to %2 (HTTP %3)").arg(facts.proxy, facts.host).arg(status);
}

// Whether the proxy, not the host behind it, ended the exchange without a word: the failed
// connection was the one to the proxy and no tunnel had been opened through it (a plain http
// request's whole answer would come from the proxy too).
bool proxyWentSilent(const Facts& facts)
{
    if (!facts.atProxy || facts.proxy.isEmpty() || facts.proxyStatus != 0) return false;
    if (facts.osError == ECONNRESET || facts.osError == EPIPE) return facts.code != CURLE_COULDNT_CONNECT;
    return facts.code == CURLE_GOT_NOTHING || facts.code == CURLE_RECV_ERROR || facts.code == CURLE_SEND_ERROR;
}

// A SOCKS proxy answers the request for a connection with a reason code, which libcurl
// reports as one result (CURLE_PROXY) and the reason beside it.
QString socksText(const Facts& facts)
{
    const QString proxy = facts.proxy.isEmpty() ? QStringLiteral("SOCKS proxy") : QStringLiteral("SOCKS proxy ") + facts.proxy;
    switch (facts.proxyError) {
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
    case CURLPX_SEND_AUTH:
    case CURLPX_RECV_AUTH:
        return QStringLiteral("The %1 did not accept our user name and password").arg(proxy);
    case CURLPX_REPLY_NOT_ALLOWED:
        return QStringLiteral("The %1 does not allow connections to %2").arg(proxy, facts.host);
    case CURLPX_RESOLVE_HOST:
        return QStringLiteral("The %1 could not find %2").arg(proxy, facts.hostName);
    case CURLPX_CLOSED:
    case CURLPX_BAD_VERSION:
    case CURLPX_UNKNOWN_FAIL:
        return QStringLiteral("The %1 did not answer as a SOCKS proxy does").arg(proxy);
    default:
        // Refused, host or network unreachable, a failure of its own, a time to live run out:
        // what the user learns is the same, the proxy could not get through.
        return QStringLiteral("The %1 could not reach %2").arg(proxy, facts.host);
    }
}

QString stopped(const QString& host, const QString& why)
{
    return QStringLiteral("The exchange with %1 stopped: %2").arg(host, why);
}

}  // namespace

QString describe(const Facts& facts)
{
    const QString& host = facts.host;
    if (facts.proxyStatus >= 300 && !facts.proxy.isEmpty()) return proxyText(facts);
    if (proxyWentSilent(facts))
        return QStringLiteral("The proxy %1 closed the connection without answering the request for %2").arg(facts.proxy, host);
    // However it surfaced (a send, a receive, a handshake), a reset is the peer or something on
    // the way dropping the connection.
    if ((facts.osError == ECONNRESET || facts.osError == EPIPE) && facts.code != CURLE_COULDNT_CONNECT)
        return stopped(host, QStringLiteral("the connection was cut"));
    switch (facts.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Couldn't reach %1: the name was not found").arg(facts.hostName);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Couldn't reach the proxy %1: the name was not found").arg(facts.proxyName);
    case CURLE_COULDNT_CONNECT: {
        const QString why = facts.osError == ECONNREFUSED   ? QStringLiteral("the connection was refused")
                            : facts.osError == ENETUNREACH  ? QStringLiteral("the network is unreachable")
                            : facts.osError == EHOSTUNREACH ? QStringLiteral("the host is unreachable")
                            : facts.osError == ETIMEDOUT    ? QStringLiteral("the connection timed out")
                                                            : QStringLiteral("no connection could be made");
        if (facts.atProxy && !facts.proxy.isEmpty())
            return QStringLiteral("Couldn't reach the proxy %1: %2").arg(facts.proxy, why);
        return QStringLiteral("Couldn't reach %1: %2").arg(host, why);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateText(facts);
    case CURLE_PROXY:
        return socksText(facts);
    case CURLE_SSL_CACERT_BADFILE: {
        const QString store = facts.certificateStore.isEmpty()
                                  ? QStringLiteral("this computer's certificate store cannot be read")
                                  : QStringLiteral("the certificate store named by %1 cannot be read").arg(facts.certificateStore);
        return QStringLiteral("Couldn't check the certificate of %1: %2").arg(host, store);
    }
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Couldn't set up a secure connection with %1").arg(host);
    case CURLE_GOT_NOTHING:
        return QStringLiteral("%1 closed the connection without a reply").arg(host);
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("The connection to %1 closed before the reply was complete").arg(host);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
        return QStringLiteral("%1 sent a reply that is not valid HTTP").arg(host);
    // The transport refuses a header line above its limit in these words: memory it would not
    // take, not memory it could not get.
    case CURLE_OUT_OF_MEMORY:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
        return stopped(host, QStringLiteral("the reply's headers were too large"));
    case CURLE_TOO_MANY_REDIRECTS:
        return tooManyRedirects(host);
    case CURLE_SEND_ERROR:
        return QStringLiteral("Couldn't send the request to %1").arg(host);
    case CURLE_RECV_ERROR:
        return QStringLiteral("Couldn't read the reply from %1").arg(host);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("%1 did not answer in time").arg(host);
    default:
        break;
    }
    // A cause without words of its own: the transport's number, for a report, never its text.
    return QStringLiteral("The exchange with %1 failed (transport error %2)").arg(host).arg(facts.code);
}

}  // namespace TransferFailure
