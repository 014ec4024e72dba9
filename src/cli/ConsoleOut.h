#pragma once

#include <QString>

#include <cstdio>

// One line of text on stdout or stderr, as UTF-8, flushed at once so a
// test or a pipe sees it while the command still waits.
inline void printLine(std::FILE *stream, const QString &line) {
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
inline void out(const QString &line) {
    printLine(stdout, line);
}
inline void err(const QString &line) {
    printLine(stderr, line);
}
