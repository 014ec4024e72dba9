// The send engine's rate against Postfix's smtp-sink, with its journal and
// without, beside smtp-source -d on the same sink; then the journal's cost
// through a proxy that adds 10 ms each way (a 20 ms round trip).
//
//   bench_sendrun_engine [RECORDS [CPU [PROXIED]]]
//                        (default 10000 records, CPU 0, 100 proxied)
//
// The sink and both clients run on CPU (the same placement as the SMTP
// benchmark's "same CPU" figure); three alternating rounds each, medians
// compared. Target: with the journal the engine reaches at least 0.5 of
// smtp-source's messages per second, and the journal costs little beside
// the run without it; through the proxy it costs at most 3% of the rate.
// The journal lives in a temporary folder, so the figure includes its
// fdatasync on that file system.
#include "DelayProxy.h"
#include "SmtpSink.h"
#include "maillist/TextTable.h"
#include "net/Smtp.h"
#include "sendrun/SendEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double EngineRate(quint16 port, TTextTable &list, const QString &journal, int count = 0) {
    if (!journal.isEmpty())
        QFile::remove(journal);
    DataSetRecords records(
        list,
        {QStringLiteral("Message <<N>>"), QStringList(13, QString(78, QLatin1Char('A'))), {}});
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(port));
    SendEngine engine(smtp, records);
    SendJob job;
    job.last = count > 0 ? count : records.count();
    job.journalPath = journal;
    job.message.replyAddress = QStringLiteral("foo@example.com");
    QElapsedTimer clock;
    clock.start();
    const SendSummary s = engine.run(job);
    if (s.end != SendSummary::End::Done || s.delivered != job.last) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(s.message));
        return 0;
    }
    return job.last * 1000.0 / double(clock.elapsed());
}

double Median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int cpu = argc > 2 ? atoi(argv[2]) : 0;
    QTemporaryDir dir;
    QByteArray csv = "EMAILID,N\r\n";
    for (int i = 1; i <= records; ++i)
        csv += "foo@example.com," + QByteArray::number(i) + "\r\n";
    const QString listFile = dir.filePath(QStringLiteral("list.csv"));
    QFile f(listFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size())
        return 1;
    f.close();
    TTextTable list;
    list.SetDivChar(',');
    list.SetSepChar('"');
    list.SetFileName(listFile);
    list.Open();

    QProcess sink;
    const quint16 port = SmtpSink::Start(sink, cpu);
    if (!port)
        return 1;
    const auto stop = qScopeGuard([&] {
        sink.kill();
        sink.waitForFinished();
    });
    SmtpSink::PinTo(cpu);
    QList<double> source, journalled, bare;
    for (int round = 0; round < 3; ++round) {
        source.append(SmtpSink::RunSource(port, cpu, records).rate);
        journalled.append(EngineRate(port, list, dir.filePath(QStringLiteral("list.journal"))));
        bare.append(EngineRate(port, list, QString()));
    }
    const double s = Median(source), j = Median(journalled), b = Median(bare);
    std::printf("smtp-source -d      %8.0f msg/s\n", s);
    std::printf("engine, no journal  %8.0f msg/s  %.2fx smtp-source\n", b, s > 0 ? b / s : 0);
    std::printf("engine, journal     %8.0f msg/s  %.2fx smtp-source, %.1f%% below no journal\n", j,
                s > 0 ? j / s : 0, b > 0 ? (b - j) * 100 / b : 0);

    // Through the proxy a run goes at the pace of the round trips, one
    // message at a time: the journal's fdatasync before each final "."
    // is its whole cost.
    const int proxied = argc > 3 ? std::max(1, atoi(argv[3])) : 100;
    DelayProxy proxy(port, std::chrono::milliseconds(10));
    QList<double> slowJournalled, slowBare;
    for (int round = 0; round < 3; ++round) {
        slowJournalled.append(
            EngineRate(proxy.port(), list, dir.filePath(QStringLiteral("slow.journal")), proxied));
        slowBare.append(EngineRate(proxy.port(), list, QString(), proxied));
    }
    const double sj = Median(slowJournalled), sb = Median(slowBare);
    std::printf("20 ms round trip, %d messages: no journal %6.1f msg/s, journal %6.1f msg/s, "
                "%.1f%% below (target <= 3%%)\n",
                proxied, sb, sj, sb > 0 ? (sb - sj) * 100 / sb : 0);
    return 0;
}
