#include "core/HttpTransfer.h"

#include "core/TransferFailure.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace HttpTransfer {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString refusedText() { return QStringLiteral("refused: the address must use https (plain http only to this computer)"); }

QString refusal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") && !url.host().isEmpty()) return {};
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return {};
    return refusedText();
}

QString sizeText(qint64 bytes)
{
    if (bytes >= MiB && bytes % MiB == 0) return QString::number(bytes / MiB) + QStringLiteral(" MiB");
    if (bytes >= 1024 && bytes % 1024 == 0) return QString::number(bytes / 1024) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

QString tooLargeText(qint64 cap, const QUrl& url)
{
    return QStringLiteral("The reply from ") + TransferFailure::hostText(url) + QStringLiteral(" was larger than ") + sizeText(cap) +
           QStringLiteral(" and was stopped");
}

namespace {

QByteArray applicationAgent()
{
    // As every HTTP stack names itself; some servers (the release feed's) refuse a request
    // without it.
    const QByteArray version = QCoreApplication::applicationVersion().toUtf8();
    return "Veltranmoor" + (version.isEmpty() ? QByteArray() : '/' + version);
}

using TransferFailure::hostText;

// The proxy libcurl takes from the environment for this scheme, in its order, or an empty
// string. Only used to name the proxy in a failure; libcurl reads the variables itself.
QString environmentProxy(const QUrl& url)
{
    if (isLoopbackHost(url.host())) return {};
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const std::vector<const char*> names =
        tls ? std::vector<const char*>{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
            : std::vector<const char*>{"http_proxy", "all_proxy", "ALL_PROXY"};
    for (const char* name : names) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QUrl proxyUrl(const QString& proxy)
{
    return QUrl::fromUserInput(proxy.contains(QLatin1String("://")) ? proxy : QStringLiteral("http://") + proxy);
}

// Headers a server uses to tell who is asking: never carried to another host.
bool isCredentialHeader(const QByteArray& name)
{
    for (const char* credential : {"Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key", "X-Machine-Id"}) {
        if (name.compare(credential, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

class Exchange;

// libcurl is opened on the first transfer instead of being linked: with the TLS, SSH, LDAP,
// Kerberos and IDN libraries behind it, it is about 5 MiB resident once mapped, and a run
// without a window may go hours without a transfer (the services that talk to a server are off
// until the user turns them on; the model backends wait for a question). The pointers take
// their types from curl's header, so every call is still checked against its prototype.
// $VELTRANMOOR_CURL_LIBRARY names another file (a system whose libcurl lives elsewhere).
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_header) easy_header = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

struct LoadedCurl {
    CurlApi api;
    QString error;  // empty when every function was found
};

// Opened once for the process and never closed: the multi handle lives as long as it does.
const LoadedCurl& loadedCurl()
{
    static LoadedCurl loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray chosen = qgetenv("VELTRANMOOR_CURL_LIBRARY");
        const QByteArray file = chosen.isEmpty() ? QByteArrayLiteral("libcurl.so.4") : chosen;
        void* library = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            loaded.error = QStringLiteral("The HTTP library could not be loaded: ") + QString::fromLocal8Bit(::dlerror());
            return;
        }
        QByteArray missing;
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            if (!function && missing.isEmpty()) missing = name;
        };
        CurlApi& a = loaded.api;
        bind(a.global_init, "curl_global_init");
        bind(a.multi_init, "curl_multi_init");
        bind(a.multi_setopt, "curl_multi_setopt");
        bind(a.multi_add_handle, "curl_multi_add_handle");
        bind(a.multi_remove_handle, "curl_multi_remove_handle");
        bind(a.multi_socket_action, "curl_multi_socket_action");
        bind(a.multi_info_read, "curl_multi_info_read");
        bind(a.easy_init, "curl_easy_init");
        bind(a.easy_setopt, "curl_easy_setopt");
        bind(a.easy_getinfo, "curl_easy_getinfo");
        bind(a.easy_header, "curl_easy_header");
        bind(a.easy_cleanup, "curl_easy_cleanup");
        bind(a.slist_append, "curl_slist_append");
        bind(a.slist_free_all, "curl_slist_free_all");
        if (!missing.isEmpty()) {
            loaded.error = QStringLiteral("The HTTP library ") + QString::fromLocal8Bit(file) +
                           QStringLiteral(" is too old: it lacks ") + QString::fromLatin1(missing);
        }
    });
    return loaded;
}

// Only reached once loadedCurl() has said the library is there.
const CurlApi& curl() { return loadedCurl().api; }

// Opening libcurl maps and initialises a TLS stack: tens of milliseconds, which the first
// transfer spends on a worker thread rather than on the thread that sends (a window's).
QFuture<void> curlOpened()
{
    static const QFuture<void> opened = [] {
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise] {
            loadedCurl();
            promise->finish();
        });
        return future;
    }();
    return opened;
}

// Runs every transfer of the thread that sent the first one on one libcurl multi handle: curl
// names the sockets to watch and the time it next needs to act, a QSocketNotifier per socket
// and direction and one QTimer report back, so transfers advance from the event loop.
// Owned here because libcurl's global set-up is process-wide and done once.
class Driver final : public QObject {
public:
    static Driver& instance()
    {
        // Kept for the life of the process: exchanges may end while static objects go.
        static Driver* driver = new Driver;
        Q_ASSERT(QThread::currentThread() == driver->thread());
        return *driver;
    }

    bool add(CURL* easy) { return curl().multi_add_handle(m_multi, easy) == CURLM_OK; }
    void remove(CURL* easy) { curl().multi_remove_handle(m_multi, easy); }

private:
    Driver()
    {
        curl().global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl().multi_init();
        curl().multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Driver::onSocket);
        curl().multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl().multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Driver::onTimer);
        curl().multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static void drop(QSocketNotifier* notifier)
    {
        if (!notifier) return;
        // It may be the one whose signal is being handled.
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        auto* driver = static_cast<Driver*>(self);
        if (what == CURL_POLL_REMOVE) {
            if (const auto it = driver->m_watches.find(socket); it != driver->m_watches.end()) {
                drop(it->second.read);
                drop(it->second.write);
                driver->m_watches.erase(it);
            }
            return 0;
        }
        Watch& watch = driver->m_watches[socket];
        const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (in && !watch.read) watch.read = driver->notifier(socket, QSocketNotifier::Read, CURL_CSELECT_IN);
        if (out && !watch.write) watch.write = driver->notifier(socket, QSocketNotifier::Write, CURL_CSELECT_OUT);
        if (watch.read) watch.read->setEnabled(in);
        if (watch.write) watch.write->setEnabled(out);
        return 0;
    }

    QSocketNotifier* notifier(curl_socket_t socket, QSocketNotifier::Type type, int event)
    {
        auto* notifier = new QSocketNotifier(socket, type, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, socket, event] { act(socket, event); });
        return notifier;
    }

    static int onTimer(CURLM*, long milliseconds, void* self)
    {
        auto* driver = static_cast<Driver*>(self);
        // curl is never called back from inside its own callbacks: even "now" goes through the
        // event loop.
        if (milliseconds < 0) {
            driver->m_timer.stop();
        } else {
            driver->m_timer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
        }
        return 0;
    }

    void act(curl_socket_t socket, int events)
    {
        int running = 0;
        curl().multi_socket_action(m_multi, socket, events, &running);
        collect();
    }

    // Reports the transfers curl finished. A report may end other exchanges (a caller deleting
    // its context), so all are gathered first and each is looked at again before it is told.
    void collect();

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_watches;
};

