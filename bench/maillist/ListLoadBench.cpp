// Loads a generated list of 1,000,000 records of 6 fields (about 90 MB, some
// fields quoted) through TTextTable and compares, in the same run, with
// Debian's Python 3 csv module reading the same file into a list of rows.
// Prints the speed ratio and the peak memory against the file size.
//
//   bench_maillist_load [ROWS]
#include "ProcessStatus.h"
#include "maillist/DataSetModel.h"
#include "maillist/TextTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Writes the list in pieces, so that making it costs little memory.
qint64 generate(const QString &path, int rows) {
    // Returns -1 when the file cannot be opened, which main catches through its size <= 0 check.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    static const char *const first[] = {"Ann",    "Bob",    "Carla",   "Dmitri", "Eve",
                                        "Farouk", "Gudrun", "Hiroshi", "Ines",   "Jakob"};
    static const char *const city[] = {"Lisbon", "Oslo", "Cork", "Bergen", "Graz", "Lyon"};
    QByteArray chunk;
    // A row is about 115 bytes, well under the 256-byte margin kept below the flush threshold, so
    // the 1 MiB reservation is never outgrown and memory stays near 1 MiB however many rows are
    // asked for.
    chunk.reserve(1 << 20);
    chunk.append("EMAILID,NAME,COMPANY,CITY,PHONE,NOTE\r\n");
    // A fixed seed makes every run write the same names, cities and phone numbers, so separate
    // runs compare like with like.
    QRandomGenerator rng(20261211);
    for (int r = 0; r < rows; ++r) {
        const char *name = first[rng.bounded(10)];
        chunk.append("user");
        chunk.append(QByteArray::number(r));
        chunk.append("@mail.example.org,");
        chunk.append(name);
        chunk.append(" Sample");
        // Row 1000 gets "Sample23", since 1000 % 977 is 23.
        chunk.append(QByteArray::number(r % 977));
        chunk.append(',');
        // Rows 0, 5, 10 and so on, one row in five, get the quoted company.
        if (r % 5 == 0) // a quoted field with the divider and a doubled quote
            chunk.append("\"Acme, \"\"Widgets\"\" Ltd\",");
        else
            chunk.append("Acme Widgets Ltd,");
        chunk.append(city[rng.bounded(6)]);
        chunk.append(",+44 20 7946 ");
        // bounded(9000) gives 0..8999, so the last phone group is always four digits, 1000..9999.
        chunk.append(QByteArray::number(1000 + rng.bounded(9000)));
        chunk.append(",since ");
        // The year cycles through 1990..2024.
        chunk.append(QByteArray::number(1990 + r % 35));
        chunk.append("\r\n");
        if (chunk.size() > (1 << 20) - 256) {
            f.write(chunk);
            chunk.clear();
        }
    }
    // Writes what is left after the last flush; the size is then read while the file is still
    // open, after this write.
    f.write(chunk);
    return f.size();
}

// Each field stays -1 when the Python run fails or prints something other than three numbers.
struct PythonResult {
    double seconds = -1;
    long peakKb = -1;
    long rows = -1;
};

