// posmeran-cli: a thin command-line front over Posmeran's libraries.
#include "Commands.h"

#include "base/ProcessMessages.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>

namespace {

struct Command {
    std::function<int(const QStringList &)> run;
    bool window; // drives the main window: needs a QApplication
};

int runCommand(const QString &name, const Command &command, int &argc, char *argv[]);

} // namespace

int main(int argc, char *argv[]) {
    const std::map<QString, Command> commands = {
        {QStringLiteral("list"), {runList, false}},
        {QStringLiteral("tables"), {runTables, false}},
        {QStringLiteral("encode"), {runEncode, false}},
        {QStringLiteral("decode"), {runDecode, false}},
        {QStringLiteral("send"), {runSend, false}},
        {QStringLiteral("login"), {runLogin, false}},
        {QStringLiteral("logout"), {runLogout, false}},
        {QStringLiteral("merge"), {runMerge, true}},
        {QStringLiteral("project"), {runProject, true}},
        {QStringLiteral("run"), {runRun, false}},
    };
    const auto found = argc > 1 ? commands.find(QString::fromLocal8Bit(argv[1])) : commands.end();
    if (found == commands.end()) {
        std::fputs(
            "usage: posmeran-cli list|tables|encode|decode|send|login|logout|merge|project|run "
            "ARGUMENTS...\n",
            stderr);
        return 2;
    }
    // Memory exhaustion and any standard exception a command lets through
    // end with a message and exit code 1, never an abort.
    try {
        return runCommand(found->first, found->second, argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("posmeran-cli: out of memory: the input needs more memory than is free\n",
                   stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "posmeran-cli: %s\n", e.what());
    }
    return 1;
}

namespace {

int runCommand(const QString &name, const Command &command, int &argc, char *argv[]) {
    // The window commands run the real main window without a screen.
    std::unique_ptr<QCoreApplication> app;
    if (name == QLatin1StringView("run"))
        qInstallMessageHandler(runMessageHandler);
    if (command.window) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ProcessMessages::installEventLoopHook();
    return command.run(QCoreApplication::arguments().mid(2));
}

} // namespace
