// Soak: MESSAGES messages (default 100,000) over one SMTP session to
// Postfix's smtp-sink, which dumps each message to a file of its own. The
// messages are counted at the server (its "mesg=" counter and the dumped
// files): none may be lost or doubled. The client's resident memory is
// sampled every 5,000 messages and must stay flat.
//
//   bench_net_smtp_soak [MESSAGES]
//
// Prints the figures and exits 1 when a message is lost or doubled or the
// memory grew by more than 8 MB after the first tenth of the run.
#include "ProcessStatus.h"
#include "base/ProcessMessages.h"
#include "mail/message/Message.h"
#include "net/Smtp.h"
#include "utils/Loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

using Loopback::FreePort;
using Loopback::Listening;

const QString SmtpSink = QStringLiteral("/usr/sbin/smtp-sink");

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();
    const int messages = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    if (!QFile::exists(SmtpSink)) {
        std::fprintf(stderr, "smtp-sink not installed (postfix)\n");
        return 1;
    }
    QTemporaryDir dumps;
    QFile::setPermissions(dumps.path(), QFile::Permissions(0x7777));
    const quint16 port = FreePort();
    QProcess sink;
    QStringList args{QStringLiteral("-c"), QStringLiteral("-d"), dumps.path() + "/%M."};
    if (::geteuid() == 0)
        args << QStringLiteral("-u") << QStringLiteral("nobody");
    args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
    sink.start(SmtpSink, args);
    if (!sink.waitForStarted(5000))
        return 1;
    for (int i = 0; i < 250 && !Listening(port); ++i)
        QThread::msleep(20);

    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(port));
    TmsMessage message;
    smtp.setMailMessage(&message);
    QByteArrayList body;
    for (int i = 0; i < 13; ++i)
        body.append(QByteArray(78, char('A' + i)));
    QList<long> rss;
    QElapsedTimer clock;
    clock.start();
    try {
        smtp.Connect();
        for (int i = 0; i < messages; ++i) {
            message.Clear();
            message.Sender().setAddress("soak@example.com");
            message.Recipients().AddAddress("sink@example.com");
            message.setSubject("Soak " + QByteArray::number(i));
            message.setBody(body);
            smtp.Send();
            if (i % 5000 == 0)
                rss.append(ProcessStatus::Kb("VmRSS"));
        }
        smtp.Disconnect();
    } catch (const Exception &e) {
        std::fprintf(stderr, "client: %s\n", e.what());
    }
    rss.append(ProcessStatus::Kb("VmRSS"));
    const double seconds = double(clock.elapsed()) / 1000;

    // Let the sink finish its last file and its counter line.
    QThread::msleep(500);
    sink.terminate();
    sink.waitForFinished(5000);
    const QByteArray counters = sink.readAllStandardOutput();
    const QRegularExpression mesg(QStringLiteral("mesg=(\\d+)"));
    long serverCount = -1;
    for (auto it = mesg.globalMatch(QString::fromLatin1(counters)); it.hasNext();)
        serverCount = it.next().captured(1).toLong();

    // Each dumped file holds one message; its subject gives its number.
    const QRegularExpression subject(QStringLiteral("^Subject: Soak (\\d+)\\r?$"),
                                     QRegularExpression::MultilineOption);
    QSet<long> seen;
    long files = 0;
    long doubled = 0;
    for (QDirIterator it(dumps.path(), QDir::Files); it.hasNext();) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++files;
        const QRegularExpressionMatch m = subject.match(QString::fromLatin1(f.readAll()));
        if (m.hasMatch() && !seen.contains(m.captured(1).toLong()))
            seen.insert(m.captured(1).toLong());
        else
            ++doubled;
    }
    const long lost = messages - long(seen.size());
    const long settled = rss.size() > 2 ? rss.at(rss.size() / 10) : rss.first();
    const long peak = *std::max_element(rss.begin(), rss.end());
    std::printf("messages sent: %d in %.1f s (%.0f/s), one session\n", messages, seconds,
                messages / seconds);
    std::printf("server counter mesg=%ld, dumped files %ld, distinct %lld, lost %ld, doubled "
                "%ld\n",
                serverCount, files, static_cast<long long>(seen.size()), lost, doubled);
    std::printf("client RSS kB: first %ld, after a tenth %ld, peak %ld, last %ld (%lld samples)\n",
                rss.first(), settled, peak, rss.last(), static_cast<long long>(rss.size()));
    std::printf("RSS samples kB:");
    for (const long kb : std::as_const(rss))
        std::printf(" %ld", kb);
    std::printf("\n");
    const bool ok = lost == 0 && doubled == 0 && serverCount == messages && peak - settled < 8192;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
