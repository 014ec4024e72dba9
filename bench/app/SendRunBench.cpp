// The send run of the main window, offscreen, against Postfix's smtp-sink,
// beside smtp-source -d sending the same number of messages to the same
// sink in the same placement.
//
//   bench_app_sendrun [RECORDS [CPU]]   (default 10000 records, both CPUs)
//
// The sink runs on CPU 0. Each placement (the client on CPU 0 with the
// sink, or on CPU 1) has three rounds, the window's run and smtp-source
// taking turns, and reports the medians: on a virtual machine waking the
// other CPU costs tens of microseconds per round trip, so unpinned figures
// swing with where the scheduler happens to put the two clients.
// Prints messages per second of both, the time of the first and of the
// last thousand records (the status log must not slow the run down as it
// grows), the longest gap between two passes of the event loop, and beside
// it the longest gap the machine itself causes in a loop that only
// computes. Targets: at least half of smtp-source's rate; last thousand no
// slower than the first; no gap above 50 ms.
#include "SmtpSink.h"
#include "app/DialogSeam.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/SendMailDialog.h"
#include "base/ProcessMessages.h"
#include "maillist/DataSet.h"
#include "maillist/database/DatabaseTypes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>

namespace {

using SmtpSink::CpuSeconds;
using SmtpSink::PinTo;

// Answers the window's dialogs: the list and template paths in order, the
// send dialog with its defaults (all records).
class Answers : public DialogAnswerer {
public:
    std::deque<QString> paths;
    BoxAnswer messageBox(QWidget *, const BoxRequest &r) override {
        if (r.kind == BoxKind::Error)
            std::fprintf(stderr, "error box: %s\n", qPrintable(r.text));
        // Each round sends the whole campaign again ("Send all again").
        if (r.kind == BoxKind::YesNoCancel)
            return BoxAnswer::No;
        return r.kind == BoxKind::Confirmation ? BoxAnswer::No : BoxAnswer::Ok;
    }
    QStringList fileDialog(QWidget *, const FileDialogRequest &) override {
        if (paths.empty())
            return {};
        QString p = paths.front();
        paths.pop_front();
        return {p};
    }
    int showModal(QDialog &) override { return QDialog::Accepted; }
    bool openUrl(const QUrl &) override { return false; }
    QString textInput(QWidget *, const TextInputRequest &, bool *accepted) override {
        *accepted = false;
        return {};
    }
};

qint64 ThreadCpuNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One run of either client: messages per second and processor time per
// message; for the window's run also its first and last thousand records
// and its longest event-loop gap.
struct Run {
    double rate = 0;
    double cpuMicros = 0;
    double firstK = 0;
    double lastK = 0;
    double maxGap = 0;
    int gapRecord = 0;  // the record the run was at when the longest gap ended
    double gapBusy = 0; // of the longest gap, the processor time this thread ran
    int errors = 0;
};

Run Median(QList<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.rate < b.rate; });
    return runs.at(runs.size() / 2);
}

Run RunSmtpSource(quint16 port, int cpu, int messages) {
    const SmtpSink::SourceRun source = SmtpSink::RunSource(port, cpu, messages);
    return {source.rate, source.cpuMicros};
}

// The machine's own share of event-loop gaps: the longest gap of a loop
// that only computes in 50-microsecond slices and lets events run between
// them, pinned to `cpu`, for as long as a run takes. On a virtual machine
// whose host takes the processor away now and then this is far from zero.
double MachineGap(int cpu, qint64 milliseconds) {
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    PinTo(cpu);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, maxGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    volatile double sink = 0;
    while (clock.elapsed() < milliseconds) {
        const qint64 sliceEnd = clock.nsecsElapsed() + 50000;
        while (clock.nsecsElapsed() < sliceEnd)
            sink = sink + 1.0;
        QCoreApplication::processEvents();
    }
    ticker.stop();
    sched_setaffinity(0, sizeof before, &before);
    return double(maxGap) / 1e6;
}

