// The check before a run over a long list: 100,000 records of 10 fields
// (some addresses bad, some repeated, an attachment path per record from a
// few files, some missing) under a letter of 100 lines and 36 tags. The
// check runs each time Send Mail is pressed, before the dialog opens, so it
// is measured beside the time the same list takes to open.
//
//   bench_sendrun_preflight [RECORDS]   (default 100000)
#include "maillist/TextTable.h"
#include "sendrun/Preflight.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.csv"));
    for (int f = 0; f < 3; ++f) {
        QFile file(dir.filePath(QStringLiteral("file%1.pdf").arg(f)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    {
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray text = "EMAILID,NAME,CITY,F3,F4,F5,F6,F7,F8,FILE\r\n";
        for (int r = 0; r < records; ++r) {
            const QByteArray n = QByteArray::number(r);
            text += r % 97 == 0 ? QByteArray("not an address") : "person" + n + "@example.org";
            text += ",Name " + n + ",City " + n + ",a,b,c,d,e,f,";
            text += dir.filePath(QStringLiteral("file%1.pdf").arg(r % 4)).toUtf8() + "\r\n";
        }
        file.write(text);
    }

    TTextTable table;
    table.SetDivChar(',');
    table.SetFileName(list);
    QElapsedTimer clock;
    clock.start();
    table.Open();
    const double openMs = double(clock.nsecsElapsed()) / 1e6;

    PreflightInput in;
    in.list = &table;
    in.subject = QStringLiteral("Hello <<NAME>> from <<CITY>>");
    for (int l = 0; l < 100; ++l)
        in.body.append(
            l % 3 == 0 ? QStringLiteral("Line %1, dear <<NAME>> of <<F%2>>").arg(l).arg(3 + l % 6)
                       : QStringLiteral("Line %1 has plain words only").arg(l));
    in.attachment = QStringLiteral("<<FILE>>");
    clock.restart();
    const PreflightScan scan = Preflight::scan(in);
    const double scanMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    const PreflightReport report = Preflight::report(scan, 1, records);
    const double reportMs = double(clock.nsecsElapsed()) / 1e6;

    std::printf("open the list: %.0f ms; check the whole range: %.0f ms; cut to a range: "
                "%.1f ms (%d records)\n",
                openMs, scanMs, reportMs, records);
    for (const QString &line : report.lines())
        std::printf("  %s\n", qPrintable(line));
    return 0;
}
