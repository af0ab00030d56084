#pragma once

// A TCP proxy on 127.0.0.1 that holds each direction to a fixed rate, shared
// by every connection, the way one office uplink is. It also times each HTTP
// request it relays, from the request's first byte to the last byte of its
// answer: a desktop sends one request at a time on a connection, so a request
// ends where the next one on the same connection begins, or where the
// connection closes. Benchmark only (POSIX sockets and threads).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavu::bench {

class ThrottleProxy {
public:
    struct Timed {
        std::string requestLine;  // "POST /api/sync/push HTTP/1.1"
        double ms = 0;
        uint64_t up = 0;    // request bytes
        uint64_t down = 0;  // answer bytes
    };

    // `bitsPerSecond` in each direction; `targetPort` on 127.0.0.1.
    ThrottleProxy(double bitsPerSecond, uint16_t targetPort)
        : m_up(bitsPerSecond / 8), m_down(bitsPerSecond / 8), m_target(targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~ThrottleProxy()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard lock(m_mutex);
            pumps.swap(m_pumps);
        }
        for (auto& t : pumps)
            t.join();
    }

    uint16_t port() const { return m_port; }

    // The requests finished so far, and forgets them (one phase at a time).
    std::vector<Timed> takeTimed()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Timed> out;
        out.swap(m_timed);
        return out;
    }
    uint64_t bytesUp() const { return m_up.total; }
    uint64_t bytesDown() const { return m_down.total; }

private:
    using Clock = std::chrono::steady_clock;

    // One direction's rate: each chunk waits until the link would be free.
    struct Link {
        explicit Link(double bytesPerSecond) : rate(bytesPerSecond) {}
        void pass(size_t bytes)
        {
            Clock::time_point until;
            {
                std::lock_guard lock(mutex);
                const auto now = Clock::now();
                if (free < now)
                    free = now;
                free += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(double(bytes) / rate));
                until = free;
            }
            total += bytes;
            std::this_thread::sleep_until(until);
        }
        double rate;
        std::mutex mutex;
        Clock::time_point free{};
        std::atomic<uint64_t> total{0};
    };

    // What one relayed connection knows of the request under way.
    struct Exchange {
        std::mutex mutex;
        bool open = false;
        bool answering = false;
        Clock::time_point start, lastAnswer;
        Timed current;
        std::atomic<int> pumps{2};  // the last one to end closes both sockets
    };

    void finish(Exchange& x)
    {
        // Called with x.mutex held.
        if (!x.open)
            return;
        x.open = false;
        x.current.ms =
            std::chrono::duration<double, std::milli>(x.lastAnswer - x.start).count();
        std::lock_guard lock(m_mutex);
        m_timed.push_back(x.current);
    }

    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_target);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto x = std::make_shared<Exchange>();
            std::lock_guard lock(m_mutex);
            m_pumps.emplace_back([this, client, server, x] { pump(client, server, m_up, *x, true); });
            m_pumps.emplace_back(
                [this, client, server, x] { pump(server, client, m_down, *x, false); });
        }
    }

    void pump(int from, int to, Link& link, Exchange& x, bool request)
    {
        // Small chunks, so the rate holds within a fraction of a second.
        char buffer[8192];
        while (!m_stopping) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 200) == 0)
                continue;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            {
                std::lock_guard lock(x.mutex);
                if (request) {
                    if (!x.open || x.answering) {
                        finish(x);
                        x.open = true;
                        x.answering = false;
                        x.start = Clock::now();
                        x.lastAnswer = x.start;
                        x.current = {};
                        const std::string head(buffer, size_t(n));
                        x.current.requestLine = head.substr(0, head.find("\r\n"));
                    }
                    x.current.up += uint64_t(n);
                } else if (x.open) {
                    x.answering = true;
                    x.current.down += uint64_t(n);
                }
            }
            link.pass(size_t(n));
            if (::send(to, buffer, size_t(n), MSG_NOSIGNAL) != n)
                break;
            if (!request) {
                std::lock_guard lock(x.mutex);
                x.lastAnswer = Clock::now();
            }
        }
        ::shutdown(to, SHUT_RDWR);
        ::shutdown(from, SHUT_RDWR);
        {
            std::lock_guard lock(x.mutex);
            finish(x);
        }
        if (--x.pumps == 0) {
            ::close(from);
            ::close(to);
        }
    }

    Link m_up, m_down;
    uint16_t m_target;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_pumps;
    std::vector<Timed> m_timed;
};

}  // namespace kavu::bench
