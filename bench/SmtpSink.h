#pragma once

// What the SMTP benchmarks share: Postfix's smtp-sink started on a free
// port of 127.0.0.1 (pinned to a processor, or where the scheduler puts
// it), pinning the calling thread, and processor time used.

#include "utils/Loopback.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace SmtpSink {

// Starts smtp-sink on a free port, on processor `cpu` (-1: anywhere);
// returns the port, 0 on failure. A port taken meanwhile is tried again.
inline quint16 Start(QProcess &sink, int cpu = 0) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = Loopback::FreePort();
        QStringList args;
        if (cpu >= 0)
            args << QStringLiteral("-c") << QString::number(cpu);
        args << QStringLiteral("/usr/sbin/smtp-sink");
        if (::geteuid() == 0) // smtp-sink refuses to keep root's rights
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
        sink.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (cpu >= 0) {
            sink.start(QStringLiteral("taskset"), args);
        } else {
            const QString program = args.takeFirst();
            sink.start(program, args);
        }
        if (!sink.waitForStarted(5000))
            return 0;
        for (int i = 0; i < 250 && sink.state() == QProcess::Running; ++i) {
            if (Loopback::Listening(port))
                return port;
            QThread::msleep(20);
        }
        sink.kill();
        sink.waitForFinished();
    }
    return 0;
}

// Pins the calling thread to one processor.
inline void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Processor seconds (user and system) of this process, or of its children
// that have ended.
inline double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Postfix's smtp-source -d sending `messages` one-kilobyte messages over
// one session to 127.0.0.1:port, on processor `cpu` (-1: anywhere): its
// messages a second and processor microseconds a message; zeros when it
// failed.
struct SourceRun {
    double rate = 0;
    double cpuMicros = 0;
};

inline SourceRun RunSource(quint16 port, int cpu, int messages) {
    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args = {QStringLiteral("-d"),      QStringLiteral("-m"),
                        QString::number(messages), QStringLiteral("-s"),
                        QStringLiteral("1"),       QStringLiteral("-l"),
                        QStringLiteral("1024"),    QStringLiteral("127.0.0.1:%1").arg(port)};
    QString program = QStringLiteral("/usr/sbin/smtp-source");
    if (cpu >= 0) {
        args = QStringList{QStringLiteral("-c"), QString::number(cpu), program} + args;
        program = QStringLiteral("taskset");
    }
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    source.start(program, args);
    if (!source.waitForFinished(600000) || source.exitCode() != 0)
        return {};
    return {messages * 1000.0 / double(clock.elapsed()),
            (CpuSeconds(RUSAGE_CHILDREN) - before) * 1e6 / messages};
}

} // namespace SmtpSink