// The window's run over every record, the window's thread pinned to `cpu`.
Run RunWindow(TMain &m, Program &program, int cpu, int records) {
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    PinTo(cpu);
    program.sendMailDialog().txtMailStart->setText(QStringLiteral("1"));
    // Time of each thousandth record, from its status line; the last
    // thousand ends where the run starts closing the session.
    QList<qint64> marks;
    int record = 0;
    bool closing = false;
    QElapsedTimer clock;
    const QMetaObject::Connection marking =
        QObject::connect(&m, &TMain::statusLineAdded, &m, [&](const QString &line) {
            if (line.startsWith(QStringLiteral("Rec: "))) {
                const int n = line.mid(5, line.indexOf(QLatin1Char('.')) - 5).toInt();
                record = n;
                if (n % 1000 == 1)
                    marks.append(clock.nsecsElapsed());
            } else if (line.startsWith(QStringLiteral("Closing SMTP ")) && record == records &&
                       !closing) {
                closing = true;
                marks.append(clock.nsecsElapsed());
            }
        });
    // The longest time the event loop could not run a timer.
    qint64 lastTick = 0, maxGap = 0, lastBusy = 0, gapBusy = 0;
    int gapRecord = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 busy = ThreadCpuNanoseconds();
        if (lastTick && now - lastTick > maxGap) {
            maxGap = now - lastTick;
            gapRecord = record;
            gapBusy = busy - lastBusy;
        }
        lastTick = now;
        lastBusy = busy;
    });

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    clock.start();
    ticker.start();
    m.butSendMailClick();
    const qint64 total = clock.nsecsElapsed();
    ticker.stop();
    QObject::disconnect(marking);
    sched_setaffinity(0, sizeof before, &before);
    if (!closing)
        marks.append(total);

    Run run;
    run.cpuMicros = (CpuSeconds(RUSAGE_SELF) - cpuBefore) * 1e6 / records;
    run.errors =
        m.ConnectErrors->document()->isEmpty() ? 0 : m.ConnectErrors->document()->blockCount();
    run.rate = records * 1e9 / double(total);
    run.firstK = double(marks.value(1) - marks.value(0)) / 1e6;
    run.lastK = double(marks.last() - marks.value(marks.size() - 2)) / 1e6;
    run.maxGap = double(maxGap) / 1e6;
    run.gapRecord = gapRecord;
    run.gapBusy = double(gapBusy) / 1e6;
    return run;
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();
    const int records = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;
    // A CPU number runs that placement alone (for profiling one of them).
    const QList<int> cpus = argc > 2 ? QList<int>{std::atoi(argv[2])} : QList<int>{0, 1};

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    // The campaign's journals go to a data folder of the benchmark's own.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    {
        QFile list(dir.filePath(QStringLiteral("list.csv")));
        list.open(QIODevice::WriteOnly);
        list.write("EMAILID,NAME,CITY\r\n");
        for (int i = 1; i <= records; ++i)
            list.write(QStringLiteral("user%1@example.org,Name %1,City %1\r\n").arg(i).toUtf8());
        QFile pmg(dir.filePath(QStringLiteral("t.pmg")));
        pmg.open(QIODevice::WriteOnly);
        pmg.write("Subject:\r\nHello <<NAME>>\r\nMessage:\r\n");
        for (int i = 0; i < 12; ++i)
            pmg.write("Dear <<NAME>> of <<CITY>>, this line fills the kilobyte message.\r\n");
    }

    QProcess sink;
    const quint16 port = SmtpSink::Start(sink);
    if (!port) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }

    Answers answers;
    const ScopedDialogAnswerer scope(&answers);
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    Program program([ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
    TMain &m = program.main();
    m.show();
    QCoreApplication::processEvents();
    m.cboDBType->setCurrentIndex(DatabaseTypes::TextIndex);
    m.cboDBTypeChange();
    answers.paths.push_back(dir.filePath(QStringLiteral("list.csv")));
    m.butFormatOpenClick();
    answers.paths.push_back(dir.filePath(QStringLiteral("t.pmg")));
    m.butMessageBrowseClick();
    m.txtServerName->setText(QStringLiteral("127.0.0.1:%1").arg(port));
    m.txtReplyAddress->setText(QStringLiteral("sender@example.org"));
    m.chkAdvertise->setChecked(false);
    m.chkDoneSnd->setChecked(false);

    constexpr int Rounds = 3;
    bool met = true;
    for (const int cpu : cpus) {
        QList<Run> sources, ours;
        for (int round = 0; round < Rounds; ++round) {
            ours.append(RunWindow(m, program, cpu, records));
            sources.append(RunSmtpSource(port, cpu, records));
            const Run &r = ours.last();
            std::printf("  round %d: %.0f msg/s beside %.0f; thousands %.1f / %.1f ms; gap %.1f ms "
                        "at record %d\n",
                        round + 1, r.rate, sources.last().rate, r.firstK, r.lastK, r.maxGap,
                        r.gapRecord);
        }
        const Run run = Median(ours);
        const Run source = Median(sources);
        const double ratio = source.rate > 0 ? run.rate / source.rate : 0.0;
        // The run's shape, last thousand against first, is the median
        // round's (single rounds swing by a tenth either way on a shared
        // machine), the worst shown beside it; the event-loop gap is the
        // worst round's.
        QList<double> shapes;
        double worstShape = 0, worstGap = 0;
        int errors = 0, gapRecord = 0;
        double gapBusy = 0;
        for (const Run &r : ours) {
            shapes.append(r.firstK > 0 ? r.lastK / r.firstK : 0.0);
            worstShape = std::max(worstShape, shapes.last());
            if (r.maxGap > worstGap) {
                worstGap = r.maxGap;
                gapRecord = r.gapRecord;
                gapBusy = r.gapBusy;
            }
            errors = std::max(errors, r.errors);
        }
        std::sort(shapes.begin(), shapes.end());
        const double shape = shapes.at(shapes.size() / 2);
        met = met && ratio >= 0.5 && shape <= 1.0 && worstGap <= 50.0 && errors == 0;
        std::printf("client on CPU %d (%s), median of %d rounds, %d records, error lines %d\n", cpu,
                    cpu == 0 ? "same CPU as the sink" : "other CPU", Rounds, records, errors);
        std::printf("  send run:        %8.0f msg/s (%.0f us CPU/msg)\n", run.rate, run.cpuMicros);
        std::printf(
            "  smtp-source -d:  %8.0f msg/s (%.0f us CPU/msg)   ratio %.2f (target >= 0.5)\n",
            source.rate, source.cpuMicros, ratio);
        std::printf("  last thousand against first: median round %.2f (target <= 1), worst "
                    "%.2f\n",
                    shape, worstShape);
        // A gap the thread spent running is the run's own work; one it spent
        // waiting for a processor is the machine's.
        std::printf("  longest event-loop gap: %.1f ms at record %d, %.1f ms of it running "
                    "(target <= 50)\n",
                    worstGap, gapRecord, gapBusy);
        std::printf("  the machine's own: longest gap of a computing loop as long as the "
                    "rounds: %.1f ms\n",
                    MachineGap(cpu, qint64(Rounds * records * 1000.0 / run.rate)));
    }
    std::printf("%s\n", met ? "all targets met" : "a target is missed");
    sink.kill();
    sink.waitForFinished();
    return 0;
}
