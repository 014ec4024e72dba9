// The send run of the main window, offscreen, against Postfix's smtp-sink,
// beside smtp-source -d sending the same number of messages to the same
// sink.
//
//   bench_app_sendrun [RECORDS]   (default 10000)
//
// Prints messages per second of both, the time of the first and of the
// last thousand records (the status log must not slow the run down as it
// grows) and the longest gap between two passes of the event loop.
// Targets: at least half of smtp-source's rate; last thousand no slower
// than the first; no gap above 50 ms.
#include "app/DialogSeam.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/SendMailDialog.h"
#include "base/ProcessMessages.h"
#include "maillist/DataSet.h"
#include "maillist/database/DatabaseTypes.h"
#include "support/Loopback.h"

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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <deque>

namespace {

using Loopback::FreePort;
using Loopback::Listening;

quint16 StartSink(QProcess &sink) {
    const quint16 port = FreePort();
    QStringList args;
    if (::geteuid() == 0)
        args << QStringLiteral("-u") << QStringLiteral("nobody");
    args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
    sink.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sink.start(QStringLiteral("/usr/sbin/smtp-sink"), args);
    if (!sink.waitForStarted(5000))
        return 0;
    for (int i = 0; i < 250; ++i) {
        if (Listening(port))
            return port;
        QThread::msleep(20);
    }
    return 0;
}

// Answers the window's dialogs: the list and template paths in order, the
// send dialog with its defaults (all records).
class Answers : public DialogAnswerer {
public:
    std::deque<QString> paths;
    BoxAnswer messageBox(QWidget *, const BoxRequest &r) override {
        if (r.kind == BoxKind::Error)
            std::fprintf(stderr, "error box: %s\n", qPrintable(r.text));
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

double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double RunSmtpSource(quint16 port, int messages, double *cpuPerMessage) {
    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    source.start(QStringLiteral("/usr/sbin/smtp-source"),
                 {QStringLiteral("-d"), QStringLiteral("-m"), QString::number(messages),
                  QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-l"),
                  QStringLiteral("1024"), QStringLiteral("127.0.0.1:%1").arg(port)});
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    if (!source.waitForFinished(600000) || source.exitCode() != 0)
        return 0;
    *cpuPerMessage = (CpuSeconds(RUSAGE_CHILDREN) - before) * 1e6 / messages;
    return messages * 1000.0 / double(clock.elapsed());
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();
    const int records = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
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
    const quint16 port = StartSink(sink);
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
    program.sendMailDialog().txtMailStart->setText(QStringLiteral("1"));

    // Time of each thousandth record, from its status line.
    QList<qint64> marks;
    QElapsedTimer clock;
    QObject::connect(&m, &TMain::statusLineAdded, &m, [&](const QString &line) {
        if (line.startsWith(QStringLiteral("Rec: "))) {
            const int n = line.mid(5, line.indexOf(QLatin1Char('.')) - 5).toInt();
            if (n % 1000 == 1)
                marks.append(clock.nsecsElapsed());
        }
    });
    // The longest time the event loop could not run a timer.
    qint64 lastTick = 0, maxGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });

    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    clock.start();
    ticker.start();
    m.butSendMailClick();
    const qint64 total = clock.nsecsElapsed();
    ticker.stop();
    marks.append(total);
    const double ourCpu = (CpuSeconds(RUSAGE_SELF) - cpuBefore) * 1e6 / records;

    const int errors =
        m.ConnectErrors->document()->isEmpty() ? 0 : m.ConnectErrors->document()->blockCount();
    const double ourRate = records * 1e9 / double(total);
    const double firstK = double(marks.value(1) - marks.value(0)) / 1e6;
    const double lastK = double(marks.last() - marks.value(marks.size() - 2)) / 1e6;
    double sourceCpu = 0;
    const double sourceRate = RunSmtpSource(port, records, &sourceCpu);
    std::printf("records %d, error lines %d\n", records, errors);
    std::printf("send run:        %8.0f msg/s\n", ourRate);
    std::printf("smtp-source -d:  %8.0f msg/s   ratio %.2f (target >= 0.5)\n", sourceRate,
                sourceRate > 0 ? ourRate / sourceRate : 0.0);
    // The machine may be shared: processor time per message tells what the
    // rates alone cannot when other work competes for the processors.
    std::printf("processor time per message: send run %.0f us, smtp-source %.0f us\n", ourCpu,
                sourceCpu);
    std::printf("first thousand:  %8.1f ms\nlast thousand:   %8.1f ms   ratio %.2f (target <= 1)\n",
                firstK, lastK, firstK > 0 ? lastK / firstK : 0.0);
    std::printf("longest event-loop gap: %.1f ms (target <= 50)\n", double(maxGap) / 1e6);
    sink.kill();
    sink.waitForFinished();
    return 0;
}
