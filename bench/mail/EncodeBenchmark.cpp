// Encodes a message with a 10 MB binary attachment (Base64) and one with a
// 1 MB text attachment (quoted-printable), and times the same bytes through
// coreutils base64 and Python's quopri.encodestring (which runs in C).
// Prints MB/s of each and the ratios; targets: Base64 >= 0.5 x base64,
// quoted-printable >= 1.0 x quopri.
#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Also passed into the Python script, so both sides take the best of the same number of runs.
constexpr int kRuns = 5;

// The starting value is larger than any real run, so the first timing always replaces it.
double bestSeconds(const std::function<void()> &work) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Builds the message once outside the timing, so only SaveToStream is measured; outSize gets the
// encoded length from the last run.
double encodeSeconds(const QByteArray &data, const QByteArray &name, qint64 *outSize) {
    TmsMessage message;
    message.Sender().setAddress("ann@example.com");
    message.Recipients().AddAddress("bob@example.com");
    message.setSubject("Benchmark");
    message.setBody({"See the attachment."});
    auto item = std::make_unique<TmsAttItem>();
    item->setFileName(name);
    item->setData(data);
    message.Attachments().AddItem(std::move(item));
    return bestSeconds([&] {
        QByteArray text;
        // Base64 alone grows by a third: 10485760 bytes become 13981016 before line breaks, under
        // the 14680064 reserved.
        text.reserve(data.size() * 14 / 10);
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        message.SaveToStream(buffer);
        *outSize = text.size();
    });
}

// Unlike quopriSeconds, this time includes starting the program; output goes to the null device so
// the encoded text is never held.
double processSeconds(const QString &program, const QStringList &args) {
    return bestSeconds([&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, args);
        process.waitForFinished(-1);
    });
}

// quopri's own time, measured inside Python so start-up does not count.
double quopriSeconds(const QString &file) {
    QProcess process;
    // BENCH_PYTHON comes from the build; %1 becomes kRuns, and the script prints its own best time
    // so start-up is left out.
    process.start(QStringLiteral(BENCH_PYTHON),
                  {QStringLiteral("-c"),
                   QStringLiteral("import quopri, sys, time\n"
                                  "data = open(sys.argv[1], 'rb').read()\n"
                                  "best = 1e9\n"
                                  "for _ in range(%1):\n"
                                  "    t = time.perf_counter(); quopri.encodestring(data)\n"
                                  "    best = min(best, time.perf_counter() - t)\n"
                                  "print(best)\n")
                       .arg(kRuns),
                   file});
    process.waitForFinished(-1);
    return process.readAllStandardOutput().trimmed().toDouble();
}

// Fixed seed 42 gives the same text each run; non-ASCII words, '=' and a tab make the encoder
// escape characters rather than copy them.
QByteArray textMegabyte() {
    const QByteArray words[] = {"the ",     "mail ",   "merge ",   "sends ", "one ",
                                "message ", "per ",    "record, ", "café ",  "Grüße ",
                                "= ",       "naïve\t", "über "};
    QByteArray text;
    QRandomGenerator random(42);
    int column = 0;
    while (text.size() < 1 << 20) {
        const QByteArray &word = words[random.bounded(int(std::size(words)))];
        text += word;
        column += int(word.size());
        // A word that carries the column past 66 ends the line: at 64, "message " makes 72, then a
        // newline.
        if (column > 66) {
            text += '\n';
            column = 0;
        }
    }
    // The last word can overshoot, so the text is cut to exactly 1 MiB.
    return text.left(1 << 20);
}

// Times are in seconds and MB means MiB; the ratio divides the other time by ours, so ours 0.02 s
// against 0.01 s gives 0.5 x.
void report(const char *label, qint64 bytes, double ours, const char *otherLabel, double other,
            double target) {
    const double mb = double(bytes) / (1 << 20);
    std::printf("%-34s %8.1f MB/s  (%.4f s)\n", label, mb / ours, ours);
    std::printf("%-34s %8.1f MB/s  (%.4f s)\n", otherLabel, mb / other, other);
    std::printf("%-34s %8.2f x  (target >= %.1f x)  %s\n\n", "ratio", other / ours, target,
                other / ours >= target ? "MET" : "MISSED");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // 10 << 20 is a multiple of four, so filling it with 32-bit words writes every byte.
    QByteArray binary(10 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(binary.data()),
                                  binary.size() / qsizetype(sizeof(quint32)));
    const QString binaryFile = dir.filePath(QStringLiteral("data.bin"));
    {
        QFile file(binaryFile);
        file.open(QIODevice::WriteOnly);
        file.write(binary);
    }
    qint64 size = 0;
    const double base64Ours = encodeSeconds(binary, "data.bin", &size);
    const double base64Coreutils = processSeconds(QStringLiteral("base64"), {binaryFile});
    std::printf("10 MB binary attachment, Base64 (message of %lld bytes), best of %d runs\n",
                static_cast<long long>(size), kRuns);
    // Throughput is counted on attachment bytes, not on the larger encoded message.
    report("posmeran encode message", binary.size(), base64Ours, "coreutils base64",
           base64Coreutils, 0.5);

    const QByteArray text = textMegabyte();
    const QString textFile = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(textFile);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    const double qpOurs = encodeSeconds(text, "notes.txt", &size);
    const double qpPython = quopriSeconds(textFile);
    std::printf("1 MB text attachment, quoted-printable (message of %lld bytes), best of %d runs\n",
                static_cast<long long>(size), kRuns);
    report("posmeran encode message", text.size(), qpOurs, "python quopri.encodestring", qpPython,
           1.0);
    return 0;
}
