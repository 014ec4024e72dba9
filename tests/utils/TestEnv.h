#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Paths and helpers that tests share. Paths come from the environment that
// CTest sets (tests/CMakeLists.txt).
namespace TestEnv {

QString cliPath();       // posmeran-cli
QString pythonPath();    // Debian's /usr/bin/python3
QString testDataDir();   // tests/data: real files from other programs
QString testSourceDir(); // tests/ in the source tree

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (time-out in ms), optionally feeding stdin.
ProcessResult run(const QString &program, const QStringList &args, const QByteArray &input = {},
                  int timeoutMs = 120000, const QString &workingDir = {});

// Reads a whole file; empty on failure.
QByteArray readFile(const QString &path);
// Writes a whole file; returns false on failure.
bool writeFile(const QString &path, const QByteArray &data);

} // namespace TestEnv
