/*
 * The constructor opens a loopback listener on a port the kernel picks and starts a thread that
 * runs Run, which waits for one client at a time, opens a matching connection to the server and
 * hands both sockets to Serve. Serve keeps a queue of Chunk per direction, sends each chunk once
 * its time has come, and stops when the server side is closed and drained. The proxy thread and
 * its owner share only m_stop and m_roundTrips; m_port and m_listener are set before the thread
 * starts. The destructor sets m_stop and joins, and Run and Serve each see the flag within about
 * 50 ms.
 */
#pragma once

// A TCP proxy on 127.0.0.1 that holds every chunk a fixed time in each
// direction, for the benchmarks of SMTP over a link with latency; it counts
// round trips (the client speaking again after the server answered).

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace DelayProxyDetail {

using Clock = std::chrono::steady_clock;

// Leaves sin_port at zero so bind takes any free port, then reads the chosen port back with
// getsockname; on failure returns -1 and leaves `port` as it was.
inline int Listener(quint16 &port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

// TCP_NODELAY stops Nagle's algorithm from holding back small SMTP lines, which would add to the
// delay being measured.
inline int ConnectTo(quint16 port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

} // namespace DelayProxyDetail

// One connection at a time: accepts, connects to the server, and passes
// every chunk on after `delay`, keeping the order.
class DelayProxy {
    using Clock = DelayProxyDetail::Clock;

public:
    DelayProxy(quint16 serverPort, std::chrono::milliseconds delay)
        : m_serverPort(serverPort), m_delay(delay) {
        m_listener = DelayProxyDetail::Listener(m_port);
        // The thread starts only after m_listener and m_port are set, because Run reads them
        // without locking.
        m_thread = std::thread([this] { Run(); });
    }
    // Joins before closing the listener so the thread never polls a closed descriptor.
    ~DelayProxy() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // Client turns after a server answer, since the last call.
    int TakeRoundTrips() { return m_roundTrips.exchange(0); }

private:
    // One recv's bytes, due at their arrival time plus m_delay; all chunks get the same delay, so
    // each queue stays sorted by due.
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    void Run() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // If the server cannot be reached, the client is accepted and then closed at once.
            const int server = DelayProxyDetail::ConnectTo(m_serverPort);
            if (server >= 0)
                Serve(client, server);
            ::close(client);
            if (server >= 0)
                ::close(server);
        }
    }

    void Serve(int client, int server) {
        std::deque<Chunk> toServer, toClient;
        bool clientOpen = true, serverOpen = true;
        bool serverSpoke = true; // the greeting counts as the first answer
        // Runs while both sides are open, or while anything is still queued in either direction.
        while (!m_stop && ((clientOpen && serverOpen) || !toServer.empty() || !toClient.empty())) {
            const auto now = Clock::now();
            for (auto *queue : {&toServer, &toClient}) {
                const int target = queue == &toServer ? server : client;
                while (!queue->empty() && queue->front().due <= now) {
                    const auto &b = queue->front().bytes;
                    size_t sent = 0;
                    // send may take only part of the buffer, so the rest is offered again until
                    // all is written or send fails.
                    while (sent < b.size()) {
                        const ssize_t n =
                            ::send(target, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        sent += size_t(n);
                    }
                    queue->pop_front();
                }
            }
            // Passes the client's end of input on as a half-close only after every queued chunk
            // has reached the server, which can still answer.
            if (!clientOpen && toServer.empty() && serverOpen) {
                ::shutdown(server, SHUT_WR);
            }
            // Sleeps until the earliest due chunk: a front due in 12.4 ms truncates to 12, plus 1
            // gives 13, so poll wakes just after it rather than just before.
            int timeout = 50;
            for (auto *queue : {&toServer, &toClient})
                if (!queue->empty())
                    timeout = std::min<int>(
                        timeout, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         queue->front().due - now)
                                         .count()) +
                                     1);
            // A closed side is polled for no events, so its end of input is not read again.
            pollfd p[2] = {{client, short(clientOpen ? POLLIN : 0), 0},
                           {server, short(serverOpen ? POLLIN : 0), 0}};
            if (::poll(p, 2, std::max(timeout, 0)) <= 0)
                continue;
            char buffer[65536];
            // POLLHUP and POLLERR are read too, so recv returns 0 or -1 and the side is marked
            // closed.
            if (clientOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    clientOpen = false;
                } else {
                    // Counts once per turn: greeting, then EHLO counts 1; if EHLO arrives in two
                    // chunks it still counts 1; the server's reply then MAIL counts 2.
                    if (serverSpoke)
                        ++m_roundTrips;
                    serverSpoke = false;
                    toServer.push_back({Clock::now() + m_delay, {buffer, buffer + n}});
                }
            }
            if (serverOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    serverOpen = false;
                } else {
                    serverSpoke = true;
                    toClient.push_back({Clock::now() + m_delay, {buffer, buffer + n}});
                }
            }
            // Ends even if the client is still open, since nothing more can come back to it.
            if (!serverOpen && toClient.empty())
                break;
        }
    }

    quint16 m_serverPort;
    std::chrono::milliseconds m_delay;
    quint16 m_port = 0;
    int m_listener = -1;
    std::thread m_thread;
    // Written by the destructor's thread, read by the proxy thread.
    std::atomic<bool> m_stop{false};
    // Raised by the proxy thread and read-and-reset by TakeRoundTrips on the owner's thread.
    std::atomic<int> m_roundTrips{0};
};
