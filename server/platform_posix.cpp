#include "platform.h"

#include <csignal>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace kavu::server {

static_assert(sizeof(sigset_t) <= 128, "the stop set must fit its storage");

namespace {
sigset_t* setOf(unsigned char* storage)
{
    return reinterpret_cast<sigset_t*>(storage);
}
const sigset_t* setOf(const unsigned char* storage)
{
    return reinterpret_cast<const sigset_t*>(storage);
}
}  // namespace

StopRequests::StopRequests()
{
    sigset_t* set = setOf(m_set);
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
    pthread_sigmask(SIG_BLOCK, set, nullptr);
}

int StopRequests::wait(int milliseconds) const
{
    const timespec tick{milliseconds / 1000, (milliseconds % 1000) * 1000L * 1000L};
    const int sig = sigtimedwait(setOf(m_set), nullptr, &tick);
    return sig == SIGTERM || sig == SIGINT ? sig : 0;
}

// When a whole office connects at once (after the server restarts, say), a
// queue of 5 drops the rest, who wait for the client's retry, and some fail.
// Listening again on the bound socket only makes the queue longer.
void lengthenAcceptQueue(int port)
{
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        const int bound = address.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        if (bound == port)
            ::listen(fd, SOMAXCONN);
    }
}

}  // namespace kavu::server
