// Opening a 100,000-record dBASE table through TDAODataSet (open, then every
// value read as text), side by side with Python's dbfread reading the same
// file in the same run: each side's best of three in one process, three
// turns each, on the same processor. Ours runs in a child process, so its
// peak resident memory can be compared with the file size.
#include "maillist/StrGrid.h"
#include "maillist/database/DaoDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kRecords = 100000;

// dBASE III: NAME C30, EMAILID C40, CITY C20, AMOUNT N12.2, BORN D8,
// ACTIVE L1, ID N8.
void writeTable(const QString &path) {
    struct Field {
        const char *name;
        char type;
        int length;
        int decimals;
    };
    const Field fields[] = {{"NAME", 'C', 30, 0},   {"EMAILID", 'C', 40, 0}, {"CITY", 'C', 20, 0},
                            {"AMOUNT", 'N', 12, 2}, {"BORN", 'D', 8, 0},     {"ACTIVE", 'L', 1, 0},
                            {"ID", 'N', 8, 0}};
    const int count = int(sizeof fields / sizeof fields[0]);
    int recordLength = 1;
    for (const Field &f : fields)
        recordLength += f.length;
    QByteArray out(32, '\0');
    out[0] = 0x03;
    out[1] = 124;
    out[2] = 1;
    out[3] = 1;
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    const int headerLength = 32 + 32 * count + 1;
    put32(4, kRecords);
    out[8] = char(headerLength & 0xFF);
    out[9] = char(headerLength >> 8);
    out[10] = char(recordLength & 0xFF);
    out[11] = char(recordLength >> 8);
    out[29] = 0x03;
    for (const Field &f : fields) {
        QByteArray d(32, '\0');
        d.replace(0, int(qstrlen(f.name)), f.name);
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        out += d;
    }
    out += '\x0D';
    out.reserve(out.size() + qsizetype(kRecords) * recordLength + 1);
    for (int r = 0; r < kRecords; ++r) {
        QByteArray rec = " ";
        rec += QByteArray("Person number " + QByteArray::number(r)).leftJustified(30, ' ');
        rec += QByteArray("person" + QByteArray::number(r) + "@example.org").leftJustified(40, ' ');
        rec += QByteArray(r % 2 ? "Paris" : "Zürich").leftJustified(20, ' ', true);
        rec += QByteArray::number((r % 10000) / 100.0 + 0.25, 'f', 2).rightJustified(12, ' ');
        rec += QByteArray::number(19500101 + (r % 28));
        rec += r % 3 ? 'T' : 'F';
        rec += QByteArray::number(r).rightJustified(8, ' ');
        out += rec;
    }
    out += '\x1A';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        qFatal("cannot write %s", qPrintable(path));
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One open of the table with every value read as text; returns the number
// of records and adds the characters read to `chars`.
int openAndRead(const QString &path, qint64 &chars) {
    TDAODataSet ds;
    ds.SetDatabaseConnect(QStringLiteral("dBASE III;"));
    ds.SetDatabaseName(path.left(path.lastIndexOf(QLatin1Char('/'))));
    ds.SetTableName(QStringLiteral("bench"));
    ds.Open();
    TRecordBuffer record;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        ds.GetRecordAt(r, record);
        for (const QByteArray &v : record.values)
            chars += TextFromBytes(v).size();
    }
    return ds.RecordCount();
}

// The child: open and read everything three times, as the Python side
// does, and print "best-cpu-seconds maxrss-kB records characters
// best-wall-seconds". The peak memory is the process's over all three.
int child(const QString &path) {
    double bestCpu = 1e9;
    double bestWall = 1e9;
    int records = 0;
    qint64 chars = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuSeconds();
        chars = 0;
        records = openAndRead(path, chars);
        bestCpu = std::min(bestCpu, cpuSeconds() - cpuStart);
        bestWall = std::min(bestWall, double(timer.nsecsElapsed()) / 1e9);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.4f %ld %d %lld %.4f\n", bestCpu, usage.ru_maxrss, records,
                static_cast<long long>(chars), bestWall);
    return records == kRecords ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return child(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--write") == 0) {
        // Leaves the table behind, for profiling the child on its own.
        writeTable(QString::fromLocal8Bit(argv[2]));
        return 0;
    }

    // Both sides run on the same processor (the children inherit this): on
    // a virtual machine one processor can be much slower than another for
    // a while, which would decide the ratio by where each side happened to
    // run.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.dbf"));
    writeTable(path);
    const qint64 fileSize = QFile(path).size();

    // CPU time is compared: the machines this runs on are often shared, and
    // waiting for a core is neither program's cost. Wall time is shown too.
    double ours = 1e9;
    double oursWall = 1e9;
    long peakKb = 0;
    // The same method on both sides: best of three in one process, and the
    // two sides take turns three times, so that a slow spell of the machine
    // falls on both.
    const QString script = QStringLiteral("import sys, time\n"
                                          "from dbfread import DBF\n"
                                          "best = 1e9\n"
                                          "for _ in range(3):\n"
                                          "    t = time.process_time()\n"
                                          "    n = 0\n"
                                          "    for rec in DBF(sys.argv[1], encoding='cp1252'):\n"
                                          "        for v in rec.values():\n"
                                          "            n += len(str(v))\n"
                                          "    best = min(best, time.process_time() - t)\n"
                                          "print(best)\n");
    double python = 1e9;
    for (int turn = 0; turn < 3; ++turn) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), path});
        p.waitForFinished(600000);
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitCode() != 0 || parts.size() < 5) {
            std::fprintf(stderr, "child failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        ours = std::min(ours, parts[0].toDouble());
        oursWall = std::min(oursWall, parts[4].toDouble());
        peakKb = std::max(peakKb, parts[1].toLong());

        // dbfread, values as text as well.
        QProcess py;
        py.start(QStringLiteral(POSMERAN_BENCH_PYTHON), {QStringLiteral("-c"), script, path});
        py.waitForFinished(1800000);
        const double seconds = py.readAllStandardOutput().trimmed().toDouble();
        if (py.exitCode() != 0 || seconds <= 0) {
            std::fprintf(stderr, "dbfread failed: %s\n", py.readAllStandardError().constData());
            return 1;
        }
        python = std::min(python, seconds);
    }

    std::printf("dBASE table: %d records, %.1f MB\n", kRecords, double(fileSize) / 1e6);
    std::printf("TDAODataSet open + every value as text: %.3f s CPU (best of 9; wall %.3f s)\n",
                ours, oursWall);
    std::printf("Python dbfread, every value as text:    %.3f s CPU (best of 9)\n", python);
    std::printf("speed-up: %.1fx (target >= 5x)\n", python / ours);
    std::printf("peak resident memory: %.1f MB = %.2fx the file size (target < 3x)\n",
                double(peakKb) * 1024 / 1e6, double(peakKb) * 1024 / double(fileSize));
    return 0;
}