PythonResult runPython(const QString &path) {
    // Prints the time, the peak from getrusage and the row count less the header line, separated
    // by spaces, which is what the split on ' ' below expects.
    const QString script = QStringLiteral(
        "import csv, resource, sys, time\n"
        "t = time.perf_counter()\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    rows = list(csv.reader(f))\n"
        "t = time.perf_counter() - t\n"
        "print(t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, len(rows) - 1)\n");
    QProcess p;
    // The interpreter path comes from a build-time macro; the script goes after -c and the list's
    // path becomes its sys.argv[1].
    p.start(QStringLiteral(POSMERAN_BENCH_PYTHON), {QStringLiteral("-c"), script, path});
    PythonResult result;
    // Waits up to 600,000 ms, ten minutes; a timeout or a non-zero exit returns the all -1 result.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "python failed: %s\n", p.readAllStandardError().constData());
        return result;
    }
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() == 3) {
        result.seconds = parts[0].toDouble();
        // Read as kilobytes: main divides it by 1024 to print megabytes.
        result.peakKb = parts[1].toLong();
        result.rows = parts[2].toLong();
    }
    return result;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // A non-number or 0 makes atoi return 0, which max raises to 1, so at least one record is
    // written.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    const qint64 size = generate(path, rows);
    if (size <= 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("list: %d records x 6 fields, %.1f MB\n", rows, mb);

    // Resident size before any load, so deltaMb below isolates what the table itself added.
    const long rssBefore = ProcessStatus::Kb("VmRSS");
    double best = 1e9;
    long peakKb = 0;
    int records = 0;
    TTextTable table;
    table.SetDivChar(',');
    table.SetFileName(path);
    // Best of three opens; the table is closed after the first two and left open after the third,
    // because the model, the walk and the edit below all use the opened data.
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        table.Open();
        const double s = double(timer.nsecsElapsed()) / 1e9;
        best = std::min(best, s);
        records = table.RecordCount();
        // The peak is taken once, right after the first open.
        if (run == 0)
            peakKb = ProcessStatus::Kb("VmHWM");
        if (run < 2)
            table.Close();
    }
    std::printf("posmeran open (read, split, field sizes): best of 3 %.3f s, %d records\n", best,
                records);

    // What a grid asks for while scrolling: cells of rows anywhere.
    TDataSetModel model;
    model.setDataSet(&table);
    QRandomGenerator rng(7);
    QElapsedTimer timer;
    timer.start();
    qsizetype chars = 0;
    constexpr int kLookups = 200000;
    for (int i = 0; i < kLookups; ++i) {
        // A uniform row in 0..rowCount-1, so lookups land anywhere in the list.
        const int row = int(rng.bounded(quint32(model.rowCount())));
        // chars is summed and printed so that every string conversion feeds the output.
        for (int c = 0; c < model.columnCount(); ++c)
            chars += model.data(model.index(row, c), Qt::DisplayRole).toString().size();
    }
    std::printf("grid model: %.2f us per random row of 6 cells (%lld chars)\n",
                double(timer.nsecsElapsed()) / 1e3 / kLookups, static_cast<long long>(chars));

    // The send run walks every record with Next.
    timer.restart();
    int walked = 0;
    for (table.First(); !table.Eof(); table.Next())
        ++walked;
    std::printf("walk with Next: %d records in %.3f s\n", walked,
                double(timer.nsecsElapsed()) / 1e9);
    // One change, then the write-back on close.
    table.Edit();
    // The new value contains a comma, the list's divider.
    table.Field(1)->SetAsString(QStringLiteral("Changed, Name"));
    table.Post();
    timer.restart();
    // Close writes the change back, so this times the write-back; Python below then reads the file
    // as written here.
    table.Close();
    std::printf("write back on close: %.3f s\n", double(timer.nsecsElapsed()) / 1e9);

    const PythonResult py = runPython(path);
    std::printf("python3 csv.reader into a list: %.3f s, %ld rows, peak %.1f MB\n", py.seconds,
                py.rows, double(py.peakKb) / 1024.0);

    // With py.seconds at -1 the ratio is 0 and prints MISSED. Example: Python 6.0 s over a best of
    // 1.5 s gives 4.0x, met.
    const double ratio = py.seconds > 0 ? py.seconds / best : 0;
    const double peakMb = double(peakKb) / 1024.0;
    // Example: a 240 MB peak with 20 MB before on a 90 MB file gives 2.67x overall (MISSED) but
    // 2.44x for the load.
    const double deltaMb = double(peakKb - rssBefore) / 1024.0;
    std::printf("speed: %.1fx Python csv (target >= 3x): %s\n", ratio,
                ratio >= 3 ? "met" : "MISSED");
    std::printf("peak memory: %.1f MB = %.2fx file size (process high-water mark; the load "
                "itself %.1f MB = %.2fx) (target < 2.5x): %s\n",
                peakMb, peakMb / mb, deltaMb, deltaMb / mb, peakMb / mb < 2.5 ? "met" : "MISSED");
    return 0;
}
