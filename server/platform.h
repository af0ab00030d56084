#pragma once

// What the server needs from the operating system beyond the C++ library:
// a stop request from the service manager or the terminal, and a longer
// listen queue. This is the POSIX implementation (platform_posix.cpp); a
// Windows one would take SetConsoleCtrlHandler for the stop request and
// Winsock's listen() for the queue.

namespace kavu::server {

// SIGTERM and SIGINT, taken by one waiting thread instead of a handler, so
// that stopping runs outside a signal handler. Made before any other thread,
// which then inherits the blocked signals.
class StopRequests {
public:
    StopRequests();
    // The request's signal number once one arrived within `milliseconds`, or 0.
    int wait(int milliseconds) const;

private:
    alignas(alignof(long)) unsigned char m_set[128];  // a sigset_t, kept opaque here
};

// Listens again with the system's longest queue on the socket bound to `port`
// (the HTTP library listens with a queue of 5).
void lengthenAcceptQueue(int port);

}  // namespace kavu::server
