#pragma once

// Peers that speak raw bytes on loopback, for what a well-behaved server never sends: a reply
// written piece by piece exactly as scripted, a CONNECT proxy that relays and counts, and an
// address whose listener is full so it never answers a new connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wire {

inline bool waitReadable(int fd, int ms, const std::atomic<bool>& closing)
{
    for (int waited = 0; waited < ms && !closing; waited += 20) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
}

inline bool sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads one request head, and its body where a Content-Length announces one; the head, or
// empty when the client went away.
inline std::string readRequest(int fd, const std::atomic<bool>& closing)
{
    std::string request;
    size_t wanted = std::string::npos;
    char chunk[4096];
    while (wanted == std::string::npos || request.size() < wanted) {
        if (!waitReadable(fd, 10000, closing)) return {};
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return {};
        request.append(chunk, size_t(n));
        const size_t end = request.find("\r\n\r\n");
        if (wanted == std::string::npos && end != std::string::npos) {
            size_t length = 0;
            for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
                const size_t at = request.find(name);
                if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 18));
            }
            wanted = end + 4 + length;
        }
    }
    return request.substr(0, request.find("\r\n\r\n") + 2);
}

// A listening socket on 127.0.0.1 or ::1; port 0 picks one.
inline int listenOn(bool ipv6, int port, int backlog)
{
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int bound = -1;
    if (ipv6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(uint16_t(port));
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int portOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// Accepts connections on `listener` until the owner closes; each is served on a thread.
class Acceptor {
public:
    virtual ~Acceptor() { stop(); }

    void start(int listener)
    {
        m_listener = listener;
        m_thread = std::thread([this] {
            while (!m_closing) {
                pollfd p{m_listener, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ++m_accepted;
                std::lock_guard lock(m_mutex);
                m_connections.emplace_back([this, fd] {
                    serve(fd);
                    ::close(fd);
                });
            }
        });
    }

    void stop()
    {
        if (m_closing.exchange(true)) return;
        if (m_thread.joinable()) m_thread.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (std::thread& t : connections) t.join();
        if (m_listener >= 0) ::close(m_listener);
    }

    int connections() const { return m_accepted; }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

protected:
    virtual void serve(int fd) = 0;
    void record(const std::string& head)
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(head);
    }

    std::atomic<bool> m_closing{false};

private:
    int m_listener = -1;
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

// Answers every request with `pieces`, each sent on its own after `pauseMs`, then keeps the
// connection open for `holdMs` (a reply that does not end by itself) and closes it.
class RawPeer final : public Acceptor {
public:
    explicit RawPeer(std::vector<std::string> pieces, int pauseMs = 0, int holdMs = 0, bool ipv6 = false, int port = 0)
        : m_pieces(std::move(pieces)), m_pauseMs(pauseMs), m_holdMs(holdMs), m_ipv6(ipv6)
    {
        const int listener = listenOn(ipv6, port, 16);
        if (listener < 0) return;
        m_port = portOf(listener);
        start(listener);
    }
    // One piece: the whole reply at once.
    explicit RawPeer(std::string reply) : RawPeer(std::vector<std::string>{std::move(reply)}) {}
    ~RawPeer() override { stop(); }

    bool listening() const { return m_port > 0; }
    int port() const { return m_port; }
    std::string base() const
    {
        return (m_ipv6 ? std::string("http://[::1]:") : std::string("http://127.0.0.1:")) + std::to_string(m_port);
    }

private:
    void serve(int fd) override
    {
        const std::string head = readRequest(fd, m_closing);
        if (head.empty()) return;
        record(head);
        for (const std::string& piece : m_pieces) {
            if (m_pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
            if (m_closing || !sendAll(fd, piece)) return;
        }
        for (int held = 0; held < m_holdMs && !m_closing; held += 20) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char c;
                if (::read(fd, &c, 1) <= 0) return;  // the client went away
            }
        }
    }

    std::vector<std::string> m_pieces;
    int m_pauseMs;
    int m_holdMs;
    bool m_ipv6;
    int m_port = 0;
};

// A server that keeps its first connection open after answering, then drops it when the next
// request arrives on it, as a server whose idle time-out just struck does. A client that keeps
// connections would send that request again on a new one; other connections are answered.
class KeepAliveThenDrop final : public Acceptor {
public:
    KeepAliveThenDrop()
    {
        const int listener = listenOn(false, 0, 16);
        m_port = portOf(listener);
        start(listener);
    }
    ~KeepAliveThenDrop() override { stop(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    void serve(int fd) override
    {
        const bool first = m_served++ == 0;
        for (int onThisConnection = 0; !m_closing; ++onThisConnection) {
            const std::string head = readRequest(fd, m_closing);
            if (head.empty()) return;
            record(head);
            if (first && onThisConnection == 1) return;
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=60\r\n\r\n{}")) return;
        }
    }

    int m_port = 0;
    std::atomic<int> m_served{0};
};

// An HTTP proxy on 127.0.0.1 (or ::1): a CONNECT is answered "200" and relayed to its target on
// 127.0.0.1, byte for byte both ways, answered 502 when the target does not take the
// connection, or refused with the status `refuseWith` (403, 407 for a proxy that wants a
// password); a plain request in absolute form is answered by the proxy itself. With
// `userAndPassword` ("user:secret") a CONNECT that does not carry them in Basic form is answered
// 407, as squid answers it. Every request head it received is kept, and the bytes it relayed
// counted.
class ConnectProxy final : public Acceptor {
public:
    explicit ConnectProxy(int refuseWith = 0, bool ipv6 = false, const std::string& userAndPassword = {})
        : m_refuseWith(refuseWith), m_ipv6(ipv6), m_authorization(userAndPassword.empty() ? std::string() : basic(userAndPassword))
    {
        const int listener = listenOn(ipv6, 0, 16);
        m_port = portOf(listener);
        start(listener);
    }
    ~ConnectProxy() override { stop(); }

    int port() const { return m_port; }
    std::string address() const { return (m_ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(m_port); }
    long long relayed() const { return m_relayed; }

private:
    void serve(int fd) override
    {
        const std::string head = readRequest(fd, m_closing);
        if (head.empty()) return;
        record(head);
        if (head.rfind("CONNECT ", 0) != 0) {
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"
                        "{\"via\":\"the proxy\"}\n");
            return;
        }
        if (!m_authorization.empty() && head.find("\r\nProxy-Authorization: " + m_authorization + "\r\n") == std::string::npos) {
            sendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nServer: squid/5.7\r\nMime-Version: 1.0\r\n"
                        "Content-Type: text/html;charset=utf-8\r\nContent-Length: 0\r\n"
                        "X-Squid-Error: ERR_CACHE_ACCESS_DENIED 0\r\n"
                        "Proxy-Authenticate: Basic realm=\"Squid proxy-caching web server\"\r\nConnection: keep-alive\r\n\r\n");
            return;
        }
        if (m_refuseWith == 407) {
            sendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                        "Content-Length: 0\r\n\r\n");
            return;
        }
        if (m_refuseWith != 0) {
            sendAll(fd, "HTTP/1.1 " + std::to_string(m_refuseWith) + " Refused\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const std::string target = head.substr(8, head.find(' ', 8) - 8);
        const int port = std::stoi(target.substr(target.rfind(':') + 1));
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            ::close(upstream);
            return;
        }
        sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        char buffer[16384];
        while (!m_closing) {
            pollfd p[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                open = n > 0 && sendAll(i == 0 ? upstream : fd, std::string(buffer, size_t(n)));
                if (n > 0) m_relayed += n;
            }
            if (!open) break;
        }
        ::close(upstream);
    }

    // "Basic " and the base64 of `plain`, as a client sends it.
    static std::string basic(const std::string& plain)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out = "Basic ";
        for (size_t i = 0; i < plain.size(); i += 3) {
            const size_t n = std::min<size_t>(3, plain.size() - i);
            unsigned value = 0;
            for (size_t k = 0; k < 3; ++k) value = value << 8 | (k < n ? static_cast<unsigned char>(plain[i + k]) : 0u);
            for (size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[(value >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    }

    int m_refuseWith;
    bool m_ipv6;
    std::string m_authorization;  // the Proxy-Authorization value a CONNECT must carry; empty: none
    int m_port = 0;
    std::atomic<long long> m_relayed{0};
};

// 127.0.0.1:port (or ::1) where nothing ever answers a new connection: a listener whose queue
// is full, which the kernel answers by dropping the SYN, as a host behind a black hole does.
class DeadAddress {
public:
    DeadAddress(bool ipv6, int port)
    {
        m_listener = listenOn(ipv6, port, 0);
        if (m_listener < 0) return;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        // Fill the queue: connections that complete and are never accepted.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            m_fillers.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~DeadAddress()
    {
        for (const int fd : m_fillers) ::close(fd);
        if (m_listener >= 0) ::close(m_listener);
    }
    bool listening() const { return m_listener >= 0; }
    int port() const { return m_listener >= 0 ? portOf(m_listener) : -1; }

    // True when a new connection indeed gets no answer within `ms`.
    bool swallows(int ms) const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        pollfd p{fd, POLLOUT, 0};
        const bool answered = ::poll(&p, 1, ms) > 0;
        ::close(fd);
        return !answered;
    }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
};

}  // namespace wire
