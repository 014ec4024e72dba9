#pragma once

// What the benchmarks read of their own process from /proc/self/status.

#include <QByteArray>
#include <QFile>

namespace ProcessStatus {

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 if unreadable.
inline long Kb(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace ProcessStatus