// One exchange on a connection of its own. It lives as a child of the caller's context, so
// the transfer stops and nothing is reported when the caller goes first.
class Exchange final : public QObject {
public:
    Exchange(Request request, QDeadlineTimer deadline, int hopsLeft, QObject* context,
             std::function<void(const Outcome&)> done)
        : QObject(context), m_request(std::move(request)), m_deadline(deadline), m_hopsLeft(hopsLeft),
          m_done(std::move(done))
    {
        // curl ends a transfer at its deadline, but only once it has the transfer and runs its
        // timer. This is the promise that the caller hears by the deadline whatever happens
        // before or around that: the library still opening on a loaded machine, a timeout curl
        // is never asked to run. It comes a second late, so that curl's own ending, with what it
        // knows of the connection, comes first whenever it can; both say the same.
        const qint64 left = m_deadline.remainingTime();
        if (left >= 0) {
            const int ms = int(std::min<qint64>(left + 1000, std::numeric_limits<int>::max()));
            QTimer::singleShot(ms, Qt::PreciseTimer, this, [this] {
                fail(Outcome::Failure::timedOut, TransferFailure::timedOut(m_request.timeout, waitedFor()));
            });
        }
    }

    ~Exchange() override { release(); }

    void start()
    {
        const QString scheme = m_request.url.scheme().toLower();
        if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || m_request.url.host().isEmpty()) {
            fail(Outcome::Failure::transport, QStringLiteral("Unsupported address"));
            return;
        }
        for (const auto& [name, value] : m_request.headers) {
            // A line break would end the header and start another the caller never set.
            if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n') ||
                name.contains('\0') || value.contains('\0')) {
                fail(Outcome::Failure::transport, QStringLiteral("A request header holds a line break"));
                return;
            }
            // A name with a colon or space, or none, would be read as another header.
            if (name.isEmpty() || name.contains(':') || name.contains(' ') || name.contains('\t')) {
                fail(Outcome::Failure::transport, QStringLiteral("A request header's name is not valid"));
                return;
            }
        }
        if (m_deadline.hasExpired()) {
            fail(Outcome::Failure::timedOut, TransferFailure::timedOut(m_request.timeout, hostText(m_request.url)));
            return;
        }
        if (const QString& unusable = loadedCurl().error; !unusable.isEmpty()) {
            fail(Outcome::Failure::transport, unusable);
            return;
        }
        m_easy = curl().easy_init();
        if (!m_easy) {
            fail(Outcome::Failure::transport, QStringLiteral("Out of memory"));
            return;
        }
        configure();
        if (!Driver::instance().add(m_easy)) {
            fail(Outcome::Failure::transport, QStringLiteral("Out of memory"));
            return;
        }
        m_added = true;
    }

    // curl finished this transfer, well or not.
    void finished(CURLcode code)
    {
        long status = 0;
        curl().easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        // A proxy's own answer is what the user hears, whatever came after it: tinyproxy closes
        // the connection on the request's unread body right after its page, which reaches curl
        // as a reset once the answer is in.
        if (const QString own = proxysOwnAnswer(status); !own.isEmpty()) {
            fail(Outcome::Failure::transport, own);
            return;
        }
        if (m_tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            fail(Outcome::Failure::tooLarge);
            return;
        }
        if (m_malformed) {
            fail(Outcome::Failure::transport, notHttpText());
            return;
        }
        if (code == CURLE_OPERATION_TIMEDOUT) {
            fail(Outcome::Failure::timedOut, TransferFailure::timedOut(m_request.timeout, waitedFor()));
            return;
        }
        if (code != CURLE_OK) {
            fail(Outcome::Failure::transport, describe(code));
            return;
        }
        // An interim answer (1xx, a 101 nobody asked for) is no answer.
        if (status < 200 || status > 999) {
            fail(Outcome::Failure::transport, notHttpText());
            return;
        }
        Outcome outcome;
        outcome.status = int(status);
        outcome.body = std::move(m_body);
        outcome.url = m_request.url;
        curl_header* location = nullptr;
        if (curl().easy_header(m_easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location)
            outcome.location = QByteArray(location->value);
        complete(std::move(outcome));
    }

private:
    void configure()
    {
        const QUrl& url = m_request.url;
        const QByteArray target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
        curl().easy_setopt(m_easy, CURLOPT_URL, target.constData());
        curl().easy_setopt(m_easy, CURLOPT_PRIVATE, this);
        curl().easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        // A transfer that ends while its host name is still being looked up (its deadline
        // passed, or its caller or the application went) must not wait for the lookup here, on
        // the event loop's thread: libcurl looks names up with getaddrinfo() on a thread of its
        // own, and by default it joins that thread when the transfer goes, which a silent name
        // server stretches to the resolver's whole time-out (seconds, resolv.conf's attempts
        // times its timeout). With this switch (libcurl 7.87 and later) libcurl detaches the
        // thread instead, and the thread frees what it holds when getaddrinfo() returns. The
        // other way, looking names up on a thread of ours and handing curl the addresses, would
        // bypass curl's own lookup of the proxy's name and its happy eyeballs across a host's
        // addresses, so libcurl's own switch is the sound one.
        curl().easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);
        curl().easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // One request per action: a connection of its own, never handed to a later request,
        // and never the second try curl makes on a kept connection that turned out dead.
        curl().easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
        curl().easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
        // This computer is never reached through a proxy: plain http is allowed to it because
        // such a request does not leave the machine, and a proxy elsewhere could not reach it
        // (a local model server, say) anyway. Every other host takes the proxy the environment
        // names, as curl reads it.
        if (isLoopbackHost(url.host())) curl().easy_setopt(m_easy, CURLOPT_PROXY, "");
        // Redirects are judged here (redirected()), one exchange each.
        curl().easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, m_deadline.remainingTime())));
        // An announced length above the cap stops the transfer before the body; a streamed
        // one is counted in onBody.
        curl().easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_request.maxReplyBytes));
        curl().easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
        curl().easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl().easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        curl().easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl().easy_setopt(m_easy, CURLOPT_OPENSOCKETFUNCTION, &Exchange::onOpenSocket);
        curl().easy_setopt(m_easy, CURLOPT_OPENSOCKETDATA, this);
        // Whether a plain http request went to a proxy is known for sure only from the request
        // line curl wrote (libcurl 7.88 has no CURLINFO_USED_PROXY, and no_proxy is curl's to
        // judge): curl's account of the exchange is read for that line alone.
        if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !isLoopbackHost(url.host())) {
            curl().easy_setopt(m_easy, CURLOPT_DEBUGFUNCTION, &Exchange::onDebug);
            curl().easy_setopt(m_easy, CURLOPT_DEBUGDATA, this);
            curl().easy_setopt(m_easy, CURLOPT_VERBOSE, 1L);
        }
        // Nothing is kept between requests: no cookie engine (never switched on), no TLS
        // session and no name looked up for a later request.
        curl().easy_setopt(m_easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl().easy_setopt(m_easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        // The peer's certificate must be valid for this host, against the system's store (the
        // one OpenSSL names: SSL_CERT_FILE and SSL_CERT_DIR where they are set).
        curl().easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const QByteArray dir = qgetenv("SSL_CERT_DIR"); !dir.isEmpty()) {
            curl().easy_setopt(m_easy, CURLOPT_CAPATH, dir.constData());
            m_certificateStore = QStringLiteral("SSL_CERT_DIR");
        }
        if (const QByteArray file = qgetenv("SSL_CERT_FILE"); !file.isEmpty()) {
            curl().easy_setopt(m_easy, CURLOPT_CAINFO, file.constData());
            m_certificateStore = QStringLiteral("SSL_CERT_FILE");  // the file is read first
        }

        // The caller's headers only; curl's own Accept, Expect and form Content-Type go.
        QByteArray agent = applicationAgent();
        bool accept = false;
        bool contentType = false;
        for (const auto& [name, value] : m_request.headers) {
            if (name.compare("User-Agent", Qt::CaseInsensitive) == 0) {
                agent = value;
                continue;
            }
            accept = accept || name.compare("Accept", Qt::CaseInsensitive) == 0;
            contentType = contentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
            // "Name;" is curl's way to send a header whose value is empty.
            append(value.isEmpty() ? name + ';' : name + ": " + value);
        }
        if (!accept) append("Accept:");
        if (!contentType) append("Content-Type:");
        append("Expect:");
        curl().easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        // The agent goes to the server and, in a CONNECT, to a proxy; the caller's other
        // headers (keys among them) never go to the proxy.
        curl().easy_setopt(m_easy, CURLOPT_USERAGENT, agent.constData());
        curl().easy_setopt(m_easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));

        const QByteArray& verb = m_request.verb;
        if (verb == "HEAD") {
            curl().easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
        } else if (verb == "GET" && m_request.body.isNull()) {
            curl().easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (!m_request.body.isNull() || verb == "POST") {
                curl().easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_request.body.size()));
                curl().easy_setopt(m_easy, CURLOPT_COPYPOSTFIELDS, m_request.body.constData());
            }
            if (verb != "POST") curl().easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, verb.constData());
        }
    }

    void append(const QByteArray& line) { m_headers = curl().slist_append(m_headers, line.constData()); }

    static size_t onBody(char* data, size_t, size_t size, void* self)
    {
        auto* exchange = static_cast<Exchange*>(self);
        long status = 0;
        curl().easy_getinfo(exchange->m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) {
            // A body after an interim answer: the server switched to something that is not
            // this exchange.
            exchange->m_malformed = true;
            return 0;
        }
        if (qint64(size) > exchange->m_request.maxReplyBytes - exchange->m_body.size()) {
            exchange->m_tooLarge = true;
            return 0;
        }
        exchange->m_body.append(data, qsizetype(size));
        return size;
    }

    static size_t onHeader(char*, size_t, size_t size, void* self)
    {
        auto* exchange = static_cast<Exchange*>(self);
        // Two different lengths leave the body's end to a guess: the reply is refused, as
        // HTTP asks (the same length twice is allowed).
        // (Each curl_easy_header call reuses one struct, so the first value is copied.)
        curl_header* first = nullptr;
        if (curl().easy_header(exchange->m_easy, "Content-Length", 0, CURLH_HEADER, -1, &first) == CURLHE_OK &&
            first->amount > 1) {
            const size_t amount = first->amount;
            const QByteArray length = QByteArray(first->value).trimmed();
            for (size_t i = 1; i < amount; ++i) {
                curl_header* other = nullptr;
                if (curl().easy_header(exchange->m_easy, "Content-Length", i, CURLH_HEADER, -1, &other) != CURLHE_OK ||
                    QByteArray(other->value).trimmed() != length) {
                    exchange->m_malformed = true;
                    return 0;
                }
            }
        }
        return size;
    }

    // Notes the address each connection goes to, so a refused connection can name the proxy.
    static curl_socket_t onOpenSocket(void* self, curlsocktype, curl_sockaddr* address)
    {
        auto* exchange = static_cast<Exchange*>(self);
        if (address->family == AF_INET) {
            exchange->m_lastPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
        } else if (address->family == AF_INET6) {
            exchange->m_lastPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
        }
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // The request's head as curl sends it: a request line in absolute form ("POST http://...")
    // goes to a proxy, one with the path alone to the server itself. Nothing else of curl's
    // account is looked at (it holds the caller's headers, keys among them) and none is kept.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        auto* exchange = static_cast<Exchange*>(self);
        if (type != CURLINFO_HEADER_OUT || exchange->m_requestLineSeen) return 0;
        exchange->m_requestLineSeen = true;
        const QByteArray absolute = exchange->m_request.verb + " http://";
        exchange->m_throughProxy =
            size >= size_t(absolute.size()) && QByteArray(data, absolute.size()).compare(absolute, Qt::CaseInsensitive) == 0;
        return 0;
    }

    bool hasHeader(const char* name) const
    {
        curl_header* header = nullptr;
        return curl().easy_header(m_easy, name, 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
    }

    // A plain http request through a proxy is answered by the proxy either way: with the
    // server's reply passed on, or with its own when it could not or would not pass the request
    // on. Its own is told by what the proxy adds: a proxy names itself in Via on every reply it
    // passes on, as HTTP asks of it, and tinyproxy's own pages carry no Via; squid names itself
    // in Via on its own pages too, but marks them with X-Squid-Error; and only a proxy asks for
    // its own password (407). A reply in JSON is the server's whatever its headers (a model
    // server says what went wrong in JSON; a proxy's own answer is a page for a browser), so a
    // proxy that leaves Via out of what it passes on does not take the blame for the server's
    // error. Success is never the proxy's. Empty when the answer is the server's, or when the
    // request went to the server itself.
    QString proxysOwnAnswer(long status) const
    {
        if (!m_throughProxy || status < 400 || status > 599) return {};
        bool json = false;
        curl_header* type = nullptr;
        if (curl().easy_header(m_easy, "Content-Type", 0, CURLH_HEADER, -1, &type) == CURLHE_OK) {
            const QByteArray mime = QByteArray(type->value).split(';').constFirst().trimmed().toLower();
            json = mime == "application/json" || mime.endsWith("+json");
        }
        const bool own = status == 407 || hasHeader("X-Squid-Error") || (!hasHeader("Via") && !json);
        if (!own) return {};
        TransferFailure::Facts facts = knownFacts(CURLE_OK);
        if (facts.proxy.isEmpty()) return {};
        facts.proxyStatus = status;
        return TransferFailure::describe(facts);
    }

    QString notHttpText() const { return hostText(m_request.url) + QStringLiteral(" sent a reply that is not valid HTTP"); }

    // Whether the connection that failed was the one to the proxy: named by its port.
    bool atProxy(const QString& proxy) const
    {
        const int proxyPort = proxy.isEmpty() ? -1 : proxyUrl(proxy).port(1080);
        const int hostPort = m_request.url.port(m_request.url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
        return proxyPort >= 0 && m_lastPort == proxyPort && proxyPort != hostPort;
    }

    // Who kept the exchange waiting: the proxy where it never answered the request for a tunnel.
    QString waitedFor() const
    {
        const QString proxy = environmentProxy(m_request.url);
        long connectCode = 0;
        if (m_easy) curl().easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (m_easy && connectCode == 0 && atProxy(proxy)) return QStringLiteral("the proxy ") + hostText(proxyUrl(proxy));
        return hostText(m_request.url);
    }

    QString describe(CURLcode code) const { return TransferFailure::describe(knownFacts(code)); }

    TransferFailure::Facts knownFacts(CURLcode code) const
    {
        const QString proxy = environmentProxy(m_request.url);
        TransferFailure::Facts facts;
        facts.code = int(code);
        facts.host = hostText(m_request.url);
        facts.hostName = TransferFailure::hostText(m_request.url.adjusted(QUrl::RemovePort));
        if (!proxy.isEmpty()) {
            facts.proxy = hostText(proxyUrl(proxy));
            facts.proxyName = proxyUrl(proxy).host();
            facts.atProxy = atProxy(proxy);
            facts.proxyCredentials = !proxyUrl(proxy).userName().isEmpty();
        }
        curl().easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &facts.verifyResult);
        curl().easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &facts.proxyStatus);
        curl().easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &facts.osError);
        curl().easy_getinfo(m_easy, CURLINFO_PROXY_ERROR, &facts.proxyError);
        facts.certificateStore = m_certificateStore;
        return facts;
    }

    void complete(Outcome outcome)
    {
        {
            QString stopped;
            if (auto next = redirected(outcome, stopped)) {
                if (m_hopsLeft == 0) {
                    fail(Outcome::Failure::transport, TransferFailure::tooManyRedirects(hostText(m_request.url)));
                    return;
                }
                if (m_deadline.hasExpired()) {
                    fail(Outcome::Failure::timedOut, TransferFailure::timedOut(m_request.timeout, hostText(next->url)));
                    return;
                }
                QObject* context = parent();
                auto done = std::move(m_done);
                finish();
                auto* hop = new Exchange(std::move(*next), m_deadline, m_hopsLeft - 1, context, std::move(done));
                hop->start();
                return;
            }
            if (!stopped.isEmpty()) {
                fail(Outcome::Failure::transport, stopped);
                return;
            }
        }
        report(outcome);
    }

    // A redirect is followed here only where the caller allows it: to an address no less safe
    // than this one and within the rule for addresses; 301-303 continue as a GET without a
    // body, 307 and 308 keep the verb and body. A header that tells who is asking stays with
    // its host. `stopped` says why a redirect the caller would follow is not.
    std::optional<Request> redirected(const Outcome& outcome, QString& stopped) const
    {
        const int status = outcome.status;
        if (!m_request.followSafeRedirects || outcome.location.isEmpty()) return std::nullopt;
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
        const QUrl target = outcome.url.resolved(QUrl(QString::fromUtf8(outcome.location)));
        const QString scheme = target.scheme().toLower();
        // An address on this computer's disk, or one with no host at all, is named by its kind.
        if (target.isValid() && (scheme == QLatin1String("file") ||
                                 (target.host().isEmpty() && scheme != QLatin1String("https") && scheme != QLatin1String("http")))) {
            stopped = TransferFailure::redirectToScheme(scheme, hostText(outcome.url));
            return std::nullopt;
        }
        if (!target.isValid() || target.host().isEmpty()) return std::nullopt;
        // The rule for addresses is the rule for redirects too: from https only to https, or to
        // plain http on this computer, where nothing leaves the machine.
        if (!refusal(target).isEmpty()) {
            // Named without what may carry a token (user, query).
            const QString shown = target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
            stopped = QStringLiteral("Stopped a redirect to ") + shown + QStringLiteral(": the address must use https");
            return std::nullopt;
        }
        Request next = m_request;
        next.url = target;
        if (status <= 303) {
            next.verb = QByteArrayLiteral("GET");
            next.body = QByteArray();
            next.headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        }
        if (!sameOrigin(outcome.url, target))
            next.headers.removeIf([](const auto& h) { return isCredentialHeader(h.first); });
        return next;
    }

    void fail(Outcome::Failure why, const QString& text = QString())
    {
        if (m_finished) return;
        Outcome outcome;
        outcome.failure = why;
        outcome.transportText = text;
        outcome.url = m_request.url;
        report(outcome);
    }

    void release()
    {
        if (m_easy) {
            if (m_added) Driver::instance().remove(m_easy);
            curl().easy_cleanup(m_easy);
            m_easy = nullptr;
        }
        if (m_headers) curl().slist_free_all(m_headers);
        m_headers = nullptr;
    }

    // Stops the exchange: the transfer and its connection go now, the object later.
    void finish()
    {
        m_finished = true;
        release();
        deleteLater();
    }

    void report(const Outcome& outcome)
    {
        finish();
        // The caller may delete its context, and this exchange with it, from `done`: nothing
        // of `this` is touched after it.
        const auto done = std::move(m_done);
        if (done) done(outcome);
    }

    Request m_request;
    QDeadlineTimer m_deadline;
    int m_hopsLeft;
    std::function<void(const Outcome&)> m_done;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    bool m_added = false;
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_malformed = false;
    bool m_finished = false;
    int m_lastPort = -1;
    bool m_requestLineSeen = false;
    bool m_throughProxy = false;  // the request went to a proxy in absolute form (plain http)
    QString m_certificateStore;  // the variable that named the store the peer is checked against
};

void Driver::collect()
{
    std::vector<std::pair<QPointer<Exchange>, CURLcode>> done;
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Exchange* exchange = nullptr;
        curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
        if (exchange) done.emplace_back(exchange, message->data.result);
    }
    for (const auto& [exchange, code] : done) {
        if (exchange) exchange->finished(code);
    }
}

}  // namespace

void send(const Request& request, QObject* context, std::function<void(const Outcome&)> done)
{
    auto* exchange = new Exchange(request, QDeadlineTimer(request.timeout, Qt::PreciseTimer), 5, context, std::move(done));
    // Started from the event loop, so `done` never runs inside the caller's own call.
    const QFuture<void> opened = curlOpened();
    if (opened.isFinished()) {
        QTimer::singleShot(0, exchange, [exchange] { exchange->start(); });
        return;
    }
    // Gone with the exchange, when its caller goes before the library is open.
    auto* watcher = new QFutureWatcher<void>(exchange);
    QObject::connect(watcher, &QFutureWatcherBase::finished, exchange, [exchange, watcher] {
        watcher->deleteLater();
        exchange->start();
    });
    watcher->setFuture(opened);
}

}  // namespace HttpTransfer
