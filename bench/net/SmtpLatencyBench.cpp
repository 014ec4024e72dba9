// SMTP over a link with latency: our client with PIPELINING against
// Postfix's smtp-source, both through a TCP proxy of ours that holds every
// chunk 10 ms in each direction (a 20 ms round trip, like a provider in the
// same country), both delivering to Postfix's smtp-sink.
//
//   bench_net_latency [MESSAGES [DELAY_MS]]   (default 200 messages, 10 ms)
//
// Both send MESSAGES one-kilobyte messages over one session. The proxy
// counts round trips: the times the client speaks again after the server
// has answered. Target: our messages per second at least 1.8 times
// smtp-source's (two round trips per message against its four).
#include "SmtpSink.h"
#include "mail/message/Message.h"
#include "net/Smtp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Listener(quint16 &port) {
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

int ConnectTo(quint16 port) {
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

// One connection at a time: accepts, connects to the server, and passes
// every chunk on after `delay`, keeping the order.
class DelayProxy {
public:
    DelayProxy(quint16 serverPort, std::chrono::milliseconds delay)
        : m_serverPort(serverPort), m_delay(delay) {
        m_listener = Listener(m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~DelayProxy() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // Client turns after a server answer, since the last call.
    int TakeRoundTrips() { return m_roundTrips.exchange(0); }

private:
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
            const int server = ConnectTo(m_serverPort);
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
        while (!m_stop && ((clientOpen && serverOpen) || !toServer.empty() || !toClient.empty())) {
            const auto now = Clock::now();
            for (auto *queue : {&toServer, &toClient}) {
                const int target = queue == &toServer ? server : client;
                while (!queue->empty() && queue->front().due <= now) {
                    const auto &b = queue->front().bytes;
                    size_t sent = 0;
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
            if (!clientOpen && toServer.empty() && serverOpen) {
                ::shutdown(server, SHUT_WR);
            }
            int timeout = 50;
            for (auto *queue : {&toServer, &toClient})
                if (!queue->empty())
                    timeout = std::min<int>(
                        timeout, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         queue->front().due - now)
                                         .count()) +
                                     1);
            pollfd p[2] = {{client, short(clientOpen ? POLLIN : 0), 0},
                           {server, short(serverOpen ? POLLIN : 0), 0}};
            if (::poll(p, 2, std::max(timeout, 0)) <= 0)
                continue;
            char buffer[65536];
            if (clientOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    clientOpen = false;
                } else {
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
            if (!serverOpen && toClient.empty())
                break;
        }
    }

    quint16 m_serverPort;
    std::chrono::milliseconds m_delay;
    quint16 m_port = 0;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_roundTrips{0};
};

double RunSmtpSource(quint16 port, int messages) {
    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    source.start(QStringLiteral("/usr/sbin/smtp-source"),
                 {QStringLiteral("-d"), QStringLiteral("-m"), QString::number(messages),
                  QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1024"), QStringLiteral("127.0.0.1:%1").arg(port)});
    if (!source.waitForFinished(600000) || source.exitCode() != 0)
        return 0;
    return messages * 1000.0 / double(clock.elapsed());
}

double RunClient(quint16 port, int messages, bool pipelining) {
    TmsSMTP smtp;
    TmsMessage message;
    smtp.setWinsockLoaded(true);
    smtp.setMailMessage(&message);
    smtp.setEsmtp(true);
    smtp.setPipelining(pipelining);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(port));
    message.Sender().setAddress("sender@example.com");
    message.Recipients().AddAddress("rcpt@example.com");
    message.setSubject("Latency");
    // About one kilobyte of text, as smtp-source's -l 1024.
    message.setBody(QByteArrayList(14, QByteArray(70, 'x')));
    QElapsedTimer clock;
    clock.start();
    try {
        smtp.Connect();
        for (int i = 0; i < messages; ++i)
            smtp.Send();
        smtp.Disconnect();
    } catch (const Exception &e) {
        std::fprintf(stderr, "client: %s\n", e.message().toUtf8().constData());
        return 0;
    }
    return messages * 1000.0 / double(clock.elapsed());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int delay = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10;
    QProcess sink;
    const quint16 sinkPort = SmtpSink::Start(sink, -1);
    if (sinkPort == 0) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }
    DelayProxy proxy(sinkPort, std::chrono::milliseconds(delay));
    std::printf("%d messages of 1 KB over one session, %d ms each way\n", messages, delay);

    const double source = RunSmtpSource(proxy.port(), messages);
    const double sourceTrips = double(proxy.TakeRoundTrips()) / messages;
    const double plain = RunClient(proxy.port(), messages, false);
    const double plainTrips = double(proxy.TakeRoundTrips()) / messages;
    const double piped = RunClient(proxy.port(), messages, true);
    const double pipedTrips = double(proxy.TakeRoundTrips()) / messages;

    std::printf("%-28s %9s %18s\n", "client", "msgs/s", "round trips/msg");
    std::printf("%-28s %9.1f %18.2f\n", "smtp-source -d", source, sourceTrips);
    std::printf("%-28s %9.1f %18.2f\n", "posmeran, no pipelining", plain, plainTrips);
    std::printf("%-28s %9.1f %18.2f\n", "posmeran, PIPELINING", piped, pipedTrips);
    const double ratio = source > 0 ? piped / source : 0;
    std::printf("PIPELINING / smtp-source: %.2fx (target >= 1.8x): %s\n", ratio,
                ratio >= 1.8 ? "met" : "NOT met");
    sink.terminate();
    sink.waitForFinished(3000);
    return 0;
}
