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

namespace {

struct Command {
    std::function<int(const QStringList &)> run;
    bool window; // drives the main window: needs a QApplication
};

} // namespace

int main(int argc, char *argv[]) {
    const std::map<QString, Command> commands = {
        {QStringLiteral("list"), {runList, false}},
        {QStringLiteral("tables"), {runTables, false}},
        {QStringLiteral("encode"), {runEncode, false}},
        {QStringLiteral("decode"), {runDecode, false}},
        {QStringLiteral("send"), {runSend, false}},
        {QStringLiteral("merge"), {runMerge, true}},
        {QStringLiteral("project"), {runProject, true}},
        {QStringLiteral("run"), {runRun, true}},
    };
    const auto found = argc > 1 ? commands.find(QString::fromLocal8Bit(argv[1])) : commands.end();
    if (found == commands.end()) {
        std::fputs("usage: posmeran-cli list|tables|encode|decode|send|merge|project|run "
                   "ARGUMENTS...\n",
                   stderr);
        return 2;
    }
    // The window commands run the real main window without a screen.
    std::unique_ptr<QCoreApplication> app;
    if (found->first == QLatin1StringView("run"))
        qInstallMessageHandler(runMessageHandler);
    if (found->second.window) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ProcessMessages::installEventLoopHook();
    return found->second.run(QCoreApplication::arguments().mid(2));
}
