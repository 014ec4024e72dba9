/*
 * Shared test helpers: paths read from environment variables that the test main fills with
 * defaults, a blocking child-process runner, and whole-file read and write.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace TestEnv {

QString cliPath() {
    return qEnvironmentVariable("POSMERAN_CLI");
}

QString pythonPath() {
    const QString p = qEnvironmentVariable("POSMERAN_PYTHON");
    return p.isEmpty() ? QStringLiteral("/usr/bin/python3") : p;
}

QString testDataDir() {
    const QString p = qEnvironmentVariable("POSMERAN_TESTDATA");
    // An unset variable and a folder that does not exist both give an empty path.
    return !p.isEmpty() && QDir(p).exists() ? QDir(p).absolutePath() : QString();
}

QString testSourceDir() {
    return qEnvironmentVariable("POSMERAN_TEST_SOURCE_DIR");
}

ProcessResult run(const QString &program, const QStringList &args, const QByteArray &input,
                  int timeoutMs, const QString &workingDir) {
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    ProcessResult r;
    // When the program never starts, exitCode stays -1 and err holds the error text.
    if (!p.waitForStarted(timeoutMs)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closed even without input, so a child reading stdin sees end of file instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // A killed run ends as a crash, so exitCode becomes -1.
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace TestEnv
