// SMTP client throughput against Postfix's smtp-sink, side by side with
// Postfix's smtp-source on the same sink, and the CPU the client uses while
// it waits on a slow server.
//
//   bench_net_smtp [MESSAGES [CPU]]   (default 10000 messages, both CPUs)
//
// Both clients send MESSAGES one-kilobyte messages over one session, in
// five alternating rounds per placement, and the medians are compared. The
// sink always runs on CPU 0; each client runs once on CPU 0 (same CPU) and
// once on CPU 1 (different CPUs), since waking the other CPU costs tens of
// microseconds per round trip and unpinned figures swing widely. Target:
// our client reaches at least 0.8 of smtp-source's messages per second in
// both placements.
#include "SmtpSink.h"
#include "base/ProcessMessages.h"
#include "mail/message/Message.h"
#include "net/Smtp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

using SmtpSink::CpuSeconds;
using SmtpSink::PinTo;

const QString SmtpSource = QStringLiteral("/usr/sbin/smtp-source");

// One client's run: messages per second and CPU microseconds per message.
struct Run {
    double rate = 0;
    double cpuMicros = 0;
};

constexpr int Rounds = 5;

// The run of median rate (and its CPU per message).
Run Median(QList<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.rate < b.rate; });
    return runs.at(runs.size() / 2);
}

// smtp-source's messages per second (-d: one session; it never pipelines).
Run RunSmtpSource(quint16 port, int cpu, int messages) {
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    source.start(QStringLiteral("taskset"),
                 {QStringLiteral("-c"), QString::number(cpu), SmtpSource, QStringLiteral("-d"),
                  QStringLiteral("-m"), QString::number(messages), QStringLiteral("-s"),
                  QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1024"),
                  QStringLiteral("127.0.0.1:%1").arg(port)});
    if (!source.waitForFinished(600000) || source.exitCode() != 0)
        return {};
    const double elapsed = double(clock.elapsed());
    return {messages * 1000.0 / elapsed,
            (CpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1e6 / messages};
}

// Our client's messages per second: one session, one-kilobyte messages.
Run RunClient(quint16 port, int cpu, int messages) {
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    PinTo(cpu);
    const auto unpin = qScopeGuard([&] { sched_setaffinity(0, sizeof before, &before); });
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(port));
    TmsMessage message;
    smtp.setMailMessage(&message);
    QByteArrayList body;
    for (int i = 0; i < 13; ++i)
        body.append(QByteArray(78, char('A' + i)));
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = CpuSeconds();
    try {
        smtp.Connect();
        for (int i = 0; i < messages; ++i) {
            message.Clear();
            message.Sender().setAddress("foo@example.com");
            message.Recipients().AddAddress("foo@example.com");
            message.setSubject("Message " + QByteArray::number(i));
            message.setBody(body);
            smtp.Send();
        }
        smtp.Disconnect();
    } catch (const Exception &e) {
        std::fprintf(stderr, "client: %s\n", e.what());
        return {};
    }
    const double elapsed = double(clock.elapsed());
    return {messages * 1000.0 / elapsed, (CpuSeconds() - cpuBefore) * 1e6 / messages};
}

// CPU time the client burns while a server takes three seconds to greet.
void MeasureIdleWait() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
    // The connection completes in the kernel's backlog; the greeting comes
    // from a timer three seconds later.
    int peer = -1;
    QTimer::singleShot(3000, [&] {
        peer = ::accept(listener, nullptr, nullptr);
        const char greeting[] = "220 slow\r\n";
        ::send(peer, greeting, sizeof greeting - 1, 0);
    });
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(ntohs(a.sin_port)));
    smtp.setTimeOut(10);
    QElapsedTimer clock;
    const double before = CpuSeconds();
    clock.start();
    try {
        smtp.Open();
        smtp.ConnectSocket();
        smtp.ReceiveReply();
    } catch (const Exception &e) {
        std::fprintf(stderr, "idle wait: %s\n", e.what());
    }
    const double cpu = CpuSeconds() - before;
    const double wall = double(clock.elapsed()) / 1000.0;
    std::printf("waiting on a slow server: %.2f s wall, %.3f s CPU (%.2f%% of one CPU); reply %s\n",
                wall, cpu, 100.0 * cpu / wall, smtp.LastReply().constData());
    smtp.Close();
    if (peer >= 0)
        ::close(peer);
    ::close(listener);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    // A CPU number runs that placement alone (for profiling one of them).
    const QList<int> cpus = argc > 2 ? QList<int>{std::atoi(argv[2])} : QList<int>{0, 1};

    QProcess sink;
    const quint16 port = SmtpSink::Start(sink);
    if (port == 0) {
        std::fputs("cannot start smtp-sink\n", stderr);
        return 1;
    }
    std::printf("%d messages of 1 KB over one session to smtp-sink (pinned to CPU 0)\n", messages);
    // Other work on the machine slows single runs by a quarter and more:
    // the two clients take turns, and each placement reports the median of
    // its rounds.
    bool met = true;
    for (const int cpu : cpus) {
        QList<Run> sources, ours;
        for (int round = 0; round < Rounds; ++round) {
            sources.append(RunSmtpSource(port, cpu, messages));
            ours.append(RunClient(port, cpu, messages));
        }
        const Run source = Median(sources);
        const Run client = Median(ours);
        const double ratio = source.rate > 0 ? client.rate / source.rate : 0;
        met = met && ratio >= 0.8;
        std::printf("client on CPU %d (%s), median of %d rounds: smtp-source %.0f msgs/s "
                    "(%.1f us CPU/msg), ours %.0f msgs/s (%.1f us CPU/msg), ratio %.2f "
                    "(target >= 0.80)\n",
                    cpu, cpu == 0 ? "same CPU" : "different CPUs", Rounds, source.rate,
                    source.cpuMicros, client.rate, client.cpuMicros, ratio);
        std::fflush(stdout);
    }
    sink.kill();
    sink.waitForFinished();
    MeasureIdleWait();
    return met ? 0 : 2;
}
