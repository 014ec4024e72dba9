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
#include "DelayProxy.h"
#include "SmtpSink.h"
#include "mail/message/Message.h"
#include "net/Smtp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace {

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

    const double source = SmtpSink::RunSource(proxy.port(), -1, messages).rate;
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
